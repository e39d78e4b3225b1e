// Damaged attribute files and mission-data messages: every cut and a run of mutations of
// each minimal input loads or reads without a crash, a hang or an unbounded list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/assets/fuzz.h"
#include "support/game_shared/game_data_fuzz.h"

namespace {

TEST(GameDataDamageTest, CutAndMutatedInputsAreHandled) {
  std::stringstream readers(drev::test::kGameDataFuzzReaders);
  std::string reader;
  while (std::getline(readers, reader, '|')) {
    SCOPED_TRACE(reader);
    auto feed = [&reader](const std::string& bytes) {
      drev::test::FeedGameData(reader, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    for (const std::string& seed : drev::test::GameDataFuzzSeeds(reader)) {
      ASSERT_FALSE(seed.empty());
      drev::test::ForEachTruncation(seed, 40, feed);
      drev::test::ForEachMutation(seed, 60, 17, feed);
    }
  }
}

}  // namespace

#include "game_data_fixture.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::test::GameDataEngine;
using drev::test::RecordingHolder;

// The console lines that report a read in part.
std::vector<std::string> PartReads(const GameDataEngine& engine) {
  std::vector<std::string> out;
  for (const std::string& line : engine.ConsoleLines())
    if (line.find(" is read in part: ") != std::string::npos) out.push_back(line);
  return out;
}

// An attribute file cut inside a line, with a byte flipped, or with its first bytes
// zeroed still loads what it holds, and the console says once which file it is and what
// is wrong with it; the whole files say nothing.
TEST(GameDataDamageTest, ADamagedAttributeFileIsReportedOnceByName) {
  const drev::test::GameDataFiles whole = drev::test::MinimalGameData();
  struct Damage {
    const char* name;
    std::string (*apply)(std::string);
    const char* what;
  } damages[] = {
      {"cut inside its last line",
       [](std::string t) {
         const size_t line = t.rfind('\n', t.size() - 2);
         return t.substr(0, line + 1 + (t.size() - line - 1) / 2);
       },
       "line"},
      {"a bracket flipped to a control byte",
       [](std::string t) {
         t[t.find('[', t.find('[') + 1)] ^= 0x40;
         return t;
       },
       "bytes that are no text"},
      {"its second record renumbered",
       [](std::string t) {
         const size_t close = t.find(']', t.find('[', t.find('[') + 1));
         t[close - 1] = '7';
         return t;
       },
       "] is missing, so "},
      {"its header zeroed", [](std::string t) { return std::string(24, '\0') + t.substr(24); },
       "line 1 holds bytes that are no text"},
  };
  for (const char* file : {"Attributes\\Weapons.txt", "Attributes\\ModelButes.txt", "Attributes\\Missions.txt",
                           "Attributes\\Surface.txt"}) {
    SCOPED_TRACE(file);
    {
      GameDataEngine engine(whole);
      RecordingHolder holder;
      ASSERT_EQ(holder.Init(&engine), 1);
      for (const std::string& line : PartReads(engine)) EXPECT_EQ(line.find(file), std::string::npos) << line;
    }
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.name);
      drev::test::GameDataFiles files = whole;
      files[file] = d.apply(files[file]);
      GameDataEngine engine(files);
      RecordingHolder holder;
      holder.Init(&engine);
      int named = 0;
      for (const std::string& line : PartReads(engine)) {
        if (line.find(file) == std::string::npos) continue;
        ++named;
        EXPECT_NE(line.find(d.what), std::string::npos) << line;
      }
      EXPECT_EQ(named, 1);
    }
  }
}

// The text with the value of "key = ..." in the tag replaced (the line must be there).
std::string WithValue(std::string text, const std::string& tag, const std::string& key, const std::string& value) {
  const size_t at = text.find(key + " = ", text.find("[" + tag + "]"));
  const size_t end = text.find('\n', at);
  return text.replace(at, end - at, key + " = " + value);
}

// A file whose needed records are gone, and values that do not read as their kind or lie
// past their type, are named on the one line of their file: which tag and key, what is
// wrong and what the game takes instead; the value used is the default.
TEST(GameDataDamageTest, MissingRecordsAndBadValuesAreNamed) {
  const drev::test::GameDataFiles whole = drev::test::MinimalGameData();
  const std::string models = whole.at("Attributes\\ModelButes.txt");
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* what;
  } cases[] = {
      {"cut before its models", "Attributes\\ModelButes.txt", models.substr(0, models.find("[Model0]")),
       "it holds no [Model0], so the game has no character models"},
      {"a mass written as a word", "Attributes\\ModelButes.txt", WithValue(models, "Model0", "Mass", "\"heavy\""),
       "[Model0] Mass = \"heavy\" is no number, 0 is used"},
      {"a mass past any float", "Attributes\\ModelButes.txt", WithValue(models, "Model0", "Mass", "1e300"),
       "[Model0] Mass = 1e300 is out of range, 0 is used"},
      {"a type past 32 bits", "Attributes\\ModelButes.txt", WithValue(models, "Model0", "Type", "99999999999"),
       "[Model0] Type = 99999999999 is out of the 32-bit range, 0 is used"},
      {"a switch written as yes", "Attributes\\ModelButes.txt", WithValue(models, "Model0", "EnvironmentMap", "yes"),
       "[Model0] EnvironmentMap = yes is no switch (1 or 0), 0 is used"},
      {"a vector without brackets", "Attributes\\ModelButes.txt",
       WithValue(models, "NodeScript0", "Pt1PosOffset", "0 1 0"),
       "[NodeScript0] Pt1PosOffset = 0 1 0 is no vector <x, y, z>, <0, 0, 0> is used"},
      {"a damage written as a word", "Attributes\\Weapons.txt",
       WithValue(whole.at("Attributes\\Weapons.txt"), "Ammo0", "InstDamage", "twenty"),
       "[Ammo0] InstDamage = twenty is no"},
      {"only comments left", "Attributes\\Weapons.txt", "// nothing but a note\n", "it holds no [tag] at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drev::test::GameDataFiles files = whole;
    files[c.file] = c.text;
    GameDataEngine engine(files);
    RecordingHolder holder;
    holder.Init(&engine);
    int named = 0;
    for (const std::string& line : PartReads(engine)) {
      if (line.rfind(c.file, 0) != 0) continue;
      ++named;
      EXPECT_NE(line.find(c.what), std::string::npos) << line;
    }
    EXPECT_EQ(named, 1);
    const CModelButeMgr* m = CModelButeMgr::Instance();
    if (std::string(c.file) == "Attributes\\ModelButes.txt" && m && m->GetNumModels() > 0) {
      // What was taken is the default, never an infinity or a wrapped number.
      EXPECT_EQ(m->GetModelMass(0), std::string(c.name).find("mass") != std::string::npos ? 0.0f : 150.0f);
    }
  }
}

// A file that cannot be read at all, or is empty, says so with its name too.
TEST(GameDataDamageTest, AnEmptyOrMissingAttributeFileIsNamed) {
  drev::test::GameDataFiles files = drev::test::MinimalGameData();
  files["Attributes\\Surface.txt"] = "";
  files.erase("Attributes\\Missions.txt");
  GameDataEngine engine(files);
  RecordingHolder holder;
  EXPECT_EQ(holder.Init(&engine), 0);
  EXPECT_EQ(engine.CountLines("Attributes\\Surface.txt is read in part: it is empty"), 1);
  EXPECT_EQ(engine.CountLines("couldn't open file Attributes\\Missions.txt"), 1);
}

}  // namespace
