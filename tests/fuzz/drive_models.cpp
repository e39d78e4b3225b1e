// Drivers of model files (the reader, animation sampling and the model renderer's CPU
// build and posing), sprite files and polygrid records.
#include <cstring>

#include "engine/world/anim_sampling.h"
#include "engine/world/model_reader.h"
#include "fuzz/fuzz_readers.h"
#include "render/core/sprite_file.h"
#include "render/frame/model_renderer.h"
#include "render/frame/polygrid_mesh.h"
#include "render/frame/render_snapshot.h"
#include "support/render_core/sprite_writer.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_writer.h"

namespace drev::fuzz {

using namespace drev::engine;

namespace {

// The last bytes of the input steer the pose: pins and the hidden-node mask.
uint8_t Byte(const uint8_t* data, size_t size, size_t back) { return size > back ? data[size - 1 - back] : 0; }

// Builds the batches, poses them once plainly, then again with pins and hidden nodes taken from
// the input. It takes the node count from asset.nodes, which DriveModel has checked against the
// other node tables.
void PoseModel(const drev::compat::ModelAsset& asset, const uint8_t* data, size_t size) {
  // ModelSkinSlots gets bare pointers to these arrays, so they must outlive the build and hold
  // slotCount entries each.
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
    // A mask stands for three vertices, so 6 vertices allow at most 2 masks. The sign check comes
    // first because a negative count cast to size_t would turn huge and pass here.
    Check(p.masks.size() * 3 <= static_cast<size_t>(p.vertexCount), "more triangle masks than triangles");
  }

  // The bind pose, then the same with a pin pair and some nodes hidden.
  const size_t n = asset.nodes.size();
  std::vector<float> positions, rotations;
  for (size_t i = 0; i < n; ++i) {
    // Only the translation is taken, from elements 3, 7 and 11; the rotation is the unit
    // quaternion. With 3 and 4 floats per node, 6 nodes give 18 and 24.
    const float* b = asset.nodes[i].bind;
    positions.insert(positions.end(), {b[3], b[7], b[11]});
    rotations.insert(rotations.end(), {0, 0, 0, 1});
  }
  const int count = static_cast<int>(n);
  r.Pose(asset, positions.data(), rotations.data(), count, nullptr, nullptr);
  ModelNodePin pins[2];
  // The cast makes bytes from 128 up negative, 255 becoming -1, so this pin may name nodes below
  // zero or past the model's end.
  pins[0].node = static_cast<int8_t>(Byte(data, size, 0));
  pins[0].target = static_cast<int8_t>(Byte(data, size, 1));
  pins[0].stretchParent = Byte(data, size, 2) & 1;
  pins[0].placeNode = Byte(data, size, 2) & 2;
  pins[0].handPiecesOnly = Byte(data, size, 2) & 4;
  pins[1].node = Byte(data, size, 3);
  // The remainder reaches n + 1, so with 6 nodes the targets 6 and 7 name no node. Adding 2 also
  // keeps the divisor above zero for a model without nodes.
  pins[1].target = Byte(data, size, 4) % (n + 2);
  pins[1].squash = static_cast<float>(Byte(data, size, 5)) / 64.0f;
  NodeMask hidden{};
  for (int k = 0; k < 6; ++k) {
    // Bytes 6 to 11 from the end each pick a node; where the input is too short, the 0 read hides
    // node 0. The bound keeps the word index inside the mask: node 70 is bit 6 of word 1.
    const int node = Byte(data, size, 6 + k);
    if (node < kModelMaskNodes) hidden[node >> 6] |= uint64_t{1} << (node & 63);
  }
  r.Pose(asset, positions.data(), rotations.data(), count, pins, &hidden);
  for (const ModelPieceBatch& p : r.Pieces())
    for (const VertexRange& range : p.visibleRanges)
      Check(range.first >= 0 && range.count >= 0 && range.first + range.count <= p.vertexCount,
            "a visible range outside its piece");
}

}  // namespace

