// Edge cases of the world model scan, the version-70 and version-81 readers, and
// the refusal loops that feed every reader damaged writer output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "app/base/log.h"
#include "engine/assets/asset_log.h"
#include "engine/assets/world_file_readers.h"
#include "support/assets/byte_writer.h"
#include "support/assets/fuzz.h"
#include "support/assets/world_writer.h"

namespace drev::assets {
namespace {

using test::ModelSpec;
using test::WorldSpec;

bool Parse(const std::string& bytes, WorldFile& w) {
  return ParseWorldFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), w);
}
bool RecentLogHas(const std::string& fragment, size_t lines = 4) {
  for (const std::string& l : LogRing::Instance().NewestLines(lines))
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}
WorldSpec OneModel(const ModelSpec& m) {
  WorldSpec s;
  s.models = {m};
  return s;
}

TEST(WorldModelScanTest, CandidatesAndNonCandidates) {
  struct Case {
    const char* what;
    ModelSpec model;
    size_t models;
  };
  ModelSpec long_name, digits, del_byte;
  long_name.name = std::string(65, 'a');
  digits.name = "1234";
  del_byte.name = std::string("ab\x7F", 3);
  const Case cases[] = {
      {"plain", ModelSpec{}, 1}, {"65-byte name", long_name, 0}, {"digits", digits, 0}, {"byte 127", del_byte, 0}};
  for (const Case& c : cases) {
    WorldFile w;
    ASSERT_TRUE(Parse(test::WriteWorldV66(OneModel(c.model)), w)) << c.what;
    EXPECT_EQ(w.models.size(), c.models) << c.what;
  }
  WorldSpec two;
  two.models = {ModelSpec{}, ModelSpec{}};
  two.models[1].name = "VisBSP";
  WorldFile w;
  ASSERT_TRUE(Parse(test::WriteWorldV66(two), w));
  ASSERT_EQ(w.models.size(), 2u);
  EXPECT_NE(w.FindModel("visbsp"), nullptr);
}

TEST(WorldModelScanTest, VertexSumOffByOneIsNoCandidate) {
  std::string model = test::WriteModelV66(ModelSpec{});
  size_t name = ModelSpec{}.name.size();
  uint32_t total;
  std::memcpy(&total, &model[2 + name + 24], 4);
  --total;
  std::memcpy(&model[2 + name + 24], &total, 4);
  std::vector<WorldFileModel> models;
  std::string region = std::string(3, '\0') + model;
  EXPECT_FALSE(ReadWorldModels(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(region.data()), region.size()),
                               0, static_cast<uint32_t>(region.size()), models));
  EXPECT_TRUE(models.empty());
}

TEST(WorldModelScanTest, LeavesNodesAndPointSearch) {
  ModelSpec m;
  m.leaves[0].value_count_override = 1000000;  // no values read; the next word is the final value
  m.leaves[0].final_value = 0;                 // (the writer leaves the values out)
  m.nodes = {{0, 0, -1, -1}, {0, 0, -1, -1}, {1, 0, 0, 1}};
  m.gap_flag = 1;
  m.gap = std::string(8, '\xFF');  // two NaN words before the points
  WorldFile w;
  ASSERT_TRUE(Parse(test::WriteWorldV66(OneModel(m)), w));
  ASSERT_EQ(w.models.size(), 1u);
  const WorldFileModel& got = w.models[0];
  EXPECT_TRUE(got.leaves[0].values.empty());
  EXPECT_EQ(got.root_node, 2);
  ASSERT_EQ(got.points.size(), 4u);
  EXPECT_EQ(got.points[1][0], 1.0f);

  m.nodes = {{0, 0, -1, -1}, {0, 0, -1, -1}, {1, 0, 0, -1}};  // two unreferenced nodes
  m.gap = std::string(8, '\xFF');
  m.points[2][0] = 100000.0f;  // the limit still passes
  WorldFile w2;
  ASSERT_TRUE(Parse(test::WriteWorldV66(OneModel(m)), w2));
  EXPECT_EQ(w2.models.at(0).root_node, 0);
  EXPECT_EQ(w2.models.at(0).points.at(2)[0], 100000.0f);
}

TEST(WorldModelScanTest, CraftedRegionStaysWithinTheWorkLimit) {
  // Thousands of candidates whose point search (gap flag set, 10000 points that
  // are never found) would each walk the whole file: the scan gives up instead.
  ModelSpec m;
  m.gap_flag = 1;
  std::string model = test::WriteModelV66(m);
  uint32_t points = 10000;
  std::memcpy(&model[2 + m.name.size()], &points, 4);
  test::ByteWriter b;
  b.u32(66).u32(0).u32(0).zeros(32).u32(0).zeros(28);
  for (int i = 0; i < 3000; ++i) b.bytes(model);
  b.bytes(std::string(8 << 20, '\xFF'));
  size_t objects = b.size();
  b.bytes(test::WriteObjectBlock({}));
  std::string bytes = b.take();
  uint32_t off = static_cast<uint32_t>(objects);
  std::memcpy(&bytes[4], &off, 4);
  auto start = std::chrono::steady_clock::now();
  WorldFile w;
  ASSERT_TRUE(Parse(bytes, w));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_LT(w.models.size(), 3000u);
  EXPECT_TRUE(RecentLogHas("work limit"));
}

