#include "app/base/cvar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace drev::engine {
namespace {

// Serialize's line order is the map's; compare as sets of lines.
std::multiset<std::string> Lines(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

TEST(CVarRegistryTest, RegistrationFormsAndExistingVariablesWin) {
  CVarRegistry reg;
  EXPECT_EQ(reg.Generation(), 1u);

  CVar* s = reg.RegisterString("s", "3.75xyz", kCVarArchive);
  EXPECT_EQ(s->Text(), "3.75xyz");
  EXPECT_FLOAT_EQ(s->GetFloat(), 3.75f);
  EXPECT_EQ(s->GetInt(), 3);
  EXPECT_EQ(reg.RegisterString("null_default", nullptr, 0)->Text(), "");

  CVar* i = reg.RegisterInt("i", -42, 0);
  EXPECT_EQ(i->Text(), "-42");
  EXPECT_FLOAT_EQ(i->GetFloat(), -42.0f);

  CVar* f = reg.RegisterFloat("f", 5.0f, 0, 0.0f, 2.0f);
  EXPECT_EQ(f->Text(), "5.000000");  // the default before the clamp
  EXPECT_FLOAT_EQ(f->GetFloat(), 2.0f);
  EXPECT_EQ(f->GetInt(), 2);
  EXPECT_TRUE(f->Clamped());
  CVar* g = reg.RegisterFloat("g", -7.9f, 0, 0.0f, 0.0f);  // min == max: no clamp
  EXPECT_FLOAT_EQ(g->GetFloat(), -7.9f);
  EXPECT_EQ(g->GetInt(), -7);
  EXPECT_FALSE(g->Clamped());

  // Setters never clamp.
  f->SetString("9");
  EXPECT_FLOAT_EQ(f->GetFloat(), 9.0f);

  uint32_t gen = reg.Generation();
  EXPECT_EQ(gen, 6u);
  // A second registration returns the variable untouched: value, flags and range.
  EXPECT_EQ(reg.RegisterFloat("f", 1.0f, kCVarReadOnly, -1.0f, 1.0f), f);
  EXPECT_EQ(f->Text(), "9");
  EXPECT_EQ(f->Flags(), 0);
  EXPECT_FLOAT_EQ(f->Max(), 2.0f);
  EXPECT_EQ(reg.RegisterInt("s", 1, 0)->Text(), "3.75xyz");
  EXPECT_EQ(reg.Generation(), gen);
  // Changing a value does not change the generation.
  s->SetInt(12);
  EXPECT_EQ(s->Text(), "12");
  EXPECT_EQ(reg.Generation(), gen);
}

TEST(CVarRegistryTest, ReadOnlyIgnoresValuesButTakesArchiveFlag) {
  CVarRegistry reg;
  CVar* ro = reg.RegisterString("ro", "keep", kCVarReadOnly);
  ro->SetString("x");
  ro->SetInt(3);
  reg.SetString("ro", "y");
  reg.ExecText("ro \"z\"\n");
  EXPECT_EQ(ro->Text(), "keep");
  EXPECT_TRUE(ro->IsArchived());
  reg.SetString("missing", "1");
  EXPECT_EQ(reg.Find("missing"), nullptr);
}

TEST(CVarRegistryTest, UnsetKeepsRecordAndRevives) {
  CVarRegistry reg;
  CVar* v = reg.RegisterFloat("v", 1.0f, kCVarArchive, 0.0f, 4.0f);
  uint32_t gen = reg.Generation();
  reg.Unset("v", false);
  EXPECT_EQ(reg.Generation(), gen + 1);
  EXPECT_EQ(reg.Find("v"), nullptr);
  reg.Unset("v", true);  // already unset: nothing changes
  EXPECT_EQ(reg.Generation(), gen + 1);
  EXPECT_FALSE(v->UnsetMarker());
  // Revival as a string drops the range; the record (and pointer) stays the same.
  EXPECT_EQ(reg.RegisterString("v", "8", 0), v);
  EXPECT_TRUE(v->Registered());
  EXPECT_FALSE(v->Clamped());
  EXPECT_FLOAT_EQ(v->GetFloat(), 8.0f);
  EXPECT_EQ(v->Flags(), 0);
  EXPECT_EQ(reg.Generation(), gen + 2);
}

TEST(CVarRegistryTest, ExecTextLines) {
  struct Case {
    const char* line;
    const char* name;
    const char* text;  // null: the line sets nothing
  } cases[] = {
      {"a \"1.5\"", "a", "1.5"},
      {"b \"\"", "b", ""},              // two quotes: empty text
      {"c \"", "c", "\""},             // one quote: that one character
      {"d \"x y", "d", "\"x y"},       // opens but does not close: kept whole
      {"e two words", "e", "two words"},
      {"f \"in\"ner\"", "f", "in\"ner"},  // only the outer pair goes, no unescaping
      {"g  lead", "g", " lead"},       // value is everything after the first space
      {"h \"v\" \t\r", "h", "v"},       // trailing blanks and CR removed
      {"onlyname", "onlyname", nullptr},
      {"tab\tvalue", "tab\tvalue", nullptr},  // tabs do not separate
      {"tab", "tab", nullptr},
      {"# x \"1\"", "#", nullptr},
      {"/x \"1\"", "/x", nullptr},
  };
  CVarRegistry reg;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    reg.ExecText(c.line);
    CVar* v = reg.Find(c.name);
    if (!c.text) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Text(), c.text);
    EXPECT_TRUE(v->IsArchived());
  }
  // Existing variables: the text is set and the archive flag added; flags otherwise kept.
  CVar* n = reg.RegisterInt("n", 1, kCVarReadOnly);
  CVar* m = reg.RegisterInt("m", 1, 0);
  reg.ExecText("n \"5\"\r\nm \"6\"\r\n");
  EXPECT_EQ(n->Text(), "1");
  EXPECT_EQ(m->GetInt(), 6);
  EXPECT_TRUE(m->IsArchived());
  EXPECT_TRUE(n->IsReadOnly() && n->IsArchived());
  reg.ExecText(nullptr);
}