Outcome DriveModel(const uint8_t* data, size_t size) {
  drev::compat::ModelAsset a;
  if (!drev::compat::ParseModelFile(data, size, a)) return Outcome::kRefused;
  Check(a.nodeCount == a.nodes.size() && a.parents.size() == a.nodeCount, "node tables of different sizes");
  // Weights and triangles may name what is not there (consumers check), but every vertex's
  // weights lie in its piece.
  for (const drev::compat::ModelPiece& p : a.pieces)
    for (const drev::compat::ModelVertex& v : p.vertices)
      Check(uint64_t{v.firstWeight} + v.weightCount <= p.weights.size(), "a vertex's weights outside its piece");
  // Sampling must cope with whatever the reader kept.
  std::vector<drev::compat::NodeTransform> pose;
  // Stopping after 8 animations bounds the work per input. The pose vector is reused, so
  // SamplePose must size it anew on each call.
  for (uint32_t i = 0; i < a.animations.size() && i < 8; ++i) {
    drev::compat::AnimState s;
    s.animation = i;
    s.timeMs = 123;
    drev::compat::SamplePose(a, s, pose);
    Check(pose.size() == a.nodeCount, "a sampled pose without a transform per node");
  }
  PoseModel(a, data, size);
  return Outcome::kRead;
}

std::vector<Seed> ModelSeeds() {
  using namespace drev::test;
  ModelFileSpec human = HumanoidModel();
  human.childTransforms.assign(human.nodes.size(), drev::compat::NodeTransform{});
  human.childModels = {"child.abc"};
  human.bindings = {{"LRun", {1, 2, 3}, {0, 0, 1}}};
  ModelFileSpec weapon11 = WeaponModel();
  weapon11.version = 11;
  ModelFileLayout layout;
  const std::string hands = WriteModelFile(PvHandsModel(1.5f), &layout);
  std::vector<Seed> seeds = {{"humanoid-v12-child-binding.abc", WriteModelFile(human)},
                             {"weapon-v11.abc", WriteModelFile(weapon11)},
                             {"view-hands.abc", hands},
                             {"weapon.abc", WriteModelFile(WeaponModel())},
                             {"character-6-nodes.abc", WriteModelFile(CharacterModel(6, 1, 2))}};
  // Cuts the file halfway through its pieces: data at 100 and end at 300 would keep the first 200
  // bytes. Without that section the seed is left out.
  if (const ModelFileLayout::Section* pieces = layout.Find("Pieces"))
    seeds.push_back({"pieces-cut-midway.abc", hands.substr(0, (pieces->data + pieces->end) / 2), true});
  return seeds;
}

