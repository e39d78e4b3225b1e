// The load screen's rebuild over 100 saved slots (CFolderLoad::Build: the index read once,
// every slot's file looked for, a row per slot made and measured) against a plain pass that
// reads and parses the same index once, makes the same 100 existence checks and measures the
// same row texts with the same font. And the feedback page's frame (the "Report a Bug" form:
// input fed, the form built, its drawing scaled onto the 640x480 surface, the idle tick)
// against the same rectangles and texts drawn directly. Prints the ratios last with goals.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "bug_report_services.h"
#include "engine/client/bitmap_font.h"
#include "engine/client/surface.h"
#include "drev/client/interface/folders/folder_feedback.h"
#include "support/client/font_writer.h"
#include "support/client/pcx_writer.h"
#include "support/tools/bug_test_transport.h"
#include "tools/bug_feedback.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/interface/folders/folder_saves.h"
#include "game/drev/client/interface/interface_test_client.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_folders.h"

namespace {

// Upper limits for the subject's time divided by the baseline's. With 2.0, a rebuild of 500
// microseconds passes against a plain pass of 250 or more. The feedback page also has an absolute
// budget, because a ratio alone would accept a slow frame whose replay is slow too.
constexpr double kRebuildGoal = 2.0;
constexpr double kFeedbackGoal = 1.5;
constexpr double kFeedbackBudgetMs = 1.0;
// Used both for writing the index and for the plain pass, so the two loops cover the same slots, 1
// to 100.
constexpr uint32_t kSlots = 100;

constexpr const char* kLayout = R"([GenericFolder]
PageRect = (80, 90, 560, 390)
ItemSpace = 6
TitlePos = (320, 40)
)";

// A working folder with the index of 100 slots and their files, the interface's resources
// and the folder manager with the menu screens.
struct SavedGames {
  // The working folder is changed before anything is written, because the save paths are relative.
  // The files must exist before the managers start and before the first Build.
  SavedGames() {
    old = std::filesystem::current_path();
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/menubenchXXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::current_path(dir);
    std::filesystem::create_directories("Save");
    std::ofstream index("Save/Save1001.ini");
    index << "[DREV]\nContinue=Worlds\\Dock|Save\\Slot01.sav\n";
    // The clock is read once and slot n is dated n hours earlier, so the dates differ and fall as
    // n rises: slot 1 is 3600 seconds old, slot 100 is 360000.
    const long long now = static_cast<long long>(std::time(nullptr));
    for (uint32_t n = 1; n <= kSlots; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "Save/Slot%02u.sav", n);
      // The temporary stream closes at the end of the statement, so the file is on disk before the
      // next slot. Its content does not matter to the plain pass, which checks existence alone.
      std::ofstream(name) << "save";
      // Slot 7 becomes the key SaveGame07 with the world Worlds\Harbour_7, the title "The harbour
      // at night 7" and a time 25200 seconds back, parted by bars. The added zero pads numbers
      // below 10 to two digits, as %02u does in the file name; slot 100 keeps its three.
      index << "SaveGame" << (n < 10 ? "0" : "") << n << "=Worlds\\Harbour_" << n << "|The harbour at night " << n
            << "|" << now - n * 3600 << "\n";
    }
    // Closed by hand because the stream lives to the end of the constructor, and text still in its
    // buffer would be missing for a reader before then.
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
  // Ends the managers in the reverse of their start order. The old working folder is restored
  // before the temporary one is removed, and remove_all gets an error code so that a failed
  // removal does not throw out of a destructor.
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
    // One read serves all the slots; inside the loop the values are looked up in this object and
    // the file is not opened again.
    const SaveIndex index = SaveIndex::Read();
    int32_t width = 0, total = 0, h = 0;
    for (uint32_t n = 1; n <= kSlots; ++n) {
      // Checked before parsing, so a slot without a file costs one lookup and adds no width. Here
      // the constructor made a file for each of the 100 slots.
      if (!PathExists(SaveSlotFile(n).c_str())) continue;
      const SaveIndexEntry entry = ParseSaveIndexEntry(index.Value(n).c_str());
      // GetTextExtent writes into the same width both times, so it is added to the total before
      // the next call replaces it. The height is not used.
      font->GetTextExtent(entry.name.c_str(), &width, &h);
      total += width;
      font->GetTextExtent(entry.date.c_str(), &width, &h);
      total += width;
    }
    // The sum is returned so that the caller can store it, which keeps the compiler from dropping
    // the measuring as unused work.
    return total;
  }

  std::filesystem::path old, dir;
  // Members are destroyed in reverse order, so the client declared here outlives the three
  // managers that were given its address.
  drev::test::InterfaceTestClient client;
  CLayoutMgr layout;
  CInterfaceResMgr res;
  CFolderMgr mgr;
  // The folder and the font are borrowed from mgr and res, so they are not deleted here and must
  // not be used after Term.
  CBaseFolder* folder = nullptr;
  CGameFont* font = nullptr;
};

