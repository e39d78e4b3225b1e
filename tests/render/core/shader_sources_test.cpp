// The embedded GLSL set, the preamble, the hashes and file names of the binary cache,
// and a compile check of every dialect and view-count variant with glslangValidator
// (the GLSL ES and multiview forms cannot run on this machine's GL).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "render/core/program_library.h"
#include "render/core/program_variant.h"
#include "render/core/shader_preamble.h"
#include "render/core/shader_sources.h"
#include "support/temp_dir.h"

namespace drev::render {
namespace {

// The names are in byte order, where '.' sorts before '_', so basic.vert stands ahead of
// basic_es.frag. A new shader has to be added to kOrder at its sorted place.
TEST(EmbeddedShadersTest, HoldsTheTwentyFourFilesInTableOrderWithPiecesSpliced) {
  const char* const kOrder[] = {"basic.frag",           "basic.vert",           "basic_es.frag",     "basic_es.vert",
                                "mirror.frag",          "mirror.vert",          "model.frag",        "model.vert",
                                "particle.frag",        "particle.vert",        "skyportal.frag",    "skyportal.vert",
                                "skyportal_es.frag",    "skyportal_es.vert",    "skyportal_mv_es.frag",
                                "skyportal_mv_es.vert", "vrline.frag",          "vrline.vert",       "water.frag",
                                "water.vert",           "world.frag",           "world.vert",        "xhair.frag",
                                "xhair.vert"};
  auto files = EmbeddedShaders();
  // Fatal, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(files.size(), std::size(kOrder));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_STREQ(files[i].name, kOrder[i]);
    const std::string text = files[i].text;
    // The string is built from the pointer and stops at the first zero byte. Equal sizes therefore
    // mean that the stored size leaves out the terminator and that the text has no zero byte
    // inside it.
    EXPECT_EQ(text.size(), files[i].size);
    // An #include still in the text would mean that a shared piece had not been spliced in.
    EXPECT_EQ(text.find("#include"), std::string::npos) << files[i].name;
  }
  // Texts with their own version line keep it first; the others start without one.
  struct Case {
    const char* name;
    const char* version;
  } cases[] = {{"basic.vert", "#version 410 core\n"},
               {"skyportal.frag", "#version 410 core\n"},
               {"basic_es.frag", "#version 320 es\n"},
               {"skyportal_mv_es.vert", "#version 320 es\n"},
               {"world.frag", nullptr},
               {"xhair.vert", nullptr}};
  // Searching backwards from position 0 looks at the very start only, so a version line further
  // down does not count.
  for (const Case& c : cases) {
    const std::string text = EmbeddedShaderSource(c.name);
    if (c.version)
      EXPECT_EQ(text.rfind(c.version, 0), 0u) << c.name;
    else
      EXPECT_NE(text.rfind("#version", 0), 0u) << c.name;
  }
  // The world and model texts carry the shared pieces, fenced by #line directives.
  for (const char* name : {"world.frag", "model.frag"}) {
    const std::string text = EmbeddedShaderSource(name);
    for (const char* fn : {"float SpotShadow(", "float StaticShadowMul(", "float SunShadowMul(",
                           "float WaterCaustic(", "vec3 ApplyDistanceFog("})
      EXPECT_NE(text.find(fn), std::string::npos) << name << " lacks " << fn;
  }
  EXPECT_NE(std::string(EmbeddedShaderSource("water.frag")).find("vec3 WaterNoised("), std::string::npos);
  // An unknown name gives null, not an empty text, so callers can tell the two apart.
  EXPECT_EQ(EmbeddedShaderSource("nothing.frag"), nullptr);
  EXPECT_NE(EmbeddedShaderPiece("water_noise.glsl"), nullptr);
}

// A driver knows a text only by its source number. The test takes the real numbers from the
// tables, writes logs with them in two common shapes, number:line(column) and number(line), and
// expects file names in their place. Number 0 stands for the preamble; lines without a number, or
// with an unknown one, come back unchanged.
TEST(EmbeddedShadersTest, DriverLogsNameTheFileAndLineOfEachMessage) {
  const EmbeddedShader* world = nullptr;
  for (const EmbeddedShader& s : EmbeddedShaders())
    if (std::string(s.name) == "world.frag") world = &s;
  ASSERT_NE(world, nullptr);
  // If the piece were not found, this would stay 0, the second message would be put down to the
  // preamble, and the comparison would fail.
  int fog = 0;
  for (const EmbeddedShader& p : EmbeddedShaderPieces())
    if (std::string(p.name) == "fog.glsl") fog = p.source_number;
  const std::string mesa = std::to_string(world->source_number) + ":12(3): error: x\n" + std::to_string(fog) +
                           ":4(1): warning: y\n0:2(1): error: z\nno number here\n";
  EXPECT_EQ(DescribeShaderLog(mesa),
            "world.frag:12(3): error: x\nfog.glsl:4(1): warning: y\npreamble:2(1): error: z\nno number here\n");
  const std::string nvidia = std::to_string(world->source_number) + "(12) : error C0000: x";
  EXPECT_EQ(DescribeShaderLog(nvidia), "world.frag(12) : error C0000: x");
  EXPECT_EQ(DescribeShaderLog("999:1(1): unknown source"), "999:1(1): unknown source");
}

// The expected texts fix the order of the preamble. GLSL wants #version first and the extensions
// ahead of any other code. The num_views layout belongs to the vertex stage alone, and the default
// precisions appear only in the ES dialect.
TEST(PreprocessShaderSourceTest, PreambleByDialectStageAndViewCount) {
  const char* body = "void main() {}\n";
  struct Case {
    ShaderDialect dialect;
    ShaderStage stage;
    bool multiview;
    const char* expected_prefix;
  } cases[] = {
      {ShaderDialect::kDesktop, ShaderStage::kVertex, false, "#version 410 core\n"},
      {ShaderDialect::kDesktop, ShaderStage::kVertex, true,
       "#version 410 core\n#extension GL_OVR_multiview : require\n#extension GL_OVR_multiview2 : require\n"
       "layout(num_views = 2) in;\n#define MULTIVIEW 1\n"},
      {ShaderDialect::kDesktop, ShaderStage::kFragment, true,
       "#version 410 core\n#extension GL_OVR_multiview : require\n#extension GL_OVR_multiview2 : require\n"
       "#define MULTIVIEW 1\n"},
      {ShaderDialect::kEs, ShaderStage::kFragment, false,
       "#version 320 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
       "precision highp sampler2DArray;\nprecision highp samplerCube;\n"},
      {ShaderDialect::kEs, ShaderStage::kVertex, true,
       "#version 320 es\n#extension GL_OVR_multiview : require\n#extension GL_OVR_multiview2 : require\n"
       "layout(num_views = 2) in;\n#define MULTIVIEW 1\nprecision highp float;\nprecision highp int;\n"
       "precision highp sampler2D;\nprecision highp sampler2DArray;\nprecision highp samplerCube;\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PreprocessShaderSource(body, c.dialect, c.stage, c.multiview), std::string(c.expected_prefix) + body);
  // A text with its own version line is never touched, multiview or not.
  const char* versioned = "#version 410 core\nvoid main() {}\n";
  EXPECT_EQ(PreprocessShaderSource(versioned, ShaderDialect::kEs, ShaderStage::kVertex, true), versioned);
  // Null gives an empty text, so the result can be used without a check.
  EXPECT_EQ(PreprocessShaderSource(nullptr, ShaderDialect::kDesktop, ShaderStage::kVertex, false), "");
  // A variant's defines come after the preamble; a versioned text takes none.
  const std::string defines = "#define WITHOUT_SUN_SHADOWS 1\n";
  EXPECT_EQ(PreprocessShaderSource(body, ShaderDialect::kDesktop, ShaderStage::kFragment, true, defines),
            "#version 410 core\n#extension GL_OVR_multiview : require\n#extension GL_OVR_multiview2 : require\n"
            "#define MULTIVIEW 1\n" + defines + body);
  EXPECT_EQ(PreprocessShaderSource(versioned, ShaderDialect::kDesktop, ShaderStage::kVertex, false, defines), versioned);
}

// The hash and the variant number together make the cache file's name, so a change in any value
// here would leave existing cache files unused.
TEST(ProgramBinaryNamingTest, FnvHashesAndFileNames) {
  // An empty text and a null one both hand the starting value back, so neither disturbs a chain of
  // hashes.
  EXPECT_EQ(Fnv1a32(kFnvOffsetBasis, ""), kFnvOffsetBasis);
  EXPECT_EQ(Fnv1a32(kFnvOffsetBasis, nullptr), kFnvOffsetBasis);
  // This and the next are the well-known FNV-1a results; plain FNV-1, which multiplies before the
  // xor, gives others.
  EXPECT_EQ(Fnv1a32(kFnvOffsetBasis, "a"), 0xE40C292Cu);
  EXPECT_EQ(Fnv1a32(kFnvOffsetBasis, "foobar"), 0xBF9CF968u);
  // Continuing over a second text is hashing the two texts joined.
  EXPECT_EQ(Fnv1a32(Fnv1a32(kFnvOffsetBasis, "foo"), "bar"), Fnv1a32(kFnvOffsetBasis, "foobar"));

  // The variant is padded to four hex digits and the hash to eight.
  EXPECT_EQ(ProgramBinaryFileName("world", 0, 0x1234abcd), "world_0000_1234abcd.glbin");
  // The full program keeps its texts and numbers (the files of earlier runs stay good);
  // every other feature set and view count has a number of its own.
  EXPECT_EQ(ProgramFeatureDefines(kProgramFullFeatures), "");
  EXPECT_EQ(ProgramVariantNumber(false, kProgramFullFeatures), 0u);
  EXPECT_EQ(ProgramVariantNumber(true, kProgramFullFeatures), 1u);
  // A set drops repeats, so its size is the number of distinct variant numbers. For each view
  // count there are 8 shadow combinations with and without caustics, 16 in all, plus the two depth
  // forms: 18. The depth forms are inserted on every pass but must add one number each.
  std::set<uint32_t> numbers;
  for (bool multiview : {false, true})
    for (uint32_t caustics : {0u, uint32_t{kProgramCaustics}})
      for (uint32_t set = 0; set <= kProgramShadowFeatures; ++set) {
        numbers.insert(ProgramVariantNumber(multiview, set | caustics));
        numbers.insert(ProgramVariantNumber(multiview, set | caustics | kProgramDepthOnly));
        numbers.insert(ProgramVariantNumber(multiview, set | caustics | kProgramDepthOpaque));
      }
  EXPECT_EQ(numbers.size(), 2u * 18u) << "each depth form is one form whatever other bits come with it";
  // The defines name what is left out, not what is kept. With static shadows and caustics in the
  // set, the spot and sun shadows are the ones listed.
  EXPECT_EQ(ProgramFeatureDefines(kProgramStaticShadows | kProgramCaustics),
            "#define WITHOUT_SPOT_SHADOW 1\n#define WITHOUT_SUN_SHADOWS 1\n");
  EXPECT_EQ(ProgramFeatureDefines(kProgramShadowFeatures), "#define WITHOUT_CAUSTICS 1\n");
  // The depth forms keep their texts: nothing of the caustics is left in them to take out.
  EXPECT_EQ(ProgramFeatureDefines(kProgramDepthOnly), "#define WITHOUT_SPOT_SHADOW 1\n#define WITHOUT_STATIC_SHADOWS 1\n"
            "#define WITHOUT_SUN_SHADOWS 1\n#define DEPTH_ONLY 1\n");
  EXPECT_EQ(ProgramBinaryFileName("world", 1, 0x5), "world_0001_00000005.glbin");
  EXPECT_EQ(ProgramBinaryFileName(nullptr, 0, 0), "unnamed_0000_00000000.glbin");
  // An overlong name is cut so that the whole file name stays at 255 characters, the usual limit
  // for one path component.
  EXPECT_EQ(ProgramBinaryFileName(std::string(400, 'n').c_str(), 0, 0).size(), 255u);
}

#ifdef DREV_GLSLANG
// Writes a stage text to a file glslangValidator recognises by its extension.
std::string WriteStage(const drev::test::TempDir& dir, const std::string& name, const std::string& text) {
  dir.write(name, text);
  return (dir / name).string();
}

// Returns everything the validator prints, with its error stream joined in by 2>&1. rc receives
// the status from pclose, which is 0 only for a normal exit with code 0, or -1 if the command
// could not be started. The arguments pass through a shell, so paths must not contain spaces or
// shell characters.
std::string RunValidator(const std::string& args, int* rc) {
  std::string output;
  FILE* p = ::popen((std::string(DREV_GLSLANG) + " " + args + " 2>&1").c_str(), "r");
  if (!p) {
    *rc = -1;
    return output;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  *rc = ::pclose(p);
  return output;
}

// Collects every pair of texts as a job first, then writes each pair to files and has the
// validator link them, several at a time. Results are gathered in job order at the end, so one bad
// variant does not hide the others.
TEST(GlslangValidatorTest, EveryDialectAndViewCountVariantCompilesAndLinks) {
  // Declared ahead of the futures and so destroyed after them. A future from std::async waits for
  // its task on destruction, so the folder object outlives every validator even if the test ends
  // early.
  drev::test::TempDir dir;
  struct Job {
    std::string tag, vs, fs;
  };
  std::vector<Job> jobs;
  for (const VariantProgramSpec& spec : VariantPrograms()) {
    // The full program and, where the texts can leave features out, every feature's code
    // both in and out: none, each feature alone, and the depth-only form.
    std::vector<uint32_t> sets = {kProgramFullFeatures};
    if (spec.variable_features & kProgramShadowFeatures)
      sets.insert(sets.end(), {kProgramCaustics, kProgramSpotShadow | kProgramCaustics,
                               kProgramStaticShadows | kProgramCaustics, kProgramSunShadows | kProgramCaustics});
    // Together with the sets above, this covers caustics left out with all shadows in and with
    // none.
    if (spec.variable_features & kProgramCaustics) sets.insert(sets.end(), {0u, kProgramShadowFeatures});
    if (spec.variable_features & kProgramDepthOnly) sets.push_back(kProgramDepthOnly);
    if (spec.variable_features & kProgramDepthOpaque) sets.push_back(kProgramDepthOpaque);
    for (uint32_t features : sets) {
      const std::string defines = ProgramFeatureDefines(features);
      for (ShaderDialect dialect : {ShaderDialect::kDesktop, ShaderDialect::kEs}) {
        for (bool multiview : {false, true}) {
          // The tag is also the base name of the job's files, so it must be unique: set 0 in the
          // ES multiview form ends in "_0_es_mv". Two jobs with one tag would overwrite each
          // other's texts while a validator may be reading them.
          const std::string tag = std::string(spec.name) + "_" + std::to_string(features) +
                                  (dialect == ShaderDialect::kEs ? "_es" : "_gl") + (multiview ? "_mv" : "_sv");
          jobs.push_back({tag,
                          PreprocessShaderSource(EmbeddedShaderSource(spec.vertex_file), dialect,
                                                 ShaderStage::kVertex, multiview, defines),
                          PreprocessShaderSource(EmbeddedShaderSource(spec.fragment_file), dialect,
                                                 ShaderStage::kFragment, multiview, defines)});
        }
      }
    }
  }
  // The texts with their own version line, exactly as embedded.
  for (std::string pair : {"basic", "basic_es", "skyportal", "skyportal_es", "skyportal_mv_es"})
    jobs.push_back({pair, EmbeddedShaderSource(pair + ".vert"), EmbeddedShaderSource(pair + ".frag")});

  // At most eight validators at a time (the machine is shared).
  constexpr size_t kAtOnce = 8;
  std::vector<std::future<std::pair<int, std::string>>> runs;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    const std::string vs = WriteStage(dir, job.tag + ".vert", job.vs);
    const std::string fs = WriteStage(dir, job.tag + ".frag", job.fs);
    // Job i starts only once job i - 8 is done: job 8 waits for job 0, job 9 for job 1. As every
    // earlier job was waited for in the same way, no more than eight can be running.
    if (i >= kAtOnce) runs[i - kAtOnce].wait();
    // The paths are captured by copy because they belong to this pass of the loop, which ends
    // before the task does. The async policy is needed too: a deferred task would not run until it
    // was waited for, one after another.
    runs.push_back(std::async(std::launch::async, [vs, fs] {
      int rc = 0;
      std::string out = RunValidator("-l " + vs + " " + fs, &rc);
      return std::make_pair(rc, out);
    }));
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    // get may be called only once per future; the wait above leaves it usable.
    const auto [rc, out] = runs[i].get();
    // The validator reports source numbers just as a driver does, so its output is translated into
    // file names as well.
    EXPECT_EQ(rc, 0) << jobs[i].tag << ":\n" << DescribeShaderLog(out);
  }
}
#else
// Has the same name as the real test, so the validator's absence shows up as a skipped test and
// not as a missing one.
TEST(GlslangValidatorTest, EveryDialectAndViewCountVariantCompilesAndLinks) {
  GTEST_SKIP() << "glslangValidator not found at configure time (package glslang-tools)";
}
#endif

}  // namespace
}  // namespace drev::render
