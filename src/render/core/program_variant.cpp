/*
 * Turns shader texts, a view count and a feature set into a linked GL program, going through an
 * on-disk cache of driver binaries where the driver supports it. BuildProgramVariant preprocesses
 * both texts, hashes the results and tries ProgramBinaryCache::Load; on a miss it compiles, links
 * and passes the program to Save. Load and Save must agree on header layout and checksum order.
 * The cache folder and the build counters are shared by the whole process, and the folder has to
 * be set before the builds that should use it.
 */
#include "render/core/program_variant.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/base/cache_files.h"
#include "app/base/log.h"
#include "engine/assets/byte_reader.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/shader_sources.h"

namespace drev::render {
namespace {

constexpr size_t kHeaderSize = kProgramBinaryHeader;
// Five u32 fields come first, 5 x 4 = 20 bytes, and the u64 checksum that follows ends at 28,
// where the binary begins.
constexpr size_t kChecksumAt = 20;
constexpr GLsizei kLogChars = 1024;

// A function-local static is constructed on first use, so the folder does not depend on the
// initialisation order of other globals.
std::string& CacheFolder() {
  static std::string folder = "shader_cache";
  return folder;
}

ProgramBuildStats g_stats;

const char* GLText(GLenum name) {
  const char* s = reinterpret_cast<const char*>(GL().GetString(name));
  return s ? s : "";
}

// Shifting writes the low byte first whatever the host's byte order: the magic 0x43424853 becomes
// 53 48 42 43.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string ProgramLog(GLuint program) {
  std::string log(static_cast<size_t>(kLogChars), '\0');
  GLsizei written = 0;
  GL().GetProgramInfoLog(program, kLogChars, &written, log.data());
  log.resize(static_cast<size_t>(written > 0 ? written : 0));
  return log;
}

}  // namespace

uint32_t Fnv1a32(uint32_t start, const char* text) {
  uint32_t h = start;
  if (!text) return h;
  // Bytes are read as unsigned so that values above 0x7F do not sign-extend into the upper bits of
  // the hash.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h ^= *p;
    h *= 0x01000193u;
  }
  return h;
}

uint32_t GlDriverHash() {
  uint32_t h = Fnv1a32(kFnvOffsetBasis, GLText(GL_VENDOR));
  h = Fnv1a32(h, GLText(GL_RENDERER));
  return Fnv1a32(h, GLText(GL_VERSION));
}

std::string ProgramBinaryFileName(const char* program_name, uint32_t variant, uint32_t source_hash) {
  char name[256];
  std::snprintf(name, sizeof name, "%s_%04x_%08x.glbin", program_name ? program_name : "unnamed", variant,
                source_hash);
  return name;
}

namespace {
// The depth forms keep no shadow code whatever bits come with them; the opaque one wins.
uint32_t NormalFeatures(uint32_t features) {
  if (features & kProgramDepthOpaque) return kProgramDepthOpaque;
  if (features & kProgramDepthOnly) return kProgramDepthOnly;
  return features & kProgramOptionalFeatures;
}
}  // namespace

std::string ProgramFeatureDefines(uint32_t features) {
  features = NormalFeatures(features);
  std::string lines;
  if (!(features & kProgramSpotShadow)) lines += "#define WITHOUT_SPOT_SHADOW 1\n";
  if (!(features & kProgramStaticShadows)) lines += "#define WITHOUT_STATIC_SHADOWS 1\n";
  if (!(features & kProgramSunShadows)) lines += "#define WITHOUT_SUN_SHADOWS 1\n";
  // NormalFeatures has already cleared the caustics bit of a depth form, so the second test is
  // what keeps this line out of it. A depth-only set yields the three shadow lines and DEPTH_ONLY.
  if (!(features & kProgramCaustics) && !(features & (kProgramDepthOnly | kProgramDepthOpaque)))
    lines += "#define WITHOUT_CAUSTICS 1\n";
  if (features & kProgramDepthOnly) lines += "#define DEPTH_ONLY 1\n";
  if (features & kProgramDepthOpaque) lines += "#define DEPTH_OPAQUE 1\n";
  return lines;
}

