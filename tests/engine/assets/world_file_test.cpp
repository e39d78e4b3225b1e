/*
 * Writes sample worlds in memory with the test writers, parses them back and compares the result
 * with fixed values. The layouts of versions 66, 70, 81 and 85 share one set of object checks, and
 * 66 and 70 also share the model checks, with a flag for the fields that differ. Further tests
 * load through the VFS, damage header words, and call the property accessors and lightmap run
 * decoders directly on small hand-made byte strings.
 */
#include "engine/assets/world_file_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/base/log.h"
#include "engine/assets/asset_log.h"
#include "engine/assets/vfs.h"
#include "support/assets/byte_writer.h"
#include "support/assets/world_writer.h"

namespace drev::assets {
namespace {

using test::WorldSpec;

// Views the string's bytes without copying them. Callers pass temporaries and read w after these
// are gone, so the parsed world has to own its data.
bool Parse(const std::string& bytes, WorldFile& w) {
  return ParseWorldFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), w);
}
std::span<const uint8_t> Span(const std::string& s) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
// A failed ASSERT here leaves this helper alone; the calling test carries on with its next line.
void ExpectSampleObjects(const WorldFile& w) {
  ASSERT_EQ(w.objects.size(), 1u);
  const WorldFileObject& o = w.objects[0];
  EXPECT_EQ(o.class_name, "Door");
  ASSERT_NE(o.FindProperty("Name"), nullptr);
  EXPECT_EQ(o.FindProperty("Name")->GetString(), "Door01");
  EXPECT_EQ(o.FindProperty("Name")->stored_value, 0xCAFEu);
  EXPECT_EQ(o.FindProperty("pos"), nullptr);
  WorldVector v;
  ASSERT_TRUE(o.FindProperty("Pos")->GetVector(&v));
  EXPECT_EQ(v.y, 2.0f);
  ASSERT_TRUE(o.FindProperty("Color")->GetVector(&v));
  EXPECT_EQ(v.x, 255.0f);
  EXPECT_EQ(o.FindProperty("Speed")->GetReal(), 1.5f);
  EXPECT_EQ(o.FindProperty("Count")->GetLong(), 3);
  EXPECT_EQ(o.FindProperty("Flags")->GetLong(), -3);
  EXPECT_TRUE(o.FindProperty("Locked")->GetBool());
  WorldQuaternion q;
  ASSERT_TRUE(o.FindProperty("Rotation")->GetRotation(&q));
  // 0.7853982 is a quarter of pi, the half angle of a 90 degree turn about y.
  EXPECT_NEAR(q.y, std::sin(0.7853982f), 1e-6);
  EXPECT_NEAR(q.w, std::cos(0.7853982f), 1e-6);
}

