#pragma once
// Program variants (single-view or multiview) built from the embedded texts, and the
// program-binary cache: where the driver hands out linked binaries, each linked program
// is kept in a file of its own under the cache folder and loaded from there on the next
// start. A file is used only for the same preprocessed texts and the same driver; any
// mismatch or damage falls back to compiling, which rewrites the file.
//
// File "<name>_<variant %04x>_<source hash %08x>.glbin", little-endian:
//   "SHBC" | u32 binary format | u32 driver hash | u32 source hash | u32 length
//   | u64 checksum | binary
// The checksum (FNV-1a 64) covers the 20 bytes before it and the binary, so a damaged
// binary is compiled again rather than handed to the driver. A file of the older layout,
// without it, is shorter than its length asks and is compiled again too.
#include <cstdint>
#include <string>
#include <string_view>

#include "render/core/shader_preamble.h"

namespace drev::render {

inline constexpr uint32_t kProgramBinaryMagic = 0x43424853;  // "SHBC"
inline constexpr size_t kProgramBinaryHeader = 28;           // the binary's offset
inline constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;

// Continues an FNV-1a 32 hash over a NUL-terminated text; null or empty leaves it.
uint32_t Fnv1a32(uint32_t start, const char* text);
// FNV-1a 32 over the GL_VENDOR, GL_RENDERER and GL_VERSION texts of the current context.
uint32_t GlDriverHash();
// "%s_%04x_%08x.glbin" (null name: "unnamed"), at most 255 characters.
std::string ProgramBinaryFileName(const char* program_name, uint32_t variant, uint32_t source_hash);

// The cache folder: "shader_cache" below the working directory unless set. The program
// sets it once at start-up (the user folder); tests point it at a temporary folder.
void SetProgramBinaryCacheFolder(std::string folder);
const std::string& ProgramBinaryCacheFolder();

namespace ProgramBinaryCache {
// A linked program from the file, or 0 (missing, damaged, other driver or texts, refused
// by the driver). Nothing is logged for a rejected file.
uint32_t Load(const std::string& path, uint32_t source_hash);
// Writes the program's binary (through a temporary file that is then renamed); failures
// only mean the next start compiles again.
void Save(const std::string& path, uint32_t program, uint32_t source_hash);
}  // namespace ProgramBinaryCache

// Compiles one stage, logging "[shader] compile failed: ..." with the log's source
// numbers named; 0 on failure.
uint32_t CompileShaderStageLogged(uint32_t gl_stage, const char* text);

// Features a program text can leave out of a variant. A variant keeps the features of
// its mask; each one left out becomes a line "#define WITHOUT_<FEATURE> 1" after the
// preamble, and the text compiles that feature's code out (its uniforms and samplers are
// then absent, and setters skip them): the three shadows, and the caustics cast below
// water planes (WITHOUT_CAUSTICS). kProgramDepthOnly asks for the form that only
// decides coverage (clipping and alpha test) for depth-only passes, kProgramDepthOpaque
// for the one that decides nothing (no fragment work: for draws that never discard);
// either keeps no shadow code, whatever other bits come with it.
enum ProgramFeature : uint32_t {
  kProgramSpotShadow = 1u << 0,
  kProgramStaticShadows = 1u << 1,
  kProgramSunShadows = 1u << 2,
  kProgramShadowFeatures = kProgramSpotShadow | kProgramStaticShadows | kProgramSunShadows,
  kProgramDepthOnly = 1u << 3,
  kProgramDepthOpaque = 1u << 4,
  kProgramCaustics = 1u << 5,
  kProgramOptionalFeatures = kProgramShadowFeatures | kProgramCaustics,
};
inline constexpr uint32_t kProgramFullFeatures = kProgramOptionalFeatures;

// The "#define" lines of a feature set (empty for the full set).
std::string ProgramFeatureDefines(uint32_t features);
// The variant number of the cache file name: bit 0 multiview, bits 4-6 the shadow
// features left out, bit 7 the depth-only form, bit 8 the opaque depth form, bit 9 the
// caustics left out. The full program keeps 0 and 1.
uint32_t ProgramVariantNumber(bool multiview, uint32_t features);

// The linked program for (name, texts, dialect, multiview, features), from the cache or
// compiled; 0 on failure (logged). The caller adopts it into a ShaderProgram.
uint32_t BuildProgramVariant(const char* program_name, const char* vertex_text, const char* fragment_text,
                             ShaderDialect dialect, bool multiview, uint32_t features = kProgramFullFeatures);

// What the builds of this process did, for the start-up report and tests.
struct ProgramBuildStats {
  uint32_t from_cache = 0;
  uint32_t compiled = 0;
  uint32_t failed = 0;
  uint32_t cache_writes = 0;
};
ProgramBuildStats GetProgramBuildStats();
void ResetProgramBuildStatsForTest();

}  // namespace drev::render
