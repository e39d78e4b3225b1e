// The load screen's rebuild over 100 saved slots (CFolderLoad::Build: the index read once,
// every slot's file looked for, a row per slot made and measured) against a plain pass that
// reads and parses the same index once, makes the same 100 existence checks and measures the
// same row texts with the same font. Prints the ratio last with its goal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "folder_mgr.h"
#include "folder_saves.h"
#include "game/drev/client/interface/interface_test_client.h"
#include "game_font.h"
#include "interface_mgr.h"
#include "interface_res_mgr.h"
#include "layout_mgr.h"
#include "menu_folders.h"

namespace {

constexpr double kRebuildGoal = 2.0;
constexpr uint32_t kSlots = 100;

constexpr const char* kLayout = R"([GenericFolder]
PageRect = (80, 90, 560, 390)
ItemSpace = 6
TitlePos = (320, 40)
)";

// A working folder with the index of 100 slots and their files, the interface's resources
// and the folder manager with the menu screens.
struct SavedGames {
  SavedGames() {
    old = std::filesystem::current_path();
    char pattern[] = "/tmp/menubenchXXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::current_path(dir);
    std::filesystem::create_directories("Save");
    std::ofstream index("Save/Save1001.ini");
    index << "[DREV]\nContinue=Worlds\\Dock|Save\\Slot01.sav\n";
    const long long now = static_cast<long long>(std::time(nullptr));
    for (uint32_t n = 1; n <= kSlots; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "Save/Slot%02u.sav", n);
      std::ofstream(name) << "save";
      index << "SaveGame" << (n < 10 ? "0" : "") << n << "=Worlds\\Harbour_" << n << "|The harbour at night " << n
            << "|" << now - n * 3600 << "\n";
    }
    index.close();
    client.fonts = {{"FONT_SMALL_0", 10}, {"FONT_MED_0", 12}, {"FONT_LARGE_0", 16}, {"FONT_TITLE", 20},
                    {"FONT_HELP", 8}};
    client.strings = {{6, "LOAD GAME"}, {360, "Quick save"}, {556, "Saved games"}};
    client.SetFile("Attributes\\Layout.txt", kLayout);
    layout.Init(&client, "Attributes\\Layout.txt");
    res.Init(&client);
    InstallMenuFolders();
    mgr.Init(&client);
    folder = mgr.GetFolderFromID(FOLDER_LOAD_GAME);
    font = res.GetSmallFont();
  }
  ~SavedGames() {
    mgr.Term();
    res.Term();
    layout.Term();
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // What the rebuild must do at least, done plainly.
  int Plain() {
    const SaveIndex index = SaveIndex::Read();
    int32_t width = 0, total = 0, h = 0;
    for (uint32_t n = 1; n <= kSlots; ++n) {
      if (!PathExists(SaveSlotFile(n).c_str())) continue;
      const SaveIndexEntry entry = ParseSaveIndexEntry(index.Value(n).c_str());
      font->GetTextExtent(entry.name.c_str(), &width, &h);
      total += width;
      font->GetTextExtent(entry.date.c_str(), &width, &h);
      total += width;
    }
    return total;
  }

  std::filesystem::path old, dir;
  drev::test::InterfaceTestClient client;
  CLayoutMgr layout;
  CInterfaceResMgr res;
  CFolderMgr mgr;
  CBaseFolder* folder = nullptr;
  CGameFont* font = nullptr;
};

int32_t g_rows = 0;

void BM_LoadFolderRebuild(benchmark::State& state) {
  SavedGames saves;
  saves.folder->Build();
  g_rows = saves.folder->GetControlCount();
  volatile int sink = 0;
  drev::bench::AlternatingTurns& t = drev::bench::Turns("rebuild");
  for (auto _ : state) {
    t.Turn([&] { for (int i = 0; i < 4; ++i) sink = sink + saves.Plain(); },
           [&] { for (int i = 0; i < 4; ++i) sink = sink + saves.folder->Build(); });
  }
}
BENCHMARK(BM_LoadFolderRebuild)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nLoad screen: %u saved slots, %d controls a rebuild\n", kSlots, g_rows);
  const bool pass = drev::bench::PrintTurnsGoal("Load screen rebuild vs one index read, checks and measures",
                                                drev::bench::Turns("rebuild"),
                                                drev::bench::Ratio::kSubjectOverBaseline, kRebuildGoal);
  std::printf("Load screen rebuild ratio goal <= %.1f: %s\n", kRebuildGoal, pass ? "PASS" : "SHORT");
  benchmark::Shutdown();
  return 0;
}