void ExpectSampleModel(const WorldFileModel& m, bool v70) {
  EXPECT_EQ(m.name, "PhysicsBSP");
  EXPECT_EQ(m.texture_names, (std::vector<std::string>{"Tex/Brick.dtx", "Tex/Sky.dtx"}));
  EXPECT_EQ(m.third_triple.z, 30.0f);
  ASSERT_EQ(m.poly_vertex_counts.size(), 2u);
  EXPECT_EQ(m.vertex_ref_total, 6u);
  ASSERT_EQ(m.poly_vertices.size(), 2u);
  EXPECT_EQ(m.poly_vertices[1], (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(m.poly_lightmap_widths[0], 4);
  EXPECT_EQ(m.poly_lightmap_origins[1].z, 3.0f);
  ASSERT_EQ(m.leaves.size(), 2u);
  EXPECT_EQ(m.leaves[0].vis_entries.at(0).bits, (std::vector<uint8_t>{5, 1}));
  EXPECT_EQ(m.leaves[0].values, (std::vector<uint32_t>{11, 12}));
  // A marker in place of a number of entries, so don't use vis_count as a loop bound without
  // testing for it.
  EXPECT_EQ(m.leaves[1].vis_count, WorldFileLeaf::kSharesVisibility);
  EXPECT_EQ(m.leaves[1].final_value, 99u);
  ASSERT_EQ(m.planes.size(), 1u);
  EXPECT_EQ(m.planes[0][3], 5.0f);
  ASSERT_EQ(m.surfaces.size(), 1u);
  EXPECT_EQ(m.surfaces[0].flags, 0x40u);
  EXPECT_EQ(m.surfaces[0].first_name, v70 ? "" : "first");
  ASSERT_EQ(m.nodes.size(), 2u);
  EXPECT_EQ(m.nodes[0].children[0], 1);
  EXPECT_EQ(m.root_node, 0);
  ASSERT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.points[3][1], 1.0f);
  EXPECT_EQ(m.points[3][4], v70 ? 0.0f : 1.0f);
  EXPECT_EQ(m.v70_polygons, v70 ? 1 : 0);
  if (v70) {
    EXPECT_EQ(m.poly_word_pairs[0], (std::vector<uint16_t>{7, 8}));
    EXPECT_EQ(m.poly_texture_vectors[0][4], 1.0f);
    EXPECT_EQ(m.v70_model_word, 0x1234u);
  } else {
    EXPECT_EQ(m.poly_floats[0], (std::vector<float>{0.5f}));
  }
}

TEST(WorldFileTest, Version66RoundTrip) {
  WorldSpec spec;
  spec.anims[0].refs = {{0, 0}, {0, 1}, {1, 7}};
  WorldFile w;
  ASSERT_TRUE(Parse(test::WriteWorldV66(spec), w));
  EXPECT_EQ(w.version, 66);
  EXPECT_EQ(w.info_text, "ambient 0 0 0");
  EXPECT_EQ(w.lightmap_texel_size, 16.0f);
  EXPECT_EQ(w.world_max.z, 25.0f);
  ASSERT_EQ(w.models.size(), 1u);
  ExpectSampleModel(w.models[0], false);
  ExpectSampleObjects(w);
  ASSERT_EQ(w.light_anims.size(), 1u);
  const WorldFileLightAnim& a = w.light_anims[0];
  EXPECT_EQ(a.frame_count, 2u);
  // Three references times two frames; the index is frame * 3 + reference.
  ASSERT_EQ(a.images.size(), 6u);
  // The reference to model 1 is kept although the world holds a single model, so check the index
  // before using it.
  EXPECT_EQ(PolygonRefModel(a.polygon_refs[2]), 1);
  EXPECT_EQ(PolygonRefPolygon(a.polygon_refs[2]), 7);
  EXPECT_EQ(a.images[4].pixel_count, 8);  // image 4: reference 1 of frame 1
  EXPECT_EQ(a.images[4].rgb[0], 255);
  // Byte 14 is the blue of pixel 4 (4 * 3 + 2). Five bits widen to eight by repeating the top bits
  // at the bottom: 4 becomes 32 + 1 = 33.
  EXPECT_EQ(a.images[4].rgb[14], 4 * 8 + 1);  // code 4 -> blue 4 expanded
}

TEST(WorldFileTest, Version70RoundTrip) {
  WorldSpec spec;
  test::LightAnimSpec mask;
  mask.name = "mask";
  mask.mode = 1;
  mask.frames = 1;
  mask.refs = {{0, 1}};
  spec.anims.push_back(mask);
  WorldFile w;
  ASSERT_TRUE(Parse(test::WriteWorldV70(spec), w));
  EXPECT_EQ(w.version, 70);
  EXPECT_EQ(w.extra_count, 20u);
  ASSERT_EQ(w.models.size(), 1u);
  ExpectSampleModel(w.models[0], true);
  ExpectSampleObjects(w);
  ASSERT_EQ(w.light_anims.size(), 2u);
  const WorldFileLightAnim& a = w.light_anims[0];
  ASSERT_EQ(a.images.size(), 6u);
  EXPECT_EQ(a.images[5].pixel_count, 4);
  EXPECT_EQ(a.images[5].rgb[9], 0xFF);
  // Blue of pixel 3. The value 5 arrives unchanged, without the five-bit widening seen in version
  // 66.
  EXPECT_EQ(a.images[5].rgb[11], 5);
  ASSERT_EQ(a.colour_lists.size(), 6u);
  EXPECT_EQ(a.colour_lists[0], (std::vector<uint8_t>{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(w.light_anims[1].images[0].rgb, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255}));
}

TEST(WorldFileTest, Version81And85RoundTrip) {
  for (uint32_t version : {81u, 85u}) {
    WorldSpec spec;
    spec.names = {"wall_01", "Sky.tga", "brick.DTX", "ab", "...", "x_y"};
    WorldFile w;
    ASSERT_TRUE(Parse(test::WriteWorldV81(spec, version), w));
    EXPECT_EQ(w.version, static_cast<int32_t>(version));
    EXPECT_EQ(w.header_words[1], 12u);
    EXPECT_EQ(w.extra_count, 77u);
    // The scan keeps Sky.tga but drops brick.DTX, the two-character ab, and the dots, which have
    // no letter or digit.
    EXPECT_EQ(w.scanned_names, (std::vector<std::string>{"wall_01", "Sky.tga", "x_y"}));
    ExpectSampleObjects(w);
    ASSERT_EQ(w.render_blocks.size(), 2u);
    const WorldFileRenderBlock& b = w.render_blocks[0];
    ASSERT_EQ(b.sections.size(), 2u);
    EXPECT_EQ(b.sections[1].name, "section1");
    EXPECT_EQ(b.sections[1].value, 101u);
    ASSERT_EQ(b.vertices.size(), 3u);
    EXPECT_EQ(b.vertices[2][8], 26u);
    EXPECT_EQ(w.render_blocks[1].triangles.size(), 2u);
    EXPECT_EQ(b.second_triple.z, 6.0f);
  }
}

TEST(WorldFileTest, LoadThroughTheFileSystemAndRefusals) {
  VFS vfs;
  vfs.AddMemoryFile("worlds/a.dat", test::ToBytes(test::WriteWorldV66(WorldSpec{})));
  vfs.AddMemoryFile("worlds/short.dat", test::ToBytes("abc"));
  // The explicit length keeps the zero bytes, which would otherwise end the string. 0x43 is 67, a
  // version that is refused.
  vfs.AddMemoryFile("worlds/v67.dat", test::ToBytes(std::string("\x43\0\0\0", 4) + std::string(60, '\0')));
  WorldFile w;
  EXPECT_TRUE(LoadWorldFile(vfs, "WORLDS\\A.DAT", w));
  for (const char* p : {"worlds/short.dat", "worlds/missing.dat", "worlds/v67.dat"}) {
    WorldFile f;
    EXPECT_FALSE(LoadWorldFile(vfs, p, f)) << p;
  }
  std::string bytes = test::WriteWorldV66(WorldSpec{});
  uint32_t size = static_cast<uint32_t>(bytes.size());
  std::memcpy(&bytes[4], &size, 4);  // object block offset == file size
  WorldFile f;
  EXPECT_FALSE(Parse(bytes, f));
}

TEST(WorldFileTest, Version66HeaderEdges) {
  // Info text longer than 65535 is cut; only three words fit after it. The
  // (empty) object block sits at the start of the info text.
  test::ByteWriter b;
  // The header takes 48 bytes, so offset 48 is the first text byte, and the four zeros there read
  // as an object count of 0. The stated length of 70000 is cut to 65535, exactly the 4 + 65531
  // bytes written, and reading resumes right after them.
  b.u32(66).u32(48).u32(0).zeros(32).u32(70000).bytes(std::string(4, '\0') + std::string(65531, 'i'));
  // These become the texel size and the x and y of world_min; the words past the end of the file
  // read as 0.
  b.f32(8).f32(1).f32(2);
  WorldFile w;
  ASSERT_TRUE(Parse(b.str(), w));
  EXPECT_EQ(w.info_text.size(), 65535u);
  EXPECT_EQ(w.lightmap_texel_size, 8.0f);
  EXPECT_EQ(w.world_min.y, 2.0f);
  EXPECT_EQ(w.world_min.z, 0.0f);
  EXPECT_EQ(w.world_max.x, 0.0f);
  EXPECT_TRUE(w.objects.empty());

  // Both counts leave the animation list empty without failing the rest of the world. Header byte
  // 8 holds the offset of the light data.
  for (uint32_t count : {0u, 513u}) {
    WorldSpec spec;
    std::string v = test::WriteWorldV66(spec);
    uint32_t la;
    std::memcpy(&la, &v[8], 4);
    std::memcpy(&v[la + 16], &count, 4);
    WorldFile f;
    ASSERT_TRUE(Parse(v, f));
    EXPECT_TRUE(f.light_anims.empty());
  }
}

TEST(WorldFileTest, PropertyAccessors) {
  auto prop = [](uint8_t type, std::string value) {
    WorldFileProperty p;
    p.type = type;
    p.value.assign(value.begin(), value.end());
    return p;
  };
  auto f = [](std::initializer_list<float> fs) {
    test::ByteWriter w;
    for (float x : fs) w.f32(x);
    return w.take();
  };
  // Halves round away from zero, in both directions.
  EXPECT_EQ(prop(6, f({2.5f})).GetLong(), 3);
  EXPECT_EQ(prop(6, f({-2.5f})).GetLong(), -3);
  EXPECT_EQ(prop(4, f({1e20f})).GetLong(), INT32_MAX);
  // Type 3 returns the raw bits, here 0x3F800000, whereas type 4 above converts the float and
  // clamps it to the integer range.
  EXPECT_EQ(prop(3, f({1.0f})).GetLong(), 1065353216);
  EXPECT_EQ(prop(3, "ab").GetLong(), 0);
  EXPECT_EQ(prop(4, f({1.0f})).GetReal(), 0.0f);
  EXPECT_FALSE(prop(5, "").GetBool());
  EXPECT_FALSE(prop(3, "\1").GetBool());
  WorldVector v;
  EXPECT_FALSE(prop(7, f({1, 2, 3})).GetVector(&v));
  EXPECT_FALSE(prop(1, f({1, 2})).GetVector(&v));
  EXPECT_TRUE(prop(7, f({1, 2, 3})).GetEuler(&v));
  WorldQuaternion q;
  // Three floats satisfy GetEuler, but GetRotation wants the fourth as well, even when it is 0.
  EXPECT_FALSE(prop(7, f({1, 2, 3})).GetRotation(&q));
  ASSERT_TRUE(prop(7, f({0.3f, 0.2f, 0.1f, 0})).GetRotation(&q));
  // Rz * Ry * Rx of the half angles.
  float cx = std::cos(0.15f), sx = std::sin(0.15f), cy = std::cos(0.1f), sy = std::sin(0.1f);
  float cz = std::cos(0.05f), sz = std::sin(0.05f);
  // The minus sign fixes the order of the turns. Reversing the order would make it a plus and
  // shift x by about 0.0099, far beyond the tolerance.
  EXPECT_NEAR(q.x, sx * cy * cz - cx * sy * sz, 1e-6);
  EXPECT_NEAR(q.z, cx * cy * sz - sx * sy * cz, 1e-6);
  // The two-byte length claims 5 but three bytes follow, so the result is empty, not a shortened
  // string.
  EXPECT_EQ(prop(0, std::string("\x05\0abc", 5)).GetString(), "");
  EXPECT_EQ(prop(0, std::string("\x03\0abc", 5)).GetString(), "abc");
  EXPECT_EQ(prop(1, std::string("\x03\0abc", 5)).GetString(), "");
}

TEST(WorldFileTest, RunDecoders) {
  struct Case {
    int kind;  // 0: 15-bit, 1: 32-bit, 2: mask
    std::string in;
    bool ok;
    int pixels;
    std::vector<uint8_t> first;
  };
  // In kind 0 a set top bit means a count byte follows: 1F 80 03 is the word 0x801F, blue 31,
  // three times. A missing count or a lone trailing byte fails, while a count of 0 is valid and
  // adds no pixels. Four runs of 255 plus 4 make 1024 pixels and pass; one more is refused. Kind 1
  // stores blue, green, red, then a flag byte. Kind 2 is bare run lengths that alternate black and
  // white.
  const std::vector<Case> cases = {
      {0, std::string("\x1F\x80\x03", 3), true, 3, {0, 0, 255}},
      {0, std::string("\x00\x7C", 2), true, 1, {255, 0, 0}},
      {0, std::string("\x00\x80", 2), false, 0, {}},
      {0, std::string("\x00\x00\x00", 3), false, 0, {}},
      {0, std::string("\x00\x80\x00", 3), true, 0, {}},
      {0, test::Rgb555Run(1, 255) + test::Rgb555Run(1, 255) + test::Rgb555Run(1, 255) + test::Rgb555Run(1, 255) +
              test::Rgb555Run(1, 4),
       true, 1024, {0, 0, 8}},
      {0, test::Rgb555Run(1, 255) + test::Rgb555Run(1, 255) + test::Rgb555Run(1, 255) + test::Rgb555Run(1, 255) +
              test::Rgb555Run(1, 5),
       false, 0, {}},
      {1, std::string("\x33\x22\x11\x80\x05", 5), true, 5, {0x11, 0x22, 0x33}},
      {1, std::string("\x00\x00\x00\x00\xFF", 5), false, 0, {}},
      {1, test::Rgb888Run(1, 255) + test::Rgb888Run(1, 255) + test::Rgb888Run(1, 255) + test::Rgb888Run(1, 255) +
              test::Rgb888Run(1, 5),
       false, 0, {}},
      {2, std::string("\x02\x01", 2), true, 3, {0, 0, 0}},
      {2, std::string(4, '\xFF') + std::string("\x05", 1), false, 0, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    LightmapImage img;
    bool ok = c.kind == 0 ? DecodeRgb555Runs(Span(c.in), img)
              : c.kind == 1 ? DecodeRgb888Runs(Span(c.in), img)
                            : DecodeMaskRuns(Span(c.in), img);
    ASSERT_EQ(ok, c.ok) << i;
    if (!ok) continue;
    EXPECT_EQ(img.pixel_count, c.pixels) << i;
    EXPECT_EQ(img.rgb.size(), size_t(c.pixels) * 3) << i;
    // The zero-pixel case has no first pixel, and begin() + 3 would run past its empty vector.
    if (!c.first.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(img.rgb.begin(), img.rgb.begin() + 3), c.first) << i;
    }
  }
  LightmapImage img;
  ASSERT_TRUE(DecodeMaskRuns(Span(std::string("\x02\x01", 2)), img));
  // Runs start with black: two black pixels fill bytes 0 to 5, so the white one begins at byte 6.
  EXPECT_EQ(img.rgb[6], 255);
}

}  // namespace
}  // namespace drev::assets
