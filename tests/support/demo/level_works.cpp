// The works: a hall of the level objects that the room and the annex do not place.
//
// The player starts at the south wall facing north. A laser beam across the way sets the
// works going: it sends the group on to the rotating door, breaks the slab hanging under the
// ceiling, spins the turnstile up, fades the pane, starts the lamp's path and destroys the crate
// wall, whose debris piece spins. The open door counts on the tally, whose first count teleports
// the player onto the mound (terrain), which the search light on the south wall sweeps. Over the
// mound a patch of sky portal shows the sky box and its moon. A bolt of lightning and the snow
// fall from the start; the remover sweeps the litter away and the random spawner drops one of
// its two crates. The speaker on the north wall opens a talk whose decision has two branches:
// the first a reply and the guard's boss meter, the second a second talk and the mission timer
// that fails the mission when it runs out.
#include "support/demo/demo_levels.h"

#include <cmath>
#include <string>

#include "support/assets/dtx_writer.h"
#include "support/assets/world_writer.h"
#include "support/audio/wav_writer.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

std::string Id(int32_t n) { return std::to_string(n); }

RenderModelSpec Model(const std::string& name, std::vector<Brush> brushes) {
  RenderModelSpec m;
  m.name = name;
  for (Brush& b : brushes) m.brushes.AddBrush(std::move(b));
  return m;
}

