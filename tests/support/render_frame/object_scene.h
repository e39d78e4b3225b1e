#pragma once
// Fixtures of the object renderer tests: a two-bone arm with a box on its upper bone, camera-facing quads, an orthographic camera, textures of
// a chosen colour and alpha, and a fake texture maker that counts what it makes.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/world/model_asset.h"
#include "render/frame/texture_maker.h"
#include "support/assets/dtx_writer.h"
#include "support/world/model_writer.h"

namespace drev::assets {
class VFS;
}

namespace drev::test {

// "root" at the origin and "arm" 10 units above it; piece "box" (texture 0): a box of
// half size 3 rigid on "arm", centred 5 units above the arm joint, with outward faces.
ModelFileSpec ArmBoxModel();
inline constexpr KRVector kArmJoint{0, 10, 0};

// A square facing +z around centre (x, y within half of it) rigid on node 0 at the
// origin: texture coordinate u runs along x, v from 0 at the top to 1 at the bottom.
ModelPieceSpec QuadPiece(const std::string& name, float half, KRVector centre, uint16_t texture);
// One root node and the given pieces.
ModelFileSpec SingleNodeModel(std::vector<ModelPieceSpec> pieces);

// Column-major: x, y in [-half, half] onto the target, looking down -z, z in [-depth, depth].
std::array<float, 16> OrthoViewProjection(float half, float depth);

// A 32-bit DTX of size w x h whose top-level texel (x, y) comes from the function (r, g,
// b, a), with its command string and header flags. One mip level unless mips is given.
std::string ColourDtx(uint16_t w, uint16_t h, std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)> texel,
                      const std::string& command = "", uint16_t mips = 1, uint32_t flags = 0);
// Puts bytes under a path of the file system's memory overrides.
void AddFile(drev::assets::VFS& vfs, const std::string& path, const std::string& bytes);

// Counts textures; never touches GL. Creation fails for textures without levels, as the
// texture manager does; each texture counts width x height x 4 bytes.
class FakeTextureMaker final : public drev::engine::TextureMaker {
 public:
  uint32_t FromDtx(const drev::assets::DtxTexture& dtx, bool first_level_only, bool regenerate_mips) override;
  void SetRepeat(uint32_t texture) override { repeated.push_back(texture); }
  void Delete(uint32_t texture) override;
  uint64_t Bytes() const override { return bytes; }

  struct Made {
    uint32_t texture;
    uint32_t width, height;
    bool firstLevelOnly, regenerate;
  };
  std::vector<Made> made;
  std::vector<uint32_t> deleted;
  std::vector<uint32_t> repeated;
  uint64_t bytes = 0;
  uint32_t next = 100;
};

}  // namespace drev::test
