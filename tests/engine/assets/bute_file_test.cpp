/*
 * Pins down a text format of bracketed tags with key and value lines, and the getters that read
 * those values as numbers, switches, vectors and ranges. Parsing strips comments, files the pairs
 * under their tag in the order they appear, and records damaged lines while it keeps reading.
 * Values stay raw text until a getter converts them, and one that does not convert gives the
 * caller's default or zeros. A watch bound to one file for a scope hears of such values without
 * changing what the getters return.
 */
#include "engine/server/interface/bute_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/assets/bute_builder.h"
#include "support/assets/fuzz.h"

namespace drev::assets {
namespace {

TEST(ButeFileTest, ParsesTagsKeysAndComments) {
  ButeFile f;
  f.Parse("[Weapon0]\nName = \"Pistol\" // the side arm\nRange = [100, 200]\n");
  EXPECT_EQ(f.GetString("Weapon0", "Name", "x"), "Pistol");
  // The raw value keeps its quotes and GetString takes them off. The comment is gone from both,
  // because it is cut while parsing.
  EXPECT_EQ(f.GetRaw("Weapon0", "Name"), "\"Pistol\"");
  ButeRange r = f.GetRange("Weapon0", "Range");
  EXPECT_EQ(r.min, 100);
  EXPECT_EQ(r.max, 200);
}

TEST(ButeFileTest, TextRules) {
  // The text packs the odd cases together, so line order matters. T is opened again near the end
  // to show that later keys join the existing tag, and the lines around the unclosed bracket must
  // not leak into it.
  std::string text = test::ButeBuilder()
                         .Tag("T")
                         .Line("Quoted = \"a//b\"")
                         .Line("Bare = a//b")
                         .Line("Joined = left /* across")
                         .Line("lines */ right")
                         .Line("Multi = b = c")
                         .Line("= nothing")
                         .Line("NoEquals")
                         .Line("Dup = first")
                         .Line("Other = 1")
                         .Line("Dup = second")
                         .Tag(" Spaced ")
                         .Line("K = v")
                         .Tag("")
                         .Line("Lost = 1")
                         .Line("[Open")
                         .Line("AfterOpen = still in empty tag")
                         .Tag("T")
                         .Line("Again = yes")
                         .Tag("Empty")
                         .Text();
  ButeFile f;
  f.Parse(text);
  EXPECT_EQ(f.GetRaw("T", "Quoted"), "\"a//b\"");
  // Outside quotes the two slashes start a comment even in the middle of a word; inside them, as
  // in the line above, they are text.
  EXPECT_EQ(f.GetRaw("T", "Bare"), "a");
  // A block comment swallows the line break it spans, so both halves become one value. The two
  // spaces are those that stood on either side of the comment.
  EXPECT_EQ(f.GetRaw("T", "Joined"), "left  right");
  // The first equals sign splits the line and later ones belong to the value.
  EXPECT_EQ(f.GetRaw("T", "Multi"), "b = c");
  EXPECT_EQ(f.GetRaw("T", "Dup"), "second");
  EXPECT_EQ(f.GetRaw("T", "Again"), "yes");
  const ButeTag* t = f.FindTag("T");
  ASSERT_NE(t, nullptr);
  std::vector<std::string> keys;
  for (const auto& kv : t->pairs) keys.push_back(kv.key);
  // A repeated key takes the new value but keeps its first place, so Dup stays before Other. Again
  // comes last because it was added when T was reopened.
  EXPECT_EQ(keys, (std::vector<std::string>{"Quoted", "Bare", "Joined", "Multi", "Dup", "Other", "Again"}));
  EXPECT_TRUE(f.Exist(" Spaced ", "K"));
  // A null key asks about the tag alone. The spaces inside the brackets are part of the name, so
  // the trimmed name finds nothing.
  EXPECT_FALSE(f.Exist("Spaced", nullptr));
  EXPECT_TRUE(f.Exist("Empty", nullptr));
  EXPECT_FALSE(f.Exist("Empty", "x"));
  EXPECT_FALSE(f.Exist("", "Lost"));
  EXPECT_FALSE(f.Exist("T", "NoEquals"));
  EXPECT_FALSE(f.Exist("t", "Dup"));  // case-sensitive
  // T counts once although the text opens it twice.
  EXPECT_EQ(f.Tags().size(), 4u);
}

TEST(ButeFileTest, OpenQuoteKeepsLaterCommentsAsText) {
  ButeFile f;
  // A quote left open on the first key stays open across lines, so the slashes after B count as
  // quoted text. The lone quote on C closes it, and the comment after D is cut again.
  f.Parse("[T]\nA = \"open\nB = x // kept\nC = \"\nD = y // gone\n");
  EXPECT_EQ(f.GetRaw("T", "B"), "x // kept");
  EXPECT_EQ(f.GetRaw("T", "D"), "y");
}

TEST(ButeFileTest, ParseBufferEmptyKeepsContentsParseEmptyClears) {
  ButeFile f;
  f.Parse("[A]\nk = 1\n");
  // An empty or null buffer counts as nothing to read and reports success, whereas Parse replaces
  // the contents even with an empty text.
  EXPECT_TRUE(f.ParseBuffer("", 0));
  EXPECT_TRUE(f.ParseBuffer(nullptr, 5));
  EXPECT_TRUE(f.Exist("A", "k"));
  f.Parse("");
  EXPECT_FALSE(f.Exist("A", nullptr));
  const char buf[] = "[B]\nk = 2\n";
  // Leaves out the terminating zero, which is not part of the text.
  f.ParseBuffer(buf, sizeof buf - 1);
  EXPECT_EQ(f.GetInt("B", "k", 0), 2);
}

TEST(ButeFileTest, TypedGettersAndDefaults) {
  ButeFile f;
  f.Parse(
      "[V]\n"
      "Paren = (int) 42\nTrail = 12abc\nAlpha = abc\nEmpty =\nHuge = 99999999999\nNeg = -7\n"
      "Yes = yes\nT = T\nQ1 = \"1\"\nOne = 1\nTrue = True\nFalse = FALSE\n"
      "F = 2.5e1x\nBigF = 1e40\nTiny = 1e-50\nD = 1e300\n"
      "Vec = <1, 2, 3>\nVecGap = <1,,3>\nVecOne = <5>\nVecSpaces = <1 2 3>\nVecBad = >1,2<\n"
      "RSq = [1.5, 3]\nRRound = (1.5, 3)\nRWords = 2 4\nROne = 7\nRNoComma = [2 4]\nRRoundNoComma = (2 4)\n");
  struct IntCase {
    const char* key;
    int32_t expect;
  };
  // The default of -1 differs from all values in the text, so it proves the fallback was taken. A
  // leading (int) is skipped and digits before letters count, as in 12abc giving 12, while a
  // number beyond 32 bits falls back instead of being clamped.
  for (IntCase c : {IntCase{"Paren", 42}, {"Trail", 12}, {"Alpha", -1}, {"Empty", -1}, {"Huge", -1},
                    {"Neg", -7}, {"Missing", -1}})
    EXPECT_EQ(f.GetInt("V", c.key, -1), c.expect) << c.key;
  EXPECT_EQ(f.GetInt(nullptr, "Neg", 5), 5);
  struct BoolCase {
    const char* key;
    bool def;
    bool expect;
  };
  // Yes is asked with both defaults to show that the answer is the default and not a reading of
  // the word. 1, True and FALSE are understood in any letter case shown, but a lone T or a quoted
  // 1 is not.
  for (BoolCase c : {BoolCase{"Yes", false, false}, {"Yes", true, true}, {"T", false, false}, {"Q1", false, false},
                     {"One", false, true}, {"True", false, true}, {"False", true, false}, {"Missing", true, true}})
    EXPECT_EQ(f.GetBool("V", c.key, c.def), c.expect) << c.key;
  EXPECT_FLOAT_EQ(f.GetFloat("V", "F", 0), 25.0f);
  // 1e40 is above the largest float, about 3.4e38, and 1e-50 is below the smallest, so both give
  // the default instead of infinity or zero. As a double, 1e300 still fits.
  EXPECT_FLOAT_EQ(f.GetFloat("V", "BigF", -2), -2.0f);
  EXPECT_FLOAT_EQ(f.GetFloat("V", "Tiny", -3), -3.0f);
  EXPECT_DOUBLE_EQ(f.GetDouble("V", "D", 0), 1e300);
  EXPECT_DOUBLE_EQ(f.GetDouble("V", "Alpha", 4.5), 4.5);
  struct VecCase {
    const char* key;
    double x, y, z;
  };
  // Parts are split at commas and a missing one reads as 0. Without commas the text is a single
  // part, so <1 2 3> gives 1, 0, 0.
  for (VecCase c : {VecCase{"Vec", 1, 2, 3}, {"VecGap", 1, 0, 3}, {"VecOne", 5, 0, 0}, {"VecSpaces", 1, 0, 0},
                    {"VecBad", 0, 0, 0}, {"Missing", 0, 0, 0}}) {
    ButeVector v = f.GetVector("V", c.key);
    EXPECT_EQ(v.x, c.x) << c.key;
    EXPECT_EQ(v.y, c.y) << c.key;
    EXPECT_EQ(v.z, c.z) << c.key;
  }
  struct RangeCase {
    const char* key;
    double min, max;
  };
  // Inside brackets of either kind the two numbers need a comma, and without one both ends are 0.
  // Bare words are split at the space, and a single number sets min and leaves max at 0.
  for (RangeCase c : {RangeCase{"RSq", 1.5, 3}, {"RRound", 1.5, 3}, {"RWords", 2, 4}, {"ROne", 7, 0},
                      {"RNoComma", 0, 0}, {"RRoundNoComma", 0, 0}, {"Empty", 0, 0}}) {
    ButeRange r = f.GetRange("V", c.key);
    EXPECT_EQ(r.min, c.min) << c.key;
    EXPECT_EQ(r.max, c.max) << c.key;
  }
  EXPECT_EQ(f.GetString("V", "Missing", "dflt"), "dflt");
  EXPECT_EQ(f.GetString("V", "Q1", ""), "1");
}

TEST(ButeFileTest, SetStringAndTextHelpers) {
  ButeFile f;
  f.SetString("A", "k", "1");
  f.SetString("A", "j", "2");
  // Setting a key again overwrites it in place, so the tag still has two pairs and the first holds
  // 3. The three calls after this one have a null tag, an empty key and a null key, and add
  // nothing.
  f.SetString("A", "k", "3");
  f.SetString(nullptr, "k", "x");
  f.SetString("A", "", "x");
  f.SetString("A", nullptr, "x");
  ASSERT_EQ(f.FindTag("A")->pairs.size(), 2u);
  EXPECT_EQ(f.FindTag("A")->pairs[0].value, "3");
  EXPECT_EQ(f.FindTag(nullptr), nullptr);
  EXPECT_EQ(TrimWhitespace(" \t\r\nx y\n "), "x y");
  EXPECT_EQ(TrimWhitespace(" \t "), "");
  EXPECT_EQ(StripParenPrefix("(a)b"), "b");
  // The prefix goes only when it starts the text and is closed; otherwise the text comes back
  // whole.
  EXPECT_EQ(StripParenPrefix("(ab"), "(ab");
  EXPECT_EQ(StripParenPrefix("x(a)b"), "x(a)b");
  // An unclosed block comment takes everything after it, including the following lines.
  EXPECT_EQ(StripButeComments("a /* never closed\nb"), "a ");
  f.Clear();
  EXPECT_TRUE(f.Tags().empty());
}

}  // namespace
}  // namespace drev::assets

