#pragma once
// The demo data folder that `make run` boots on a machine without the game: one
// archive holding a small walkable room world with its textures and an attribute file,
// and a profile that boots the room in world-only mode with the walk camera. The room
// shows everything the world renderer draws: textures, lightmaps with shadows, a lamp
// whose light animates, a skylight onto a sky box, a mirror, water in a basin, fog, a
// door world model, a scrolling strip, a lamp whose light casts the figure's shadow, and a
// leaf no other leaf sees.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "support/render_core/render_world.h"
#include "support/world/model_writer.h"

namespace drev::test {

class ButeBuilder;

inline constexpr const char* kDemoWorldName = "demo_room";
inline constexpr const char* kDemoArchiveName = "DEMO.REZ";
inline constexpr const char* kDemoProfileName = "demo.profile";
// The same room started as a local game with the game's server shell ("boot_mode = campaign").
inline constexpr const char* kDemoGameProfileName = "demo_game.profile";
// A plain game boot of the demo data with both game shells: the client shell starts the
// demo mission (the room, then the annex) when asked to.
inline constexpr const char* kDemoMissionProfileName = "demo_mission.profile";
// The mission's second level: a small hall of its own ("WORLDS/DemoAnnex.dat"), lit by two
// lamps, with a start point.
inline constexpr const char* kDemoAnnexWorldName = "DemoAnnex";
inline constexpr KRVector kDemoAnnexMin{0, 0, 0};
inline constexpr KRVector kDemoAnnexMax{512, 192, 384};
inline constexpr const char* kDemoAttributeFile = "Attributes\\DemoRoom.txt";
inline constexpr const char* kDemoTexture = "Tex/Brick.dtx";
inline constexpr const char* kDemoDoorName = "Door01";
inline constexpr KRVector kDemoDoor{762, 64, 312};  // its middle (it slides up 112 when opened)
// Behind it the +x wall is open (z 280 to 344, 128 high) onto a passage that ends at the exit
// to the annex: the annex is reached only through the door.
inline constexpr KRVector kDemoPassageMin{800, 0, 280};
inline constexpr KRVector kDemoPassageMax{960, 128, 344};
// The room's AI volumes: they cover the floor without overlap and meet only where a human can
// walk from one to the other. The ramp (x 544 to 608, rising 64 along +x over z 128 to 256) is
// the stairs volume, entered at its foot from the floor west of it and left at its top onto the
// ledge (x 608 to 768, 64 high). Beside the ramp's sides and the ledge, and round the pillar,
// the step (lower than a player's stride, higher than a guard's) and the block, a 16-unit strip
// is left out, so no gate leads up a rise and no path cuts across them. The doorway strip by
// "Door01" runs from that strip north of the ledge to the +z wall.
inline constexpr const char* kDemoVolumeWest = "AIVolumeWest";
inline constexpr const char* kDemoVolumeDoorway = "AIVolumeDoorway";
inline constexpr const char* kDemoVolumeStairs = "AIVolumeStairs";
struct DemoVolume {
  const char* name;
  KRVector min, max;
  const char* stairs;  // the StairsDir property, if any
};
inline constexpr DemoVolume kDemoRoomVolumes[] = {
    {kDemoVolumeWest, {0, 0, 0}, {336, 128, 496}, nullptr},
    {"AIVolumeEastNear", {336, 0, 0}, {544, 128, 336}, nullptr},
    {"AIVolumeEastCorner", {544, 0, 0}, {768, 128, 112}, nullptr},
    {kDemoVolumeStairs, {544, 0, 128}, {608, 128, 256}, "1 0 0"},
    {"AIVolumeLedge", {608, 64, 128}, {768, 192, 256}, nullptr},
    {"AIVolumeEastMiddle", {544, 0, 272}, {688, 128, 496}, nullptr},
    {kDemoVolumeDoorway, {688, 0, 272}, {768, 128, 768}, nullptr},
    {"AIVolumePillarEast", {432, 0, 336}, {544, 128, 496}, nullptr},
    {"AIVolumePillarNorth", {336, 0, 432}, {432, 128, 496}, nullptr},
    {"AIVolumeStepWest", {0, 0, 496}, {80, 128, 656}, nullptr},
    {"AIVolumeStepEast", {240, 0, 496}, {528, 128, 656}, nullptr},
    {"AIVolumeBack", {0, 0, 656}, {688, 128, 768}, nullptr},
};
// The region the guard searches: the west of the room, its back and the doorway strip, with
// the search nodes in the back's west end and the east corner.
inline constexpr const char* kDemoRegionVolumes[] = {
    kDemoVolumeWest,      "AIVolumePillarNorth", "AIVolumeStepWest", "AIVolumeStepEast",
    "AIVolumeBack",       kDemoVolumeDoorway,    "AIVolumeEastCorner"};
inline constexpr const char* kDemoLampAnimation = "demo_lamp";
// The prop type of the demo's crates ("Attributes\PropTypes.txt"), its model and skin.
inline constexpr const char* kDemoCrateType = "DemoCrate";
inline constexpr const char* kDemoCrateFile = "Props/Models/DemoCrate.abc";
inline constexpr const char* kDemoCrateSkin = "Props/Skins/DemoCrate.dtx";
// The file the model attributes give the player's model ("Player", style "Default").
inline constexpr const char* kDemoPlayerModelFile = "chars/models/Player_Default.abc";
// The guard: an AI_BAD_WinterGuard with the demo pistol and brain on the stage before the
// exit, watching the room's north-east corner; its model is the "WinterGuard" record's. The
// room holds it only when the demo data is written with it (`DemoGuard`): the program tests
// of the rest of the room walk and shoot where it would see and hear them.
inline constexpr const char* kDemoGuardName = "Guard01";
inline constexpr const char* kDemoGuardModelFile = "chars/models/WinterGuard_Default.abc";
inline constexpr KRVector kDemoGuard{416, 40, 660};
inline constexpr float kDemoGuardYaw = 0.52359878f;
// Its model's "Head_node" looks along its up axis (its right axis is the vertical) and its jaw
// is "LowerJaw". The trigger before its post has it turn its head to the player (TRACKPLAYER 8)
// and say its line: a sound whose number is the string of its subtitle.
inline constexpr const char* kDemoGuardHailName = "GuardHail01";
inline constexpr KRVector kDemoGuardHail{560, 40, 580};
inline constexpr int32_t kDemoGuardLineId = 4012;
inline constexpr const char* kDemoGuardLineFile = "Snd\\Dialogue\\4012.wav";
// Its first command: a walk round the room's patrol nodes, there and back. Seeing the player it
// fights from the pillar's cover node and stays there; after kDemoCoverTimeout seconds there it
// looks round the west floor and searches the room's region.
inline constexpr const char* kDemoGuardPatrol = "PATROL PTS=PatrolA,PatrolB,PatrolC";
inline constexpr float kDemoCoverTimeout = 8.0f;
inline constexpr const char* kDemoCoverTimeoutCmd = "INVESTIGATE ENEMY=Player SENSE=6 POSITION=250,20,600 SEARCH=TRUE";
// The player-view weapons' made-up models (sockets "Silencer" and "Scope"; animations "Select",
// "Reload", "Fire" with its FIRE_KEY, "Idle_0") and the pistol's silencer. View models are made
// at a tenth of their size in the world: the headset draws them at "vr_gun_scale" (10).
inline constexpr const char* kDemoPistolViewModel = "Guns/DemoPistol_pv.abc";
inline constexpr const char* kDemoKnifeViewModel = "Guns/DemoKnife_pv.abc";
inline constexpr const char* kDemoGrenadeViewModel = "Guns/DemoGrenade_pv.abc";
inline constexpr const char* kDemoSilencerFile = "Guns/DemoSilencer.abc";
// What the pistol's mods mount on its view model (the silencer file is the menus' prop).
inline constexpr const char* kDemoModViewModel = "Guns/DemoMod_pv.abc";
// The pistol's spent shell.
inline constexpr const char* kDemoShellFile = "Guns/DemoShell.abc";
// The thrown grenade's model (its skin a blue, Guns/Skins/DemoFrag.dtx).
inline constexpr const char* kDemoGrenadeFile = "Guns/DemoFrag.abc";
// What the player picks up: "Pickup01" (the pistol) and "AmmoBox01" lie at the start point and
// are taken at once; "Pickup02", the pistol in its hand-held model (the one a character holds,
// in a cyan skin), and "AmmoBox02" (a violet box, half as large again) lie side by side on the
// floor at the foot of the pillar straight ahead (the first frames of play see both). A player
// who walks forward stops against the pillar standing on both, so the server's touch pass gives
// them to it however far one long frame carries it.
inline constexpr const char* kDemoPistolHandModel = "Guns/Models_HH/DemoPistol_hh.abc";
// The weapons' small icons as the weapon records name them, and their files in the archive.
inline constexpr const char* kDemoPistolIcon = "Interface\\Icons\\DemoPistol.pcx";
inline constexpr const char* kDemoKnifeIcon = "Interface\\Icons\\DemoKnife.pcx";
inline constexpr const char* kDemoGrenadeIcon = "Interface\\Icons\\DemoGrenade.pcx";
inline constexpr const char* kDemoSunglassesIcon = "Interface\\Icons\\Sunglasses.pcx";
inline std::string DemoIconFile(std::string icon) {
  for (char& c : icon)
    if (c == '\\') c = '/';
  return icon;
}
inline constexpr const char* kDemoAmmoBoxFile = "Powerups/Models/DemoAmmoBox.abc";
inline constexpr KRVector kDemoPistolPickup{370, 8, 318};
inline constexpr KRVector kDemoAmmoBoxPickup{398, 8, 318};
// The room's level objects: the crate left of the figure (and the one its spawner makes
// when the trigger fires), the trigger in the middle of the room wired to the chime, the
// clock, the shake, the spawner and the glow's fader (the effect objects below), and the
// exit in the passage behind the door; the level music of a made-up score folder.
inline constexpr const char* kDemoCrateName = "Crate01";
inline constexpr KRVector kDemoCrate{300, 40, 240};
inline constexpr const char* kDemoSpawnedCrateName = "Crate02";
inline constexpr const char* kDemoTriggerName = "Trigger01";
// The platform the keyframer lifts (keys "Base0", "Base01", "Base02"), the switch that starts
// it, and the mission's intelligence item.
inline constexpr const char* kDemoPlatformName = "Platform01";
inline constexpr KRVector kDemoPlatform{592, 4, 452};
inline constexpr const char* kDemoKeyFramerName = "PlatformMover";
inline constexpr const char* kDemoSwitchName = "Switch01";
inline constexpr KRVector kDemoSwitch{520, 104, 3};
inline constexpr const char* kDemoIntelName = "Intel01";
inline constexpr const char* kDemoExitName = "Exit01";  // in the passage behind the door
inline constexpr KRVector kDemoExit{912, 60, 312};
inline constexpr const char* kDemoPassageTriggerName = "PassageTrigger01";  // sets the exit off
// The blast by the door that "Trigger01" sets off ("START"), the box of grenades beside the
// start and the mine in the annex (all three blasts show the impact effect "DemoBlastFX").
inline constexpr const char* kDemoBlastName = "DoorBlast01";
inline constexpr KRVector kDemoBlast{700, 60, 312};
inline constexpr float kDemoBlastRadius = 520;
inline constexpr float kDemoBlastDamage = 30;
inline constexpr const char* kDemoGrenadeBoxName = "GrenadeBox01";
inline constexpr KRVector kDemoGrenadeBox{470, 16, 96};
inline constexpr const char* kDemoMineName = "AnnexMine01";
inline constexpr KRVector kDemoMine{256, 6, 150};
// The string table's texts ("CRes.dll" in the archive): the dossier, the mission text and the
// objective the trigger sends the player, and the annex's last trigger, which starts the
// credits (the "CREDITS" text of three pages).
inline constexpr int32_t kDemoDossierTextId = 4001;
inline constexpr int32_t kDemoMissionTextId = 4002;
inline constexpr int32_t kDemoObjectiveTextId = 4003;
inline constexpr const char* kDemoFinaleName = "Finale01";
inline constexpr const char* kDemoMusicDirectory = "Music\\DemoScore";
// Its name before the dot is the room's tag in "Attributes\Music.txt".
inline constexpr const char* kDemoMusicControlFile = "demo_room.txt";

// The room's inside (walls, floor and ceiling are 32 thick around it) and the start point.
inline constexpr KRVector kDemoRoomMin{0, 0, 0};
inline constexpr KRVector kDemoRoomMax{768, 256, 768};
inline constexpr KRVector kDemoStart{384, 80, 96};
// The surface id every texture of the demo worlds carries (plaster: marks, shell clinks).
inline constexpr int kDemoSurfaceId = 7;
// The animated figure ahead of the start point, facing it (its file is kDemoFigureFile),
// in a green jacket (its skin, kDemoFigureSkinName + ".dtx"), and the lamp ("FigureLamp")
// whose light casts its shadow.
inline constexpr const char* kDemoFigureName = "DemoFigure";
inline constexpr KRVector kDemoFigure{384, 0, 260};
inline constexpr const char* kDemoFigureSkinName = "Skins/DemoFigure";
inline constexpr KRVector kDemoFigureLamp{320, 160, 320};
// The skylight in the ceiling (its sky portal is 32 above the ceiling), the sky box's
// centre, and the basin's water height.
inline constexpr KRVector kDemoSkylightMin{448, 256, 448};
inline constexpr KRVector kDemoSkylightMax{640, 256, 640};
inline constexpr KRVector kDemoSkyCentre{384, 2400, 384};
inline constexpr float kDemoWaterHeight = 10;

// The room's effect and display objects: a light ("DemoGlow", effect 21) that the controller
// "DemoFader" fades, a fire over the step, objective 1's marker over the stage, a display
// timer, a screen shake and a one-shot chime near the start. Each waits for its trigger
// text: the chime "ON" (or "TRIGGER"), the timer "START <seconds>", the fader "FADE ALPHA
// <alpha> <seconds>" and the shake "ON"; the fire, the light and the marker start on.
inline constexpr const char* kDemoGlowName = "DemoGlow";
inline constexpr KRVector kDemoGlow{640, 200, 420};
inline constexpr const char* kDemoFaderName = "DemoFader";
inline constexpr const char* kDemoFireName = "DemoFire";
inline constexpr KRVector kDemoFire{160, 20, 576};
inline constexpr const char* kDemoObjectiveName = "DemoObjective";
inline constexpr KRVector kDemoObjective{380, 120, 690};
inline constexpr const char* kDemoClockName = "DemoClock";
inline constexpr const char* kDemoQuakeName = "DemoQuake";
inline constexpr const char* kDemoChimeName = "DemoChime";
inline constexpr const char* kDemoChimeSound = "Snd\\DemoChime.wav";
// Dust over the basin (a level particle system, effect 3) and a steam vent by the door
// (effect 35), both on from the start.
inline constexpr const char* kDemoDustName = "DemoDust";
inline constexpr KRVector kDemoDust{184, 60, 264};
inline constexpr const char* kDemoVentName = "DemoVent";
inline constexpr KRVector kDemoVent{740, 12, 312};

// The room's mechanisms: a hinged door on the -x wall opened by activation, the mission's
// opening cinematic (its own camera, two lines of the player, the second with a decision),
// a ladder volume on the -z wall, a security camera over the platform that sets "Alarm01"
// off, a lock that opens the hinged door to the lock pick and a keypad that the code
// breaker disables.
inline constexpr const char* kDemoHingedDoorName = "Door02";
inline constexpr KRVector kDemoHingedDoor{4, 56, 592};  // its middle; hinged at z 560
inline constexpr const char* kDemoIntroName = "Intro01";
inline constexpr KRVector kDemoIntroCamera{96, 200, 690};
inline constexpr const char* kDemoIntroKeyName = "IntroCam";  // its camera's keys: IntroCam0, 01, 02
inline constexpr const char* kDemoLadderName = "Ladder01";
inline constexpr KRVector kDemoLadder{696, 112, 16};  // its middle: against the -z wall, 224 high
inline constexpr const char* kDemoSecurityCameraName = "SecCam01";
inline constexpr KRVector kDemoSecurityCamera{740, 200, 700};
inline constexpr const char* kDemoLockName = "Lock01";
inline constexpr const char* kDemoKeyPadName = "KeyPad01";
inline constexpr const char* kDemoKeyPadFile = "Props/Models/DemoKeyPad.abc";
inline constexpr int32_t kDemoIntroLineIds[4] = {4004, 4005, 4006, 4007};  // two lines, two choices
inline constexpr int kDemoLockPickAmmoId = 4;
inline constexpr int kDemoCodeBreakerAmmoId = 5;

// The movement course behind the start (demo_course.cpp), through a doorway in the -z wall
// straight behind it: the wing's inside, the doorway, the stairs' first riser (the second is 32
// further), the landing's far edge over the pit 400 deep with its ladder, the crawlway's
// ceiling height, the pool and the zip hook. Turned to a yaw of 180 degrees, a player running
// from the start climbs the stairs and falls into the pit.
inline constexpr KRVector kDemoWingMin{192, 0, -704};
inline constexpr KRVector kDemoWingMax{640, 224, -32};
inline constexpr float kDemoDoorwaySouthMinX = 344;
inline constexpr float kDemoDoorwaySouthMaxX = 424;
inline constexpr float kDemoStairsZ = -96;
inline constexpr KRVector kDemoPitMin{344, -336, -480};
inline constexpr KRVector kDemoPitMax{504, 0, -224};
inline constexpr const char* kDemoPitLadderName = "Ladder02";
inline constexpr float kDemoCrawlHeight = 80;
inline constexpr const char* kDemoPoolName = "Pool01";
inline constexpr KRVector kDemoPoolMin{480, -128, -672};
inline constexpr KRVector kDemoPoolMax{608, 0, -544};
inline constexpr const char* kDemoZipHookName = "ZipHook01";
// The spawner at the start whose DEFAULT leaves the pistol's scope ("DemoScope", a mod of type 2
// on the view model's "Scope" socket) under the player's feet.
inline constexpr const char* kDemoScopeSpawnerName = "ScopeSpawner";
// The motorcycle's bay left of the start, through a doorway in the -x wall: a player turned
// to a yaw of -90 degrees runs in until the curb stops it, with the motorcycle "Bike01" parked
// behind the curb within reach of "use".
inline constexpr KRVector kDemoBayMin{-320, 0, 16};
inline constexpr KRVector kDemoBayMax{-32, 160, 176};
inline constexpr float kDemoDoorwayWestMinZ = 48;
inline constexpr float kDemoDoorwayWestMaxZ = 144;
inline constexpr float kDemoBayCurbX = -176;
inline constexpr const char* kDemoBikeName = "Bike01";
inline constexpr KRVector kDemoBike{-244, 40, 96};
// The motorcycle's made-up models (demo_vehicles.cpp): the prop (the server attributes'
// "MotorcycleModel") and the player-view model the client shows while riding. The player's
// seated pose "LRdM" holds its hands this far either side of this point of its model, where the
// prop's handlebar lies (both in the frame of the rider's vehicle socket). The seated pose moves
// the whole body by the drop, so that the hands come 3 above and 30 ahead of the player's centre,
// just below and ahead of the eye.
inline constexpr const char* kDemoBikePropFile = "Props/Models/DemoBike.abc";
inline constexpr const char* kDemoBikeViewModelFile = "Guns/Models_PV/moto_pv.abc";
inline constexpr KRVector kDemoSeatedHandsCentre{0, 66, 20};
inline constexpr float kDemoSeatedHandsHalfSpan = 8;
inline constexpr KRVector kDemoSeatDrop{0, -63, 10};

// The looks of the demo's surfaces.
struct DemoLooks {
  int wall = 0, floor = 0, ceiling = 0, stone = 0, sky_portal = 0, mirror = 0, conveyor = 0, stage = 0, door = 0,
      water = 0, sky_up = 0, sky_side = 0, sky_down = 0, vault = 0;
};
DemoLooks MakeDemoLooks(RenderWorldBuilder& world);
// Textures, lights, the lamp's animation, models and objects of the room.
void BuildDemoRoom(RenderWorldBuilder& world, const DemoLooks& looks);
// The effect and display objects above, and the files they use (the marker's sprites, the
// chime's sound) for the archive.
void AddDemoEffectObjects(RenderWorldBuilder& world);
std::vector<std::pair<std::string, std::string>> DemoEffectFiles();
// The mission's effect pieces that only the demo data written with them (`make_demo_data
// <folder> effects`) places, since the other program tests' frame dumps would see them: a lens
// flare (a pink sprite, 64 units across) on the ceiling lamp "Light1" under the skylight, in
// view from the start; rain falling through the skylight to the floor (the volume
// kDemoRainName, a world model every room has and only this choice binds); and an explosive
// barrel left of the start, whose death sets off a blast showing "DemoImpact".
inline constexpr const char* kDemoFlareName = "LampFlare01";
inline constexpr KRVector kDemoFlare{600, 220, 560};
inline constexpr const char* kDemoRainName = "SkylightRain";
inline constexpr const char* kDemoBarrelName = "Barrel01";
inline constexpr KRVector kDemoBarrel{330, 80, 180};
inline constexpr const char* kDemoBarrelBlastName = "BarrelBlast01";
// With them, a light over "Door01" (kDemoDoorLightName) flickers in brightness and reach, and
// the fire over the step burns as a brazier: the client attribute text with the fire's smoke
// and second flame textures added to its "SpecialFX" keys, and the three textures.
inline constexpr const char* kDemoDoorLightName = "DoorFlicker01";
inline constexpr KRVector kDemoDoorLight{740, 150, 312};
std::vector<ObjectSpec> DemoEffectPieceObjects();
std::string WithDemoBrazierButes(std::string clientButes);
std::vector<std::pair<std::string, std::string>> DemoBrazierFiles();
// The mechanisms' models and objects, and their files (models, sounds, the dialogue lines).
void AddDemoMechanismObjects(RenderWorldBuilder& world, const DemoLooks& looks);
std::vector<std::pair<std::string, std::string>> DemoMechanismFiles();
// The movement course and the motorcycle's bay: their brushes (into the room's main world
// model) and lights; their volumes and objects (after the room's own).
void AddDemoCourse(RenderWorldBuilder& world, const DemoLooks& looks, WorldModelBuilder& main);
void AddDemoCourseObjects(RenderWorldBuilder& world, const DemoLooks& looks);
// The motorcycle's model files (path, bytes) and its skins.
std::vector<std::pair<std::string, std::string>> DemoVehicleFiles();
void AddDemoVehicleTextures(RenderWorldBuilder& world);
// The demo world, built once per process.
RenderWorldBuilder& DemoWorld();

// The world file of the room (version 66).
std::string DemoWorldBytes();
// The player's (and the demo humans') synthetic model on the humanoid skeleton (a body the headset
// can drive): every animation the animators look up, the death animations, "Twitch" and the body states' animations.
std::vector<std::string> DemoHumanDeathAnimations();
drev::test::ModelFileSpec DemoHumanModel();
// The guard's model: the human figure with sockets "RightHand" and "LeftHand", the guard's
// animations (its fire animations carry a "FIRE" key) and the run, crouch and prone deaths.
std::vector<std::string> DemoGuardAnimations();
drev::test::ModelFileSpec DemoGuardModel();
// Adds a copy of the model's animation `from` named `name`, its keys' commands cleared and,
// with `key`, that command on its second keyframe.
void CopyDemoAnimation(drev::test::ModelFileSpec& m, const std::string& from, const std::string& name, const char* key);
// Its flinches when hit from the front and from behind (the skeleton's hit nodes name them), the
// records of the human animation script its model holds beyond the guard's own animations, and
// the poses of all of them (demo_guard_poses.cpp): no animation of an AI's figure shows the bind
// pose, and its blink and twitch layers weigh only the eyes and the upper torso.
inline constexpr const char* kDemoGuardHitFront = "GuardHitFront";
inline constexpr const char* kDemoGuardHitBack = "GuardHitBack";
std::vector<std::string> DemoGuardPosedAnimations();
void PoseDemoGuard(drev::test::ModelFileSpec& model);
// "Guard01" as a level places it.
ObjectSpec DemoGuardObject();
// "Guard01" on patrol: the same with the first command kDemoGuardPatrol, and seeing the player
// it fights from cover.
ObjectSpec DemoPatrolGuardObject();
// "Guard01" on patrol that fights only once the player's shot rouses it: blind and deaf to the
// player until it hears the player fire, then it fights from the pillar's cover node as the
// patrol does. A run whose loading or first frames take long finds the guard still on its
// round, not already fighting a player who cannot fire yet.
ObjectSpec DemoRousedGuardObject();
// Who guards the room: no one (the room of every program test but the guard's), the sentry
// "Guard01", "Guard01" on patrol, "Guard01" the searcher (below), or "Guard01" on patrol
// until roused.
enum class DemoGuard { kNone, kSentry, kPatrol, kSearcher, kRoused };
// The searcher: "Guard01" at its post, blind and deaf to the player (its sight and hearing
// reactions "Nothing"), and the trigger round the start (kDemoSearchTriggerName) that sends it,
// once the player stands there, to investigate kDemoSearchPoint and search the room's region.
// The region's nearest search node there is kDemoSearchWallName in the back's west end, north
// of the step: it faces north-east and has the guard shine its flashlight, whose spot shows
// from the start on the north wall 12 degrees left of ahead. Then the guard searches the nook
// and the corner. Both points lie in the back's volume, clear of the strip round the step.
inline constexpr const char* kDemoSearchTriggerName = "SearchTrigger01";
inline constexpr const char* kDemoSearchWallName = "SearchWall";
inline constexpr KRVector kDemoSearchWall{190, 20, 680};
inline constexpr KRVector kDemoSearchPoint{kDemoSearchWall.x + 40, 20, kDemoSearchWall.z - 10};
std::vector<ObjectSpec> DemoSearcherObjects();
// The files the searcher adds: the beam's texture (the flashlight it holds is the hand-held
// one of DemoClientPropFiles).
std::vector<std::pair<std::string, std::string>> DemoSearcherFiles();
// The objects a guard choice adds to the room's own.
std::vector<ObjectSpec> DemoGuardObjects(DemoGuard guard);
// The clerk, which only the demo data written with it (`make_demo_data <folder> clerk`) places:
// "Clerk01", an unarmed neutral bystander in the east of the room (its model the
// "MaleBystander" record's, the guard's figure in an orange coat). A shot it hears sends it
// running to the use node "AlarmUse01" before "Alarm01" to push the alarm; unarmed, it then
// panics to "ClerkPanic01" in the north-west, where it cowers crouched and its arrival sets
// off "Trigger01" (the node's trigger object) once.
inline constexpr const char* kDemoClerkName = "Clerk01";
inline constexpr KRVector kDemoClerk{470, 40, 300};
inline constexpr float kDemoClerkYaw = 3.1415927f;  // facing the start
inline constexpr const char* kDemoClerkModelFile = "chars/models/MaleBystander_Default.abc";
inline constexpr const char* kDemoAlarmUseNode = "AlarmUse01";
inline constexpr KRVector kDemoAlarmUse{520, 20, 56};
inline constexpr const char* kDemoClerkPanicNode = "ClerkPanic01";
inline constexpr KRVector kDemoClerkPanic{150, 20, 700};
std::vector<ObjectSpec> DemoClerkObjects();
// "Attributes\AnimationsHuman.txt" of the demo: a made-up property script.
std::string DemoHumanAnimationScript();
// The world file of the annex, lit with the room's textures. `treeless`: its "PhysicsBSP" is
// stored as polygons alone, without a tree.
std::string DemoAnnexWorldBytes(bool treeless = false);
// The annex's guard dog: "Dog01" (an AI_BAD_Dog, barking at whom it sees) behind a low fence
// across the annex's east corner, facing the hall; its fence node just behind the fence, whose
// backup call rings through the second lamp; a second node where backup would come from. Its
// model is the "Dog" record's in the default style; its animations in file order.
inline constexpr const char* kDemoDogName = "Dog01";
inline constexpr KRVector kDemoDog{432, 20, 350};
inline constexpr const char* kDemoDogFenceNode = "DogFence01";
inline constexpr KRVector kDemoDogFence{432, 20, 310};
inline constexpr KRVector kDemoDogFenceMin{352, 0, 276};
inline constexpr KRVector kDemoDogFenceMax{512, 28, 284};
inline constexpr const char* kDemoDogBackupCmd = "MSG AnnexLight1 ON";
inline constexpr const char* kDemoDogModelFile = "chars/models/Dog_Default.abc";
const std::vector<std::string>& DemoDogAnimations();
drev::test::ModelFileSpec DemoDogModel();
ObjectSpec DemoDogObject();
std::vector<ObjectSpec> DemoDogNodes();
// The game's attribute files of the local game: one small file for every file the shared
// holder, the server shell and the client shell read ("Attributes/Debris.txt" ...
// "Attributes/Music.txt", "Attributes/ClientButes.txt", "Attributes/ClientSnd.txt"). The one
// mission has two levels: the room, then the annex.
std::vector<std::pair<std::string, std::string>> DemoGameAttributeFiles();
// The player-view weapons' model files (path, bytes) the archive carries.
std::vector<std::pair<std::string, std::string>> DemoViewWeaponFiles();
// The archive: "WORLDS/demo_room.dat", "WORLDS/DemoAnnex.dat", the textures (the figure's
// skin among them), "Models/DemoFigure.abc", "Attributes/DemoRoom.txt" and the game's
// attribute files.
// With `effects`, the effect pieces above are in the room too.
// With `clerk`, the clerk and its two nodes are too.
// With `treeless`, the annex's "PhysicsBSP" holds no tree (`DemoAnnexWorldBytes`).
std::string DemoArchiveBytes(DemoGuard guard = DemoGuard::kNone, bool effects = false, bool clerk = false,
                             bool treeless = false);
// The interface's files in the archive: "FontData.fnt" with the interface's five bitmap fonts
// (see DemoFontFiles), "CRes.dll" with the texts, "Attributes/Layout.txt", the splash picture, arrows, an icon and the three
// interface sounds.
std::vector<std::pair<std::string, std::string>> DemoInterfaceFiles();
// The TrueType font the demo's bitmap fonts are made from (null when none is installed), and
// those fonts ("FontData.fnt" and one glyph strip per interface font) appended to `files`;
// false with `error` set when the font is missing or cannot be rasterised.
const char* DemoFontFile();
bool DemoFontFiles(std::vector<std::pair<std::string, std::string>>* files, std::string* error);
// The profile text; data_folder goes into "data_dir" as it stands.
std::string DemoProfileText(const std::string& data_folder);
// The local-game profile of the room.
std::string DemoGameProfileText(const std::string& data_folder);
// The plain game boot of the demo data (no boot world: the client shell decides).
std::string DemoMissionProfileText(const std::string& data_folder);

// The client side's props: a body's thud when it comes to rest on the plaster floor (the end
// of each death animation that comes to rest carries the key "NOISE"; the plaster surface
// gives the sound), and
// the hand-held flashlight's model (a yellow bar along +z) that the player's flashlight shows
// in the headset and a searching guard holds in its left hand.
inline constexpr const char* kDemoBodyFallSound = "Snd\\BodyFall.wav";
inline constexpr const char* kDemoFlashlightModel = "Guns\\Models_HH\\Flashlight_hh.abc";
inline constexpr const char* kDemoFlashlightSkinName = "Guns/Skins_HH/Flashlight_hh";
void MarkDemoDeathFalls(ModelFileSpec& model);
void AddDemoBodyFallSounds(ButeBuilder& surface);
void AddDemoFlashlightTextures(RenderWorldBuilder& world);
// The flashlight's model and the thud's sound (path, bytes).
std::vector<std::pair<std::string, std::string>> DemoClientPropFiles();

// Writes the archive and the three profiles into folder (created when missing), each
// through a temporary file renamed into place. False with a message on failure.
bool WriteDemoData(const std::filesystem::path& folder, std::string* error, DemoGuard guard = DemoGuard::kNone,
                   bool effects = false, bool clerk = false, bool treeless = false);

}  // namespace drev::test