TEST(WorldModelScanTest, OverlappingCandidatesDoNotMultiplyOneTail) {
  // Many model headers whose texture-name blocks (spaces and the later headers,
  // all printable) end at the same place, so every one goes on to read the same
  // tail: one leaf of 60000 visibility entries. Each read decodes that tail again;
  // together the models must stay within a small multiple of the file.
  constexpr size_t kHeader = 126;  // u16 name length, 32-byte name, counts, triples, S, T
  constexpr uint32_t kEntries = 60000;
  std::vector<uint32_t> block_sizes;  // every byte 0 or printable, 126 apart at least
  for (uint32_t s = 0x7E7E; s >= 0x2020 && block_sizes.size() < 200; --s) {
    uint8_t lo = s & 0xFF, hi = s >> 8;
    if (lo < 0x20 || lo > 0x7E || hi < 0x20 || hi > 0x7E) continue;
    if (!block_sizes.empty() && block_sizes.back() - s < kHeader) continue;
    block_sizes.push_back(s);
  }
  const size_t region = 76;
  const size_t tail = region + kHeader + block_sizes.front();
  std::string bytes(tail, ' ');
  test::ByteWriter head;
  head.u32(66).u32(0).u32(0).zeros(32).u32(0).zeros(28);
  bytes.replace(0, region, head.str());
  for (uint32_t s : block_sizes) {
    test::ByteWriter h;
    h.u16(32).bytes(std::string(32, 'A'));
    for (uint32_t c : {0u, 0u, 0u, 0u, 32u, 32u, 96u, 0u, 0u, 0u, 0u, 0u}) h.u32(c);  // 32 polygons, 32 leaves
    h.zeros(36).u32(s).u32(32);
    bytes.replace(tail - s - kHeader, kHeader, h.str());
  }
  test::ByteWriter t;
  for (int i = 0; i < 32; ++i) t.u8(3).u8(0);  // polygon headers
  t.u16(static_cast<uint16_t>(kEntries));
  for (uint32_t i = 0; i < kEntries; ++i) t.u16(0).u16(0);
  t.u32(0).u32(0);
  for (int i = 0; i < 31; ++i) t.u16(0).u32(0).u32(0);  // small leaves
  for (int i = 0; i < 32; ++i) {
    t.zeros(12).u16(0).u16(0).u16(0).u16(0).u16(0);  // origin, size, no floats, surface, plane
    for (int v = 0; v < 3; ++v) t.u16(0).zeros(3);
  }
  bytes += t.str();
  const uint32_t objects = static_cast<uint32_t>(bytes.size());
  bytes += test::WriteObjectBlock({});
  std::memcpy(&bytes[4], &objects, 4);

  WorldFile w;
  ASSERT_TRUE(Parse(bytes, w));
  ASSERT_FALSE(w.models.empty());
  uint64_t entries = 0;
  for (const WorldFileModel& m : w.models)
    for (const WorldFileLeaf& l : m.leaves) entries += l.vis_entries.size();
  EXPECT_EQ(w.models[0].leaves.at(0).vis_entries.size(), kEntries);
  EXPECT_LE(entries * 4, 16 * bytes.size()) << w.models.size() << " models";
}

// Offset of the version-70 model count for a spec.
size_t V70ModelCountOffset(const WorldSpec& s) { return 108 + s.info.size() + (s.v70_bits + 7) / 8; }

