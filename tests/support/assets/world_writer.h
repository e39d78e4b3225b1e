#pragma once
// Writes world files of versions 66, 70, 81 and 85 for tests: header, world
// models, an object block with every property type, light animations and render
// blocks. Specs default to a small consistent world that every reader accepts.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace drev::assets {
struct WorldFile;
}

namespace drev::test {

struct PropSpec {
  std::string name;
  uint8_t type = 0;
  uint32_t stored = 0;
  std::string value;  // raw value bytes
};
PropSpec PropString(const std::string& name, const std::string& text);
PropSpec PropVector(const std::string& name, float x, float y, float z, uint8_t type = 1);
PropSpec PropFloat(const std::string& name, float f, uint8_t type);  // types 3, 4, 6
PropSpec PropBool(const std::string& name, bool b);
PropSpec PropRotation(const std::string& name, float x, float y, float z, bool with_fourth = true);

struct ObjectSpec {
  std::string class_name;
  std::vector<PropSpec> props;
};
// An object holding one property of every type.
ObjectSpec SampleObject(const std::string& name = "Door01");
std::string WriteObjectBlock(const std::vector<ObjectSpec>& objects);

struct PolySpec {
  uint8_t extra = 0;
  std::vector<uint16_t> points = {0, 1, 2};  // vertex count = size - extra
  std::array<float, 3> origin{1, 2, 3};
  uint16_t lm_width = 4, lm_height = 2;
  std::vector<float> floats = {0.5f};        // version 66
  std::vector<uint16_t> word_pairs = {7, 8};  // version 70 (even count)
  uint32_t surface = 0, plane = 0;
  std::array<float, 9> tex_vectors{1, 0, 0, 0, 1, 0, 0, 0, 1};  // version 70
  std::string vertex_bytes;  // three per point entry (vertex colours); empty: 1, 2, 3 each
};

struct SurfaceSpec {
  std::array<float, 9> triples{1, 0, 0, 0, 0, 1, 0, 0, 0};
  uint16_t texture = 0;
  uint32_t plane = 0;
  uint32_t flags = 0x40;
  bool names = true;
  std::string first = "first", second = "second";
};

struct LeafSpec {
  bool shares = false;
  uint16_t shared_leaf = 0;
  std::vector<std::pair<uint16_t, std::string>> vis = {{3, std::string("\x05\x01", 2)}};
  std::vector<uint32_t> values = {11, 12};
  uint32_t value_count_override = 0;  // non-zero: written as the count, values left out
  uint32_t final_value = 99;
};

struct NodeSpec {
  uint32_t polygon = 0;
  uint16_t value = 0;
  int32_t child0 = -1, child1 = -2;
};

struct ModelSpec {
  std::string name = "PhysicsBSP";
  std::vector<std::string> textures = {"Tex/Brick.dtx", "Tex/Sky.dtx"};
  std::vector<PolySpec> polys = {PolySpec{}, PolySpec{0, {1, 2, 3}}};
  std::vector<std::array<float, 4>> planes = {{0, 1, 0, 5}};
  std::vector<SurfaceSpec> surfaces = {SurfaceSpec{}};
  std::vector<LeafSpec> leaves = {LeafSpec{}, LeafSpec{true, 0}};
  std::vector<NodeSpec> nodes = {NodeSpec{0, 1, 1, -1}, NodeSpec{1, 2, -1, -2}};
  std::vector<std::array<float, 6>> points = {{0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1}, {0, 1, 0, 1, 1, 1},
                                               {1, 1, 0, 1, 1, 1}};
  std::array<float, 9> bounds{-1, -1, -1, 1, 1, 1, 10, 20, 30};  // minimum, maximum, third triple
  // Version 66: a non-zero gap flag puts gap bytes before the points.
  uint32_t gap_flag = 0;
  std::string gap;
  // Version 70.
  uint32_t model_word = 0x1234;
  int32_t root = 0;
  uint32_t end_flag = 0;
  uint32_t extra_records = 1;
  std::array<uint32_t, 3> grid{1, 1, 2};
  uint32_t trailing_padding = 0;  // bytes between the record and its end offset
};
std::string WriteModelV66(const ModelSpec& m);
std::string WriteModelV70(const ModelSpec& m);

struct LightAnimSpec {
  std::string name = "light01";
  uint32_t mode = 0;
  uint32_t frames = 2;
  std::vector<std::pair<uint16_t, uint16_t>> refs = {{0, 0}, {0, 1}, {0, 1}};
  std::vector<std::string> images;       // frames * refs packed images; empty: generated
  std::vector<std::string> colour_lists;  // version 70: frames * refs, 3K bytes stored planar
};
// Packed runs: one code per pixel run (count 1 when count == 1, else the repeat flag).
std::string Rgb555Run(uint16_t code, uint8_t count);
std::string Rgb888Run(uint32_t rgb, uint8_t count);

struct RenderBlockSpec {
  uint32_t sections = 2;
  uint32_t vertices = 3;
  uint32_t triangles = 1;
  uint32_t records_a = 1, records_b = 0;
  uint32_t light_groups = 0;
};

struct WorldSpec {
  std::string info = "ambient 0 0 0";
  float texel = 16;
  std::array<float, 6> extents{-100, -50, -25, 100, 50, 25};
  std::vector<ModelSpec> models = {ModelSpec{}};
  std::vector<ObjectSpec> objects = {SampleObject()};
  std::vector<LightAnimSpec> anims = {LightAnimSpec{}};
  std::string region_prefix = std::string(5, '\xEE');  // v66: bytes before the first model
  uint32_t v70_bits = 20;
  std::vector<std::string> names = {"wall_01", "Sky.tga"};  // v81: names in the scanned region
  std::vector<RenderBlockSpec> blocks = {RenderBlockSpec{}, RenderBlockSpec{1, 4, 2, 0, 1, 0}};
  std::array<uint32_t, 3> header_words{12, 16, 20};  // v81: words at 12, 16, 20 (8 is set by the writer)
  uint32_t extra_count = 77;                          // v81
};
std::string WriteWorldV66(const WorldSpec& w);
std::string WriteWorldV70(const WorldSpec& w);
std::string WriteWorldV81(const WorldSpec& w, uint32_t version = 81);

// A world whose physics model is one chain of `depth` nodes: node k splits at x = 3k + 1.5
// (a triangle spanning the world's height and depth), its front is node k + 1 and its back
// is solid. A cell of the collision start grid at x walks about x / 3 of them before the
// plane that cuts it, so filling the grid walks the chain again for every column of cells.
WorldSpec DeepBspChainWorld(int depth);

// Parses world bytes (from the writers here or the render-world builder) with the
// program's reader; false when it refuses them.
bool ParseWorldBytes(const std::string& bytes, drev::assets::WorldFile& world);

}  // namespace drev::test
