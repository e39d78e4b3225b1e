// The demo room's mechanisms: a hinged door, the opening cinematic with its camera, a ladder
// volume, a security camera, a lock and a keypad, with the made-up models and sounds they use.
#include <cmath>

#include "support/assets/world_writer.h"
#include "support/audio/wav_writer.h"
#include "support/demo/demo_data.h"
#include "support/demo/demo_levels.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

ObjectSpec Object(const std::string& className, const std::string& name, const KRVector& at,
                  std::vector<PropSpec> props) {
  return DemoObject(className, name, at, std::move(props));
}

// The crate's model with one socket at its front face (+z).
ModelFileSpec CrateWithSocket(const char* socket) {
  ModelFileSpec m = DemoCrateModel();
  ModelSocketSpec s;
  s.parent = 0;
  s.name = socket;
  s.position = KRVector{0, 0, 22};
  m.sockets.push_back(s);
  return m;
}

// A short falling tone, 16-bit mono at 22050 Hz.
std::string Tone(double hz, double seconds) {
  const int rate = 22050, count = static_cast<int>(rate * seconds);
  std::vector<int16_t> tone(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    tone[static_cast<size_t>(i)] = static_cast<int16_t>(7000 * std::sin(6.2831853 * hz * i / rate) *
                                                        (1.0 - static_cast<double>(i) / count));
  const std::vector<uint8_t> wav = PcmWav(1, rate, 16, Pcm16Bytes(tone));
  return std::string(wav.begin(), wav.end());
}

}  // namespace