std::string WorksWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {768, 256, 768}, {384, 80, 96});
    const std::string click = "Snd/DemoClick.wav";

    // The beam across the way, a little north of the start (it destroys the crate wall too).
    w.AddObject(DemoObject("LaserTrigger", kDemoWorksBeamName, {384, 40, 224},
                           {PropVector("Dims", 128, 40, 4), PropString("SpriteFilename", "sfx/test/fxtest42.dtx"),
                            PropString("TargetName1", kDemoWorksGroupName), PropString("MessageName1", "TRIGGER"),
                            PropString("TargetName2", kDemoWorksSlabName), PropString("MessageName2", "Break"),
                            PropString("TargetName3", kDemoWorksSpinnerName), PropString("MessageName3", "ON"),
                            PropString("TargetName4", kDemoWorksPaneName),
                            PropString("MessageName4", "CHANGEALPHA 0.3 1"),
                            PropString("TargetName5", kDemoWorksLampPathName), PropString("MessageName5", "ON"),
                            PropString("TargetName6", kDemoWorksWallName), PropString("MessageName6", "DESTROY")}));
    w.AddObject(DemoObject("Group", kDemoWorksGroupName, {384, 40, 240},
                           {PropString("Object1", kDemoWorksDoorName)}));

    // The rotating door: a panel on the east side, turning a quarter about its west end.
    w.AddModel(Model(kDemoWorksDoorName, {LookedBox({600, 0, 380}, {664, 112, 388}, l.door)}));
    w.AddObject(DemoObject("RotatingDoor", kDemoWorksDoorName, {632, 56, 384},
                           {PropVector("RotationPoint", 600, 56, 384), PropVector("RotationAngles", 0, 90, 0),
                            PropFloat("Speed", 120, 3), PropString("OpenSound", click),
                            PropString("CloseSound", click), PropFloat("OpenWaitTime", 30, 3),
                            PropString("OpenedCommand", std::string("MSG ") + kDemoWorksTallyName + " INC")}));
    // Its first count teleports the player onto the mound.
    w.AddObject(DemoObject("EventCounter", kDemoWorksTallyName, {384, 40, 260},
                           {PropFloat("Event1Value", 1, 6),
                            PropString("Event1IncToValCmd",
                                       std::string("MSG Player (TELEPORT ") + kDemoWorksPadName + ")")}));
    w.AddModel(Model(kDemoWorksMoundName, {LookedBox({520, 0, 560}, {680, 24, 720}, l.stone)}));
    w.AddObject(DemoObject("Terrain", kDemoWorksMoundName, {600, 12, 640}));
    w.AddObject(DemoObject("TeleportPoint", kDemoWorksPadName, {600, 80, 640},
                           {PropRotation("Rotation", 0, 0, 0), PropBool("MoveToFloor", true)}));

    // The slab hanging under the ceiling in the west: broken, it wobbles a second and falls.
    w.AddModel(Model(kDemoWorksSlabName, {LookedBox({120, 160, 360}, {200, 176, 440}, l.stage)}));
    w.AddObject(DemoObject("Breakable", kDemoWorksSlabName, {160, 168, 400},
                           {PropFloat("BreakTime", 1, 3), PropBool("TouchActivate", false),
                            PropString("BreakSound", click), PropString("ImpactSound", click)}));

    // The turnstile in the north-west: a cross spinning about the vertical once it is on.
    w.AddModel(Model(kDemoWorksSpinnerName, {LookedBox({112, 40, 612}, {208, 56, 628}, l.door),
                                             LookedBox({152, 40, 572}, {168, 56, 668}, l.door)}));
    w.AddObject(DemoObject("RotatingWorldModel", kDemoWorksSpinnerName, {160, 48, 620},
                           {PropBool("StartOn", false), PropFloat("YAxisRevTime", 2, 3),
                            PropFloat("YAxisSpinUpTime", 1, 3), PropString("SpinUpSound", click)}));

    // The pane before the north wall, faded by the beam and by the search light.
    w.AddModel(Model(kDemoWorksPaneName, {LookedBox({330, 100, 700}, {438, 200, 708}, l.mirror)}));
    w.AddObject(DemoObject("TranslucentWorldModel", kDemoWorksPaneName, {384, 150, 704},
                           {PropFloat("Alpha", 1, 3)}));

    // The search light high on the south wall, sweeping the mound the player is teleported to.
    w.AddObject(DemoObject("SearchLight", kDemoWorksSearchLightName, {600, 230, 40},
                           {PropString("Filename", "Props/Models/DemoSecurityCamera.abc"),
                            PropString("Skin", kDemoCrateSkin), PropString("DestroyedFilename", ""),
                            PropString("DestroyedSkin", ""), PropRotation("Rotation", 0.25f, 0, 0),
                            PropFloat("FOV", 40, 3), PropFloat("Yaw1", -15, 3), PropFloat("Yaw2", 15, 3),
                            PropFloat("YawTime", 2, 3), PropFloat("VisualRange", 900, 3),
                            PropString("SpotTarget", kDemoWorksPaneName), PropString("SpotMessage", "ON")}));

    // The lamp on its path along the west wall; its last key stops the path.
    w.AddObject(DemoObject("KeyframerLight", kDemoWorksLampName, {40, 200, 200},
                           {PropFloat("LightRadius", 200, 3), PropVector("InnerColor", 120, 200, 255, 2)}));
    w.AddObject(DemoObject("Key", std::string(kDemoWorksLampKeyName) + "0", {40, 200, 200}));
    w.AddObject(DemoObject("Key", std::string(kDemoWorksLampKeyName) + "01", {40, 200, 560},
                           {PropFloat("TimeStamp", 3, 3), PropString("MessageTarget", kDemoWorksLampPathName),
                            PropString("MessageName", "OFF")}));
    w.AddObject(DemoObject("KeyFramer", kDemoWorksLampPathName, {40, 200, 200},
                           {PropString("ObjectName", kDemoWorksLampName),
                            PropString("BaseKeyName", kDemoWorksLampKeyName)}));

    // (More snow than a sprinkle type holds: the count is clamped, with a warning.)
    // The bolt down the south-west corner and the snow over the middle.
    w.AddObject(DemoObject("Lightning", kDemoWorksBoltName, {60, 240, 60},
                           {PropVector("EndPos", 60, 0, 120), PropString("Texture", "sfx/test/fxtest42.dtx"),
                            PropFloat("MinDelayTime", 0.2f, 3), PropFloat("MaxDelayTime", 0.4f, 3),
                            PropBool("PlaySound", false)}));
    w.AddObject(DemoObject("Sprinkles", kDemoWorksSnowName, {384, 240, 384},
                           {PropString("Filename0", "sfx/test/fxtest42.dtx"), PropString("SkinName0", ""), PropFloat("Count0", 300, 6),
                            PropFloat("SpawnRadius0", 300, 3), PropVector("ColorMin0", 255, 255, 255, 2),
                            PropVector("ColorMax0", 255, 255, 255, 2)}));

    // The litter the remover sweeps away at the start, and the crate it leaves.
    const struct {
      const char* name;
      float x;
    } crates[] = {{kDemoWorksLitterName, 300}, {kDemoWorksCrateName, 460}};
    for (const auto& c : crates)
      w.AddObject(DemoObject("Prop", c.name, {c.x, 16, 160},
                             {PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                              PropVector("Scale", 0.5f, 0.5f, 0.5f)}));
    w.AddObject(DemoObject("ObjectRemover", kDemoWorksSweepName, {300, 40, 180},
                           {PropString("Group00Object00", kDemoWorksLitterName), PropFloat("GroupsToKeep", 0, 6)}));
    // The random spawner drops one crate from one of its two spawners.
    for (int i = 0; i < 2; ++i)
      w.AddObject(DemoObject("Spawner", std::string(kDemoWorksDropName) + "0" + Id(i), {100.0f + 80 * i, 40, 300},
                             {PropString("DefaultSpawn", std::string("Prop Name ") + kDemoWorksDroppedName +
                                                             ";Filename " + kDemoCrateFile + ";Skin " +
                                                             kDemoCrateSkin + ";Scale 0.5 0.5 0.5")}));
    w.AddObject(DemoObject("RandomSpawner", kDemoWorksDropsName, {140, 40, 300},
                           {PropString("Spawner", kDemoWorksDropName), PropFloat("Number", 1, 6)}));

    // The crate wall in the south-west that the beam destroys, launching the piece hung above it
    // (the engine moves only falling bodies and projectiles by their velocity: the piece spins
    // where it hangs).
    w.AddModel(Model(kDemoWorksWallName, {LookedBox({40, 0, 440}, {100, 60, 470}, l.stone)}));
    w.AddObject(DemoObject("Door", kDemoWorksWallName, {70, 30, 455},
                           {PropBool("NeverDestroy", false), PropFloat("HitPoints", 10, 3)}));
    w.AddModel(Model(std::string(kDemoWorksWallName) + "Debris0", {LookedBox({52, 90, 445}, {88, 106, 465}, l.door)}));
    w.AddObject(DemoObject("WorldModelDebris", std::string(kDemoWorksWallName) + "Debris0", {70, 98, 455}));

    // The sky: a patch of sky portal under the ceiling over the mound, the sky box far above the
    // hall with a moon that the sky pointer puts into the sky.
    hall.main.brushes.AddBrush(LookedBox({560, 250, 600}, {640, 256, 680}, l.sky_portal, WorldMaterial::kSky));
    const KRVector sky{384, 2400, 384};
    Brush box = InwardBox({sky.x - 256, sky.y - 256, sky.z - 256}, {sky.x + 256, sky.y + 256, sky.z + 256}, l.sky_side);
    for (BrushFace& f : box.faces) f.look = f.normal.y < -0.5f ? l.sky_up : (f.normal.y > 0.5f ? l.sky_down : l.sky_side);
    w.AddModel(Model(kDemoWorksSkyName, {box}));
    w.AddObject(DemoObject("DemoSkyWorldModel", kDemoWorksSkyName, sky,
                           {PropVector("SkyDims", 256, 256, 256), PropFloat("Index", 0, 6)}));
    w.AddModel(Model(kDemoWorksMoonName, {LookedBox({sky.x - 40, sky.y + 120, sky.z - 40},
                                                    {sky.x + 40, sky.y + 200, sky.z + 40}, l.stage)}));
    w.AddObject(DemoObject("Terrain", kDemoWorksMoonName, {sky.x, sky.y + 160, sky.z}));
    w.AddObject(DemoObject("SkyPointer", kDemoWorksSkyPointerName, {sky.x, sky.y + 160, sky.z},
                           {PropString("SkyObjectName", kDemoWorksMoonName), PropFloat("Index", 1, 6)}));

    // The talk the speaker on the north wall opens at once: a question with two answers. The
    // first has the speaker reply and then shows the meter; the second turns on a second talk,
    // whose line starts the mission's timer; the timer's end fails the mission. The end of the
    // talk takes 60 off the meter: of its two phases passed (70 and 50) the lower one runs.
    w.AddObject(DemoObject("Speaker", kDemoWorksSpeakerName, {384, 60, 730}));
    w.AddObject(DemoObject("CinematicTrigger", kDemoWorksTalkName, {384, 60, 720},
                           {PropBool("StartOn", true), PropBool("CreateCamera", false),
                            PropBool("CreateKeyFramer", false), PropBool("CanSkip", false),
                            PropFloat("Delay1", 0.2f, 3), PropString("Dialogue1", Id(kDemoWorksLineIds[0])),
                            PropString("WhoPlaysDialogue1", kDemoWorksSpeakerName),
                            PropString("Decisions1", Id(kDemoWorksLineIds[1]) + " " + Id(kDemoWorksLineIds[2])),
                            PropString("Replies1", std::string(kDemoWorksSpeakerName) + " " +
                                                       Id(kDemoWorksLineIds[3]) + ";Cinematic " +
                                                       kDemoWorksSecondTalkName),
                            PropString("RepliesTriggerTarget1", std::string(kDemoWorksMeterName) + ";NONE"),
                            PropString("RepliesTriggerMsg1", "show;NONE"),
                            PropString("DialogueDoneTriggerTarget", kDemoWorksMeterName),
                            PropString("DialogueDoneTriggerMsg", "minus 60")}));
    w.AddObject(DemoObject("CinematicTrigger", kDemoWorksSecondTalkName, {384, 60, 710},
                           {PropBool("StartOn", false), PropBool("CreateCamera", false),
                            PropBool("CreateKeyFramer", false), PropBool("CanSkip", false),
                            PropString("Dialogue1", Id(kDemoWorksLineIds[4])),
                            PropString("WhoPlaysDialogue1", kDemoWorksSpeakerName),
                            PropString("StartDialogueTriggerTarget1", kDemoWorksClockName),
                            PropString("StartDialogueTriggerMsg1", "START 3")}));
    w.AddObject(DemoObject("DisplayMeter", kDemoWorksMeterName, {384, 40, 700},
                           {PropFloat("Phase1Value", 70, 6), PropString("Phase1Cmd", "MSG WorksTally DEC"),
                            PropFloat("Phase2Value", 50, 6),
                            PropString("Phase2Cmd", std::string("MSG ") + kDemoWorksSpinnerName + " ON"),
                            PropBool("RemoveWhenEmpty", true)}));
    // The guard whose name holds the meter's: the meter is its boss meter. It stands in the
    // north-east corner facing the wall and heeds nothing.
    ObjectSpec guard = DemoGuardObject();
    for (PropSpec& p : guard.props) {
      if (p.name == "Name") p = PropString("Name", kDemoWorksMeterGuardName);
      if (p.name == "Pos") p = PropVector("Pos", 720, 40, 720);
      if (p.name == "Rotation") p = PropRotation("Rotation", 0, 0.7853982f, 0);
    }
    for (const char* sense : {"ISE", "ISEFalse", "ISEFlashlight", "ISEFlashlightFalse", "ISEFootprint", "IHEFootstep",
                              "IHEFootstepFalse", "IHEWeaponFire", "IHEWeaponImpact", "IHEDisturbance"})
      guard.props.push_back(PropString(sense, "Nothing"));
    w.AddObject(guard);
    w.AddObject(DemoObject("DisplayTimer", kDemoWorksClockName, {384, 40, 690},
                           {PropString("EndCommand", "MSG Player (MissionFailed " + Id(kDemoWorksLineIds[5]) + ")")}));

    DemoHallFinish(w, hall);
    return w.WorldBytes();
  }();
  return bytes;
}

