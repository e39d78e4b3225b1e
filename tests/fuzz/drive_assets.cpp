// Drivers of the asset readers: REZ archives, DTX textures, attribute texts and the
// vision-mode table.
#include <cstring>
#include <span>

#include "engine/assets/asset_log.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/rez_archive.h"
#include "engine/assets/vision_modes.h"
#include "engine/server/interface/bute_file.h"
#include "fuzz/fuzz_readers.h"
#include "support/assets/bute_builder.h"
#include "support/assets/dtx_writer.h"
#include "support/assets/rez_writer.h"

namespace drev::fuzz {

using namespace drev::assets;

// Runs the asset readers over arbitrary bytes and compares what they return with the sizes and
// limits they report themselves. REZ input goes through a scratch file because the archive opens a
// path; DTX, attribute and vision-mode input is read straight from memory. A driver answers
// kRefused when its reader turns the input down and kRead otherwise, and each is paired with a
// seed list built mostly by the test writers.
Outcome DriveRez(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath("rez");
  if (!WriteScratch(path, data, size)) return Outcome::kRefused;
  RezArchive a;
  if (!a.Open(path)) return Outcome::kRefused;
  for (const RezEntry& e : a.Entries()) {
    const std::vector<uint8_t> bytes = a.Read(e);
    // An entry cut short by the end of the file reads as nothing, never as part.
    Check(bytes.size() == e.size || bytes.empty(), "a REZ entry read at another size");
    // Only presence is tested, not that the same entry comes back, so an archive listing one path
    // twice still passes.
    Check(a.Find(e.path) != nullptr, "a listed REZ entry cannot be found by its path");
  }
  return Outcome::kRead;
}

std::vector<Seed> RezSeeds() {
  using test::RezWriter;
  RezWriter w;
  w.AddFile("Worlds/Tex", "DTX", "abc");
  w.AddFile("Sounds/A/B", "WAV", "riff", 2);
  w.AddDirectory("Empty");
  RezWriter two;
  two.AddFile("First/Tex", "DTX", "texture-bytes");
  two.AddFile("Second/Other", "DTX", "unused");
  // The cut file and the entry past the end carry no damaged flag: DriveRez accepts an archive
  // that opens, even when one of its entries reads as nothing.
  std::vector<Seed> seeds = {{"small.rez", w.Build()},
                             {"shared-directory-block.rez", two.Build(RezWriter::Damage::kSharedDirectoryBlock)},
                             {"last-file-cut-by-copy.rez", w.Build(RezWriter::Damage::kLastFileCut)},
                             {"entry-past-end.rez", w.Build(RezWriter::Damage::kEntryPastEnd)}};
  const std::pair<const char*, RezWriter::Damage> damaged[] = {
      {"root-past-end.rez", RezWriter::Damage::kRootPastEnd},
      {"subdirectory-past-end.rez", RezWriter::Damage::kSubdirPastEnd},
      {"self-containing-directory.rez", RezWriter::Damage::kSelfContaining},
      {"child-contains-parent.rez", RezWriter::Damage::kChildContainsParent},
      {"huge-key-count.rez", RezWriter::Damage::kHugeKeyCount},
      {"unterminated-name.rez", RezWriter::Damage::kUnterminatedName},
      {"cut-file-entry.rez", RezWriter::Damage::kCutFileEntry},
  };
  for (const auto& [name, damage] : damaged) seeds.push_back({name, w.Build(damage), true});
  // The depth is taken from the archive's own limit, so the seed stays beyond it if kMaxDepth is
  // changed.
  seeds.push_back({"directory-too-deep.rez", test::BuildDeepRez(RezArchive::kMaxDepth + 2), true});
  seeds.push_back({"shared-blocks-doubling-walk.rez", test::BuildDoublingRez(40), true});
  return seeds;
}

Outcome DriveDtx(const uint8_t* data, size_t size) {
  DtxTexture t;
  if (!DecodeDtx(std::span<const uint8_t>(data, size), t)) return Outcome::kRefused;
  // The width is widened to size_t before the multiplication, so a large level cannot wrap in a
  // narrower type. A 4 by 2 level needs 4 * 2 * 4 = 32 bytes.
  for (const DtxMipLevel& m : t.mips)
    Check(m.rgba.size() == size_t{m.width} * m.height * 4, "a DTX level's texels disagree with its size");
  return Outcome::kRead;
}

std::vector<Seed> DtxSeeds() {
  std::vector<Seed> seeds;
  // The byte promotes to int in to_string, so the names run from format3.dtx to format6.dtx.
  for (uint8_t f : {3, 4, 5, 6}) {
    test::DtxSpec s;
    s.format = f;
    s.command = "AlphaRef 9; EnvMap e; ViewModes Normal Glow";
    seeds.push_back({"format" + std::to_string(f) + ".dtx", test::WriteDtx(s)});
  }
  test::DtxSpec cut;
  cut.drop_tail = 1;
  seeds.push_back({"last-level-cut.dtx", test::WriteDtx(cut), true});
  return seeds;
}

Outcome DriveBute(const uint8_t* data, size_t size) {
  ButeFile f;
  if (!f.ParseBuffer(data, size)) return Outcome::kRefused;
  for (const ButeTag& t : f.Tags())
    for (const ButeKeyValue& kv : t.pairs) {
      // Each pair is asked for as a number, a range and a vector whatever its value really is, so
      // the conversions also meet text of the wrong kind. The results are dropped.
      f.GetInt(t.name.c_str(), kv.key.c_str(), 0);
      f.GetRange(t.name.c_str(), kv.key.c_str());
      f.GetVector(t.name.c_str(), kv.key.c_str());
    }
  return Outcome::kRead;
}

std::vector<Seed> ButeSeeds() {
  return {{"every-value-kind.txt", "[A]\nk = \"v\" // c\nr = [1, 2]\nv = <1,2,3>\n/* x */ i = (int) 4\n"},
          {"unclosed-comment.txt", "[A]\nk = 1\n/* never closed\n[B]\nj = 2\n", true}};
}

Outcome DriveVision(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  VisionModeTable v;
  const bool ok = v.LoadFromText(text);
  ViewModeOverride o[8];
  // The same bytes now serve as a view-mode command, even if the table refused them. The count is
  // checked before it is used to walk the eight overrides.
  const size_t n = ParseViewModes(reinterpret_cast<const char*>(data), size, o, 8);
  Check(n <= 8, "more view-mode overrides than the room given");
  v.ResolveTextureState(o, n, "Normal");
  return ok ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> VisionSeeds() { return {{"normal.txt", test::VisionModeText("Normal", "P", "P", 0, 28, 0)}}; }

}  // namespace drev::fuzz