void AddDemoMechanismObjects(RenderWorldBuilder& w, const DemoLooks& l) {
  w.AddTexture(SolidTexture("Guns/Skins_HH/Codedec_hh", {40, 160, 60}));

  // The hinged door: a panel against the -x wall, hinged at its -z edge, swinging 90 degrees
  // into the room when the player uses it (or the lock's command triggers it). It does not
  // open away from the player: with the wall behind it, away is into the wall.
  RenderModelSpec door;
  door.name = kDemoHingedDoorName;
  door.brushes.AddBrush(LookedBox({0, 0, 560}, {8, 112, 624}, l.door));
  w.AddModel(std::move(door));
  w.AddObject(Object("HingedDoor", kDemoHingedDoorName, kDemoHingedDoor,
                     {PropVector("RotationPoint", 4, 56, 560), PropVector("RotationAngles", 0, 90, 0),
                      PropFloat("Speed", 120, 3), PropFloat("OpenWaitTime", 5, 3), PropBool("OpenAway", false),
                      PropString("OpenSound", "Snd/DemoClick.wav"), PropString("CloseSound", "Snd/DemoClick.wav")}));

  // The mission's opening: a camera high in the north-west corner looks over the room while
  // the player says two lines; the second asks a question with two answers. Its own keyframer
  // holds the camera still for a second and then glides it east for two; the path's last key
  // turns the scene off. The path runs by the server's steps, so the seconds the loaded world
  // spends held behind the loading screen take nothing from it (a time limit on the camera
  // would count them). It can be skipped.
  const KRVector c = kDemoIntroCamera;
  const std::string line = std::to_string(kDemoIntroLineIds[0]), ask = std::to_string(kDemoIntroLineIds[1]);
  const std::string choices =
      std::to_string(kDemoIntroLineIds[2]) + " " + std::to_string(kDemoIntroLineIds[3]);
  w.AddObject(Object("Key", std::string(kDemoIntroKeyName) + "0", c, {}));
  w.AddObject(Object("Key", std::string(kDemoIntroKeyName) + "01", c, {PropFloat("TimeStamp", 1, 3)}));
  w.AddObject(Object("Key", std::string(kDemoIntroKeyName) + "02", {c.x + 120, c.y, c.z},
                     {PropFloat("TimeStamp", 2, 3), PropString("MessageTarget", kDemoIntroName),
                      PropString("MessageName", "OFF")}));
  w.AddObject(Object("CinematicTrigger", kDemoIntroName, c,
                     {PropRotation("Rotation", 0.35f, 2.47f, 0), PropBool("StartOn", true),
                      PropBool("CreateCamera", true), PropBool("CreateKeyFramer", true),
                      PropString("BaseKeyName", kDemoIntroKeyName), PropBool("CanSkip", true),
                      PropFloat("Delay1", 0.2f, 3), PropString("Dialogue1", line),
                      PropString("WhoPlaysDialogue1", "Player"), PropString("Dialogue2", ask),
                      PropString("WhoPlaysDialogue2", "Player"), PropString("Decisions2", choices),
                      PropString("Replies2", "NONE;NONE")}));

  // The ladder: a climbing volume (not drawn) against the -z wall, east of the switch, deep
  // enough to hold the centre of a player standing against the wall.
  RenderModelSpec ladder;
  ladder.name = kDemoLadderName;
  ladder.brushes.AddBrush(LookedBox({680, 0, 0}, {712, 224, 32}, l.stone));
  w.AddModel(std::move(ladder));
  w.AddObject(Object("Ladder", kDemoLadderName, kDemoLadder, {}));

  // The security camera in the north-east corner, panning over the platform; whom it spots
  // sets the alarm box off.
  const KRVector s = kDemoSecurityCamera;
  w.AddObject(Object("SecurityCamera", kDemoSecurityCameraName, s,
                     {PropString("Filename", "Props/Models/DemoSecurityCamera.abc"),
                      PropString("Skin", kDemoCrateSkin), PropVector("Scale", 0.3f, 0.3f, 0.3f),
                      PropBool("MoveToFloor", false), PropRotation("Rotation", 0, -2.61f, 0),
                      PropFloat("Yaw1", -30, 3), PropFloat("Yaw2", 30, 3), PropFloat("YawTime", 4, 3),
                      PropFloat("FOV", 60, 3), PropFloat("VisualRange", 400, 3),
                      PropString("SpotTarget", "Alarm01"), PropString("SpotMessage", "ACTIVATE")}));

  // A lock on the -z wall: the lock pick opens it, and its command swings the hinged door.
  w.AddObject(Object("Lock", kDemoLockName, {440, 100, 6},
                     {PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                      PropVector("Scale", 0.2f, 0.2f, 0.2f), PropBool("MoveToFloor", false),
                      PropFloat("UnlockHitPts", 10, 3), PropFloat("MinUnlockHitPts", 10, 3),
                      PropFloat("MaxUnlockHitPts", 10, 3), PropString("UnlockSound", "Snd/DemoClick.wav"),
                      PropString("PickSound", "Snd/DemoClick.wav"),
                      PropString("UnlockCommand", std::string("MSG ") + kDemoHingedDoorName + " TRIGGER")}));
  // A keypad beside it: the code breaker, left at its "Decipher" socket, works for a second and
  // then rings the chime.
  w.AddObject(Object("KeyPad", kDemoKeyPadName, {600, 100, 6},
                     {PropString("Filename", kDemoKeyPadFile), PropString("Skin", kDemoCrateSkin),
                      PropVector("Scale", 0.2f, 0.2f, 0.2f), PropBool("MoveToFloor", false),
                      PropFloat("MinPickTime", 1, 3), PropFloat("MaxPickTime", 1, 3),
                      PropString("PickSound", "Snd/DemoClick.wav"),
                      PropString("DisabledCmd", std::string("MSG ") + kDemoChimeName + " ON")}));
}

std::vector<std::pair<std::string, std::string>> DemoMechanismFiles() {
  std::vector<std::pair<std::string, std::string>> files = {
      {kDemoKeyPadFile, WriteModelFile(CrateWithSocket("Decipher"))},
      {"Props/Models/DemoSecurityCamera.abc", WriteModelFile(CrateWithSocket("Light"))},
      {"Guns/Models_HH/Codedec_hh.abc", WriteModelFile(DemoViewWeaponModel({1, 1, 2}))},
      {"Snd/Props/SecurityCamera/Detect.wav", Tone(1320, 0.3)},
      {"Snd/Props/SecurityCamera/Loop.wav", Tone(180, 0.5)},
      {"Snd/Props/SecurityCamera/Focusing.wav", Tone(600, 0.4)}};
  // The opening's lines: short tones standing in for the player's voice.
  for (int32_t id : kDemoIntroLineIds) files.push_back({"Snd/Dialogue/" + std::to_string(id) + ".wav", Tone(300, 0.4)});
  return files;
}

}  // namespace drev::test