Outcome DriveSprite(const uint8_t* data, size_t size) {
  drev::render::SpriteFile s;
  const bool ok = drev::render::SpriteFile::Parse(size ? data : nullptr, size, &s);
  Check(ok == !s.frames.empty(), "a sprite read without frames or refused with some");
  // The least a file with these frames can take: 20 bytes, then 2 more plus the text for each
  // name. One frame called "only" needs 26.
  size_t total = 20;
  for (const std::string& name : s.frames) {
    Check(!name.empty() && name.size() <= drev::render::kSpriteMaxNameLength, "a sprite frame name out of range");
    total += 2 + name.size();
  }
  // Refused input is exempt because total starts at 20, which a shorter file could not meet.
  Check(!ok || total <= size, "sprite frames larger than the file");
  Check(s.frames.size() <= drev::render::kSpriteMaxFrames, "more sprite frames than the cap");
  return ok ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> SpriteSeeds() {
  using drev::test::SpriteSpec;
  SpriteSpec lying{std::nullopt, 10, {"a.dtx", "b.dtx"}};
  lying.bad_length_at = 1;
  lying.bad_length = 0xFFFF;
  return {{"flame-two-frames.spr", drev::test::WriteSprite({std::nullopt, 10, {"Sfx\\Flame\\F0.dtx", "Sfx\\Flame\\F1.dtx"}})},
          {"long-name.spr", drev::test::WriteSprite({3u, 24, {"a", std::string(1024, 'b'), "c"}})},
          {"one-frame.spr", drev::test::WriteSprite({1u, 5, {"only"}})},
          {"name-length-past-end.spr", drev::test::WriteSprite(lying), true},
          {"more-frames-than-names.spr", drev::test::WriteSprite({40000u, 5, {"x"}}), true}};
}

// A polygrid record: u32 width, u32 height, four floats of texture values, then heights.
Outcome DrivePolyGrid(const uint8_t* data, size_t size) {
  // Two 4-byte sizes and 16 bytes of floats make 24. A record of exactly that length goes on with
  // no heights.
  if (size < 24) return Outcome::kRefused;
  SnapshotPolyGrid grid;
  std::memcpy(&grid.width, data, 4);
  std::memcpy(&grid.height, data + 4, 4);
  std::memcpy(grid.tail, data + 8, 16);
  grid.heights.assign(data + 24, data + size);
  for (size_t i = 0; i < grid.colours.size(); ++i) grid.colours[i] = static_cast<float>(i % 256);
  PolyGridMesh mesh;
  if (!FillPolyGridMesh(grid, mesh)) {
    Check(mesh.heights == nullptr, "a refused polygrid kept its heights");
    return Outcome::kRefused;
  }
  // The product is taken in 64 bits: 0x10000 by 0x10000 would wrap to 0 in 32 bits and seem
  // covered by any heights.
  Check(uint64_t{grid.width} * grid.height <= grid.heights.size(), "polygrid heights that do not cover the grid");
  mesh.textureWidth = 64;
  mesh.textureHeight = 32;
  mesh.spacingX = mesh.spacingZ = 8;
  std::vector<float> out;
  const KRVector camera{1, 50, 2};
  // Each cell becomes two triangles of 6 vertices in all: a 4 by 3 grid has 3 * 2 = 6 cells, 36
  // vertices and, at 9 floats each, 324 textured floats. Drawable() is asked first because a width
  // of 0 minus 1 would wrap.
  const uint64_t cells = mesh.Drawable() ? uint64_t{grid.width - 1} * (grid.height - 1) : 0;
  Check(uint64_t(mesh.BuildTextured(out)) == 6 * cells && out.size() == 6 * cells * 9, "textured mesh size");
  out.clear();
  Check(uint64_t(mesh.BuildEnvironment(&camera, out)) == 6 * cells, "environment mesh size");
  out.clear();
  Check(uint64_t(mesh.BuildWater(out)) == 6 * cells && out.size() == 6 * cells * 12, "water mesh size");
  KRVector lo, hi;
  mesh.Bounds(lo, hi);
  return Outcome::kRead;
}

namespace {

std::string GridRecord(uint32_t width, uint32_t height, size_t heights) {
  std::string s(24, '\0');
  std::memcpy(&s[0], &width, 4);
  std::memcpy(&s[4], &height, 4);
  const float tail[4] = {3, 1, 1, 2};
  std::memcpy(&s[8], tail, 16);
  for (size_t i = 0; i < heights; ++i) s.push_back(static_cast<char>((i * 37) % 251));
  return s;
}

}  // namespace

// The first two records hold exactly width times height values, 12 and 256; the third needs 4 and
// has 3.
std::vector<Seed> PolyGridSeeds() {
  return {{"four-by-three.bin", GridRecord(4, 3, 12)},
          {"sixteen-square.bin", GridRecord(16, 16, 256)},
          {"heights-short.bin", GridRecord(2, 2, 3), true},
          {"size-past-heights-cap.bin", GridRecord(0x10000, 0x10000, 4), true}};
}

}  // namespace drev::fuzz
