// Fuzz driver for what the object renderers build from outside data:
//   object_renderers_fuzz model [iterations] [seed]      model files through the reader
//                                                         into the model renderer's CPU
//                                                         build and posing (pins, hidden
//                                                         nodes, visible ranges)
//   object_renderers_fuzz polygrid [iterations] [seed]   polygrid records (size, texture
//                                                         values, heights) into meshes
//   object_renderers_fuzz <reader> --replay file...      feeds files as they are
//   object_renderers_fuzz <reader> --seeds dir           writes seed inputs (a corpus)
// With -DDREV_LIBFUZZER and -fsanitize=fuzzer it is a libFuzzer target; the reader is
// chosen with the environment variable DREV_FUZZ_READER.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/world/model_reader.h"
#include "render/frame/model_renderer.h"
#include "render/frame/polygrid_mesh.h"
#include "render/frame/render_snapshot.h"
#include "support/assets/fuzz.h"
#include "support/world/model_fixtures.h"

namespace {

using namespace drev::engine;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "object_renderers_fuzz: %s\n", what);
  std::abort();
}

// The last bytes of the input steer the pose: pins and the hidden-node mask.
uint8_t Byte(const uint8_t* data, size_t size, size_t back) { return size > back ? data[size - 1 - back] : 0; }

void FeedModel(const uint8_t* data, size_t size) {
  drev::compat::ModelAsset asset;
  if (!drev::compat::ParseModelFile(data, size, asset)) return;
  const uint32_t textures[3] = {11, 12, 0};
  const int32_t alpha_refs[3] = {-1, 128, 0};
  const uint8_t translucent[3] = {0, 1, 0};
  ModelSkinSlots skins;
  skins.textures = textures;
  skins.alphaRefs = alpha_refs;
  skins.translucent = translucent;
  skins.slotCount = 3;
  ModelRenderer r;
  r.BuildCpuOnly(asset, skins);
  for (const ModelPieceBatch& p : r.Pieces()) {
    Check(p.vertexCount >= 0 && p.armFreeCount >= 0 && p.armFreeFirst >= 0, "negative vertex counts");
    Check(p.masks.size() * 3 <= static_cast<size_t>(p.vertexCount), "more triangle masks than triangles");
  }

  // The bind pose, then the same with a pin pair and some nodes hidden.
  const size_t n = asset.nodes.size();
  std::vector<float> positions, rotations;
  for (size_t i = 0; i < n; ++i) {
    const float* b = asset.nodes[i].bind;
    positions.insert(positions.end(), {b[3], b[7], b[11]});
    rotations.insert(rotations.end(), {0, 0, 0, 1});
  }
  const int count = static_cast<int>(n);
  r.Pose(asset, positions.data(), rotations.data(), count, nullptr, nullptr);
  ModelNodePin pins[2];
  pins[0].node = static_cast<int8_t>(Byte(data, size, 0));
  pins[0].target = static_cast<int8_t>(Byte(data, size, 1));
  pins[0].stretchParent = Byte(data, size, 2) & 1;
  pins[0].placeNode = Byte(data, size, 2) & 2;
  pins[0].handPiecesOnly = Byte(data, size, 2) & 4;
  pins[1].node = Byte(data, size, 3);
  pins[1].target = Byte(data, size, 4) % (n + 2);
  pins[1].squash = static_cast<float>(Byte(data, size, 5)) / 64.0f;
  NodeMask hidden{};
  for (int k = 0; k < 6; ++k) {
    const int node = Byte(data, size, 6 + k);
    if (node < kModelMaskNodes) hidden[node >> 6] |= uint64_t{1} << (node & 63);
  }
  r.Pose(asset, positions.data(), rotations.data(), count, pins, &hidden);
  for (const ModelPieceBatch& p : r.Pieces())
    for (const VertexRange& range : p.visibleRanges)
      Check(range.first >= 0 && range.count >= 0 && range.first + range.count <= p.vertexCount,
            "a visible range outside its piece");
}

// A polygrid record: u32 width, u32 height, four floats of texture values, then heights.
void FeedPolyGrid(const uint8_t* data, size_t size) {
  if (size < 24) return;
  SnapshotPolyGrid grid;
  std::memcpy(&grid.width, data, 4);
  std::memcpy(&grid.height, data + 4, 4);
  std::memcpy(grid.tail, data + 8, 16);
  grid.heights.assign(data + 24, data + size);
  for (size_t i = 0; i < grid.colours.size(); ++i) grid.colours[i] = static_cast<float>(i % 256);
  PolyGridMesh mesh;
  const bool filled = FillPolyGridMesh(grid, mesh);
  if (!filled) {
    Check(mesh.heights == nullptr, "a refused grid kept its heights");
    return;
  }
  Check(uint64_t{grid.width} * grid.height <= grid.heights.size(), "heights that do not cover the grid");
  mesh.textureWidth = 64;
  mesh.textureHeight = 32;
  mesh.spacingX = mesh.spacingZ = 8;
  std::vector<float> out;
  const KRVector camera{1, 50, 2};
  const uint64_t cells = mesh.Drawable() ? uint64_t{grid.width - 1} * (grid.height - 1) : 0;
  out.clear();
  Check(uint64_t(mesh.BuildTextured(out)) == 6 * cells && out.size() == 6 * cells * 9, "textured mesh size");
  out.clear();
  Check(uint64_t(mesh.BuildEnvironment(&camera, out)) == 6 * cells, "environment mesh size");
  out.clear();
  Check(uint64_t(mesh.BuildWater(out)) == 6 * cells && out.size() == 6 * cells * 12, "water mesh size");
  KRVector lo, hi;
  mesh.Bounds(lo, hi);
}

void Feed(const std::string& reader, const uint8_t* data, size_t size) {
  // Copy into a buffer of exactly the input's size, so that sanitizer builds catch any
  // read past it.
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  if (reader == "model") FeedModel(p, bytes.size());
  if (reader == "polygrid") FeedPolyGrid(p, bytes.size());
}

std::string GridRecord(uint32_t width, uint32_t height, size_t heights) {
  std::string s(24, '\0');
  std::memcpy(&s[0], &width, 4);
  std::memcpy(&s[4], &height, 4);
  const float tail[4] = {3, 1, 1, 2};
  std::memcpy(&s[8], tail, 16);
  for (size_t i = 0; i < heights; ++i) s.push_back(static_cast<char>((i * 37) % 251));
  return s;
}

std::vector<std::string> Seeds(const std::string& reader) {
  using namespace drev::test;
  if (reader == "model")
    return {WriteModelFile(CharacterModel(96, 0, 2)), WriteModelFile(HumanoidModel()),
            WriteModelFile(PvHandsModel(1.5f)), WriteModelFile(WeaponModel())};
  if (reader == "polygrid") return {GridRecord(4, 3, 12), GridRecord(16, 16, 256), GridRecord(2, 2, 3)};
  return {};
}

}  // namespace

#ifdef DREV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* reader = std::getenv("DREV_FUZZ_READER");
  Feed(reader ? reader : "model", data, size);
  return 0;
}
#else
int main(int argc, char** argv) { return drev::test::RunFuzzDriver(argc, argv, "model, polygrid", Seeds, Feed); }
#endif
