#pragma once
// The demo's themed levels beyond the mission's room and annex. Each is a small room of its own
// ("WORLDS/<world>.dat") that places the game classes of one theme; all of them are the levels
// of the demo's second mission (kDemoProvingMission, "Proving Grounds"), so the menus' mission
// list reaches them, and a played test starts each one directly (VORLEN_AUTOSTART=<world>).
// A level adds its files to the archive, its records to the game's attribute files and its texts
// to the string table; string ids are given out per level (DemoLevel::first_string_id).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "support/assets/bute_builder.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/ai_data_writer.h"

namespace drev::test {

inline constexpr int kDemoProvingMission = 1;
// A mission holds ten levels at most: the levels after the tenth make the next mission, and so
// on, each with the three texts after the last's (its name "Proving Grounds II").
inline constexpr size_t kDemoLevelsPerMission = 10;
// The mission's name, description and briefing in the string table.
inline constexpr int32_t kDemoProvingNameId = 4900;
inline constexpr int32_t kDemoProvingDescriptionId = 4901;
inline constexpr int32_t kDemoProvingBriefingId = 4902;

// The game's attribute files as the demo writes them, for a level to add its records to. The
// AI attributes are one text (see DemoAIButesText); a level appends whole records to it.
struct DemoButes {
  ButeBuilder &debris, &fx, &filters, &weapons, &models, &surfaces, &missions, &attachments, &options, &sounds,
      &butes, &music, &clientButes, &clientSounds, &props, &intel;
  std::string& aiButes;
  // The player's weapon order ("[WeaponOrder]"): a level's weapons the player picks up join it
  // at the end, so the next-weapon key reaches them.
  std::vector<std::string>& weaponOrder;
};

struct DemoLevel {
  const char* world;  // its file is "WORLDS/<world>.dat"; the mission lists "Worlds\<world>"
  const char* theme;  // a few words: what it places
  int32_t first_string_id;  // its texts take ids from here on (a block of 100)
  std::string (*world_bytes)();
  // The files it adds to the archive (path, bytes); may be null.
  std::vector<std::pair<std::string, std::string>> (*files)();
  // The records it adds to the game's attribute files; may be null.
  void (*butes)(DemoButes&);
  // Its texts for the string table (id, text); may be null.
  std::vector<std::pair<int32_t, std::u16string>> (*strings)();
};

// The themed levels (each in its own level_<theme>.cpp).
inline constexpr const char* kDemoWorksWorldName = "DemoWorks";
// The works' objects (level_works.cpp) by name.
inline constexpr const char* kDemoWorksBeamName = "WorksBeam";
inline constexpr const char* kDemoWorksGroupName = "WorksGroup";
inline constexpr const char* kDemoWorksDoorName = "WorksDoor";
inline constexpr const char* kDemoWorksTallyName = "WorksTally";
inline constexpr const char* kDemoWorksMoundName = "WorksMound";
inline constexpr const char* kDemoWorksPadName = "WorksPad";
inline constexpr const char* kDemoWorksSlabName = "WorksSlab";
inline constexpr const char* kDemoWorksSpinnerName = "WorksSpinner";
inline constexpr const char* kDemoWorksPaneName = "WorksPane";
inline constexpr const char* kDemoWorksSearchLightName = "WorksSearchLight";
inline constexpr const char* kDemoWorksLampName = "WorksLamp";
inline constexpr const char* kDemoWorksLampKeyName = "WorksLampKey";
inline constexpr const char* kDemoWorksLampPathName = "WorksLampPath";
inline constexpr const char* kDemoWorksBoltName = "WorksBolt";
inline constexpr const char* kDemoWorksSnowName = "WorksSnow";
inline constexpr const char* kDemoWorksLitterName = "WorksLitter";
inline constexpr const char* kDemoWorksCrateName = "WorksCrate";
inline constexpr const char* kDemoWorksSweepName = "WorksSweep";
inline constexpr const char* kDemoWorksDropName = "WorksDrop";
inline constexpr const char* kDemoWorksDropsName = "WorksDrops";
inline constexpr const char* kDemoWorksDroppedName = "WorksDropped";
inline constexpr const char* kDemoWorksWallName = "WorksWall";  // its debris "WorksWallDebris0"
inline constexpr const char* kDemoWorksSkyName = "WorksSky";
inline constexpr const char* kDemoWorksMoonName = "WorksSkyMoon";
inline constexpr const char* kDemoWorksSkyPointerName = "WorksSkyPointer";
inline constexpr const char* kDemoWorksSpeakerName = "WorksSpeaker";
inline constexpr const char* kDemoWorksTalkName = "WorksTalk";
inline constexpr const char* kDemoWorksSecondTalkName = "WorksTalk2";
inline constexpr const char* kDemoWorksMeterName = "WorksMeter";
inline constexpr const char* kDemoWorksMeterGuardName = "WorksMeterGuard";
inline constexpr const char* kDemoWorksClockName = "WorksClock";
// The talk's lines: the question, its two answers, the reply to the first, the second talk's
// line and the text of the failed mission.
inline constexpr int32_t kDemoWorksLineIds[] = {5001, 5002, 5003, 5004, 5005, 5006};
DemoLevel DemoWorksLevel();
inline constexpr const char* kDemoArmouryWorldName = "DemoArmoury";
inline constexpr KRVector kDemoArmouryStart{256, 80, 96};
// The armoury's weapons, each picked up at the start and thrown or fired down the hall.
inline constexpr const char* kDemoArmouryTimedWeapon = "DemoRougeTimed";
inline constexpr const char* kDemoArmouryImpactWeapon = "DemoRougeImpact";
inline constexpr const char* kDemoArmouryProxWeapon = "DemoRougeProx";
inline constexpr const char* kDemoArmouryCoinWeapon = "Coin";
inline constexpr const char* kDemoArmourySpearWeapon = "DemoHarpoon";
inline constexpr const char* kDemoArmouryGasWeapon = "DemoGasRouge";
// Its two panes' near lower left corners (each 200 wide and high, 8 thick), left and right of
// the aisle down the middle of the hall.
inline constexpr KRVector kDemoArmouryPaneLeftMin{0, 0, 400};
inline constexpr KRVector kDemoArmouryPaneRightMin{312, 0, 400};
inline constexpr const char* kDemoArmouryMeshName = "ArmouryMesh01";
inline constexpr const char* kDemoArmouryInvisibleName = "ArmouryInvisible01";
// Its water tank (a "Water" volume) in the far right corner, clear of the aisle and of the
// pistol's shots past the panes.
inline constexpr const char* kDemoArmouryTankName = "ArmouryTank01";
inline constexpr KRVector kDemoArmouryTankMin{296, 0, 720};
inline constexpr KRVector kDemoArmouryTankMax{512, 200, 1024};
DemoLevel DemoArmouryLevel();
// The armoury's yard (string ids from 5250): two motorcycles and a block to ride into.
inline constexpr const char* kDemoYardWorldName = "DemoArmouryYard";
inline constexpr KRVector kDemoYardStart{512, 80, 96};
inline constexpr KRVector kDemoYardBlockMin{432, 0, 600};
inline constexpr KRVector kDemoYardBlockMax{592, 200, 700};
inline constexpr const char* kDemoYardBikeAhead = "YardBike01";
inline constexpr KRVector kDemoYardBikeAheadAt{512, 40, 190};
inline constexpr const char* kDemoYardBikeAside = "YardBike02";
inline constexpr KRVector kDemoYardBikeAsideAt{600, 40, 200};
inline constexpr const char* kDemoYardDetectorWeapon = "DemoMineDetector";
inline constexpr const char* kDemoYardAcidWeapon = "DemoAcidRouge";
inline constexpr const char* kDemoYardPoisonWeapon = "DemoPoisonRouge";
inline constexpr const char* kDemoYardMineName = "YardMine01";
inline constexpr const char* kDemoYardClerkName = "YardClerk01";
inline constexpr KRVector kDemoYardClerkAt{150, 40, 900};
inline constexpr const char* kDemoYardLampAttachment = "DemoHandLamp";
inline constexpr KRVector kDemoYardMineAt{300, 0, 200};
DemoLevel DemoArmouryYardLevel();

// The barracks: human soldiers at cover, vantage and view nodes, the hero, paratrooper and
// frogman kinds, a draw, a flight, a distressed bystander, a runner for backup through a door
// and a check of a comrade's body. Its soldiers sleep ("SENSES FALSE") until a run wakes them.
inline constexpr const char* kDemoBarracksWorldName = "DemoBarracks";
inline constexpr const char* kDemoBarracksBrain = "BarracksBrain";
inline constexpr const char* kDemoBarracksCorner = "BkCorner";
inline constexpr const char* kDemoBarracksVantage = "BkVantage";
inline constexpr const char* kDemoBarracksView = "BkView";
inline constexpr const char* kDemoBarracksHero = "BkHero";
inline constexpr const char* kDemoBarracksDrawer = "BkDrawer";
inline constexpr const char* kDemoBarracksPara = "BkPara";
inline constexpr const char* kDemoBarracksFrog = "BkFrog";
inline constexpr const char* kDemoBarracksFleer = "BkFleer";
inline constexpr const char* kDemoBarracksBystander = "BkBystander";
inline constexpr const char* kDemoBarracksRunner = "BkRunner";
inline constexpr const char* kDemoBarracksReserve = "BkReserve";
inline constexpr const char* kDemoBarracksVictim = "BkVictim";
inline constexpr const char* kDemoBarracksChecker = "BkChecker";
inline constexpr const char* kDemoBarracksGateName = "BkGate";
inline constexpr KRVector kDemoBarracksGate{512, 64, 784};  // the door's middle; it slides up 112
inline constexpr KRVector kDemoBarracksCornerPost{512, 20, 440};  // behind a pillar from the start
inline constexpr KRVector kDemoBarracksVantagePost{820, 20, 420};
inline constexpr KRVector kDemoBarracksViewPost{700, 20, 560};
inline constexpr KRVector kDemoBarracksBackupPost{700, 20, 700};
inline constexpr KRVector kDemoBarracksReserveGoal{512, 40, 600};  // the reserve's run, through the door
inline constexpr KRVector kDemoBarracksFrogStart{120, 120, 150};   // the frogman floats above the floor
DemoLevel DemoBarracksLevel();
// The drill hall: an AI command object of every kind beside the soldier it is written for, four
// triggers north of the start that hand the soldiers their rows of commands (before the last a
// fifth fells the comrade whose body the last row checks), and behind a wall a good guard
// fighting a bad soldier of the German kind.
inline constexpr const char* kDemoCommandsWorldName = "DemoCommands";
inline constexpr const char* kDemoCommandsWalker = "CmWalker";
inline constexpr const char* kDemoCommandsLooker = "CmLooker";
inline constexpr const char* kDemoCommandsSleeper = "CmSleeper";
inline constexpr const char* kDemoCommandsKnocked = "CmKnocked";
inline constexpr const char* kDemoCommandsDazed = "CmDazed";
inline constexpr const char* kDemoCommandsDancer = "CmDancer";
inline constexpr const char* kDemoCommandsTalker = "CmTalker";
inline constexpr const char* kDemoCommandsFollower = "CmFollower";
inline constexpr const char* kDemoCommandsWary = "CmWary";
inline constexpr const char* kDemoCommandsSearcher = "CmSearcher";
inline constexpr const char* kDemoCommandsTriggerNames[] = {"CmRowOne", "CmRowTwo", "CmRowThree", "CmRowFour"};
inline constexpr const char* kDemoCommandsVictim = "CmVictim";
inline constexpr const char* kDemoCommandsFellName = "CmFell";  // the trigger that fells the victim
inline constexpr const char* kDemoCommandsGoodName = "CmGood";
inline constexpr const char* kDemoCommandsGermanName = "CmGerman";
inline constexpr const char* kDemoCommandsCrateName = "CmCrate";
inline constexpr const char* kDemoCommandsAlarmName = "CmAlarm";
inline constexpr const char* kDemoCommandsPistolName = "CmPistol";
inline constexpr const char* kDemoCommandsCivilian = "CmCivilian";  // unarmed, asleep at the start
inline constexpr const char* kDemoCommandsDangerousWeapon = "DemoBlunderbuss";  // it looks dangerous
DemoLevel DemoCommandsLevel();
// Each of the drill's command objects, the row whose trigger hands its text to the soldier it is
// for, that soldier and the text (the object's own, without its closing blank).
struct DemoHandedCommand {
  ObjectSpec object;
  int row;
  const char* soldier;
  std::string text;
};
std::vector<DemoHandedCommand> DemoCommandsHandedCommands();
inline constexpr const char* kDemoRangeWorldName = "DemoRange";
DemoLevel DemoRangeLevel();
// The kennel: a second dog, the poodle and its lure node, a shark in a sunk pool and what it mauls.
inline constexpr const char* kDemoKennelWorldName = "DemoKennel";
inline constexpr const char* kDemoKennelDogName = "Dog02";
inline constexpr const char* kDemoKennelPoodleName = "Poodle01";
inline constexpr const char* kDemoKennelSharkName = "Shark01";
inline constexpr const char* kDemoKennelCrateName = "FloatingCrate01";
inline constexpr const char* kDemoKennelPoolName = "KennelPool";
DemoLevel DemoKennelLevel();
// The kennel's yard: the helicopter with its gunner, door, search light and staged death.
inline constexpr const char* kDemoKennelYardWorldName = "DemoKennelYard";
inline constexpr const char* kDemoYardHelicopterName = "Heli01";
DemoLevel DemoKennelYardLevel();
// The arenas: the boxer boss in its ring, the singer boss on its stage.
inline constexpr const char* kDemoArenaWorldName = "DemoArena";
inline constexpr const char* kDemoArenaStageWorldName = "DemoArenaStage";
inline constexpr const char* kDemoArenaBoxerName = "Boxer01";
inline constexpr const char* kDemoArenaSingerName = "Singer01";
inline constexpr const char* kDemoArenaFistName = "ArenaFist";    // the boxer's punch
inline constexpr const char* kDemoArenaSwordName = "ArenaSword";  // the singer's blade
inline constexpr const char* kDemoArenaPopgunName = "ArenaPopgun";  // the henchmen's pistol
inline constexpr const char* kDemoArenaStageReachName = "StageReach";  // across the singer's half
DemoLevel DemoArenaLevel();
DemoLevel DemoArenaStageLevel();
// The effects hall: a row of pulsing lights (one of each waveform kind, named
// "<prefix><n>"), a rippling pool surface, a spinning and a bobbing box of rounds and a fire.
inline constexpr const char* kDemoEffectsWorldName = "DemoEffects";
inline constexpr const char* kDemoEffectsLightPrefix = "FxLamp";
inline constexpr const char* kDemoEffectsPoolName = "FxPool";
inline constexpr const char* kDemoEffectsSpinnerName = "FxSpinner";
inline constexpr const char* kDemoEffectsBouncerName = "FxBouncer";
inline constexpr const char* kDemoEffectsFireName = "FxFire";
inline constexpr const char* kDemoEffectsSheenFile = "Tex/DemoSheen.dtx";  // its environment map
inline constexpr const char* kDemoEffectsSnowName = "FxSnow";  // a snowing volume
inline constexpr const char* kDemoEffectsBlastName = "FxBlast";  // set off from the start
inline constexpr const char* kDemoEffectsBlastFX = "FxBlastLook";
inline constexpr const char* kDemoEffectsMusicDirectory = "Music\\DemoFxScore";
inline constexpr const char* kDemoEffectsMusicControlFile = "demoeffects.txt";
inline constexpr int kDemoEffectsLightCount = 13;  // one light of each kind
DemoLevel DemoEffectsLevel();
// The splash hall: two guards shoot the player (one from a ledge), a column of water ahead,
// the level's beam pistol at the start and a bolt of lightning in the far corner.
inline constexpr const char* kDemoSplashWorldName = "DemoSplash";
inline constexpr const char* kDemoSplashWaterName = "SplashColumn";
inline constexpr const char* kDemoSplashFloorGuardName = "SplashGuard00";
inline constexpr const char* kDemoSplashLedgeGuardName = "SplashGuard01";
inline constexpr const char* kDemoSplashLightningName = "SplashBolt";
inline constexpr const char* kDemoSplashPistolName = "SplashPistol";
inline constexpr const char* kDemoSplashGuardGunName = "SplashGuardGun";  // the guards' light pistol
inline constexpr const char* kDemoSplashGogglesName = "SplashGoggles";  // infrared
inline constexpr const char* kDemoSplashLaserName = "SplashLaser";
DemoLevel DemoSplashLevel();
// The splash hall's morgue: five guards each killed at once by the volume it stands in.
inline constexpr const char* kDemoSplashMorgueWorldName = "DemoSplashMorgue";
inline constexpr const char* kDemoSplashVictimPrefix = "Morgue";  // Morgue00 .. Morgue06
DemoLevel DemoSplashMorgueLevel();
// The training hall, a world of the name the headset's tutorial signs are placed in (the
// signs are kept per world name by the interface), with nothing else in it.
inline constexpr const char* kDemoTrainingWorldName = "T01S02";
DemoLevel DemoTrainingLevel();

// The volumes (string ids from 5800): a hall of volume brushes the player walks north through
// from the start, a pit with a safety net past them and a pit of endless fall behind the start.
inline constexpr const char* kDemoVolumesWorldName = "DemoVolumes";
inline constexpr KRVector kDemoVolumesHallMin{0, -512, 0};
inline constexpr KRVector kDemoVolumesHallMax{256, 192, 2656};
inline constexpr KRVector kDemoVolumesStart{128, 60, 400};
inline constexpr float kDemoVolumesFallPitEnd = 304;    // the south pit: from the south wall to here
inline constexpr float kDemoVolumesNetPitStart = 2400;  // the north pit: from here to the north wall
inline constexpr KRVector kDemoVolumesWindCurrent{300, 0, 0};
inline constexpr const char* kDemoVolumesFilterName = "VolumeBrushFilter01";
inline constexpr const char* kDemoVolumesChokeName = "VolumeBrushChoke01";
inline constexpr const char* kDemoVolumesColdName = "VolumeBrushCold01";
inline constexpr const char* kDemoVolumesAcidName = "AcidPool01";
inline constexpr const char* kDemoVolumesShockName = "VolumeBrushShock01";
inline constexpr const char* kDemoVolumesFreezeName = "IcyPool01";
inline constexpr const char* kDemoVolumesGasName = "VolumeBrushGas01";
inline constexpr const char* kDemoVolumesIceName = "IceSheet01";
inline constexpr const char* kDemoVolumesWindName = "VolumeBrushWind01";
inline constexpr const char* kDemoVolumesNetName = "VolumeBrushNet01";
inline constexpr const char* kDemoVolumesFallName = "VolumeBrushFall01";
inline constexpr const char* kDemoVolumesDraughtName = "VolumeBrushDraught01";  // a wind in the endless fall
inline constexpr KRVector kDemoVolumesDraughtCurrent{600, 0, 0};
DemoLevel DemoVolumesLevel();
// The gear hall: gear and mod pickups up the aisle from the start, a cinematic camera's
// trigger, a gate with its knob and a movie screen.
inline constexpr const char* kDemoGearWorldName = "DemoGear";
inline constexpr KRVector kDemoGearStart{256, 80, 96};
inline constexpr const char* kDemoGearVestName = "GearVest01";
inline constexpr const char* kDemoGearPlatingName = "GearPlating01";
inline constexpr const char* kDemoGearPlating = "DemoPlating";  // its gear record: armour
inline constexpr const char* kDemoGearScopeName = "GearScope01";
inline constexpr const char* kDemoGearSilencerName = "GearSilencer01";  // a step ahead of the start
inline constexpr const char* kDemoGearCameraName = "GearCam01";
inline constexpr const char* kDemoGearGateName = "GearGate";
inline constexpr const char* kDemoGearKnobName = "GearKnob";
inline constexpr const char* kDemoGearKnobFile = "Props/Models/DemoKnob.abc";
inline constexpr const char* kDemoGearScreenName = "GearScreen";
inline constexpr const char* kDemoGearReel = "Movies\\DemoReel.bik";
DemoLevel DemoGearLevel();

// Every themed level, in the mission's order.
const std::vector<DemoLevel>& DemoLevels();

// The next free number of numbered records "[<prefix><n>]" in an attribute text (0 for none),
// so that levels add weapons, ammunition and effects after the demo's own.
int NextRecordNumber(const ButeBuilder& builder, const std::string& prefix);
// Appends AI attribute templates (for a level's own AI classes) after the demo's.
void AddDemoAITemplates(DemoButes& butes, const std::vector<AITemplateSpec>& templates);

// A model record after the last of "Attributes\ModelButes.txt": its name, skeleton record, mass
// and hit points (its most too).
void AddDemoModelRecord(ButeBuilder& models, const std::string& name, int skeleton, double mass, double hitPoints);
// An AI's pistol after the last weapon record, the demo guard's in look and rate, and its
// rounds ("<ammo>", bullets of `damage`) after the last ammunition record.
void AddDemoGuardPistol(ButeBuilder& weapons, const std::string& weapon, const std::string& ammo, double damage);

// The floor, ceiling and four walls, 32 thick, round the inside a..b.
void AddDemoHallShell(WorldModelBuilder& m, const DemoLooks& looks, KRVector a, KRVector b);
// A plain hall to build a level in: floor, ceiling and four walls 32 thick around the inside
// `min`..`max` (in the world model "PhysicsBSP", with one leaf round it all), an ambient light,
// a lamp in the middle of the ceiling, the world properties, the start point at `start` facing
// +z (yaw in radians), and the world's extents. Brushes added to `main` before DemoHallFinish
// go into the same world model; objects may be added to `w` at any time.
struct DemoHall {
  RenderModelSpec main;
  KRVector min, max;
};
// `properties`: more of the world properties' own (an environment map, the music).
DemoHall DemoHallStart(RenderWorldBuilder& w, const DemoLooks& looks, KRVector min, KRVector max, KRVector start,
                       float start_yaw = 0, std::vector<PropSpec> properties = {});
void DemoHallFinish(RenderWorldBuilder& w, DemoHall& hall);
// A skin of one colour for a model ("chars/skins/<name>.dtx"), for a level's files.
std::pair<std::string, std::string> DemoSkinFile(const std::string& name, uint8_t r, uint8_t g, uint8_t b);
// A named level object at `at` with more properties.
ObjectSpec DemoObject(const std::string& className, const std::string& name, const KRVector& at,
                      std::vector<PropSpec> props = {});

}  // namespace drev::test