TEST(CVarRegistryTest, WithdrawalLinesRoundTrip) {
  CVarRegistry reg;
  // A shipped default defines the override; the user file withdraws it.
  reg.ExecText("vr_gun_anchor_x@crossbow \"6.6047\"\nkeep \"1\"\n");
  reg.ExecText(
      "// @unset \"vr_gun_anchor_x@crossbow\"\n"
      "// @unset \"q\\\"uo\\\\te\"\n"
      "// @unset unquoted\n"
      "// @unset \"trailing\" x\n"
      "// @unset \"\"\n"
      "// @unset \"open\n");
  EXPECT_EQ(reg.Find("vr_gun_anchor_x@crossbow"), nullptr);
  EXPECT_EQ(reg.Find("q\"uo\\te"), nullptr);
  EXPECT_EQ(reg.Find("trailing"), nullptr);
  EXPECT_EQ(reg.Find("unquoted"), nullptr);

  std::string text = reg.Serialize();
  EXPECT_EQ(Lines(text), (std::multiset<std::string>{
                             "keep \"1\"",
                             "// @unset \"vr_gun_anchor_x@crossbow\"",
                             "// @unset \"q\\\"uo\\\\te\"",
                         }));
  // Reading the saved text into a fresh registry gives the same text back, and the
  // withdrawal still beats a shipped default run before it.
  CVarRegistry again;
  again.ExecText("vr_gun_anchor_x@crossbow \"6.6047\"\n");
  again.ExecText(text.c_str());
  EXPECT_EQ(again.Find("vr_gun_anchor_x@crossbow"), nullptr);
  EXPECT_EQ(Lines(again.Serialize()), Lines(text));
}

