// The game's string tables read from the resource library image: the image parse,
// UTF-16 conversion, where the image is looked for, lookups and %N!s! formatting.
#include "engine/client/string_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "client_test_env.h"
#include "engine/assets/vfs.h"
#include "engine/server/hstring.h"
#include "support/assets/byte_writer.h"
#include "support/assets/fuzz.h"
#include "support/assets/rez_writer.h"
#include "support/client/pe_writer.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

using compat::FormatResourceString;
using compat::StringTable;

// The bytes go in as a pointer and a length, so zero bytes inside the string reach the parser too.
bool Load(StringTable& t, const std::string& bytes) {
  return t.LoadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Block n covers the sixteen ids from (n - 1) * 16: block 1 starts at id 0 and block 3 at id 32.
// Block 3 is listed first although its ids are higher.
PeSpec MenuStrings() {
  PeSpec spec;
  spec.blocks.push_back({3, {u"Load", u"", u"Save game"}});
  spec.blocks.push_back({1, {u"Quit", u"Gr\u00FC\u00DFe", u"\u2603 \U0001F600"}});
  spec.texts.push_back({"CREDITS", "Made by\r\nnobody in particular"});
  return spec;
}

TEST(StringTableImage, BlocksAndNamedTextsOfBothImageKinds) {
  for (bool plus : {false, true}) {
    // PE32 and PE32+ headers differ in length and so put the data directories at different
    // offsets. Both must lead to the same strings.
    PeSpec spec = MenuStrings();
    spec.pe32plus = plus;
    StringTable t;
    ASSERT_TRUE(Load(t, WritePeImage(spec))) << plus;
    // Block 3 holds ids 32 to 47; empty strings leave gaps.
    ASSERT_NE(t.Find(32), nullptr);
    EXPECT_EQ(*t.Find(32), "Load");
    EXPECT_EQ(t.Find(33), nullptr);
    EXPECT_EQ(*t.Find(34), "Save game");
    EXPECT_EQ(*t.Find(0), "Quit");
    // The literal is split because the e would otherwise be read as one more hexadecimal digit of
    // \x9F.
    EXPECT_EQ(*t.Find(1), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(*t.Find(2), "\xE2\x98\x83 \xF0\x9F\x98\x80");
    // Three strings from block 1 and two from block 3. The empty one at id 33 is not counted, nor
    // is the named text.
    EXPECT_EQ(t.StringCount(), 5u);
    ASSERT_NE(t.FindNamedText("CREDITS"), nullptr);
    EXPECT_EQ(*t.FindNamedText("CREDITS"), "Made by\r\nnobody in particular");  // raw bytes
    EXPECT_EQ(t.FindNamedText("credits"), nullptr);
    EXPECT_EQ(t.FindNamedText(nullptr), nullptr);
  }
}

TEST(StringTableImage, Utf16Conversion) {
  // A surrogate pair makes one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in
  // UTF-8.
  const uint16_t pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(compat::Utf16ToUtf8(pair, 2), "\xF0\x9F\x98\x80");
  // The x keeps the two halves from pairing. A lone half is neither dropped nor replaced but
  // written as three bytes of its own: 0xD83D becomes ED A0 BD.
  const uint16_t lone[] = {0xD83D, 'x', 0xDE00};
  EXPECT_EQ(compat::Utf16ToUtf8(lone, 3), "\xED\xA0\xBD" "x" "\xED\xB8\x80");
  const uint16_t mixed[] = {'A', 0xE9, 0x20AC};
  EXPECT_EQ(compat::Utf16ToUtf8(mixed, 3), "A\xC3\xA9\xE2\x82\xAC");
}

TEST(StringTableImage, ImageIsFoundInsideAnArchive) {
  PeSpec spec = MenuStrings();
  spec.prefix = std::string("MZ") + std::string(100, 'x');  // a false start first
  RezWriter rez;
  rez.AddFile("Misc/Readme", "TXT", "MZ but no image here");
  rez.AddFile("CRes", "DLL", WritePeImage(spec));
  StringTable t;
  // The whole archive goes to LoadImage as raw bytes. The search has to pass over an MZ with no
  // image behind it and go on to the real one.
  ASSERT_TRUE(Load(t, rez.Build()));
  EXPECT_EQ(*t.Find(34), "Save game");
}

TEST(StringTableImage, StructuralDamageIsRefused) {
  using Damage = PeSpec::Damage;
  struct Case {
    const char* name;
    Damage damage;
  };
  const Case cases[] = {
      {"resource RVA 0", Damage::kZeroResourceRva},
      {"sections past the end", Damage::kSectionPastEnd},
      {"resource RVA in no section", Damage::kUnmappedResourceRva},
      {"root directory past the end", Damage::kRootPastEnd},
      {"root counts of 0xFFFF", Damage::kHugeEntryCounts},
  };
  for (const Case& c : cases) {
    PeSpec spec = MenuStrings();
    spec.damage = c.damage;
    StringTable t;
    EXPECT_FALSE(Load(t, WritePeImage(spec))) << c.name;
  }
  // One table takes the three refused inputs and then a readable image, so a failed load must
  // leave it able to load again.
  StringTable t;
  EXPECT_FALSE(Load(t, "MZ"));
  EXPECT_FALSE(t.LoadImage(nullptr, 100));
  EXPECT_FALSE(Load(t, std::string(4096, 'M')));

  // A data entry bigger than the file: the strings are read up to the end of the bytes.
  PeSpec huge = MenuStrings();
  huge.damage = Damage::kHugeDataSize;
  ASSERT_TRUE(Load(t, WritePeImage(huge)));
  EXPECT_EQ(*t.Find(32), "Load");
}

TEST(StringTableImage, DirectoriesThatPointBackAreNotWalkedForever) {
  PeSpec spec;
  // 200 blocks of 16 strings with 400 units each make 1,280,000 units. Converting them again for
  // each of 5000 type entries would come to 6.4 billion.
  for (uint32_t b = 1; b <= 200; ++b) spec.blocks.push_back({b, std::vector<std::u16string>(16, std::u16string(400, u'w'))});
  spec.damage = PeSpec::Damage::kLoopingDirectories;  // 5000 type entries, one string directory
  const std::string image = WritePeImage(spec);
  LogRing::Instance().ResetForTest();
  StringTable t;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Load(t, image));
  // The time limit catches a parse that does end, but only after walking the same directory over
  // and over.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(LogHas("cres string table: resource directory refers back into itself; parse stopped"));
}

TEST(StringTableImage, DamagedImagesNeverReadOutsideTheirBytes) {
  const std::string good = WritePeImage(MenuStrings());
  auto feed = [](const std::string& bytes) {
    // The copy is exactly as long as the input, so a read past the end leaves the vector's
    // storage, where a memory checker can see it. The result of LoadImage is ignored because a
    // damaged image may still load.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    StringTable t;
    t.LoadImage(exact.data(), exact.size());
  };
  ForEachTruncation(good, 400, feed);
  ForEachMutation(good, 2000, 3, feed);
}

// The value for %1 is a plain text pointer and the others come as an array with a count, so
// rest[0] answers %2.
struct FormatCase {
  const char* templ;
  const char* first;
  std::vector<FormatArg> rest;
  const char* expected;
};

TEST(FormatResourceString, PlaceholdersTakeTheArgumentsGiven) {
  // A placeholder without an argument stays in the output as written, while a null argument turns
  // into nothing. The text given for %1 is used as it is, even where the template says !d!.
  const FormatCase cases[] = {
      {"Error %1!s! at %2!d!", "disk", {FormatArg(-5)}, "Error disk at -5"},
      {"%1!d! then %3!s!", "7", {FormatArg("x"), FormatArg("y")}, "7 then %3!s!"},  // no %2: collection stops
      {"%65!s! and %1s and %1!s!", "a", {}, "%65!s! and %1s and a"},
      {"plain 100% text", "a", {}, "plain 100% text"},
      {"%2!s!/%1!s!/%2!s!", nullptr, {FormatArg("two")}, "two//two"},
      // The caller passed one further argument; the template asks for three.
      {"%1!s! %2!s! %3!s! %4!d!", "a", {FormatArg("b")}, "a b %3!s! %4!d!"},
      {"%1!s! %2!s!", "a", {FormatArg(static_cast<const char*>(nullptr))}, "a "},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatResourceString(c.templ, c.first, c.rest.data(), c.rest.size()), c.expected) << c.templ;
}

// Runs each test from a temporary directory, because the client looks for its archives relative to
// the working directory. That directory belongs to the whole process, so TearDown puts the old one
// back before dir_ is destroyed.
class StringTableClientTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    ClientTest::TearDown();
  }
  // Takes over the handle: the text is copied first, then the handle is freed and must not be used
  // again.
  std::string Text(HSTRING h) {
    std::string s = compat::StringGetData(h);
    compat::StringFree(h);
    return s;
  }
  TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(StringTableClientTest, TheTableComesFromTheFileSystemOnceItIsSet) {
  PeSpec spec;
  spec.blocks.push_back({1, {u"from the file system"}});
  drev::assets::VFS vfs;
  vfs.AddMemoryFile("CRes.dll", ToBytes(WritePeImage(spec)));

  EXPECT_EQ(Text(client->LoadString(0)), "");
  EXPECT_TRUE(LogHas("WARN: cres string table not found; menu strings will be blank"));
  LogRing::Instance().ResetForTest();
  EXPECT_EQ(Text(client->LoadString(0)), "");  // still no file system: not tried again
  EXPECT_EQ(LogRing::Instance().Count(), 0u);
  // Setting a file system makes the client search again, although the earlier search had failed
  // and was not repeated.
  client->SetFileSystem(&vfs);
  EXPECT_EQ(Text(client->LoadString(0)), "from the file system");
}