// Written by the benchmark and printed by main after the run. It stays 0 if the benchmark is
// filtered out.
int32_t g_rows = 0;

void BM_LoadFolderRebuild(benchmark::State& state) {
  SavedGames saves;
  // A first build before the timed loop keeps one-time costs out of the turns and gives the
  // control count for the report.
  saves.folder->Build();
  g_rows = saves.folder->GetControlCount();
  // Being volatile, the sink forces both sides' results to be stored, so neither the plain pass
  // nor the rebuild can be optimised away.
  volatile int sink = 0;
  drev::bench::AlternatingTurns& t = drev::bench::Turns("rebuild");
  for (auto _ : state) {
    // The baseline goes first and the subject second, matching the ratio main asks for. Both do
    // four passes, so the ratio of the two times is also the ratio per pass; changing one count
    // alone would skew it.
    t.Turn([&] { for (int i = 0; i < 4; ++i) sink = sink + saves.Plain(); },
           [&] { for (int i = 0; i < 4; ++i) sink = sink + saves.folder->Build(); });
  }
}
BENCHMARK(BM_LoadFolderRebuild)->Unit(benchmark::kMicrosecond)->MinTime(1.0);


// ---- The feedback page ----

using drev::compat::GetSurfaceTable;
using drev::compat::Surface;

// One drawing operation of a frame, as the plain pass replays it.
struct Op {
  // Which fields count depends on the kind: a fill uses rect and pixel, a copy uses source, x and
  // y, a keyed copy also holds its transparent key in pixel, and a text uses font, text, x, y and
  // pixel. The operations are built by position, so the field order must stay as it is.
  enum Kind { kFill, kCopy, kKeyed, kText } kind;
  SurfaceHandle target = 0, source = 0;
  KRRect rect{};
  int32_t x = 0, y = 0;
  uint32_t pixel = 0;
  int32_t font = 0;
  // A copy of the string, so that the replay does not depend on the caller's pointer lasting
  // beyond the recorded frame.
  std::string text;
};

// A client engine interface drawing for real on the engine's surfaces with its bitmap
// fonts, recording what it draws when asked.
class DrawingClient : public drev::test::ShellTestClient {
 public:
  DrawingClient() { screen_ = GetSurfaceTable().Create(640, 480); }
  ~DrawingClient() override { GetSurfaceTable().ResetForTest(); }

