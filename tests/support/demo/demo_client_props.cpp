// What the demo's client side shows and plays beyond the room: the thud of a body hitting the
// plaster floor at the end of its death animation, and the hand-held flashlight's model.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/assets/bute_builder.h"
#include "support/audio/wav_writer.h"
#include "support/demo/demo_data.h"
#include "support/world/model_fixtures.h"

namespace drev::test {

void MarkDemoDeathFalls(ModelFileSpec& model) {
  // The body comes to rest as a death animation ends (standing, running, crouching or prone):
  // its last keyframe says so.
  const std::vector<std::string> deaths = DemoHumanDeathAnimations();
  for (ModelAnimSpec& a : model.animations) {
    const bool death = std::find(deaths.begin(), deaths.end(), a.name) != deaths.end() || a.name.rfind("DRun", 0) == 0 ||
                       a.name.rfind("DCrouch", 0) == 0 || a.name == "DProne";
    const bool rests = a.name != "Twitch" && a.name.find("Loop") == std::string::npos;
    if (death && rests && a.keyframes.size() > 1 && a.keyframes.back().command.empty())
      a.keyframes.back().command = "NOISE";
  }
}

void AddDemoBodyFallSounds(ButeBuilder& surface) {
  surface.Str("BodyFallSnd", kDemoBodyFallSound).Num("BodyFallSndRadius", 900);
}

void AddDemoFlashlightTextures(RenderWorldBuilder& world) {
  world.AddTexture(SolidTexture(kDemoFlashlightSkinName, {255, 230, 0}));
}

std::vector<std::pair<std::string, std::string>> DemoClientPropFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  // The flashlight: a yellow bar 3 units thick and 12 long, its lens forward (+z), on one
  // node, with the "Hand" animation a held item plays.
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec bar;
  bar.name = "flashlight";
  s.AddBox(bar, s.Index("root"), {1.5f, 1.5f, 6}, {0, 0, 3});
  m.pieces = {bar};
  for (const char* name : {"Hand", "World"}) {
    ModelAnimSpec a;
    a.name = name;
    a.dims = {1.5f, 1.5f, 6};
    a.keyframes = {{0, ""}, {500, ""}};
    m.animations.push_back(a);
  }
  std::string path = kDemoFlashlightModel;
  std::replace(path.begin(), path.end(), '\\', '/');
  files.push_back({path, WriteModelFile(m)});
  // The thud: a low tone falling away over a fifth of a second.
  std::vector<int16_t> thud(4410);
  for (size_t i = 0; i < thud.size(); ++i)
    thud[i] = static_cast<int16_t>(12000 * std::sin(6.2831853 * 70 * static_cast<double>(i) / 22050.0) *
                                   (1.0 - static_cast<double>(i) / thud.size()));
  const std::vector<uint8_t> wav = PcmWav(1, 22050, 16, Pcm16Bytes(thud));
  path = kDemoBodyFallSound;
  std::replace(path.begin(), path.end(), '\\', '/');
  files.push_back({path, std::string(wav.begin(), wav.end())});
  return files;
}

}  // namespace drev::test