TEST_F(StringTableClientTest, ArchivesBesideTheProgramAreTriedInOrder) {
  struct Place {
    const char* file;
    const char* text;
  };
  const Place places[] = {{"drev/drevu003cres.rez", "first"}, {"drevu003cres.rez", "second"},
                          {"drev/drev003cres.rez", "third"}, {"DREVCRES003.REZ", "last"}};
  // Each run removes the file found before, so the next place is found.
  for (const Place& p : places) {
    PeSpec spec;
    spec.blocks.push_back({1, {std::u16string(p.text, p.text + std::strlen(p.text))}});
    RezWriter rez;
    rez.AddFile("CRes", "DLL", WritePeImage(spec));
    dir_.write(p.file, rez.Build());
  }
  // All four archives exist in the first round, so finding "first" proves the order and not just
  // the place. A new client each time has no table left from the round before.
  for (const Place& p : places) {
    compat::EngineClient fresh;
    EXPECT_EQ(Text(fresh.LoadString(0)), p.text);
    std::filesystem::remove(dir_ / p.file);
  }
}

TEST_F(StringTableClientTest, FormattingAndNamedTexts) {
  PeSpec spec;
  spec.blocks.push_back({1, {u"Slot %1!d!: %2!s! (%3!d!%%)", u"Hello, %1!s!"}});
  spec.texts.push_back({"INTRO", "from the library"});
  drev::assets::VFS vfs;
  vfs.AddMemoryFile("CRes.dll", ToBytes(WritePeImage(spec)));
  vfs.AddMemoryFile("OUTRO.txt", ToBytes("from a file"));
  client->SetFileSystem(&vfs);

  // The doubled percent sign is not a placeholder and is copied through unchanged, both characters
  // of it.
  EXPECT_EQ(Text(client->FormatString(0, 3, "Quarry", 80)), "Slot 3: Quarry (80%%)");
  EXPECT_EQ(Text(client->FormatString(0, 3)), "Slot 3: %2!s! (%3!d!%%)");
  EXPECT_EQ(Text(client->FormatStringWithText(1, "Ilsa")), "Hello, Ilsa");
  EXPECT_EQ(Text(client->FormatStringWithText(1, nullptr)), "Hello, ");
  EXPECT_EQ(Text(client->FormatString(99, 1)), "");

  EXPECT_STREQ(client->GetNamedText("INTRO"), "from the library");
  // The library has no OUTRO, so the text comes from the file of that name with .txt added.
  const char* outro = client->GetNamedText("OUTRO");
  EXPECT_STREQ(outro, "from a file");
  // Compares the addresses, not the texts: the second call must give back the same storage.
  EXPECT_EQ(client->GetNamedText("OUTRO"), outro);  // cached
  EXPECT_EQ(client->GetNamedText("NONE"), nullptr);
  EXPECT_EQ(client->GetNamedText(""), nullptr);
}

}  // namespace
}  // namespace drev::test