  // Handle 0 stands for the screen. The result can be null for a handle the table does not know,
  // so the drawing methods test it before they draw.
  Surface* Target(SurfaceHandle s) { return GetSurfaceTable().Get(s ? s : screen_); }
  SurfaceHandle GetScreenSurface() override { return screen_; }
  void GetSurfaceDims(SurfaceHandle s, uint32_t* w, uint32_t* h) override {
    const Surface* surface = GetSurfaceTable().Get(s);
    // A handle without a surface gets 640 by 480, the screen's size. Either output pointer may be
    // null when the caller wants one dimension.
    if (w) *w = surface ? surface->width : 640;
    if (h) *h = surface ? surface->height : 480;
  }
  SurfaceHandle CreateSurface(uint32_t w, uint32_t h) override { return GetSurfaceTable().Create(w, h); }
  KRRESULT DeleteSurface(SurfaceHandle s) override {
    // The screen is kept even when asked to be deleted, because later drawing to handle 0 still
    // needs it.
    if (s != screen_) GetSurfaceTable().Free(s);
    return KR_OK;
  }
  void FillRect(SurfaceHandle s, const KRRect* r, SurfaceColor colour) override {
    // The colour is turned into a pixel here and recorded in that form, so the replay pays for the
    // fill but not for the conversion. The right and bottom edges are exclusive: left 80 and right
    // 560 give a width of 480.
    const uint32_t pixel = drev::compat::SurfaceColorToPixel(colour);
    if (Surface* t = Target(s)) t->Fill(r->left, r->top, r->right - r->left, r->bottom - r->top, pixel);
    if (record) ops.push_back({Op::kFill, s, 0, *r, 0, 0, pixel});
  }
  uint32_t DrawSurfaceToSurface(SurfaceHandle d, SurfaceHandle s, const KRRect*, int32_t x, int32_t y) override {
    const Surface* src = GetSurfaceTable().Get(s);
    Surface* t = Target(d);
    // With either surface missing nothing is drawn or recorded, and 0 tells the caller so.
    if (!src || !t) return 0;
    t->Blit(*src, 0, 0, static_cast<int32_t>(src->width), static_cast<int32_t>(src->height), x, y);
    if (record) ops.push_back({Op::kCopy, d, s, {}, x, y});
    return 1;
  }
  uint32_t DrawSurfaceToSurfaceTransparent(SurfaceHandle d, SurfaceHandle s, const KRRect*, int32_t x, int32_t y,
                                           uint32_t key) override {
    const Surface* src = GetSurfaceTable().Get(s);
    Surface* t = Target(d);
    if (!src || !t) return 0;
    t->BlitTransparent(*src, 0, 0, static_cast<int32_t>(src->width), static_cast<int32_t>(src->height), x, y, key);
    if (record) ops.push_back({Op::kKeyed, d, s, {}, x, y, key});
    return 1;
  }
  SurfaceColor MakeColor(float r, float g, float b, uint32_t transparent) override {
    return drev::compat::MakeSurfaceColor(r, g, b, transparent != 0);
  }
  int32_t GetGameFontCount() override { return static_cast<int32_t>(drev::compat::GetFontCount()); }
  bool GetGameFontInfo(int32_t font, char* name, uint32_t size, int32_t* height, bool* loaded) override {
    const drev::compat::BitmapFont* f = drev::compat::GetFont(font);
    // An unknown font index returns false and leaves the outputs untouched. For a known one,
    // snprintf cuts the name to the caller's size and ends it with a zero.
    if (!f) return false;
    std::snprintf(name, size, "%s", f->name.c_str());
    *height = f->height;
    *loaded = true;
    return true;
  }
  void MeasureGameText(int32_t font, const char* text, int32_t* w, int32_t* h) override {
    drev::compat::MeasureText(drev::compat::GetFont(font), text, w, h);
  }
  void DrawGameText(SurfaceHandle s, int32_t font, const char* text, int32_t x, int32_t y, uint32_t pixel) override {
    Surface* t = Target(s);
    if (!t) return;
    t->DrawText(drev::compat::GetFont(font), text, x, y, 0, 0, pixel, 0);
    if (record) ops.push_back({Op::kText, s, 0, {}, x, y, pixel, font, text});
  }

  // The recorded frame, made directly on the surfaces.
  void Replay() {
    // Operations run in recorded order, since later ones paint over earlier ones. They go straight
    // to the surfaces and not through the client's drawing methods, so replaying adds nothing to
    // the list being walked.
    for (const Op& op : ops) {
      Surface* t = Target(op.target);
      switch (op.kind) {
        case Op::kFill:
          t->Fill(op.rect.left, op.rect.top, op.rect.right - op.rect.left, op.rect.bottom - op.rect.top, op.pixel);
          break;
        case Op::kCopy:
          // The source is looked up again by its handle, so a copy whose source surface has been
          // freed since the recording is skipped.
          if (const Surface* s = GetSurfaceTable().Get(op.source))
            t->Blit(*s, 0, 0, static_cast<int32_t>(s->width), static_cast<int32_t>(s->height), op.x, op.y);
          break;
        case Op::kKeyed:
          if (const Surface* s = GetSurfaceTable().Get(op.source))
            t->BlitTransparent(*s, 0, 0, static_cast<int32_t>(s->width), static_cast<int32_t>(s->height), op.x, op.y,
                               op.pixel);
          break;
        case Op::kText: t->DrawText(drev::compat::GetFont(op.font), op.text.c_str(), op.x, op.y, 0, 0, op.pixel, 0); break;
      }
    }
  }

