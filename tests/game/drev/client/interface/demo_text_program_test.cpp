// The demo mission's pages read back by an OCR engine: the real program, flat, driven by
// scripted keys (the preloaded scripted-input library) to the main menu, the difficulty page,
// the options page and the briefing; each page's last frame dump goes through `tesseract`, and
// a page fails when fewer of its words read back than it shows items (block glyphs, text in
// the page's own colour or blank strings read as nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/client/png_writer.h"
#include "support/render_frame/png_reader.h"
#include "support/demo/program_log.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"

namespace drev::test {
namespace {

bool HaveTesseract() { return std::system("command -v tesseract >/dev/null 2>&1") == 0; }

// The words of a text, lower-cased, letters only, two letters or more.
std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      if (word.size() >= 2) words.insert(word);
      word.clear();
    }
  }
  return words;
}

struct Page {
  const char* name;
  std::vector<std::string> keys;  // after the main menu showed: key names and "wait <log text>"
  std::string shown;              // the log line that says the page is up
  std::vector<std::string> items;  // the texts the page shows
};

// The script: F2 opens the main menu, then each key is pressed ten frames after the line
// before; a wait holds the script until the log shows its text.
std::string Script(const std::vector<std::string>& keys) {
  std::ostringstream out;
  out << "0 key down F2\n+1 key up F2\n+0 wait [menu] folder 0 -> 1\n";
  for (const std::string& key : keys) {
    if (key.rfind("wait", 0) == 0) out << "+0 " << key << "\n";
    else out << "+10 key down " << key << "\n+2 key up " << key << "\n";
  }
  return out.str();
}

// Runs the program to the page and returns the last frame dumped after it showed (empty on
// failure, with the reason in `why`).
std::string DumpOfPage(const std::string& folder, const Page& page, std::string* why) {
  const std::string scratch = folder + "/" + page.name;
  std::filesystem::create_directories(scratch + "/dumps");
  const std::string path = scratch + "/input.txt";
  siminput::ScriptFeed feed(Script(page.keys), path);
  ChildOptions options;
  options.working_dir = scratch;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"SDL_VIDEODRIVER", "offscreen"},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", path},
                     {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INTERVAL", "1"},
                     {"VORLEN_DUMP_DIR", scratch + "/dumps"},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOSTART", "VORLEN_AUTOLOAD",
                       "VORLEN_SKIP_INTRO", "VORLEN_DBG_FOLDER", "VORLEN_AUTOCOMMAND"};
  // Two dumps after the page showed: the second is a whole frame of it.
  options.stop_when = [&](const std::string& out) {
    if (!feed.Poll(out)) return true;
    const size_t at = out.find(page.shown);
    return at != std::string::npos && DumpsBetween(out, at, std::string::npos).size() >= 2;
  };
  options.stop_delay_seconds = 0.5 * kTimeScale;
  options.stop_after_seconds = 120 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--width", "640", "--height", "480", "--profile",
                                                folder + "/demo/demo_mission.profile"},
                                 options, scratch);
  const size_t at = r.out.find(page.shown);
  const std::vector<std::string> dumps = DumpsBetween(r.out, at, std::string::npos);
  if (!feed.Failure().empty() || dumps.size() < 2) {
    *why = feed.Failure() + "\n" + r.out.substr(r.out.size() > 6000 ? r.out.size() - 6000 : 0);
    return {};
  }
  return dumps.back();
}