TEST(CVarRegistryTest, SerializeSkipsUnarchivedAndUnmarked) {
  CVarRegistry reg;
  reg.RegisterString("plain", "1", 0);
  reg.RegisterString("gone", "1", kCVarArchive);
  reg.RegisterString("marked_plain", "1", 0);
  reg.RegisterString("kept", "a \"b\"", kCVarArchive);
  reg.Unset("gone", false);
  reg.Unset("marked_plain", true);
  EXPECT_EQ(reg.Serialize(), "kept \"a \"b\"\"\n");
}

TEST(CVarRegistryTest, SavedTextNeverRewritesAnotherVariable) {
  // A value holding a line feed, or a name holding a space, would read back as a set line
  // for a different variable; such variables are left out, the others come back unchanged.
  CVarRegistry reg;
  reg.RegisterString("ScreenWidth", "1920", kCVarArchive);
  reg.RegisterString("PlayerName", "x\nScreenWidth 640", kCVarArchive);
  reg.RegisterString("ScreenWidth 1", "2", kCVarArchive);
  reg.RegisterString("#note", "3", kCVarArchive);
  reg.RegisterString("with space@luger", "", kCVarArchive);
  reg.Unset("with space@luger", true);  // a quoted withdrawal name may hold spaces
  reg.RegisterString("line\nbreak", "", kCVarArchive);
  reg.Unset("line\nbreak", true);
  testing::internal::CaptureStderr();
  const std::string text = reg.Serialize();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Lines(text), Lines("ScreenWidth \"1920\"\n// @unset \"with space@luger\"\n"));
  EXPECT_NE(err.find("WARN: config save: 'PlayerName' cannot be written"), std::string::npos) << err;

  CVarRegistry loaded;
  loaded.ExecText(text.c_str());
  ASSERT_NE(loaded.Find("ScreenWidth"), nullptr);
  EXPECT_EQ(loaded.Find("ScreenWidth")->Text(), "1920");
  EXPECT_EQ(Lines(loaded.Serialize()), Lines(text));
}

TEST(CVarRegistryTest, UnsetBySuffixAndSetFloatCreate) {
  CVarRegistry reg;
  reg.SetFloatCreate("vr_gun_x@luger", 1.234567f);
  reg.SetFloatCreate("vr_gun_y@luger", -2.0f);
  reg.SetFloatCreate("vr_gun_x@p38", 3.0f);
  reg.SetFloatCreate("@luger", 4.0f);  // a name equal to the suffix counts
  reg.SetFloatCreate("", 1.0f);
  reg.SetFloatCreate(nullptr, 1.0f);
  CVar* x = reg.Find("vr_gun_x@luger");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Text(), "1.2346");
  EXPECT_FLOAT_EQ(x->GetFloat(), 1.2346f);
  EXPECT_TRUE(x->IsArchived());
  // An existing variable keeps its flags.
  CVar* plain = reg.RegisterFloat("plain", 0.0f, 0, 0.0f, 0.0f);
  reg.SetFloatCreate("plain", 0.5f);
  EXPECT_EQ(plain->Text(), "0.5000");
  EXPECT_EQ(plain->Flags(), 0);

  EXPECT_EQ(reg.UnsetBySuffix(""), 0);
  EXPECT_EQ(reg.UnsetBySuffix(nullptr), 0);
  EXPECT_EQ(reg.UnsetBySuffix("@luger"), 3);
  EXPECT_EQ(reg.Find("vr_gun_y@luger"), nullptr);
  EXPECT_NE(reg.Find("vr_gun_x@p38"), nullptr);
  EXPECT_EQ(reg.UnsetBySuffix("@luger"), 0);
  EXPECT_NE(reg.Serialize().find("// @unset \"vr_gun_x@luger\"\n"), std::string::npos);
}