  // Turned on for a single frame. Left on, the list would grow with each frame drawn and the timed
  // frames would also pay for recording.
  bool record = false;
  std::vector<Op> ops;

 private:
  SurfaceHandle screen_ = 0;
};

// Two bitmap fonts of the printable characters, 12 and 16 pixels high.
void LoadBenchFonts() {
  std::string chars;
  // Codes 33 to 126 are 94 characters, the same 94 that strip multiplies by, so the two must
  // change together. The space, code 32, is not among them.
  for (int c = 33; c <= 126; ++c) chars.push_back(static_cast<char>(c));
  auto strip = [](int32_t cell, int32_t height) {
    drev::test::PcxSpec spec;
    // One row of 94 cells: 7 pixels each gives a strip 658 wide, 9 gives 846, both well inside 16
    // bits.
    spec.width = static_cast<uint16_t>(cell * 94);
    spec.height = static_cast<uint16_t>(height);
    spec.data.assign(static_cast<size_t>(spec.width) * spec.height, 0);
    // Two pixels of three are set, so glyphs have both ink and gaps to draw.
    for (size_t i = 0; i < spec.data.size(); ++i) spec.data[i] = (i % 3) ? 1 : 0;
    spec.data[0] = 0;
    const std::string bytes = drev::test::WritePcx(spec);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  const std::vector<uint8_t> small = strip(7, 12), large = strip(9, 16);
  const std::string list = drev::test::WriteFontFile({drev::test::FontRecordForStrip("FONT_SMALL_0.pcx", chars, 7),
                                                      drev::test::FontRecordForStrip("FONT_LARGE_0.pcx", chars, 9)});
  drev::compat::LoadFontsFromBytes(std::vector<uint8_t>(list.begin(), list.end()),
                                   [&](const std::string& path, std::vector<uint8_t>& out) {
                                     // Serves the strips from memory by name: a path containing
                                     // SMALL gets the 12-pixel strip, any other the 16-pixel one.
                                     out = path.find("SMALL") != std::string::npos ? small : large;
                                     return true;
                                   });
}

// The engine's table over the reporter's feedback sessions, with a scripted transport (no
// upload happens: the frames only draw and tick an idle form).
drev::test::BugTestTransport* g_transport = nullptr;

using drev::tools::FeedbackSession;
// Undoes the cast made in CreateFeedback, so it is valid only for handles that came from there.
FeedbackSession* Session(KRBugFeedback* f) { return reinterpret_cast<FeedbackSession*>(f); }

KRBugFeedback* CreateFeedback(const KRBugFeedbackHost*) {
  drev::tools::BugReporterConfig config{};
  // The invalid top-level domain is reserved and does not resolve, so the name cannot lead to a
  // real server.
  config.base_url = "https://reports.invalid";
  config.game_id = "drev";
  config.build_version = "bench";
  config.platform = drev::tools::ReportPlatformName();
  config.get_key = &drev::tools::AttachmentKey;
  config.get_savegame = &drev::tools::AttachmentSavegame;
  config.free_buffer = &drev::tools::AttachmentFree;
  config.get_log = &drev::tools::AttachmentLog;
  // Dereferences g_transport, which therefore has to be set before the feedback page is opened.
  config.transport = g_transport->ops();
  return reinterpret_cast<KRBugFeedback*>(
      FeedbackSession::Create(config, std::make_unique<drev::tools::ReportAttachments>()));
}

const KRBugFormDrawOps* GameOps(void* u) { return static_cast<const KRBugFormDrawOps*>(u); }

int RenderFeedback(KRBugFeedback* f, const KRBugFormDrawOps* game) {
  drev::tools::BugFormDrawOps ops;
  // The game's table travels as user data. That field is not const, hence the cast; GameOps puts
  // the const back, and nothing writes through it.
  ops.user_data = const_cast<KRBugFormDrawOps*>(game);
  // The callbacks capture nothing: each takes the game's table from u, converts rectangles and
  // colours between the two sets of types, and passes on the game's own user data instead of u.
  ops.draw_rect = [](void* u, drev::tools::BugFormRect r, drev::tools::BugFormColor c) {
    GameOps(u)->draw_rect(GameOps(u)->user_data, {r.x, r.y, r.w, r.h}, {c.r, c.g, c.b, c.a});
  };
  ops.draw_text = [](void* u, int font, const char* t, size_t n, int32_t x, int32_t y, drev::tools::BugFormColor c) {
    GameOps(u)->draw_text(GameOps(u)->user_data, font, t, n, x, y, {c.r, c.g, c.b, c.a});
  };
  ops.draw_icon = [](void* u, int icon, drev::tools::BugFormRect r, drev::tools::BugFormColor c) {
    GameOps(u)->draw_icon(GameOps(u)->user_data, icon, {r.x, r.y, r.w, r.h}, {c.r, c.g, c.b, c.a});
  };
  ops.set_clip = [](void* u, drev::tools::BugFormRect r) {
    GameOps(u)->set_clip(GameOps(u)->user_data, {r.x, r.y, r.w, r.h});
  };
  ops.text_width = [](void* u, int font, const char* t, size_t n) {
    return GameOps(u)->text_width(GameOps(u)->user_data, font, t, n);
  };
  ops.text_height = [](void* u, int font) { return GameOps(u)->text_height(GameOps(u)->user_data, font); };
  return Session(f)->Render(&ops);
}

// Filled by position, so the entries must follow the order of the struct's fields. The open and
// sending queries have the same shape, and swapping them would still compile.
const KRBugReportServices kServices = {
    [](const char*) {},
    &CreateFeedback,
    [](KRBugFeedback* f) { FeedbackSession::Destroy(Session(f)); },
    [](KRBugFeedback* f) { return Session(f)->IsOpen(); },
    [](KRBugFeedback* f) { return Session(f)->IsSending(); },
    [](KRBugFeedback* f, const KRBugFormInput* in, int32_t w, int32_t h) {
      drev::tools::BugFormInput input;
      input.x = in->x;
      input.y = in->y;
      input.button_down = in->button_down;
      input.wheel = in->wheel;
      input.text = in->text;
      input.keys = in->keys;
      input.key_count = in->key_count;
      Session(f)->FeedInput(&input, w, h);
    },
    &RenderFeedback,
    [](KRBugFeedback* f, double dt) { Session(f)->Tick(dt); },
    [](KRBugFeedback* f) { return Session(f)->Status(); },
    [] {},
};

// The menus over the drawing client with the feedback page shown and a description typed.
struct FeedbackPage {
  FeedbackPage() {
    // Fonts, transport and services are put in place before the managers start, because opening
    // the page below creates a session through the services, and that session takes its transport.
    LoadBenchFonts();
    g_transport = &transport;
    BugReportServicesSlot() = &kServices;
    client.SetFile("Attributes\\Layout.txt", kLayout);
    layout.Init(&client, "Attributes\\Layout.txt");
    res.Init(&client);
    InstallMenuFolders();
    mgr.Init(&client);
    mgr.SetCurrentFolder(FOLDER_MAIN);
    mgr.SetCurrentFolder(FOLDER_FEEDBACK);
    folder = mgr.GetCurrentFolder();
    auto* feedback = static_cast<CFolderFeedback*>(folder);
    // Null here means that no form was opened; the benchmark then stops before drawing a frame.
    ok = feedback->Form() != nullptr;
    if (ok)
      Session(feedback->Form())->reporter()->SetDescription(
          "The door by the stairs sticks half open after the second save; walking into it stops the player "
          "and the guard behind it can shoot through the gap.");
  }
  ~FeedbackPage() {
    // The manager ends while the services are still in their slot, so a session can be destroyed
    // through them. The workers are joined before the transport goes away.
    mgr.Term();
    res.Term();
    layout.Term();
    BugReportServicesSlot() = nullptr;
    drev::tools::JoinFeedbackWorkers();
    g_transport = nullptr;
  }
  // One frame: the pointer over the form, the page drawn, the form fed, drawn and ticked.
  void Frame() {
    // The pointer runs from x 320 to 327 and starts again, so it moves on each frame: frame 7 is
    // at 327, frame 8 back at 320.
    folder->OnMouseMove(320 + (frames++ % 8), 240);
    folder->Render(0);
  }

  drev::test::BugTestTransport transport;
  DrawingClient client;
  CLayoutMgr layout;
  CInterfaceResMgr res;
  CFolderMgr mgr;
  CBaseFolder* folder = nullptr;
  bool ok = false;
  int frames = 0;
};

size_t g_feedbackOps = 0;
double g_feedbackFrameMs = 0;

void BM_FeedbackFrame(benchmark::State& state) {
  FeedbackPage page;
  if (!page.ok) {
    state.SkipWithError("the feedback form did not open");
    return;
  }
  // Four frames settle first-time work before one frame is recorded. The recorded frame is the
  // fifth, with the pointer at x 324.
  for (int i = 0; i < 4; ++i) page.Frame();
  page.client.ops.clear();
  page.client.record = true;
  page.Frame();
  page.client.record = false;
  g_feedbackOps = page.client.ops.size();
  drev::bench::AlternatingTurns& t = drev::bench::Turns("feedback");
  double subject = 0;
  int64_t subjectFrames = 0;
  for (auto _ : state)
    t.Turn([&] { for (int i = 0; i < 8; ++i) page.client.Replay(); }, [&] { for (int i = 0; i < 8; ++i) page.Frame(); });
  // The frame's own time, measured alone.
  const auto t0 = std::chrono::steady_clock::now();
  // These 200 frames run without replays in between, and the average is kept: 60 ms in total would
  // give 0.3 ms a frame.
  for (int i = 0; i < 200; ++i, ++subjectFrames) page.Frame();
  subject = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  g_feedbackFrameMs = subject / static_cast<double>(subjectFrames);
}
BENCHMARK(BM_FeedbackFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nLoad screen: %u saved slots, %d controls a rebuild\n", kSlots, g_rows);
  // The names passed to Turns must match those used in the benchmarks, since that is how the
  // collected times are found again.
  const bool pass = drev::bench::PrintTurnsGoal("Load screen rebuild vs one index read, checks and measures",
                                                drev::bench::Turns("rebuild"),
                                                drev::bench::Ratio::kSubjectOverBaseline, kRebuildGoal);
  std::printf("Load screen rebuild ratio goal <= %.1f: %s\n", kRebuildGoal, pass ? "PASS" : "SHORT");
  std::printf("\nFeedback page: %zu drawing operations a frame, %.3f ms a frame\n", g_feedbackOps, g_feedbackFrameMs);
  const bool feedback = drev::bench::PrintTurnsGoal("Feedback frame vs the same fills and texts drawn directly",
                                                    drev::bench::Turns("feedback"),
                                                    drev::bench::Ratio::kSubjectOverBaseline, kFeedbackGoal);
  // The time is still 0 when the form did not open or the benchmark was filtered out, so the first
  // test stops a run that measured nothing from passing.
  const bool budget = g_feedbackFrameMs > 0 && g_feedbackFrameMs < kFeedbackBudgetMs;
  std::printf("Feedback frame ratio goal <= %.1f and under %.0f ms: %s\n", kFeedbackGoal, kFeedbackBudgetMs,
              feedback && budget ? "PASS" : "SHORT");
  benchmark::Shutdown();
  // The exit code is 0 even when a goal is missed; the verdict is in the printed text alone.
  return 0;
}
