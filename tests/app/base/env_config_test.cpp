/*
 * Checks how settings are looked up: key text is parsed into a table, the process environment is
 * asked before that table, and small helpers turn the text found into flags and numbers. The
 * chosen file path and the table are process-wide state, so the fixture resets them around each
 * test. A test that wants file values writes the file and chooses it before the first lookup that
 * relies on it.
 */
#include "app/base/env_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace drev::engine {
namespace {

class EnvConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEnvConfigForTest();
    // A variable set in the environment beats the key file, and tests here leave some of these
    // names set, so they are cleared before each test.
    for (const char* name : {"VORLEN_T_A", "VORLEN_T_B", "VORLEN_T_EMPTY", "VORLEN_T_FLAG"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override { ResetEnvConfigForTest(); }
  drev::test::TempDir dir_;
};

TEST_F(EnvConfigTest, KeyFileRules) {
  const std::string text =
      "# comment=1\n"
      "/ also=comment\n"
      "\n"
      "VORLEN_A=1\n"
      "VORLEN_B=a=b\n"
      "VORLEN_C =spaced\n"
      "VORLEN_D=\n"
      "no equals sign\n"
      "VORLEN_E= keep spaces \n"
      "VORLEN_A=2\n"
      "VORLEN_LAST=end";
  // A line splits at its first '=', so VORLEN_B keeps "a=b". Spaces stay part of the key and the
  // value, a repeated key takes the later value, and the last line needs no line feed.
  auto table = ParseEnvKeyText(text, "k.cfg");
  std::map<std::string, std::string> expected = {
      {"VORLEN_A", "2"},        {"VORLEN_B", "a=b"}, {"VORLEN_C ", "spaced"},
      {"VORLEN_D", ""},         {"VORLEN_E", " keep spaces "},
      {"VORLEN_LAST", "end"}};
  EXPECT_EQ(table, expected);

  std::string crlf;
  // The same text with CRLF endings must give the same table: the CR goes, but the trailing space
  // in " keep spaces " stays.
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(ParseEnvKeyText(crlf, "k.cfg"), expected);
}

TEST_F(EnvConfigTest, LegacyKeysAreSkippedWithWarning) {
  testing::internal::CaptureStderr();
  auto table = ParseEnvKeyText("DREV_PERF_TRACE=1\nDREV_=x\nVORLEN_X=1\n", "vorlen_env.cfg");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(table.count("DREV_PERF_TRACE"), 0u);
  EXPECT_EQ(table.count("DREV_"), 0u);  // "DREV_" alone is longer than four characters too
  EXPECT_EQ(table.at("VORLEN_X"), "1");
  EXPECT_NE(err.find("WARN: [env] vorlen_env.cfg: ignoring legacy key DREV_PERF_TRACE "
                     "\xE2\x80\x94 rename it VORLEN_PERF_TRACE\n"),
            std::string::npos)
      << err;
}

TEST_F(EnvConfigTest, EnvironmentFirstThenKeyFileBuiltOnce) {
  dir_.write("env.cfg", "VORLEN_T_A=file\nVORLEN_T_B=file-b\nVORLEN_T_EMPTY=file\n");
  // Before a key file is chosen only the environment answers.
  EXPECT_EQ(GetEnvConfig("VORLEN_T_A"), nullptr);

  std::string path = (dir_ / "env.cfg").string();
  SetEnvConfigFile(path.c_str());
  EXPECT_EQ(EnvConfigFilePath(), path);
  ::setenv("VORLEN_T_A", "env", 1);
  ::setenv("VORLEN_T_EMPTY", "", 1);
  EXPECT_STREQ(GetEnvConfig("VORLEN_T_A"), "env");
  EXPECT_STREQ(GetEnvConfig("VORLEN_T_EMPTY"), "");  // set but empty still wins
  EXPECT_STREQ(GetEnvConfig("VORLEN_T_B"), "file-b");
  EXPECT_EQ(GetEnvConfig("vorlen_t_b"), nullptr);  // exact, case-sensitive

  // The table is built once: later edits of the file or the path do not show.
  dir_.write("env.cfg", "VORLEN_T_B=changed\n");
  EXPECT_STREQ(GetEnvConfig("VORLEN_T_B"), "file-b");
  // A null path clears the path and the table too: VORLEN_T_B, found a moment ago, is now null.
  SetEnvConfigFile(nullptr);
  EXPECT_EQ(EnvConfigFilePath(), "");
  EXPECT_EQ(GetEnvConfig("VORLEN_T_B"), nullptr);
}

TEST_F(EnvConfigTest, MissingKeyFileIsAnEmptyTable) {
  std::string path = (dir_ / "missing.cfg").string();
  SetEnvConfigFile(path.c_str());
  // A chosen file that does not exist is no error: the lookup gives null and stderr stays empty.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetEnvConfig("VORLEN_T_A"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EnvConfigTest, ChoosesRootFileBeforeAssetsFile) {
  // The candidate paths are relative, so the test works inside the temporary folder. The working
  // directory is process-wide and must be put back; the EXPECT checks do not return early, so that
  // line is reached after a failed one.
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  testing::internal::CaptureStdout();
  EXPECT_EQ(ChooseEnvConfigFile(), "");
  dir_.write("assets/vorlen_env.cfg", "VORLEN_T_A=assets\n");
  EXPECT_EQ(ChooseEnvConfigFile(), "assets/vorlen_env.cfg");
  dir_.write("vorlen_env.cfg", "VORLEN_T_A=root\n");
  EXPECT_EQ(ChooseEnvConfigFile(), "vorlen_env.cfg");
  std::string out = testing::internal::GetCapturedStdout();
  // SetEnvConfigFile is not called here, so this value shows that choosing a file also makes it
  // the one read. The lookup stays ahead of the directory change because the chosen path is
  // relative.
  EXPECT_STREQ(GetEnvConfig("VORLEN_T_A"), "root");
  std::filesystem::current_path(old);
  EXPECT_NE(out.find("[env] bundled config: assets/vorlen_env.cfg\n"), std::string::npos);
  EXPECT_NE(out.find("[env] bundled config: vorlen_env.cfg\n"), std::string::npos);
}

TEST_F(EnvConfigTest, ReadingConventions) {
  // The fallback 7 shows up just for the unset row; text without leading digits reads as 0. "0x"
  // and "yes" both read as 0, yet only "yes" passes EnvNotZero, and "12abc" passes EnvFirstCharOne
  // on its first character.
  struct Case {
    const char* value;  // null: unset
    bool present, first_one, not_zero;
    int as_int;
  } cases[] = {
      {nullptr, false, false, false, 7}, {"", true, false, false, 0},
      {"0", true, false, false, 0},      {"0x", true, false, false, 0},
      {"1", true, true, true, 1},        {"yes", true, false, true, 0},
      {"12abc", true, true, true, 12},   {"-3", true, false, true, -3},
  };
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv("VORLEN_T_FLAG", c.value, 1);
    } else {
      ::unsetenv("VORLEN_T_FLAG");
    }
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(EnvPresent("VORLEN_T_FLAG"), c.present);
    EXPECT_EQ(EnvFirstCharOne("VORLEN_T_FLAG"), c.first_one);
    EXPECT_EQ(EnvNotZero("VORLEN_T_FLAG"), c.not_zero);
    EXPECT_EQ(EnvInt("VORLEN_T_FLAG", 7), c.as_int);
  }
  ::setenv("VORLEN_T_FLAG", "2.5", 1);
  EXPECT_DOUBLE_EQ(EnvDouble("VORLEN_T_FLAG", 1.0), 2.5);
}

}  // namespace
}  // namespace drev::engine