namespace drev::assets {
namespace {

TEST(ButeFileTest, DamagedTextNeverBreaksParsingOrGetters) {
  std::string seed = test::ButeBuilder()
                         .Tag("A")
                         .Key("Name", "\"x\" // c")
                         .Key("Range", "[1, 2]")
                         .Key("Vec", "<1,2,3>")
                         .Line("/* block */ Int = (int) 4")
                         .Text();
  // ParseBuffer must report success for any damage, since bad lines are skipped rather than
  // refused. The getters are then run on whatever keys survived; their answers do not matter, only
  // that they return.
  test::ForEachMutation(seed, 2000, 5, [](const std::string& m) {
    ButeFile f;
    EXPECT_TRUE(f.ParseBuffer(m.data(), m.size()));
    for (const ButeTag& t : f.Tags())
      for (const ButeKeyValue& kv : t.pairs) {
        f.GetInt(t.name.c_str(), kv.key.c_str(), 0);
        f.GetDouble(t.name.c_str(), kv.key.c_str(), 0);
        f.GetRange(t.name.c_str(), kv.key.c_str());
        f.GetVector(t.name.c_str(), kv.key.c_str());
        f.GetBool(t.name.c_str(), kv.key.c_str(), false);
      }
  });
}

}  // namespace
}  // namespace drev::assets

