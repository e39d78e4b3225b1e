// Game-wide helpers: colour packing, the per-thread random generator, waveforms, the
// compressed yaw, the version texts, the file checksum, the level tweaks and the
// case-insensitive name comparison.
#include "drev/shared/game_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/world_file.h"
#include "engine/server/engine_worlds.h"
#include "game/drev/server/server_class_registry.h"
#include "drev/shared/game_random.h"
#include "drev/shared/game_server_interface.h"
#include "drev/shared/level_tweaks.h"
#include "drev/shared/name_compare.h"
#include "support/game_shared/game_data_engine.h"

namespace {

using drev::test::GameDataEngine;

TEST(ColourPackingTest, FiveSixFive) {
  struct Case {
    KRVector colour;
    uint16_t packed;
  } cases[] = {
      {{255, 255, 255}, 0xFFFF}, {{255, 0, 0}, 0xF800},     {{0, 255, 0}, 0x07E0},
      {{0, 0, 255}, 0x001F},     {{8.9f, 4.2f, 8}, 0x0821}, {{300, -20, 1000}, 0xF81F},  // held to 0-255, not wrapped
  };
  for (const Case& c : cases) EXPECT_EQ(PackRGB565(c.colour), c.packed) << c.colour.x;
  KRVector out;
  UnpackRGB565(0xFFFF, out);
  EXPECT_EQ(out.x, 248.0f);
  EXPECT_EQ(out.y, 252.0f);
  EXPECT_EQ(out.z, 248.0f);
  for (int r = 0; r < 256; r += 17) {
    for (int g = 0; g < 256; g += 15) {
      UnpackRGB565(PackRGB565(KRVector{float(r), float(g), float(255 - r)}), out);
      EXPECT_EQ(out.x, float(r & 0xF8));
      EXPECT_EQ(out.y, float(g & 0xFC));
      EXPECT_EQ(out.z, float((255 - r) & 0xF8));
    }
  }
}

TEST(RandomTest, SequenceRangesAndThreads) {
  SeedRandom(1);
  const int32_t want[] = {41, 18467, 6334, 26500, 19169};
  for (int32_t w : want) EXPECT_EQ(NextRandom(), w);

  std::set<int32_t> seen;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(GetRandom(5, 5), 5);
    seen.insert(GetRandom(0, 1));
    const float f = GetRandomFloat(2.0f, 3.0f);
    EXPECT_GE(f, 2.0f);
    EXPECT_LE(f, 3.0f);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1}));
  // A range of 0 (max one below min): min for an odd draw, max for an even one.
  for (uint32_t seed = 0; seed < 20; ++seed) {
    SeedRandom(seed);
    const bool odd = NextRandom() & 1;
    SeedRandom(seed);
    EXPECT_EQ(GetRandom(5, 4), odd ? 5 : 4);
  }
  EXPECT_LE(GetRandom(-3, 3), 3);
  EXPECT_GE(GetRandom(-3, 3), -3);

  // Threads keep their own state: a seed here does not reach another thread, and two
  // threads started together get different sequences.
  SeedRandom(1);
  std::vector<int32_t> a, b;
  std::thread ta([&] {
    for (int i = 0; i < 4; ++i) a.push_back(NextRandom());
  });
  std::thread tb([&] {
    for (int i = 0; i < 4; ++i) b.push_back(NextRandom());
  });
  ta.join();
  tb.join();
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::vector<int32_t>(want, want + 4));
  EXPECT_EQ(NextRandom(), 41);  // this thread's sequence went on undisturbed
}

TEST(WaveformTest, CurvesAtTheirKeyPoints) {
  struct Case {
    int32_t type;
    float x, y;
  } cases[] = {
      {WAVE_LINEAR, 0.3f, 0.3f},        {WAVE_SINE, 0.0f, 0.0f},      {WAVE_SINE, 0.5f, 0.5f},
      {WAVE_SINE, 1.0f, 1.0f},          {WAVE_SLOWOFF, 0.25f, 0.25f}, {WAVE_SLOWOFF, 0.75f, 0.8535534f},
      {WAVE_SLOWON, 0.25f, 0.1464466f}, {WAVE_SLOWON, 0.75f, 0.75f},  {9, 0.25f, 0.1464466f},
  };
  for (const Case& c : cases) EXPECT_NEAR(GetWaveformFunction(c.type)(c.x), c.y, 1e-5f) << c.type << " at " << c.x;
  struct Name {
    const char* name;
    int32_t type;
  } names[] = {{"sine", 1}, {"SlowOff", 2}, {"SLOWON", 3}, {"LINEAR", 0}, {"", 0}, {"Bounce", 0}, {nullptr, 0}};
  for (const Name& n : names) EXPECT_EQ(WaveformTypeFromName(n.name), n.type) << (n.name ? n.name : "null");
}