uint32_t ProgramVariantNumber(bool multiview, uint32_t features) {
  features = NormalFeatures(features);
  const uint32_t left_out = ~features & kProgramShadowFeatures;
  const bool depth = features & (kProgramDepthOnly | kProgramDepthOpaque);
  // Depth-only leaves out all three shadows, so it gives 0x70 | 0x80 = 0xF0, or 0xF1 with
  // multiview. An empty feature set gives 0x70 | 0x200 = 0x270.
  return (multiview ? 1u : 0u) | left_out << 4 | ((features & kProgramDepthOnly) ? 0x80u : 0u) |
         ((features & kProgramDepthOpaque) ? 0x100u : 0u) | (!depth && !(features & kProgramCaustics) ? 0x200u : 0u);
}

void SetProgramBinaryCacheFolder(std::string folder) { CacheFolder() = std::move(folder); }
const std::string& ProgramBinaryCacheFolder() { return CacheFolder(); }

uint32_t ProgramBinaryCache::Load(const std::string& path, uint32_t source_hash) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  uint8_t header[kHeaderSize];
  if (!in.read(reinterpret_cast<char*>(header), kHeaderSize)) return 0;
  drev::assets::ByteReader r(header, kHeaderSize);
  const uint32_t magic = r.u32();
  const uint32_t format = r.u32();
  const uint32_t driver = r.u32();
  const uint32_t source = r.u32();
  const uint32_t length = r.u32();
  const uint64_t sum = r.u64();
  if (!r.ok() || magic != kProgramBinaryMagic || driver != GlDriverHash() || source != source_hash || length == 0)
    return 0;
  // The length is checked against what the file holds before anything is allocated.
  std::error_code ec;
  const uintmax_t file_size = std::filesystem::file_size(path, ec);
  // The first size test keeps the subtraction from wrapping around on a file shorter than the
  // header. Extra bytes after the binary are tolerated.
  if (ec || file_size < kHeaderSize || file_size - kHeaderSize < length) return 0;
  std::vector<char> binary(length);
  if (!in.read(binary.data(), length)) return 0;
  // The sum of the first 20 header bytes seeds the sum over the binary, the same nesting that Save
  // uses.
  if (drev::engine::CacheChecksum(binary.data(), length, drev::engine::CacheChecksum(header, kChecksumAt)) != sum)
    return 0;
  const GLFunctions& gl = GL();
  GLuint program = gl.CreateProgram();
  gl.ProgramBinary(program, format, binary.data(), static_cast<GLsizei>(length));
  GLint linked = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  // A driver may refuse a binary even when its identifying texts match, and it reports that as a
  // failed link. Returning 0 sends the caller on to compile.
  if (linked != GL_TRUE) {
    gl.DeleteProgram(program);
    return 0;
  }
  return program;
}