// The dump made ready for the OCR engine: each pixel's distance from the page's background
// (taken right of the items, where no page draws) made black on white, at three times the size,
// so text in any of the page's colours (selected white, normal black, disabled grey, the title)
// reads alike. Done here rather than by an image tool a new user's machine may lack.
bool WriteOcrImage(const std::string& png, const std::string& out) {
  RgbaImage dump;
  if (!ReadPngFile(png, &dump) || dump.width < 631 || dump.height < 301) return false;
  const uint8_t* bg = dump.At(630, 300);
  // Ink (1) or paper (0) at the dump's size...
  std::vector<float> ink(static_cast<size_t>(dump.width) * dump.height);
  for (int y = 0; y < dump.height; ++y) {
    for (int x = 0; x < dump.width; ++x) {
      const uint8_t* p = dump.At(x, y);
      // Luma of the channel differences; over a tenth of full scale is ink.
      const double d = 0.2126 * std::abs(p[0] - bg[0]) + 0.7152 * std::abs(p[1] - bg[1]) +
                       0.0722 * std::abs(p[2] - bg[2]);
      ink[static_cast<size_t>(y) * dump.width + x] = d > 25.5 ? 1.0f : 0.0f;
    }
  }
  // ...then enlarged smoothly (bilinear): blocky edges make the engine misread letters.
  constexpr int kScale = 3;
  const int w = dump.width * kScale, h = dump.height * kScale;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, dump.width - 1);
    y = std::clamp(y, 0, dump.height - 1);
    return ink[static_cast<size_t>(y) * dump.width + x];
  };
  for (int y = 0; y < h; ++y) {
    const float sy = (y + 0.5f) / kScale - 0.5f;
    const int y0 = static_cast<int>(std::floor(sy));
    const float fy = sy - y0;
    for (int x = 0; x < w; ++x) {
      const float sx = (x + 0.5f) / kScale - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx));
      const float fx = sx - x0;
      const float v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                      (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
      const uint32_t grey = static_cast<uint32_t>(255.0f * (1.0f - v) + 0.5f);
      pixels[static_cast<size_t>(y) * w + x] = grey << 24 | grey << 16 | grey << 8 | 0xFFu;
    }
  }
  std::ofstream file(out, std::ios::binary);
  file << WritePng(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels);
  return static_cast<bool>(file);
}

std::string Ocr(const std::string& png) {
  const std::string text = png + ".ocr";
  const std::string big = png + ".big.png";
  if (!WriteOcrImage(png, big)) return {};
  if (std::system(("tesseract '" + big + "' '" + text + "' >/dev/null 2>&1").c_str()) != 0) return {};
  std::ifstream in(text + ".txt");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DemoTextProgramTest, EveryPageReadsBackAtLeastAWordPerItem) {
  if (!HaveTesseract()) GTEST_SKIP() << "no `tesseract` command (Debian: tesseract-ocr): the pages cannot be read back";
  TempDir dir;
  const std::string folder = dir.path().string();
  const ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo"}, ChildOptions{}, folder);
  ASSERT_EQ(made.exit_code, 0) << made.out;

  const std::vector<Page> pages = {
      {"main", {}, "[menu] folder 0 -> 1", {"Single Player", "Continue", "Multiplayer", "Options", "Feedback", "Quit"}},
      {"difficulty",
       {"Return", "wait [menu] folder 1 -> 2", "Return", "wait [menu] folder 2 -> 16", "Return",
        "wait [menu] folder 16 -> 13"},
       "[menu] folder 16 -> 13",
       {"DIFFICULTY", "Easy", "Normal", "Hard", "Expert", "Back"}},
      {"options",
       {"Down", "Down", "Return", "wait [menu] folder 1 -> 5"},
       "[menu] folder 1 -> 5",
       {"OPTIONS", "Display", "Sound", "Controls", "Game", "Performance", "Back"}},
      {"mouse",
       {"Down", "Down", "Return", "wait [menu] folder 1 -> 5", "Down", "Down", "Return", "wait [menu] folder 5 -> 9",
        "Down", "Return", "wait [menu] folder 9 -> 34"},
       "[menu] folder 9 -> 34",
       {"MOUSE", "Mouse Look", "Mouse Sensitivity", "Input Rate", "Invert Mouse", "Back"}},
      {"save",
       {"Return", "wait [menu] folder 1 -> 2", "Down", "Down", "Return", "wait [menu] folder 2 -> 25"},
       "[menu] folder 2 -> 25",
       {"SAVE GAME", "Quick Save", "Saved Games", "Empty", "Back"}},
      {"briefing",
       {"Return", "wait [menu] folder 1 -> 2", "Return", "wait [menu] folder 2 -> 16", "Return",
        "wait [menu] folder 16 -> 13", "Return", "wait [menu] folder 13 -> 43"},
       "[menu] folder 13 -> 43",
       {"BRIEFING", "Demo Run", "Reach the annex before the clock runs out.", "Back", "Continue"}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    std::string why;
    const std::string dump = DumpOfPage(folder, page, &why);
    ASSERT_FALSE(dump.empty()) << why;
    const std::set<std::string> read = Words(Ocr(dump));
    std::set<std::string> expected;
    for (const std::string& item : page.items)
      for (const std::string& w : Words(item)) expected.insert(w);
    std::vector<std::string> found;
    std::set_intersection(read.begin(), read.end(), expected.begin(), expected.end(), std::back_inserter(found));
    std::string all;
    for (const std::string& w : read) all += w + " ";
    EXPECT_GE(found.size(), page.items.size()) << "read back: " << all << "(" << dump << ")";
  }
}

}  // namespace
}  // namespace drev::test
