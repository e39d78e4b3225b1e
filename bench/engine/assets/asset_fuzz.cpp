// Fuzz driver for the asset readers. Two ways to run it (see docs/assets.md):
//  - standalone:  asset_fuzz <reader> [iterations] [seed]   mutates writer output
//                 asset_fuzz <reader> --replay file...      feeds files as they are
//                 asset_fuzz <reader> --seeds dir           writes seed inputs (a corpus)
//  - libFuzzer:   built with -DDREV_LIBFUZZER and -fsanitize=fuzzer; the reader is
//                 chosen with the environment variable DREV_FUZZ_READER.
// Readers: rez, world, dtx, bute, vision.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/assets/asset_log.h"
#include "engine/server/interface/bute_file.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/rez_archive.h"
#include "engine/assets/vision_modes.h"
#include "engine/assets/world_file.h"
#include "support/assets/bute_builder.h"
#include "support/assets/dtx_writer.h"
#include "support/assets/fuzz.h"
#include "support/assets/rez_writer.h"
#include "support/assets/world_writer.h"

namespace {

using namespace drev::assets;

// Path of the single temporary file that rez inputs pass through, because RezArchive opens a path
// while the other readers take memory. It stays empty until FeedRez makes the file; later inputs
// overwrite the same one.
std::string g_rez_path;

// An input that Open rejects is a normal outcome and returns quietly. Abort is kept for an archive
// that opened and then contradicts its own entry list.
void FeedRez(const uint8_t* data, size_t size) {
  if (g_rez_path.empty()) {
    // mkstemp writes the chosen name over the X characters, so the template must be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/asset_fuzz_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return;
    ::close(fd);
    g_rez_path = tmpl;
  }
  {
    // The stream's own scope closes it, and so flushes it, before Open reads the file. Truncation
    // removes the tail of a longer earlier input.
    std::ofstream out(g_rez_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  RezArchive a;
  if (!a.Open(g_rez_path)) return;
  for (const RezEntry& e : a.Entries()) {
    // An entry's data must be as long as the entry says, and its listed path must lead back to an
    // entry.
    if (a.Read(e).size() != e.size) std::abort();
    if (!a.Find(e.path)) std::abort();
  }
}

// Runs one input through the named reader. Parse failures are ignored, and an unknown name does
// nothing.
void Feed(const std::string& reader, const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (reader == "rez") {
    FeedRez(data, size);
  } else if (reader == "world") {
    WorldFile w;
    ParseWorldFile(bytes, w);
  } else if (reader == "dtx") {
    DtxTexture t;
    // Each mip must hold four bytes per pixel, so a 4 x 2 mip needs 32. Widening the width to
    // size_t first keeps the product from being computed in a narrower type.
    if (DecodeDtx(bytes, t))
      for (const DtxMipLevel& m : t.mips)
        if (m.rgba.size() != size_t{m.width} * m.height * 4) std::abort();
  } else if (reader == "bute") {
    ButeFile f;
    f.ParseBuffer(data, size);
    for (const ButeTag& t : f.Tags())
      for (const ButeKeyValue& kv : t.pairs) {
        // Each key is asked for as an integer, a range and a vector whatever its text holds, so
        // the conversions also meet values of the wrong kind. The results are not checked.
        f.GetInt(t.name.c_str(), kv.key.c_str(), 0);
        f.GetRange(t.name.c_str(), kv.key.c_str());
        f.GetVector(t.name.c_str(), kv.key.c_str());
      }
  } else if (reader == "vision") {
    VisionModeTable v;
    v.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    // The array's capacity is passed along with it, and the returned count tells
    // ResolveTextureState how many overrides to look at.
    ViewModeOverride o[8];
    size_t n = ParseViewModes(reinterpret_cast<const char*>(data), size, o, 8);
    v.ResolveTextureState(o, n, "Normal");
  }
}

std::vector<std::string> Seeds(const std::string& reader) {
  if (reader == "rez") {
    drev::test::RezWriter w;
    w.AddFile("Worlds/Tex", "DTX", "abc");
    w.AddFile("Sounds/A/B", "WAV", "riff", 2);
    w.AddDirectory("Empty");
    return {w.Build()};
  }
  if (reader == "world") {
    drev::test::WorldSpec s;
    return {drev::test::WriteWorldV66(s), drev::test::WriteWorldV70(s), drev::test::WriteWorldV81(s),
            drev::test::WriteWorldV81(s, 85)};
  }
  if (reader == "dtx") {
    std::vector<std::string> out;
    // One texture for each of the formats 3 to 6, all with the same command string.
    for (uint8_t f : {3, 4, 5, 6}) {
      drev::test::DtxSpec s;
      s.format = f;
      s.command = "AlphaRef 9; EnvMap e; ViewModes Normal Glow";
      out.push_back(drev::test::WriteDtx(s));
    }
    return out;
  }
  if (reader == "bute") return {"[A]\nk = \"v\" // c\nr = [1, 2]\nv = <1,2,3>\n/* x */ i = (int) 4\n"};
  if (reader == "vision") return {drev::test::VisionModeText("Normal", "P", "P", 0, 28, 0)};
  return {};
}

}  // namespace

#ifdef DREV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made on the first input and never deleted, so one guard lasts for the whole process instead of
  // being rebuilt for each input.
  static ScopedQuietAssetLog* quiet = new ScopedQuietAssetLog();
  (void)quiet;
  const char* reader = std::getenv("DREV_FUZZ_READER");
  Feed(reader ? reader : "world", data, size);
  return 0;
}
#else
int main(int argc, char** argv) {
  ScopedQuietAssetLog quiet;
  const int result = drev::test::RunFuzzDriver(argc, argv, "rez|world|dtx|bute|vision", Seeds, Feed);
  // The path is set only if a rez input was fed, so runs of the other readers have nothing to
  // remove.
  if (!g_rez_path.empty()) ::unlink(g_rez_path.c_str());
  return result;
}
#endif
