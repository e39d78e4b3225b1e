#pragma once
// The readers of outside input, each with one fuzz driver. The same driver runs in the
// corpus replay test (tests/corpus/<reader>/), in the reader's libFuzzer target
// (fuzz_<reader>, clang builds) and in the standalone mutation loop (fuzz_readers).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drev::fuzz {

// What a reader made of one input. A sanitizer report, a failed check or a crash is
// neither: the process stops.
enum class Outcome { kRead, kRefused };

// An input the fixture writers make: written into the corpus as "seed-<name>" when it is
// one the reader reads, else as "<name>" (a damaged form, named for what it broke).
struct Seed {
  std::string name;
  std::string bytes;
  bool damaged = false;
};

struct Reader {
  const char* name;  // the corpus folder and the libFuzzer target fuzz_<name>
  Outcome (*drive)(const uint8_t* data, size_t size);
  std::vector<Seed> (*seeds)();
};

const std::vector<Reader>& Readers();
const Reader* FindReader(std::string_view name);

// A driver's check of what a reader promised (sizes agree, indices in range): a failure
// prints what and aborts, so libFuzzer and the replay test see it as a crash.
void Check(bool ok, const char* what);

// Bytes as a string, for seeds.
std::string AsString(const std::vector<uint8_t>& bytes);

// A file of this process for readers that open a path, ending in suffix; rewritten for
// every input and removed at exit. Empty when no temporary file could be made.
const std::string& ScratchPath(const char* tag, const char* suffix = "");
bool WriteScratch(const std::string& path, const uint8_t* data, size_t size);

// Drivers and their seeds, one pair per reader.
#define DREV_DECLARE_FUZZ_READER(Name)               \
  Outcome Drive##Name(const uint8_t* data, size_t size); \
  std::vector<Seed> Name##Seeds();
DREV_DECLARE_FUZZ_READER(Rez)
DREV_DECLARE_FUZZ_READER(World)
DREV_DECLARE_FUZZ_READER(Dtx)
DREV_DECLARE_FUZZ_READER(Bute)
DREV_DECLARE_FUZZ_READER(Vision)
DREV_DECLARE_FUZZ_READER(Attributes)
DREV_DECLARE_FUZZ_READER(MissionData)
DREV_DECLARE_FUZZ_READER(Model)
DREV_DECLARE_FUZZ_READER(Sprite)
DREV_DECLARE_FUZZ_READER(PolyGrid)
DREV_DECLARE_FUZZ_READER(Pcx)
DREV_DECLARE_FUZZ_READER(Font)
DREV_DECLARE_FUZZ_READER(PeStrings)
DREV_DECLARE_FUZZ_READER(Ini)
DREV_DECLARE_FUZZ_READER(Save)
DREV_DECLARE_FUZZ_READER(Replay)
DREV_DECLARE_FUZZ_READER(BugSpool)
DREV_DECLARE_FUZZ_READER(Profile)
DREV_DECLARE_FUZZ_READER(Music)
DREV_DECLARE_FUZZ_READER(Wav)
DREV_DECLARE_FUZZ_READER(Movie)
DREV_DECLARE_FUZZ_READER(LightGrid)
DREV_DECLARE_FUZZ_READER(SunMask)
DREV_DECLARE_FUZZ_READER(Http)
DREV_DECLARE_FUZZ_READER(AnimationScript)
DREV_DECLARE_FUZZ_READER(EffectMessages)
DREV_DECLARE_FUZZ_READER(ClientMessages)
#undef DREV_DECLARE_FUZZ_READER

}  // namespace drev::fuzz