TEST(CompressedYawTest, ByteToYawAndBack) {
  GameDataEngine engine;
  constexpr float kPi = 3.1415927f;
  for (int b = -128; b <= 127; b += 5) {
    KRRotation q;
    ASSERT_EQ(RotationFromCompressedYaw(engine.GetCommonServices(), static_cast<int8_t>(b), &q), &q);
    const KRVector forward = QuatRotate(q, KRVector{0, 0, 1});
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    const float yaw = std::atan2(forward.x, forward.z);
    const float want = static_cast<float>(b) / 127.0f * kPi;
    EXPECT_NEAR(std::remainder(yaw - want, 2 * kPi), 0.0f, 1e-4f) << b;
    // The byte comes back, as a turn: 127 and -127 are both half a turn, -128 is 126.
    const int back = static_cast<int>(std::lround(yaw / kPi * 127.0f));
    EXPECT_EQ(((back - b) % 254 + 254) % 254, 0) << b << " came back as " << back;
  }
  KRRotation plain;
  RotationFromCompressedYaw(nullptr, 127, &plain);
  EXPECT_NEAR(QuatRotate(plain, KRVector{0, 0, 1}).z, -1.0f, 1e-5f);
}

TEST(VersionTextTest, BuildTextIsFormattedOnceForEveryThread) {
  EXPECT_STREQ(GetVersionString(), "0.4.1");
  std::vector<const char*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = GetBuildVersionString(); });
  for (std::thread& t : threads) t.join();
  for (const char* text : seen) {
    EXPECT_EQ(text, seen[0]);
    EXPECT_STREQ(text, "0.4.1+v0.4.1-beta-33-g2058cfe4-dirty");
  }
}

TEST(ChecksumTest, Crc32OfKnownVectorsAndFiles) {
  struct Case {
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string("\0\xff\x80", 3), 0x81DDA740u},
  };
  GameDataEngine engine;
  EXPECT_EQ(ComputeFileCRC32("Attributes\\Weapons.txt"), 0u);  // no server interface
  g_pKRServer = &engine;
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeCRC32(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
    engine.SetFile("Attributes\\Weapons.txt", c.bytes);
    EXPECT_EQ(ComputeFileCRC32("Attributes\\Weapons.txt"), c.crc) << c.bytes;
  }
  EXPECT_EQ(ComputeFileCRC32("Attributes\\Missing.txt"), 0u);
  EXPECT_EQ(ComputeFileCRC32(nullptr), 0u);
  g_pKRServer = nullptr;
}

// The real engine's server table with named objects, and the world's name.
class LevelTweakTest : public testing::Test {
 protected:
  void SetUp() override {
    drev::compat::SetCurrentTable(&table);
    g_pKRServer = &engine;
    ResetUxTweaks();
  }
  void TearDown() override {
    engine.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::SetCurrentTable(nullptr);
    ResetUxTweaks();
  }
  ObjectHandle Make(const char* name) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.flags = FLAG_VISIBLE | FLAG_SOLID | FLAG_RAYHIT;
    ObjectHandle h = 0;
    engine.ObjectToHandle(engine.CreateObject(&BaseClass_ClassRecord, &ocs), &h);
    return h;
  }
  void EnterWorld(const char* name) { engine.SetWorldRecord(nullptr, name); }
  drev::compat::ObjectTable table;
  GameDataEngine engine;
};

TEST_F(LevelTweakTest, CollisionOffForTheListedObjectsOncePerLevel) {
  const ObjectHandle line1a = Make("powerline1"), line1b = Make("PowerLine1"), line2 = Make("powerline2"),
                     other = Make("fence");
  const uint32_t solid = FLAG_VISIBLE | FLAG_SOLID | FLAG_RAYHIT;
  EnterWorld("Worlds\\Retail\\m01s01");
  UxTweaks();
  for (ObjectHandle h : {line1a, line1b, line2})
    EXPECT_EQ(engine.GetObjectFlags(h) & ~FLAG_DRAWN_LAST_FRAME, FLAG_VISIBLE);
  EXPECT_EQ(engine.GetObjectFlags(other) & solid, solid);
  EXPECT_EQ(engine.CountLines("UxTweaks: UXT-1 'powerline1' collision off"), 2);
  EXPECT_EQ(engine.CountLines("UxTweaks: UXT-1 'powerline2' collision off"), 1);

  // The same level again does nothing; another level and back applies it again, whatever
  // the slashes and letter case of its path.
  engine.SetObjectFlags(line2, solid);
  UxTweaks();
  EXPECT_EQ(engine.GetObjectFlags(line2) & solid, solid);
  EnterWorld("Worlds\\Retail\\m02s01");
  UxTweaks();
  EXPECT_EQ(engine.GetObjectFlags(line2) & solid, solid);
  EnterWorld("worlds/retail/M01S01");
  UxTweaks();
  EXPECT_EQ(engine.GetObjectFlags(line2) & solid, FLAG_VISIBLE);
  EXPECT_EQ(engine.CountLines("collision off"), 6);

  EnterWorld("");
  UxTweaks();  // no world: nothing, and the remembered level stays
  g_pKRServer = nullptr;
  UxTweaks();
}

}  // namespace

// Names match ignoring the case of A to Z only: a byte past ASCII never folds (a Latin-1
// locale would fold 0xC4 and 0xE4), neither do neighbours of the letters ('@' and '`'),
// and a prefix or a missing name is no match.
TEST(NameCompareTest, OnlyAsciiLettersFoldAndAMissingNameMatchesNothing) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"SearchLight", "searchlight", true}, {"ZIPHOOK", "ziphook", true}, {"", "", true},
      {"Lock", "Lock2", false},             {"Lock2", "Lock", false},     {"\xC4rger", "\xE4rger", false},
      {"@", "`", false},                    {"[x]", "{x}", false},        {nullptr, "Lock", false},
      {"Lock", nullptr, false},             {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameNoCase(c.a, c.b), c.same) << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
  }
}