namespace drev::assets {
namespace {

// Parsing says where a text is damaged (cut, bytes flipped or zeroed) while it still reads
// what it can: the number of damaged lines and the first, by its line in the text.
TEST(ButeFileTest, DamageIsFoundByItsLine) {
  // The zeroed row builds a std::string by length because a literal would end at its first zero
  // byte. The split literal after \x1B keeps the A from being read as another hex digit. A lost
  // header costs two lines, its own and the key below it, which then belongs to no tag; the next
  // tag reads normally.
  struct Case {
    const char* name;
    std::string text;
    int lines, first_line;
    const char* what;  // part of the reason, or null for a clean text
  } cases[] = {
      {"clean", "[A]\nk = 1\n// note\n/* two\nlines */\n[B]\nv = <1,2,3>\r\n\tx\t=\t\"a // b\"\n", 0, 0, nullptr},
      {"end-of-file mark", "[A]\nk = 1\n\x1A", 0, 0, nullptr},
      {"zeroed header", std::string(8, '\0') + "n0]\nName = X\n[Weapon1]\nName = Y\n", 2, 1, "no text"},
      {"cut in a tag", "[A]\nk = 1\n[Wea", 1, 3, "closing bracket"},
      {"cut in a key", "[A]\nk = 1\nNam", 1, 3, "neither a tag nor a key"},
      {"flipped equals sign", "[A]\nk - 1\nj = 2\n", 1, 2, "neither a tag nor a key"},
      {"flipped bracket", "\x1B" "A]\nk = 1\n[B]\nj = 2\n", 2, 1, "no text"},
      {"cut in a comment", "[A]\nk = 1\n/* cut\n[B]\nx = 2\n", 1, 3, "never closed"},
      {"after a long comment", "[A]\n/* a\nb\nc */\nk = 1\nbroken\n", 1, 6, "neither a tag nor a key"},
      {"nameless key", "[A]\n = 5\n", 1, 2, "without its key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ButeFile f;
    f.Parse(c.text);
    const ButeParseDamage& d = f.Damage();
    EXPECT_EQ(d.lines, c.lines);
    EXPECT_EQ(d.first_line, c.first_line);
    if (c.what) {
      EXPECT_NE(d.first_what.find(c.what), std::string::npos) << d.first_what;
    }
  }
  // What the damaged texts still hold is read as before.
  ButeFile f;
  f.Parse(std::string(8, '\0') + "n0]\nName = X\n[Weapon1]\nName = Y\n");
  EXPECT_EQ(f.GetString("Weapon1", "Name", ""), "Y");
  // Clearing also forgets the damage, so a reused object does not report the previous text.
  f.Clear();
  EXPECT_FALSE(f.Damage().Any());
}

}  // namespace
}  // namespace drev::assets

namespace drev::assets {
namespace {

// While a watch is set on a file, the getters tell it of each value of that file that does
// not read as its kind, with the tag and what they took instead, and still give what they
// always gave; without a watch, for another file and for values that read, nothing is told.
TEST(ButeFileTest, AWatchHearsOfValuesThatDoNotReadAsTheirKind) {
  // Turns each call into one line of text, so the order, the wording and the substituted value can
  // be compared together.
  struct Told : ButeValueWatch {
    void BadValue(const char* tag, const ButeKeyValue& pair, const char* what, const std::string& used) override {
      lines.push_back(std::string(tag ? tag : "?") + " " + pair.key + ": " + what + ", " + used);
    }
    std::vector<std::string> lines;
  };
  ButeFile f;
  f.Parse("[T]\nWord = heavy\nBig = 99999999999\nHuge = 1e999\nYes = yes\nFlat = 1 2 3\nPart = <1, x, 3>\n"
          "Fine = 12abc\nEmpty =\nGood = <1, 2, 3>\n");
  ButeFile other;  // another manager's file, looked up on the way: not this watch's
  other.Parse("[T]\nWord = light\n");
  Told told;
  {
    // Binds the watch to f alone until the closing brace; told is declared outside so that it
    // outlives the scope and can be read afterwards.
    ButeValueWatch::Scope scope(&told, &f);
    EXPECT_EQ(other.GetInt("T", "Word", 7), 7);
    EXPECT_EQ(f.GetInt("T", "Word", 7), 7);
    EXPECT_EQ(f.GetInt("T", "Big", 7), 7);
    EXPECT_EQ(f.GetDouble("T", "Huge", 2.5), 2.5);
    // The default of true is reported as 1, which is why the expected line ends in that digit.
    EXPECT_EQ(f.GetBool("T", "Yes", true), true);
    // A value that is no vector at all is replaced as a whole by zeros. In Part on the next line
    // only the bad middle part becomes 0, and z still reads 3.
    EXPECT_EQ(f.GetVector("T", "Flat").x, 0);
    EXPECT_EQ(f.GetVector("T", "Part").z, 3);
    EXPECT_EQ(f.GetInt("T", "Fine", 7), 12);   // a leading number reads
    EXPECT_EQ(f.GetInt("T", "Empty", 7), 7);   // an empty value is no damage
    EXPECT_EQ(f.GetVector("T", "Good").y, 2);
    EXPECT_EQ(f.GetInt("T", "Missing", 7), 7);
  }
  f.GetInt("T", "Word", 7);  // the scope is gone: nobody hears
  // The lines follow the order of the calls. Fine, Empty, Good and Missing add none, so a missing
  // key is not treated as a bad value either.
  EXPECT_EQ(told.lines, (std::vector<std::string>{"T Word: is no whole number, 7", "T Big: is out of the 32-bit range, 7",
                                                  "T Huge: is out of range, 2.5", "T Yes: is no switch (1 or 0), 1",
                                                  "T Flat: is no vector <x, y, z>, <0, 0, 0>",
                                                  "T Part: has a part that is no number, <1, 0, 3>"}));
}

}  // namespace
}  // namespace drev::assets
