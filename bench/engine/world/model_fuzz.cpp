// Fuzz driver for the model file reader. Two ways to run it (see docs/models.md):
//  - standalone:  model_fuzz [iterations] [seed]     mutates writer output
//                 model_fuzz --replay file...         feeds files as they are
//                 model_fuzz --seeds dir              writes seed inputs (a corpus)
//  - libFuzzer:   built with -DDREV_LIBFUZZER and -fsanitize=fuzzer.
// Every parsed asset is checked: its node count is the nodes read and every vertex's weights
// lie in its piece (weights and triangles may name what is not there: consumers check).
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/world/anim_sampling.h"
#include "engine/world/model_reader.h"
#include "support/assets/fuzz.h"
#include "support/world/model_fixtures.h"

namespace {

using namespace drev::compat;

void Check(bool ok) {
  if (!ok) std::abort();
}

void Feed(const uint8_t* data, size_t size) {
  ModelAsset a;
  if (!ParseModelFile(data, size, a)) return;
  Check(a.nodeCount == a.nodes.size() && a.parents.size() == a.nodeCount);
  for (const ModelPiece& p : a.pieces) {
    for (const ModelVertex& v : p.vertices) Check(uint64_t{v.firstWeight} + v.weightCount <= p.weights.size());
  }
  // Sampling must cope with whatever the reader kept.
  std::vector<NodeTransform> pose;
  for (uint32_t i = 0; i < a.animations.size() && i < 8; ++i) {
    AnimState s;
    s.animation = i;
    s.timeMs = 123;
    SamplePose(a, s, pose);
    Check(pose.size() == a.nodeCount);
  }
}

std::vector<std::string> Seeds() {
  drev::test::ModelFileSpec human = drev::test::HumanoidModel();
  human.childTransforms.assign(human.nodes.size(), NodeTransform{});
  human.childModels = {"child.abc"};
  human.bindings = {{"LRun", {1, 2, 3}, {0, 0, 1}}};
  return {drev::test::WriteModelFile(human), drev::test::WriteModelFile(drev::test::HumanoidModel(11)),
          drev::test::WriteModelFile(drev::test::PvHandsModel(1.5f)),
          drev::test::WriteModelFile(drev::test::WeaponModel())};
}

}  // namespace

#ifdef DREV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Feed(data, size);
  return 0;
}
#else
int main(int argc, char** argv) {
  return drev::test::RunStandaloneFuzz(argc, argv, "model", Seeds(), &Feed, 20000);
}
#endif
