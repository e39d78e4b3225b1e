// Fuzz driver for the engine client's readers. Two ways to run it (see docs/client.md):
//  - standalone:  client_fuzz <reader> [iterations] [seed]   mutates writer output
//                 client_fuzz <reader> --replay file...      feeds files as they are
//                 client_fuzz <reader> --seeds dir           writes seed inputs (a corpus)
//  - libFuzzer:   built with -DDREV_LIBFUZZER and -fsanitize=fuzzer; the reader is
//                 chosen with the environment variable DREV_FUZZ_READER.
// Readers: pcx, font, pe.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/client/bitmap_font.h"
#include "engine/client/pcx_decoder.h"
#include "engine/client/string_table.h"
#include "engine/client/surface.h"
#include "support/assets/fuzz.h"
#include "support/client/font_writer.h"
#include "support/client/pcx_writer.h"
#include "support/client/pe_writer.h"
#include "support/client/png_writer.h"

namespace {

using namespace drev::compat;

// Inputs are copied into exact-size buffers so that a read past the end is caught by the
// sanitizers instead of landing in spare capacity.
std::vector<uint8_t> Exact(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }

void FeedPcx(const std::vector<uint8_t>& bytes) {
  Surface s;
  if (DecodePcx(bytes.data(), bytes.size(), s) && s.pixels.size() != size_t{s.width} * s.height) std::abort();
}

// The font file is the input; its bitmaps are two fixed strips (one PCX, one PNG).
void FeedFont(const std::vector<uint8_t>& bytes) {
  static const std::string pcx = drev::test::WritePcx(drev::test::PcxSpec{});
  static const std::string png = drev::test::WritePng(3, 1, {0x000000FF, 0xFFFFFF80, 0x808080FF});
  auto reader = [](const std::string& path, std::vector<uint8_t>& out) {
    const std::string& src = path.size() > 3 && path.compare(path.size() - 3, 3, "png") == 0 ? png : pcx;
    out.assign(src.begin(), src.end());
    return true;
  };
  LoadFontsFromBytes(bytes, reader);
  Surface target;
  target.width = target.height = 16;
  target.pixels.assign(256, 0);
  for (size_t i = 0; i < GetFontCount(); ++i) {
    int32_t w = 0, h = 0;
    MeasureText(GetFont(static_cast<int32_t>(i)), "Az !~\x7F", &w, &h);
    target.DrawText(GetFont(static_cast<int32_t>(i)), "Az !~\x7F", -3, 2, 0, 0, 0xFFFFFFFF, 0);
  }
}

void FeedPe(const std::vector<uint8_t>& bytes) {
  StringTable t;
  t.LoadImage(bytes.data(), bytes.size());
  for (uint32_t id = 0; id < 64; ++id)
    if (const std::string* s = t.Find(id)) FormatResourceString(*s, "x", nullptr, 0);
}

void Feed(const std::string& reader, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes = Exact(data, size);
  if (reader == "pcx") FeedPcx(bytes);
  else if (reader == "font") FeedFont(bytes);
  else if (reader == "pe") FeedPe(bytes);
}

std::vector<std::string> Seeds(const std::string& reader) {
  using namespace drev::test;
  if (reader == "pcx") {
    PcxSpec palette, planes, header;
    palette.width = 7;
    palette.height = 5;
    planes.planes = 3;
    planes.width = 9;
    header.palette256 = false;
    header.padTo = 1200;
    return {WritePcx(palette), WritePcx(planes), WritePcx(header)};
  }
  if (reader == "font") {
    return {WriteFontFile({FontRecordForStrip("Fonts\\Small.pcx", "ABC", 3), FontRecordForStrip("Big.png", "A", 2)})};
  }
  if (reader == "pe") {
    PeSpec spec;
    spec.blocks.push_back({1, {u"Load %1!s!", u"", u"Save"}});
    spec.blocks.push_back({7, {u"\u2603"}});
    spec.texts.push_back({"CREDITS", "names"});
    PeSpec plus = spec;
    plus.pe32plus = true;
    plus.prefix = "MZ junk before the image";
    return {WritePeImage(spec), WritePeImage(plus)};
  }
  return {};
}

}  // namespace

#ifdef DREV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* reader = std::getenv("DREV_FUZZ_READER");
  Feed(reader ? reader : "pcx", data, size);
  return 0;
}
#else
int main(int argc, char** argv) { return drev::test::RunFuzzDriver(argc, argv, "pcx|font|pe", Seeds, Feed); }
#endif