void ProgramBinaryCache::Save(const std::string& path, uint32_t program, uint32_t source_hash) {
  const GLFunctions& gl = GL();
  GLint length = 0;
  gl.GetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  std::string binary(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  GLenum format = 0;
  gl.GetProgramBinary(program, length, &written, &format, binary.data());
  if (written <= 0) return;
  // The driver may write less than the length it announced; the header must record the real size,
  // since Load reads exactly that many bytes.
  binary.resize(static_cast<size_t>(written));

  std::error_code ec;
  const std::filesystem::path target(path);
  // A failure here is not checked, because the open below then fails and ends the save.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::string bytes;
  bytes.reserve(kHeaderSize + binary.size());
  PutU32(&bytes, kProgramBinaryMagic);
  PutU32(&bytes, format);
  PutU32(&bytes, GlDriverHash());
  PutU32(&bytes, source_hash);
  PutU32(&bytes, static_cast<uint32_t>(binary.size()));
  // Must be computed when bytes holds exactly the five u32 fields, before the checksum itself is
  // appended.
  const uint64_t sum = drev::engine::CacheChecksum(binary.data(), binary.size(),
                                                   drev::engine::CacheChecksum(bytes.data(), bytes.size()));
  PutU32(&bytes, static_cast<uint32_t>(sum));
  PutU32(&bytes, static_cast<uint32_t>(sum >> 32));
  bytes += binary;
  // Another process may write the same file: each writes its own temporary file, and
  // the rename puts one whole file in place.
  const std::string temp = drev::engine::CacheTempPath(path);
  {
    // The enclosing block flushes and closes the stream before the rename, which Windows can
    // refuse for a file that is still open.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return;
  }
  ++g_stats.cache_writes;
}

uint32_t CompileShaderStageLogged(uint32_t gl_stage, const char* text) {
  const GLFunctions& gl = GL();
  GLuint shader = gl.CreateShader(gl_stage);
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  std::string log(static_cast<size_t>(kLogChars), '\0');
  GLsizei written = 0;
  gl.GetShaderInfoLog(shader, kLogChars, &written, log.data());
  log.resize(static_cast<size_t>(written > 0 ? written : 0));
  LogMessage(2, "[shader] compile failed: %s", DescribeShaderLog(log).c_str());
  gl.DeleteShader(shader);
  return 0;
}

uint32_t BuildProgramVariant(const char* program_name, const char* vertex_text, const char* fragment_text,
                             ShaderDialect dialect, bool multiview, uint32_t features) {
  AssertRenderThread("BuildProgramVariant");
  const GLFunctions& gl = GL();
  const std::string defines = ProgramFeatureDefines(features);
  const std::string vs = PreprocessShaderSource(vertex_text, dialect, ShaderStage::kVertex, multiview, defines);
  const std::string fs = PreprocessShaderSource(fragment_text, dialect, ShaderStage::kFragment, multiview, defines);
  // Hashing the preprocessed texts means that a changed define or preamble changes the file name
  // as well as the header field, so a stale binary is not picked up.
  const uint32_t source_hash = Fnv1a32(Fnv1a32(kFnvOffsetBasis, vs.c_str()), fs.c_str());
  const uint32_t variant = ProgramVariantNumber(multiview, features);

  GLint formats = 0;
  gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  // With no binary format listed, path stays empty and both the load and the save are skipped.
  const bool cache = formats > 0;
  std::string path;
  if (cache) {
    path = CacheFolder() + "/" + ProgramBinaryFileName(program_name, variant, source_hash);
    if (GLuint program = ProgramBinaryCache::Load(path, source_hash)) {
      ++g_stats.from_cache;
      return program;
    }
  }

  GLuint v = CompileShaderStageLogged(GL_VERTEX_SHADER, vs.c_str());
  if (!v) {
    ++g_stats.failed;
    ProbeMultiview(multiview);
    return 0;
  }
  GLuint f = CompileShaderStageLogged(GL_FRAGMENT_SHADER, fs.c_str());
  if (!f) {
    ++g_stats.failed;
    gl.DeleteShader(v);
    return 0;
  }
  GLuint program = gl.CreateProgram();
  // The hint takes effect at the next link, so it has to be set before LinkProgram.
  if (cache) gl.ProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  gl.AttachShader(program, v);
  gl.AttachShader(program, f);
  gl.LinkProgram(program);
  // Attached shaders are only marked for deletion here and go away with the program.
  gl.DeleteShader(v);
  gl.DeleteShader(f);
  GLint linked = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) {
    ++g_stats.compiled;
    // The result of the save is not needed: the program is usable whether or not its file was
    // written.
    if (cache) ProgramBinaryCache::Save(path, program, source_hash);
    return program;
  }
  ++g_stats.failed;
  // The log belongs to the program object, so it is read before DeleteProgram.
  LogMessage(2, "[shader] link failed for '%s' (variant %u): %s", program_name ? program_name : "?", variant,
             DescribeShaderLog(ProgramLog(program)).c_str());
  ProbeMultiview(multiview);
  gl.DeleteProgram(program);
  return 0;
}

// Returns a copy, so a caller can take one before and one after some work and subtract them.
ProgramBuildStats GetProgramBuildStats() { return g_stats; }
void ResetProgramBuildStatsForTest() { g_stats = {}; }

}  // namespace drev::render