TEST(WorldFileV70Test, ModelListFailuresDropGeometryOnly) {
  struct Case {
    const char* what;
    WorldSpec spec;
    int patch;  // 0 none, 1 model count 10000, 2 texture count 0
    size_t models;
    const char* warning;
  };
  WorldSpec bits, early0, early1, surface, root_neg, root_big, root_ok;
  bits.v70_bits = 10000000;
  early0.models[0].trailing_padding = 8;
  early1.models[0].trailing_padding = 8;
  early1.models[0].end_flag = 1;
  surface.models[0].polys[1].surface = 1;
  root_neg.models[0].root = -1;
  root_big.models[0].root = 2;
  root_ok.models[0].root = 1;
  const Case cases[] = {
      {"bit count", bits, 0, 0, "worldmodel 0/0 failed"},
      {"model count", WorldSpec{}, 1, 0, "worldmodel 0/10000 failed"},
      {"texture count", WorldSpec{}, 2, 0, "worldmodel 0/1 failed"},
      {"ends early", early0, 0, 0, "worldmodel 0/1 failed"},
      {"ends early, flag", early1, 0, 1, nullptr},
      {"surface index", surface, 0, 0, "worldmodel 0/1 failed"},
      {"root -1", root_neg, 0, 1, nullptr},
      {"root = count", root_big, 0, 1, nullptr},
      {"root 1", root_ok, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    std::string bytes = test::WriteWorldV70(c.spec);
    if (c.patch == 1) {
      uint32_t n = 10000;
      std::memcpy(&bytes[V70ModelCountOffset(c.spec)], &n, 4);
    } else if (c.patch == 2) {
      // Texture name count of the first model: after count, end offset, 32 bytes,
      // word, 4 bytes, name, 12 counts, 9 floats and the block size.
      size_t at = V70ModelCountOffset(c.spec) + 4 + 4 + 32 + 8 + 2 + c.spec.models[0].name.size() + 48 + 36 + 4;
      std::memset(&bytes[at], 0, 4);
    }
    WorldFile w;
    ASSERT_TRUE(Parse(bytes, w)) << c.what;
    EXPECT_EQ(w.models.size(), c.models) << c.what;
    EXPECT_EQ(w.objects.size(), 1u) << c.what;
    if (c.warning) {
      EXPECT_TRUE(RecentLogHas(c.warning)) << c.what;
    }
  }
  WorldFile w;
  ASSERT_TRUE(Parse(test::WriteWorldV70(root_ok), w));
  EXPECT_EQ(w.models[0].root_node, 1);
  ASSERT_TRUE(Parse(test::WriteWorldV70(root_neg), w));
}

TEST(WorldFileV70Test, RenderDataLimits) {
  for (uint32_t count : {0u, 4097u}) {
    std::string bytes = test::WriteWorldV70(WorldSpec{});
    uint32_t rd;
    std::memcpy(&rd, &bytes[8], 4);
    std::memcpy(&bytes[rd + 16], &count, 4);
    WorldFile w;
    ASSERT_TRUE(Parse(bytes, w));
    EXPECT_TRUE(w.light_anims.empty());
    EXPECT_EQ(RecentLogHas("render data failed to parse", 1), count == 4097u);
  }
}

TEST(WorldFileV81Test, HeaderAndRenderBlockRefusals) {
  std::string bytes = test::WriteWorldV81(WorldSpec{});
  for (uint32_t obj : {27u, static_cast<uint32_t>(bytes.size())}) {
    std::string b = bytes;
    std::memcpy(&b[4], &obj, 4);
    WorldFile w;
    EXPECT_FALSE(Parse(b, w)) << obj;
  }
  std::string b = bytes;
  uint32_t obj;
  std::memcpy(&obj, &b[4], 4);
  std::memcpy(&b[8], &obj, 4);  // header word 8 not above the object block offset
  WorldFile w;
  EXPECT_FALSE(Parse(b, w));

  WorldSpec groups;
  groups.blocks[1].light_groups = 2;
  WorldFile g;
  ASSERT_TRUE(Parse(test::WriteWorldV81(groups), g));
  EXPECT_TRUE(g.render_blocks.empty());
  EXPECT_TRUE(RecentLogHas("2 light group(s)"));
  EXPECT_TRUE(RecentLogHas("render block 1/2 failed to parse - dropping all 1 parsed blocks"));
}

// Every record a reader keeps must be internally consistent.
void CheckInvariants(const WorldFile& w) {
  for (const WorldFileLightAnim& a : w.light_anims) {
    ASSERT_EQ(a.images.size(), size_t{a.frame_count} * a.polygon_refs.size());
    for (const LightmapImage& img : a.images) {
      ASSERT_EQ(img.rgb.size(), size_t(img.pixel_count) * 3);
      ASSERT_LE(img.pixel_count, kMaxLightmapImagePixels);
    }
  }
  for (const WorldFileModel& m : w.models) {
    size_t polys = m.poly_vertex_counts.size();
    ASSERT_EQ(m.poly_extra_counts.size(), polys);
    if (!m.poly_vertices.empty()) {
      ASSERT_EQ(m.poly_vertices.size(), polys);
    }
  }
}

TEST(WorldFileRefusalTest, TruncationsAndMutationsNeverCrash) {
  ScopedQuietAssetLog quiet;
  WorldSpec spec;
  const std::pair<const char*, std::string> inputs[] = {
      {"v66", test::WriteWorldV66(spec)},
      {"v70", test::WriteWorldV70(spec)},
      {"v81", test::WriteWorldV81(spec)},
      {"v85", test::WriteWorldV81(spec, 85)},
  };
  for (const auto& input : inputs) {
    // Plain references: clang before 16 cannot capture structured bindings in a lambda.
    const auto& name = input.first;
    const auto& bytes = input.second;
    uint32_t obj;
    std::memcpy(&obj, &bytes[4], 4);
    size_t object_block_end = obj + test::WriteObjectBlock(spec.objects).size();
    test::ForEachTruncation(bytes, 2000, [&](const std::string& cut) {
      WorldFile w;
      bool ok = Parse(cut, w);
      if (cut.size() < object_block_end) {
        EXPECT_FALSE(ok) << name << " cut at " << cut.size();
      }
      if (ok) CheckInvariants(w);
    });
    test::ForEachMutation(bytes, 3000, 11, [&](const std::string& m) {
      WorldFile w;
      if (Parse(m, w)) CheckInvariants(w);
    });
  }
}

}  // namespace
}  // namespace drev::assets