// The search light's beam and its skin, which the client attributes name: a box one unit across and one long
// about its middle, that the light scales to its radius and reach.
ModelFileSpec DemoBeamModel() {
  ModelFileSpec m = DemoCrateModel();
  for (ModelPieceSpec& piece : m.pieces)
    for (auto& v : piece.vertices) v.position = {v.position.x / 20, v.position.y / 20, v.position.z / 40};
  for (ModelAnimSpec& a : m.animations) a.dims = {1, 1, 0.5f};
  return m;
}

// A short tone standing in for a spoken line, 16-bit mono at 22050 Hz.
std::string Line(double hz) {
  const int rate = 22050, count = rate * 2 / 5;
  std::vector<int16_t> tone(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    tone[static_cast<size_t>(i)] = static_cast<int16_t>(6000 * std::sin(6.2831853 * hz * i / rate));
  const std::vector<uint8_t> wav = PcmWav(1, rate, 16, Pcm16Bytes(tone));
  return std::string(wav.begin(), wav.end());
}

std::vector<std::pair<std::string, std::string>> WorksFiles() {
  // The beam's skin: a dim warm white, which the additive beam adds to what lies behind it.
  DtxSpec beam;
  beam.width = beam.height = 8;
  beam.mips = 1;
  for (int i = 0; i < 64; ++i) beam.rgba.insert(beam.rgba.end(), {90, 84, 64, 255});
  std::vector<std::pair<std::string, std::string>> files = {{"Models/DemoBeam.abc", WriteModelFile(DemoBeamModel())},
                                                            {"SFX/Demo/Beam.dtx", WriteDtx(beam)}};
  for (int32_t id : kDemoWorksLineIds) files.push_back({"Snd/Dialogue/" + Id(id) + ".wav", Line(200 + id % 10 * 40)});
  return files;
}

std::vector<std::pair<int32_t, std::u16string>> WorksStrings() {
  return {{kDemoWorksLineIds[0], u"Which way through the works?"},
          {kDemoWorksLineIds[1], u"Past the turnstile."},
          {kDemoWorksLineIds[2], u"Over the mound."},
          {kDemoWorksLineIds[3], u"Mind the slab, then."},
          {kDemoWorksLineIds[4], u"Then be quick about it."},
          {kDemoWorksLineIds[5], u"Too slow through the works."}};
}

}  // namespace

DemoLevel DemoWorksLevel() {
  return {kDemoWorksWorldName, "level objects", 5000, &WorksWorldBytes, &WorksFiles, nullptr, &WorksStrings};
}

}  // namespace drev::test
