// Drivers of the engine client's readers: PCX images, the font list, PE string tables
// and INI profiles.
#include <cstring>

#include "engine/client/bitmap_font.h"
#include "engine/client/ini_profile.h"
#include "engine/client/pcx_decoder.h"
#include "engine/client/string_table.h"
#include "engine/client/surface.h"
#include "fuzz/fuzz_readers.h"
#include "support/client/font_writer.h"
#include "support/client/pcx_writer.h"
#include "support/client/pe_writer.h"
#include "support/client/png_writer.h"

namespace drev::fuzz {

using namespace drev::compat;

// Drives the client's image, font, string-table and INI readers over arbitrary bytes. PCX and INI
// input stops at a refusal or a failed scratch write, whereas the font and string drivers go on to
// use whatever was loaded, so a refused input is followed by lookups too. INI input needs a
// scratch file because the profile functions take a path, and it counts as read once that file is
// written.
Outcome DrivePcx(const uint8_t* data, size_t size) {
  Surface s;
  if (!DecodePcx(data, size, s)) return Outcome::kRefused;
  Check(s.pixels.size() == size_t{s.width} * s.height, "PCX pixels disagree with its size");
  return Outcome::kRead;
}

std::vector<Seed> PcxSeeds() {
  using namespace drev::test;
  PcxSpec palette, planes, header;
  palette.width = 7;
  palette.height = 5;
  planes.planes = 3;
  planes.width = 9;
  header.palette256 = false;
  header.padTo = 1200;
  return {{"palette-7x5.pcx", WritePcx(palette)},
          {"three-planes.pcx", WritePcx(planes)},
          {"header-palette.pcx", WritePcx(header)}};
}

// The font file is the input; its bitmaps are two fixed strips (one PCX, one PNG).
Outcome DriveFont(const uint8_t* data, size_t size) {
  // Static, so the strips are built once and the reader below can use them without a capture.
  static const std::string pcx = drev::test::WritePcx(drev::test::PcxSpec{});
  static const std::string png = drev::test::WritePng(3, 1, {0x000000FF, 0xFFFFFF80, 0x808080FF});
  auto reader = [](const std::string& path, std::vector<uint8_t>& out) {
    // A path that does not end in lower-case "png" gets the PCX strip, so a damaged name still
    // finds a bitmap. The length test keeps size() - 3 from wrapping on short paths.
    const std::string& src = path.size() > 3 && path.compare(path.size() - 3, 3, "png") == 0 ? png : pcx;
    out.assign(src.begin(), src.end());
    return true;
  };
  const bool ok = LoadFontsFromBytes(std::vector<uint8_t>(data, data + size), reader);
  Surface target;
  target.width = target.height = 16;
  target.pixels.assign(256, 0);
  for (size_t i = 0; i < GetFontCount(); ++i) {
    int32_t w = 0, h = 0;
    MeasureText(GetFont(static_cast<int32_t>(i)), "Az !~\x7F", &w, &h);
    // Starting at -3 on a 16 by 16 target makes the drawing clip at the left edge.
    target.DrawText(GetFont(static_cast<int32_t>(i)), "Az !~\x7F", -3, 2, 0, 0, 0xFFFFFFFF, 0);
  }
  return ok ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> FontSeeds() {
  using namespace drev::test;
  return {{"pcx-and-png-strips.fnt",
           WriteFontFile({FontRecordForStrip("Fonts\\Small.pcx", "ABC", 3), FontRecordForStrip("Big.png", "A", 2)})}};
}

Outcome DrivePeStrings(const uint8_t* data, size_t size) {
  StringTable t;
  const bool ok = t.LoadImage(data, size);
  // A PE string block holds 16 ids and block n starts at (n - 1) * 16, so these ids cover blocks 1
  // to 4. Formatting into a null buffer of size 0 must write nothing.
  for (uint32_t id = 0; id < 64; ++id)
    if (const std::string* s = t.Find(id)) FormatResourceString(*s, "x", nullptr, 0);
  return ok ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> PeStringsSeeds() {
  using namespace drev::test;
  PeSpec spec;
  spec.blocks.push_back({1, {u"Load %1!s!", u"", u"Save"}});
  spec.blocks.push_back({7, {u"\u2603"}});
  spec.texts.push_back({"CREDITS", "names"});
  PeSpec plus = spec;
  plus.pe32plus = true;
  plus.prefix = "MZ junk before the image";
  return {{"pe32-two-blocks.dll", WritePeImage(spec)}, {"pe32plus-with-prefix.dll", WritePeImage(plus)}};
}

Outcome DriveIni(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath("ini");
  if (!WriteScratch(path, data, size)) return Outcome::kRefused;
  // The first section and key of the text, found as a reader of the file would name them.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string section = "Main", key = "Key";
  // The search for ']' starts at the '[', so an earlier stray bracket is not paired with it.
  // Without a '[' the section stays "Main".
  const size_t open = text.find('['), close = text.find(']', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos && close - open < 64)
    section = text.substr(open + 1, close - open - 1);
  const size_t eq = text.find('=', close == std::string::npos ? 0 : close);
  if (eq != std::string::npos) {
    // The key runs from the start of the line to the equals sign, spaces included: "[Main]\nName =
    // Agent" has its '=' at 12 and the newline at 6, which gives "Name " with its trailing space.
    const size_t line = text.rfind('\n', eq);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    if (eq - from < 64) key = text.substr(from, eq - from);
  }
  char buffer[64];
  const size_t n = ReadProfileString(section.c_str(), key.c_str(), "none", buffer, sizeof buffer, path.c_str());
  Check(n < sizeof buffer && buffer[n] == '\0', "a profile string longer than its buffer");
  // A buffer of one byte has room for the terminator alone, and the default is null as well.
  ReadProfileString("Missing", key.c_str(), nullptr, buffer, 1, path.c_str());
  WriteProfileString(section.c_str(), "Added", "value", path.c_str());
  // Writing a null value follows the added key, so the last read meets a file that has been
  // rewritten twice.
  WriteProfileString(section.c_str(), key.c_str(), nullptr, path.c_str());
  ReadProfileString(section.c_str(), "Added", "", buffer, sizeof buffer, path.c_str());
  return Outcome::kRead;
}

std::vector<Seed> IniSeeds() {
  return {{"two-sections.ini", "; settings\n[Main]\nName = Agent \nVolume=7\r\n\n[Keys]\nFire=Mouse1\n"},
          {"no-header.ini", "Lonely=1\n=empty key\n[Unclosed\nKey\n", true}};
}

}  // namespace drev::fuzz
