/*
 * Builds small models, textures and a camera in code for the renderer tests. Both whole-model
 * builders add one Idle animation with a single keyframe at time 0, and QuadPiece makes pieces
 * that SingleNodeModel can wrap. FakeTextureMaker records its calls for tests to check.
 */
#include "support/render_frame/object_scene.h"

#include <gtest/gtest.h>

#include "engine/assets/dtx_texture.h"
#include "engine/assets/vfs.h"
#include "support/assets/byte_writer.h"
#include "support/world/model_fixtures.h"

namespace drev::test {

ModelFileSpec ArmBoxModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("arm", "root", kArmJoint);
  ModelFileSpec spec;
  spec.nodes = s.Nodes();
  ModelPieceSpec box;
  box.name = "box";
  // In model space the box spans y 12 to 18: the joint at 10, plus 5, give or take 3.
  s.AddBox(box, s.Index("arm"), {3, 3, 3}, {0, 5, 0});
  spec.pieces.push_back(box);
  ModelAnimSpec idle;
  idle.name = "Idle";
  idle.keyframes = {{0, ""}};
  spec.animations.push_back(idle);
  return spec;
}

ModelPieceSpec QuadPiece(const std::string& name, float half, KRVector centre, uint16_t texture) {
  ModelPieceSpec piece;
  piece.name = name;
  piece.texture = texture;
  // Corners run anticlockwise from the top left as seen from +z, and both triangles below keep
  // that order.
  const float xs[4] = {-half, half, half, -half}, ys[4] = {-half, -half, half, half};
  for (int i = 0; i < 4; ++i) {
    ModelVertexSpec v;
    v.position = {centre.x + xs[i], centre.y + ys[i], centre.z};
    v.normal = {0, 0, 1};
    v.weights = {{0, v.position, 1.0f}};
    piece.vertices.push_back(v);
  }
  auto tri = [&](uint16_t a, uint16_t b, uint16_t c) {
    ModelTriangleSpec t;
    const uint16_t idx[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      t.index[k] = idx[k];
      // Taken from the corner's sign before the centre is added, so a quad placed off the axis
      // still spans 0 to 1.
      t.u[k] = xs[idx[k]] < 0 ? 0.0f : 1.0f;
      t.v[k] = ys[idx[k]] < 0 ? 1.0f : 0.0f;
    }
    piece.triangles.push_back(t);
  };
  tri(0, 1, 2);
  tri(0, 2, 3);
  return piece;
}

ModelFileSpec SingleNodeModel(std::vector<ModelPieceSpec> pieces) {
  ModelFileSpec spec;
  ModelNodeSpec root;
  root.name = "root";
  spec.nodes.push_back(root);
  spec.pieces = std::move(pieces);
  ModelAnimSpec idle;
  idle.name = "Idle";
  idle.keyframes = {{0, ""}};
  spec.animations.push_back(idle);
  return spec;
}

std::array<float, 16> OrthoViewProjection(float half, float depth) {
  // With half 20, x = 10 lands at 0.5; z is negated so that points farther along -z get a larger
  // depth. Both arguments are divisors and must not be zero.
  return {1 / half, 0, 0, 0, 0, 1 / half, 0, 0, 0, 0, -1 / depth, 0, 0, 0, 0, 1};
}

std::string ColourDtx(uint16_t w, uint16_t h, std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)> texel,
                      const std::string& command, uint16_t mips, uint32_t flags) {
  DtxSpec spec;
  spec.width = w;
  spec.height = h;
  spec.mips = mips;
  spec.flags = flags;
  spec.command = command;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> t = texel(x, y);
      spec.rgba.insert(spec.rgba.end(), t.begin(), t.end());
    }
  return WriteDtx(spec);
}

void AddFile(drev::assets::VFS& vfs, const std::string& path, const std::string& bytes) {
  vfs.AddMemoryFile(path, ToBytes(bytes));
}

uint32_t FakeTextureMaker::FromDtx(const drev::assets::DtxTexture& dtx, bool first_level_only, bool regenerate) {
  // 0 means failure; such a call uses up no handle and records nothing.
  if (dtx.mips.empty() || dtx.width == 0 || dtx.height == 0) return 0;
  const uint32_t t = next++;
  made.push_back({t, dtx.width, dtx.height, first_level_only, regenerate});
  // Only the top level counts, so 8 x 4 adds 128 whatever the number of mips.
  bytes += uint64_t{dtx.width} * dtx.height * 4;
  return t;
}

// The byte count is not lowered, so Bytes() stays the total of all textures made.
void FakeTextureMaker::Delete(uint32_t texture) { deleted.push_back(texture); }

}  // namespace drev::test