TEST(CVarHandleTest, CachesUntilGenerationChanges) {
  CVarRegistry reg;
  CVarHandle h("h");
  EXPECT_FLOAT_EQ(h.GetFloat(nullptr, 3.0f), 3.0f);
  EXPECT_EQ(h.GetInt(&reg, 11), 11);
  CVar* v = reg.RegisterFloat("h", 2.5f, 0, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(h.GetFloat(&reg, 0.0f), 2.5f);
  v->SetString("4");  // value changes are seen without a new lookup
  EXPECT_EQ(h.GetInt(&reg, 0), 4);
  reg.Unset("h", false);
  EXPECT_FLOAT_EQ(h.GetFloat(&reg, -1.0f), -1.0f);
  reg.RegisterInt("h", 9, 0);
  EXPECT_EQ(h.GetInt(&reg, 0), 9);
  // A second registry is looked up afresh even at the same generation.
  CVarRegistry other;
  EXPECT_EQ(h.GetInt(&other, 5), 5);
}

TEST(CVarHandleTest, WorkerReadsWhileMainThreadRegisters) {
  // Worker threads read through handles while the main thread registers (rehashing the
  // map), unsets and revives: every read is the default or a value the variable had.
  CVarRegistry reg;
  reg.RegisterInt("shared", 7, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      CVarHandle h("shared");
      while (!stop.load()) {
        int v = h.GetInt(&reg, -1);
        if (v != 7 && v != -1) bad.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    reg.RegisterInt(("v" + std::to_string(i)).c_str(), i, 0);
    if (i % 50 == 0) reg.Unset("shared", false);
    if (i % 50 == 25) reg.RegisterInt("shared", 7, 0);
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

class CVarFileTest : public ::testing::Test {
 protected:
  drev::test::TempDir dir_;
  std::string Path(const char* name) { return (dir_ / name).string(); }
};

TEST_F(CVarFileTest, SaveAndExecFileRoundTrip) {
  CVarRegistry reg;
  reg.RegisterString("vr_msaa", "4", kCVarArchive);
  reg.RegisterString("tmp_only", "1", 0);
  dir_.write("autoexec.cfg", "old contents\n");
  std::string path = Path("autoexec.cfg");
  EXPECT_TRUE(reg.Save(path.c_str()));
  EXPECT_EQ(dir_.read("autoexec.cfg"), "vr_msaa \"4\"\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  CVarRegistry loaded;
  EXPECT_TRUE(loaded.ExecFile(path.c_str()));
  ASSERT_NE(loaded.Find("vr_msaa"), nullptr);
  EXPECT_EQ(loaded.Find("vr_msaa")->GetInt(), 4);
  EXPECT_FALSE(loaded.ExecFile(Path("missing.cfg").c_str()));
  dir_.write("empty.cfg", "");
  EXPECT_TRUE(loaded.ExecFile(Path("empty.cfg").c_str()));
  EXPECT_FALSE(reg.Save(nullptr));
}

TEST_F(CVarFileTest, FailedTempWriteLeavesTargetUntouched) {
  CVarRegistry reg;
  reg.RegisterString("a", "new", kCVarArchive);
  dir_.write("autoexec.cfg", "a \"old\"\n");
  std::filesystem::create_directory(dir_ / "autoexec.cfg.tmp");  // cannot be opened for writing
  std::string path = Path("autoexec.cfg");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reg.Save(path.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dir_.read("autoexec.cfg"), "a \"old\"\n");
  EXPECT_NE(err.find("ERROR: config save FAILED (temp write): " + path + ".tmp ("),
            std::string::npos)
      << err;

  EXPECT_FALSE(reg.Save(Path("no/such/dir/autoexec.cfg").c_str()));
}

TEST_F(CVarFileTest, FailedReplaceNeverRemovesTarget) {
  // The target cannot be replaced by a rename (a non-empty folder): the save must fail
  // without deleting or rewriting what is there, and keep the pending text beside it.
  CVarRegistry reg;
  reg.RegisterString("a", "new", kCVarArchive);
  dir_.write("autoexec.cfg/inside", "precious");
  std::string path = Path("autoexec.cfg");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reg.Save(path.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dir_.read("autoexec.cfg/inside"), "precious");
  EXPECT_EQ(dir_.read("autoexec.cfg.tmp"), "a \"new\"\n");
  EXPECT_NE(err.find("ERROR: config save FAILED: " + path + " ("), std::string::npos) << err;
  EXPECT_NE(err.find("; pending write kept at " + path + ".tmp\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace drev::engine
