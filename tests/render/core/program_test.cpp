// Shader programs on the real GL: every embedded program links, the uniform cache, build
// failures, the program-binary cache (with and without binary formats) and the
// multiview capability report.
#include "render/core/shader_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/base/cache_files.h"
#include "app/base/log.h"
#include "render/core/program_library.h"
#include "render/core/program_variant.h"
#include "render/core/shader_preamble.h"
#include "render/core/shader_sources.h"
#include "support/render_core/gl_test_context.h"
#include "support/temp_dir.h"

namespace drev::render {
namespace {

namespace fs = std::filesystem;

// Each test gets an empty program-binary cache in a folder of its own and build counters at zero.
// The tests can therefore assert exact numbers of compiled, cached and failed builds, and the
// first build of a program in a test cannot be served by a file from another test.
class ShaderProgramTest : public drev::test::GLTest {
 protected:
  void SetUp() override {
    drev::test::GLTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so it has to be checked for
    // here before going on.
    if (IsSkipped()) return;
    SetProgramBinaryCacheFolder((dir_ / "shader_cache").string());
    ResetProgramBuildStatsForTest();
  }
  void TearDown() override {
    // The folder is a setting that outlives the fixture, while dir_ does not, so the path is put
    // back first.
    SetProgramBinaryCacheFolder("shader_cache");
    drev::test::GLTest::TearDown();
  }
  drev::test::TempDir dir_;
};

// Program 0, the result of a failed build, counts as not linked. It is not passed to the driver,
// which would raise a GL error for it.
bool Linked(uint32_t program) {
  GLint linked = GL_FALSE;
  if (program) GL().GetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked == GL_TRUE;
}

TEST_F(ShaderProgramTest, EveryEmbeddedProgramLinks) {
  for (const VariantProgramSpec& spec : VariantPrograms()) {
    const uint32_t program = BuildNamedProgramVariant(spec.name, false);
    EXPECT_TRUE(Linked(program)) << spec.name;
    gl().DeleteProgram(program);
  }
  // Every feature set of the programs whose texts can leave features out.
  for (const VariantProgramSpec& spec : VariantPrograms()) {
    if (!spec.variable_features) continue;
    // Goes through every number up to the combined bit mask, so every combination of those bits is
    // tried. Sets that ProgramFeaturesFor would change are passed over, because they stand for
    // another set that the loop builds in its own turn.
    for (uint32_t set = 0; set <= (kProgramOptionalFeatures | kProgramDepthOpaque); ++set) {
      if (ProgramFeaturesFor(spec, set) != set) continue;
      const uint32_t program = BuildNamedProgramVariant(spec.name, false, set);
      EXPECT_TRUE(Linked(program)) << spec.name << " features 0x" << std::hex << set;
      gl().DeleteProgram(program);
    }
  }
  // These two are built straight from their embedded texts through ShaderProgram, not through the
  // named variants.
  for (const char* name : {"basic", "skyportal"}) {
    ShaderProgram p;
    EXPECT_TRUE(p.Build(EmbeddedShaderSource(std::string(name) + ".vert"),
                        EmbeddedShaderSource(std::string(name) + ".frag")))
        << name << ": " << p.LastError();
    p.Destroy();
  }
  // A plain return instead of a skip: the single-view programs above have been checked by now, and
  // their result should stand.
  if (!HasMultiview2()) {
    std::printf("multiview variants not built here: the context offers no GL_OVR_multiview2 "
                "(glslangValidator checks them instead)\n");
    return;
  }
  for (const VariantProgramSpec& spec : VariantPrograms()) {
    const uint32_t program = BuildNamedProgramVariant(spec.name, true);
    EXPECT_TRUE(Linked(program)) << spec.name << " (multiview)";
    gl().DeleteProgram(program);
  }
}

// Counts what the program asks the driver for uniform locations.
int g_location_queries = 0;
// Must hold the driver's function before the counting one goes into the table, because the
// counting one calls through it.
PFNGLGETUNIFORMLOCATIONPROC g_real_get_uniform_location = nullptr;
// A GL table entry is a bare function pointer and cannot carry captured state, hence the globals.
// The signature and APIENTRY must match the entry it replaces.
GLint APIENTRY CountingGetUniformLocation(GLuint program, const GLchar* name) {
  ++g_location_queries;
  return g_real_get_uniform_location(program, name);
}

// The counter shows that both a found location and a miss (-1) are remembered. Caching the miss
// matters because -1 could otherwise be taken for "not asked yet" and sent to the driver every
// time.
TEST_F(ShaderProgramTest, UniformLocationsAndMissesAreAskedOnce) {
  ShaderProgram p;
  EXPECT_EQ(p.UniformLocation("u_Color"), -1);  // no program: nothing asked, nothing cached
  ASSERT_TRUE(p.Build(EmbeddedShaderSource("basic.vert"), EmbeddedShaderSource("basic.frag")));
  GLFunctions& table = MutableGLForTest();
  g_real_get_uniform_location = table.GetUniformLocation;
  // Installed only after the build, so whatever the build asks for is not counted.
  table.GetUniformLocation = &CountingGetUniformLocation;
  g_location_queries = 0;
  const int32_t colour = p.UniformLocation("u_Color");
  EXPECT_GE(colour, 0);  // asked for real after the build
  EXPECT_EQ(p.UniformLocation("u_Color"), colour);
  EXPECT_EQ(p.UniformLocation("u_NotThere"), -1);
  EXPECT_EQ(p.UniformLocation("u_NotThere"), -1);
  p.Use();
  p.SetFloat("u_NotThere", 1.0f);  // ignored, no GL error
  // Five lookups are made while counting: two of u_Color, two of u_NotThere and the one inside
  // SetFloat. Only the first for each name reaches the driver, which makes two.
  EXPECT_EQ(g_location_queries, 2);
  // Put back before the rebuild, since every GL call goes on using this table.
  table.GetUniformLocation = g_real_get_uniform_location;

  // A rebuild empties the cache with the old program.
  ASSERT_TRUE(p.Build(EmbeddedShaderSource("basic.vert"), EmbeddedShaderSource("basic.frag")));
  EXPECT_EQ(p.UniformLocation("u_Color"), colour);
  p.Destroy();
}

// One object goes through all three failures in turn. The first replaces a working program and the
// other two start from an already empty object; each must end with no program, a log and no
// locations. In the link case both stages compile, and only the types of v_Only (vec3 against
// vec4) disagree.
TEST_F(ShaderProgramTest, AFailedBuildLeavesNoProgramAndKeepsTheLog) {
  drev::test::ScopedAllowGLDebugSource allow(GL_DEBUG_SOURCE_SHADER_COMPILER);
  ShaderProgram p;
  ASSERT_TRUE(p.Build(EmbeddedShaderSource("basic.vert"), EmbeddedShaderSource("basic.frag")));
  const uint32_t old = p.Program();
  struct Case {
    const char* what;
    const char* vs;
    const char* fs;
  } cases[] = {
      {"vertex", "void main() { gl_Position = undefined_thing; }", EmbeddedShaderSource("basic.frag")},
      {"fragment", EmbeddedShaderSource("basic.vert"), "out vec4 c; void main() { c = nope; }"},
      {"link", "out vec3 v_Only; void main() { v_Only = vec3(0); gl_Position = vec4(0); }",
       "in vec4 v_Only; out vec4 c; void main() { c = v_Only; }"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(p.Build(c.vs, c.fs)) << c.what;
    EXPECT_FALSE(p.Valid()) << c.what;
    EXPECT_FALSE(p.LastError().empty()) << c.what;
    // basic does have a u_Color, as the test above shows, so -1 here means that nothing of the
    // earlier program's cache is left.
    EXPECT_EQ(p.UniformLocation("u_Color"), -1);
  }
  // p was never made current in this test. That matters because GL keeps a deleted program alive
  // for as long as it is in use.
  EXPECT_FALSE(gl().IsProgram(old));  // the working program went first
  // Using an empty object leaves the bound program bound.
  ShaderProgram other;
  ASSERT_TRUE(other.Build(EmbeddedShaderSource("basic.vert"), EmbeddedShaderSource("basic.frag")));
  other.Use();
  p.Use();
  GLint current = 0;
  gl().GetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<uint32_t>(current), other.Program());
  other.Destroy();
}

// Draws a triangle over the whole 8x8 target with a "vrline" program and returns the
// centre pixel.
std::array<uint8_t, 4> DrawWithVrLine(uint32_t program) {
  drev::test::TestFramebuffer fb(8, 8);
  fb.Clear(0, 0, 0, 1);
  ShaderProgram p;
  // p takes the program over and destroys it below, so a caller must neither use nor delete the
  // program after this call.
  p.Adopt(program);
  p.Use();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  p.SetMat4("u_mvp", identity);
  p.SetFloat("u_alpha", 1.0f);
  // Six floats per vertex, a position and then (0, 1, 0), which is why callers expect pure green
  // at the centre.
  drev::test::TestMesh mesh({-1, -1, 0, 0, 1, 0, 3, -1, 0, 0, 1, 0, -1, 3, 0, 0, 1, 0}, {3, 3});
  mesh.Draw(GL_TRIANGLES);
  const std::array<uint8_t, 4> centre = fb.Pixel(4, 4);
  p.Destroy();
  return centre;
}

uint32_t BuildVrLine() { return BuildNamedProgramVariant("vrline", false); }

// Works out the cache file's path independently, from the preprocessed texts. Dialect, view count
// and variant number have to match those of BuildVrLine, or the tests would look at a file that is
// never written.
std::string CachePathOfVrLine() {
  const std::string vs = PreprocessShaderSource(EmbeddedShaderSource("vrline.vert"), ShaderDialect::kDesktop,
                                                ShaderStage::kVertex, false);
  const std::string fs = PreprocessShaderSource(EmbeddedShaderSource("vrline.frag"), ShaderDialect::kDesktop,
                                                ShaderStage::kFragment, false);
  // The second hash continues from the first, so the vertex text must come before the fragment
  // text.
  const uint32_t hash = Fnv1a32(Fnv1a32(kFnvOffsetBasis, vs.c_str()), fs.c_str());
  return ProgramBinaryCacheFolder() + "/" + ProgramBinaryFileName("vrline", 0, hash);
}

// A file that cannot be opened reads as an empty string, which the callers' size checks then
// catch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads little-endian, from the highest byte down: the bytes 78 56 34 12 give 0x12345678. The cast
// to uint8_t keeps bytes of 0x80 and above from being sign-extended into the upper bits. All four
// bytes must lie within the string.
uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
  return v;
}

// The inverse of U32At, writing the lowest byte first. It overwrites in place and never extends
// the string.
void PutU32At(std::string* bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The file with the checksum its header and binary call for.
std::string WithChecksum(std::string b) {
  // The sum over the first 20 header bytes is the starting value for the sum over the binary.
  // Everything in the file is covered except the checksum's own eight bytes at 20 to 27.
  const uint64_t sum =
      drev::engine::CacheChecksum(b.data() + kProgramBinaryHeader, b.size() - kProgramBinaryHeader,
                                  drev::engine::CacheChecksum(b.data(), 20));
  // The 64-bit sum is stored as two 32-bit halves, the low one first.
  PutU32At(&b, 20, static_cast<uint32_t>(sum));
  PutU32At(&b, 24, static_cast<uint32_t>(sum >> 32));
  return b;
}

// The first build has to compile and write the file; the second has to come from that file. As
// equal counters would not prove the cached program works, both are drawn and their pixels
// compared.
TEST_F(ShaderProgramTest, BinaryCacheRoundTripServesTheSameProgram) {
  GLint formats = 0;
  gl().GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (formats <= 0) GTEST_SKIP() << "this driver lists no program-binary format";

  const uint32_t compiled = BuildVrLine();
  ASSERT_TRUE(Linked(compiled));
  GLint hint = GL_FALSE;
  gl().GetProgramiv(compiled, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, &hint);
  EXPECT_EQ(hint, GL_TRUE);
  const std::string path = CachePathOfVrLine();
  const std::string file = ReadFile(path);
  // Guards the header reads below, the last of which takes bytes 16 to 19.
  ASSERT_GT(file.size(), 20u) << path;
  EXPECT_EQ(file.compare(0, 4, "SHBC"), 0);
  EXPECT_EQ(U32At(file, 8), GlDriverHash());
  EXPECT_EQ(U32At(file, 16), file.size() - kProgramBinaryHeader);
  EXPECT_EQ(GetProgramBuildStats().compiled, 1u);
  EXPECT_EQ(GetProgramBuildStats().cache_writes, 1u);

  // This draw also destroys the compiled program, so the next build cannot lean on it and has only
  // the file.
  const std::array<uint8_t, 4> expected = DrawWithVrLine(compiled);
  EXPECT_EQ(expected, (std::array<uint8_t, 4>{0, 255, 0, 255}));
  const uint32_t cached = BuildVrLine();
  EXPECT_EQ(GetProgramBuildStats().from_cache, 1u);
  // Still 1 from the first build: the second one compiled nothing.
  EXPECT_EQ(GetProgramBuildStats().compiled, 1u);
  EXPECT_EQ(DrawWithVrLine(cached), expected);
  // No temporary file is left beside it.
  int files = 0;
  // The comparison adds 1 for each regular file, so the total is the number of files in the
  // folder.
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Each case writes a damaged copy over the good file and builds again. The build must still give a
// linked program, must not count it as served from the cache, and must leave a file of the
// original length behind.
TEST_F(ShaderProgramTest, DamagedOrForeignCacheFilesAreCompiledAgainAndRewritten) {
  GLint formats = 0;
  gl().GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (formats <= 0) GTEST_SKIP() << "this driver lists no program-binary format";
  // Built only to have a good file written; the program itself is not needed.
  gl().DeleteProgram(BuildVrLine());
  const std::string path = CachePathOfVrLine();
  const std::string good = ReadFile(path);
  ASSERT_GT(good.size(), 20u);

  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain pointer. The string is passed by value, so
    // each case starts from an undamaged copy.
    std::string (*damage)(std::string);
  } cases[] = {
      {"wrong magic", [](std::string b) { b[0] = 'X'; return b; }},
      {"another driver", [](std::string b) { PutU32At(&b, 8, U32At(b, 8) ^ 1); return b; }},
      {"other texts", [](std::string b) { PutU32At(&b, 12, U32At(b, 12) + 1); return b; }},
      {"zero length", [](std::string b) { PutU32At(&b, 16, 0); return b; }},
      {"length beyond the file", [](std::string b) { PutU32At(&b, 16, static_cast<uint32_t>(b.size())); return b; }},
      {"header only", [](std::string b) { return b.substr(0, 20); }},
      {"shorter than a header", [](std::string b) { return b.substr(0, 11); }},
      {"binary the driver refuses", [](std::string b) {
         // The checksum is made anew after the overwrite, so it agrees with the contents and
         // cannot be the reason the file is turned down.
         for (size_t i = kProgramBinaryHeader; i < b.size(); ++i) b[i] = static_cast<char>(0xA5);
         return WithChecksum(b);
       }},
      {"one byte of the binary flipped", [](std::string b) {
         // Flips one bit in the middle of the binary. Here the stored checksum is left as it was
         // and no longer agrees with the contents.
         b[kProgramBinaryHeader + (b.size() - kProgramBinaryHeader) / 2] ^= 0x10;
         return b;
       }},
      {"the older layout, without a checksum", [](std::string b) { return b.substr(0, 20) + b.substr(28); }},
  };
  for (const Case& c : cases) {
    {
      // The inner block closes the stream, so the bytes are on disk before the build reads the
      // file.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      const std::string bad = c.damage(good);
      out.write(bad.data(), static_cast<std::streamsize>(bad.size()));
    }
    ResetProgramBuildStatsForTest();
    const uint32_t program = BuildVrLine();
    EXPECT_TRUE(Linked(program)) << c.what;
    EXPECT_EQ(GetProgramBuildStats().from_cache, 0u) << c.what;
    EXPECT_EQ(GetProgramBuildStats().compiled, 1u) << c.what;
    EXPECT_EQ(ReadFile(path).size(), good.size()) << c.what << ": not rewritten";
    gl().DeleteProgram(program);
  }
}

PFNGLGETINTEGERVPROC g_real_get_integerv = nullptr;
// Stands in for a driver with no binary formats; every other query is passed on, so the rest of
// the build behaves as usual.
void APIENTRY NoBinaryFormats(GLenum name, GLint* value) {
  if (name == GL_NUM_PROGRAM_BINARY_FORMATS) {
    *value = 0;
    return;
  }
  g_real_get_integerv(name, value);
}

TEST_F(ShaderProgramTest, WithoutBinaryFormatsTheCacheIsNeverTouched) {
  GLFunctions& table = MutableGLForTest();
  g_real_get_integerv = table.GetIntegerv;
  // Both builds run under the replacement. A second one is needed to show that the first left
  // nothing to load.
  table.GetIntegerv = &NoBinaryFormats;
  const uint32_t first = BuildVrLine();
  const uint32_t second = BuildVrLine();
  table.GetIntegerv = g_real_get_integerv;
  ASSERT_TRUE(Linked(first));
  ASSERT_TRUE(Linked(second));
  // Starts as GL_TRUE, so the GL_FALSE expected below can only have come from the driver.
  GLint hint = GL_TRUE;
  gl().GetProgramiv(second, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, &hint);
  EXPECT_EQ(hint, GL_FALSE);
  // SetUp only names the folder, so its absence shows that the builds did not even create it.
  EXPECT_FALSE(fs::exists(ProgramBinaryCacheFolder()));
  EXPECT_EQ(GetProgramBuildStats().compiled, 2u);
  EXPECT_EQ(GetProgramBuildStats().from_cache, 0u);
  EXPECT_EQ(DrawWithVrLine(second), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  // Only the first is deleted here; the second went with the draw above.
  gl().DeleteProgram(first);
}

TEST_F(ShaderProgramTest, FailedVariantBuildsAreLoggedAndMultiviewReportedOnce) {
  if (HasMultiview2()) GTEST_SKIP() << "this context builds multiview programs";
  drev::test::ScopedAllowGLDebugSource allow(GL_DEBUG_SOURCE_SHADER_COMPILER);
  // The capability report is made once, so an earlier test may have used it up. This reset and the
  // emptied log let the count below start from nothing.
  ResetMultiviewStateForTest();
  LogRing::Instance().ResetForTest();
  // Built twice on purpose: both builds must fail, yet only one capability report may appear.
  EXPECT_EQ(BuildNamedProgramVariant("vrline", true), 0u);
  EXPECT_EQ(BuildNamedProgramVariant("vrline", true), 0u);
  // Without a name the log shows '?', which the search below looks for.
  EXPECT_EQ(BuildProgramVariant(nullptr, "void main() { broken }", "void main() {}", ShaderDialect::kDesktop, false),
            0u);
  EXPECT_EQ(BuildProgramVariant(nullptr, "out vec3 v; void main() { v = vec3(0); gl_Position = vec4(0); }",
                                "in vec4 v; out vec4 c; void main() { c = v; }", ShaderDialect::kDesktop, false),
            0u);
  int reports = 0, compile_failures = 0, unnamed_link_failures = 0;
  for (const std::string& line : LogRing::Instance().NewestLines()) {
    if (line.find("[shader] multiview capability: GL_OVR_multiview=0 GL_OVR_multiview2=0 GL_MAX_VIEWS_OVR=0 (") !=
        std::string::npos)
      ++reports;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (line.rfind("ERROR: [shader] compile failed: ", 0) == 0) ++compile_failures;
    if (line.rfind("ERROR: [shader] link failed for '?' (variant 0): ", 0) == 0) ++unnamed_link_failures;
  }
  EXPECT_EQ(reports, 1);
  // Two from the multiview builds and one from the broken vertex text. The fourth failure compiles
  // both stages and fails at the link, where v is a vec3 on one side and a vec4 on the other, so
  // the total of failed builds is 4.
  EXPECT_EQ(compile_failures, 3);
  EXPECT_EQ(unnamed_link_failures, 1);
  EXPECT_EQ(GetProgramBuildStats().failed, 4u);
}

}  // namespace
}  // namespace drev::render
