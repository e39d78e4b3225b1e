// The interface's frame: InterfaceMgr::Draw with every HUD piece live (crosshair, air bar,
// notices, typing mission text, credits, subtitles, decision window, the vitals images of
// health, armour and air, and a mission timer that shows a new second every frame, a worst
// case of the once a second in play) plus a paged folder of 128 controls,
// against a plain pass that fills the same rectangles and copies the same glyphs and images
// onto the same 640x480 surface (the operations one frame made, replayed). And the game font:
// DrawString and DrawWrapped of a folder's 40 lines against the same glyph copies made
// directly. Both print their ratio last with the goal, and the steady frames' allocations.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "app/base/alloc_stats.h"
#include "drev/client/interface/folders/base_folder.h"
#include "engine/client/bitmap_font.h"
#include "engine/client/surface.h"
#include "game/drev/client/shell_test_client.h"
#include "drev/client/game_client_shell.h"
#include "drev/client/interface/game_font.h"
#include "drev/shared/game_messages.h"
#include "drev/client/interface/interface_mgr.h"
#include "support/client/font_writer.h"
#include "support/client/pcx_writer.h"
#include "support/game_shared/game_data_writer.h"

namespace {

using drev::compat::BitmapFont;
using drev::compat::GetSurfaceTable;
using drev::compat::Surface;

// Ceiling for the median of interface time over replay time.
constexpr double kFrameGoal = 1.5;
constexpr double kTextGoal = 2.0;

// One drawing operation of a frame, as the plain pass replays it.
struct Op {
  // The kind decides which fields count. A fill uses rect and pixel; a copy uses source, x and y;
  // a keyed copy adds its colour key in pixel; text uses font, text, position and pixel; scaling
  // uses rect as destination and sourceRect as source. The recorders fill this struct by position,
  // so reordering the fields means changing them too.
  enum Kind { kFill, kCopy, kKeyed, kText, kScale } kind;
  SurfaceHandle target = 0, source = 0;
  KRRect rect{};
  KRRect sourceRect{};
  int32_t x = 0, y = 0;
  uint32_t pixel = 0;
  int32_t font = 0;
  std::string text;
};

// A client engine interface that draws for real on the engine's surfaces with the engine's
// bitmap fonts, and can record what it draws.
class DrawingClient : public drev::test::ShellTestClient {
 public:
  // The screen is made directly in the surface table, so it does not count towards surfacesMade.
  DrawingClient() { screen_ = GetSurfaceTable().Create(640, 480); }
  // Clears the shared surface table, so the next benchmark's client starts without this one's
  // surfaces.
  ~DrawingClient() override { GetSurfaceTable().ResetForTest(); }

  // Handle 0 stands for the screen. The result can be null when a surface has been freed, so
  // callers check it.
  Surface* Target(SurfaceHandle s) { return GetSurfaceTable().Get(s ? s : screen_); }
  SurfaceHandle GetScreenSurface() override { return screen_; }
  void GetSurfaceDims(SurfaceHandle s, uint32_t* w, uint32_t* h) override {
    // An unknown handle, 0 included, reports the screen's 640x480. Either output pointer may be
    // null.
    const Surface* surface = GetSurfaceTable().Get(s);
    if (w) *w = surface ? surface->width : 640;
    if (h) *h = surface ? surface->height : 480;
  }
  SurfaceHandle CreateSurface(uint32_t w, uint32_t h) override {
    // Counts what the interface asks for. A surface remade in the steady state shows up as a rise
    // in this number.
    ++surfacesMade;
    return GetSurfaceTable().Create(w, h);
  }
  KRRESULT DeleteSurface(SurfaceHandle s) override {
    // A request to delete the screen is ignored but still answers KR_OK.
    if (s != screen_) GetSurfaceTable().Free(s);
    return KR_OK;
  }
  void FillRect(SurfaceHandle s, const KRRect* r, SurfaceColor colour) override {
    // The colour is converted once here and the op keeps the finished pixel, so the replay does
    // not pay for the conversion. The rectangle must not be null.
    const uint32_t pixel = drev::compat::SurfaceColorToPixel(colour);
    if (Surface* t = Target(s)) t->Fill(r->left, r->top, r->right - r->left, r->bottom - r->top, pixel);
    if (record) ops.push_back({Op::kFill, s, 0, *r, {}, 0, 0, pixel});
  }
  uint32_t DrawSurfaceToSurface(SurfaceHandle d, SurfaceHandle s, const KRRect*, int32_t x, int32_t y) override {
    // The whole source is copied whatever rectangle the caller passes, and Replay does the same,
    // so both sides move the same pixels. A missing surface returns 0 and records nothing.
    const Surface* src = GetSurfaceTable().Get(s);
    Surface* t = Target(d);
    if (!src || !t) return 0;
    t->Blit(*src, 0, 0, static_cast<int32_t>(src->width), static_cast<int32_t>(src->height), x, y);
    if (record) ops.push_back({Op::kCopy, d, s, {}, {}, x, y});
    return 1;
  }
  uint32_t DrawSurfaceToSurfaceTransparent(SurfaceHandle d, SurfaceHandle s, const KRRect*, int32_t x, int32_t y,
                                           uint32_t key) override {
    const Surface* src = GetSurfaceTable().Get(s);
    Surface* t = Target(d);
    if (!src || !t) return 0;
    t->BlitTransparent(*src, 0, 0, static_cast<int32_t>(src->width), static_cast<int32_t>(src->height), x, y, key);
    // The transparent key travels in the op's pixel field.
    if (record) ops.push_back({Op::kKeyed, d, s, {}, {}, x, y, key});
    return 1;
  }
  KRRESULT ScaleSurfaceToSurface(SurfaceHandle d, SurfaceHandle s, const KRRect* dr, const KRRect* sr) override {
    const Surface* src = GetSurfaceTable().Get(s);
    Surface* t = Target(d);
    // Unlike the plain copies, this one needs both rectangles and fails without them.
    if (!src || !t || !dr || !sr) return KR_ERROR;
    drev::compat::ScaleSurface(*t, *src, *dr, *sr);
    if (record) ops.push_back({Op::kScale, d, s, *dr, *sr});
    return KR_OK;
  }
  SurfaceColor MakeColor(float r, float g, float b, uint32_t transparent) override {
    return drev::compat::MakeSurfaceColor(r, g, b, transparent != 0);
  }
  KRRESULT SetSurfaceAlpha(SurfaceHandle s, float alpha) override {
    // Alpha is state on the surface and is not recorded as an operation. The replay works with
    // whatever value the surface holds at that time.
    if (Surface* t = GetSurfaceTable().Get(s)) t->alpha = alpha;
    return KR_OK;
  }
  int32_t GetGameFontCount() override { return static_cast<int32_t>(drev::compat::GetFontCount()); }
  bool GetGameFontInfo(int32_t font, char* name, uint32_t size, int32_t* height, bool* loaded) override {
    const BitmapFont* f = drev::compat::GetFont(font);
    // For an unknown font the outputs are left as they were. Otherwise height and loaded must be
    // valid pointers, and a name that is too long is cut to fit size.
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
    // The op owns a copy of the text, because the caller's buffer may have changed by the time of
    // the replay. That copy can allocate, so recording must be off while allocations are counted.
    if (record) ops.push_back({Op::kText, s, 0, {}, {}, x, y, pixel, font, text});
  }
  // "+Name value" makes or sets the variable, as the engine's console does.
  void RunConsoleString(const char* text) override {
    // "+Speed 2.5" stores 2.5 under "Speed". Text without the plus or without a space is ignored.
    if (!text || text[0] != '+') return;
    const char* space = std::strchr(text, ' ');
    if (!space) return;
    vars[std::string(text + 1, space)] = static_cast<float>(std::atof(space + 1));
  }
  // Console variables looked up without making a string.
  HCONSOLEVAR GetConsoleVar(const char* name) override {
    // Compares each key with the plain C string, so a lookup allocates nothing. The handle is the
    // address of the stored float, so setting an existing variable again shows through a handle
    // already given out.
    for (auto& [key, value] : vars)
      if (name && key == name) return reinterpret_cast<HCONSOLEVAR>(&value);
    return nullptr;
  }

  // The recorded frame, made directly on the surfaces.
  void Replay() {
    // Calls the surfaces directly rather than the overrides above, so the baseline carries no
    // interface logic and the list is not added to while it is walked.
    for (const Op& op : ops) {
      Surface* t = Target(op.target);
      if (!t) continue;  // a surface the frame made and the interface deleted since
      switch (op.kind) {
        case Op::kFill:
          t->Fill(op.rect.left, op.rect.top, op.rect.right - op.rect.left, op.rect.bottom - op.rect.top, op.pixel);
          break;
        case Op::kCopy: {
          const Surface* s = GetSurfaceTable().Get(op.source);
          if (s) t->Blit(*s, 0, 0, static_cast<int32_t>(s->width), static_cast<int32_t>(s->height), op.x, op.y);
          break;
        }
        case Op::kKeyed: {
          // The source is looked up again on each replay, since it may have been freed after the
          // recording; such a copy is skipped.
          const Surface* s = GetSurfaceTable().Get(op.source);
          if (s)
            t->BlitTransparent(*s, 0, 0, static_cast<int32_t>(s->width), static_cast<int32_t>(s->height), op.x, op.y,
                               op.pixel);
          break;
        }
        case Op::kText: t->DrawText(drev::compat::GetFont(op.font), op.text.c_str(), op.x, op.y, 0, 0, op.pixel, 0); break;
        case Op::kScale: {
          const Surface* s = GetSurfaceTable().Get(op.source);
          if (s) drev::compat::ScaleSurface(*t, *s, op.rect, op.sourceRect);
          break;
        }
      }
    }
  }

  const char* GetNamedText(const char* name) override {
    return name && std::strcmp(name, "CREDITS") == 0 ? credits.c_str() : nullptr;
  }

  // Switched on around a single pass of the work. The operations are kept in drawing order, which
  // the replay needs because later ones cover earlier ones.
  bool record = false;
  int surfacesMade = 0;
  std::vector<Op> ops;
  std::string credits;

 private:
  SurfaceHandle screen_ = 0;
};

// Two bitmap fonts of the printable characters, 12 and 16 pixels high.
void LoadBenchFonts() {
  // Codes 33 to 126 are 94 characters, the count the strip width below relies on: 7 * 94 is 658
  // pixels and 9 * 94 is 846. Change the range and the 94 together.
  std::string chars;
  for (int c = 33; c <= 126; ++c) chars.push_back(static_cast<char>(c));
  auto strip = [](int32_t cell, int32_t height) {
    drev::test::PcxSpec spec;
    spec.width = static_cast<uint16_t>(cell * 94);
    spec.height = static_cast<uint16_t>(height);
    spec.data.assign(static_cast<size_t>(spec.width) * spec.height, 0);
    // Two pixels in three are 1 and the rest 0, so the glyph cells hold a mix of both values.
    for (size_t i = 0; i < spec.data.size(); ++i) spec.data[i] = (i % 3) ? 1 : 0;
    spec.data[0] = 0;
    const std::string bytes = drev::test::WritePcx(spec);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  const std::vector<uint8_t> small = strip(7, 12), large = strip(9, 16);
  // The cell widths 7 and 9 must match those the strips were built with.
  const std::string list = drev::test::WriteFontFile({drev::test::FontRecordForStrip("FONT_SMALL_0.pcx", chars, 7),
                                                      drev::test::FontRecordForStrip("FONT_LARGE_0.pcx", chars, 9)});
  drev::compat::LoadFontsFromBytes(std::vector<uint8_t>(list.begin(), list.end()),
                                   [&](const std::string& path, std::vector<uint8_t>& out) {
                                     // Picks the image by file name alone: a path containing SMALL
                                     // gets the small strip, any other the large one.
                                     out = path.find("SMALL") != std::string::npos ? small : large;
                                     return true;
                                   });
}

// The font name under Miscellaneous must be one that LoadBenchFonts registers. LetterDelay,
// together with the clock set in BusyInterface, decides how much of the mission text has been
// typed.
constexpr const char* kLayout = R"([Basic]
TopShadeHeight = 40
BottomShadeHeight = 48
BarHeight = 2
ShadeColor = <16, 16, 48>
BarColor = <200, 160, 40>
[BasicLayout]
BackPos = (40, 446)
HelpRect = (40, 400, 600, 430)
[GenericFolder]
PageRect = (80, 90, 560, 390)
ItemSpace = 6
TitlePos = (320, 40)
TitleAlign = 2
[MissionText]
LetterDelay = 0.02
Pos = (40, 80)
Width = 560
[Miscellaneous]
MsgForeFont = "FONT_LARGE_0.pcx"
)";

// The client shell playing, with every HUD piece up and folder 24 holding 128 controls.
struct BusyInterface {
  BusyInterface() {
    // Fonts, files, strings and credits are all in place before the shell is created and started.
    LoadBenchFonts();
    for (const auto& [path, text] : drev::test::StartUpGameData()) client.SetFile(path, text);
    client.SetFile("Attributes\\Layout.txt", kLayout);
    // The ids here are the ones passed below: 700 for the mission text, 701 to 704 for the
    // decision and 705 for the subtitle.
    client.strings = {{700, std::string(300, 'm') + " typed mission text that keeps typing"},
                      {701, "Which way do we go from the old crossing tonight?"}, {702, "North"}, {703, "South"},
                      {704, "Back"}, {705, "A subtitle the speaker says over the frame"}, {30, "Back"}};
    client.credits = "A page of credits\nwith two lines##";
    shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
    ok = shell->OnEngineInitialized(nullptr, nullptr) == KR_OK;
    shell->OnEnterWorld();
    InterfaceMgr& ui = shell->Interface();
    ui.ChangeState(GS_PLAYING);
    client.time = 10;
    for (int i = 0; i < HUDMessageList::kMaxEntries; ++i) ui.Messages().AddMessage("Picked up 12 shells", 1e6f);
    ui.UpdateMessageImage();
    ui.PlayerStats().SetAir(0.5f);
    // The vitals as the server sends them: full health, half the armour; the air above.
    const std::pair<uint8_t, float> vitals[] = {
        {IC_MAX_HEALTH, 100}, {IC_HEALTH, 100}, {IC_MAX_ARMOR, 100}, {IC_ARMOR, 50}};
    for (const auto& vital : vitals) {
      IKRMessage* m =
          drev::test::MakeMessage([&](IKRMessage* w) { WritePlayerInfo(w, {vital.first, 0, 0, vital.second}); });
      ui.OnMessage(MID_PLAYER_INFO, m);
      // The message is released once the interface has handled it, which gives up the reference
      // this loop holds.
      m->Release();
    }
    ui.StartMissionText(700);
    // Half a second at 0.02 s a letter is about 25 letters out of more than 300, so the text is
    // still being typed. The clock is not moved after this, which keeps the frames alike.
    client.time = 10.5f;  // mid-typing, held there
    ui.Credits().Start(CCredits::kCredits, false);
    ui.Subtitles().Show(705, nullptr, KRVector{}, 0, 1e6f);
    // If a HUD piece did not come up, ok turns false and the benchmark is skipped, rather than
    // timing a frame with less in it.
    ok = ok && ui.InitDecision(701, "702 703 704") && ui.Credits().IsRunning() && ui.Subtitles().IsActive() &&
         ui.VitalSurface(0) && ui.VitalSurface(1) && ui.VitalSurface(2);
    // The folder's own controls are removed first, so the loop can fill it to its limit with
    // entries of one kind.
    folder = ui.Folders().GetFolderFromID(24);
    folder->RemoveAllControls();
    for (int i = 0; i < CBaseFolder::kMaxControls; ++i) folder->AddTextItem(("Saved game " + std::to_string(i)).c_str(), 1);
    folder->SetTitle("LOAD GAME");
    // Entry 60 lies well inside the list, so the folder is drawn from somewhere in its middle.
    folder->SetSelection(60);
  }
  // The client is a member and outlives this body, so the shell can still reach it, and free its
  // surfaces, while shutting down.
  ~BusyInterface() {
    shell->OnEngineTerm();
    DeleteClientShell(shell);
  }
  void Frame() {
    // The clock is held (the typing text stays mid-way): the timer, held too, is handed the
    // next second as the server's message would.
    shell->Interface().StartMissionTimer((++frames & 1) ? 125.0f : 126.0f, true);
    // The HUD is drawn first and the folder on top of it, both onto the same screen surface.
    shell->Interface().Draw();
    folder->Render(client.GetScreenSurface());
  }

  DrawingClient client;
  CGameClientShell* shell = nullptr;
  CBaseFolder* folder = nullptr;
  bool ok = false;
  int frames = 0;
};

// The allocations of 100 more runs of the work, counted on their own.
template <typename Work>
uint64_t SteadyAllocations(Work&& work) {
  // Accounting is on only for these 100 runs, and the tag scope closes before the second take. The
  // result is the total and not a per-run figure, so one allocation in every frame would read 100.
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  {
    drev::engine::AllocTagScope tag(drev::engine::kAllocProduce);
    for (int i = 0; i < 100; ++i) work();
  }
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  return counts[drev::engine::kAllocProduce].allocations;
}

// These carry results from the benchmarks to main. They are assigned and not summed, and stay 0 if
// the benchmark does not run.
uint64_t g_frameAllocations = 0;
int g_surfacesRebuilt = 0;
size_t g_frameOps = 0;

void BM_InterfaceFrame(benchmark::State& state) {
  BusyInterface busy;
  if (!busy.ok) {
    state.SkipWithError("the interface did not come up");
    return;
  }
  // Three frames go by first, so surfaces and text made on first use are not part of the recorded
  // frame. The fourth is recorded, and that one list serves as the baseline for all turns.
  for (int i = 0; i < 3; ++i) busy.Frame();
  busy.client.record = true;
  busy.client.ops.clear();
  busy.Frame();
  busy.client.record = false;
  g_frameOps = busy.client.ops.size();
  // The turns are stored under a name that main uses to read them back. A turn runs the replay as
  // baseline and then the real frame as subject, four times each, so the ratio needs no scaling.
  // The time the benchmark library prints covers both sides together and is not the figure to
  // judge by.
  drev::bench::AlternatingTurns& t = drev::bench::Turns("frame");
  for (auto _ : state)
    t.Turn([&] { for (int i = 0; i < 4; ++i) busy.client.Replay(); }, [&] { for (int i = 0; i < 4; ++i) busy.Frame(); });
  // Taken after the timed turns, so the difference below covers just the 100 counted frames.
  const int made = busy.client.surfacesMade;
  g_frameAllocations = SteadyAllocations([&] { busy.Frame(); });
  g_surfacesRebuilt = busy.client.surfacesMade - made;
}

uint64_t g_textAllocations = 0;

void BM_FolderText(benchmark::State& state) {
  // No shell is needed here: the font draws straight through the client, which shares its fonts
  // and surfaces with the replay.
  DrawingClient client;
  LoadBenchFonts();
  CGameFont font;
  const FontDescriptor d{"FONT_LARGE_0", 14};
  font.Init(&client, &d);
  const SurfaceHandle screen = client.GetScreenSurface();
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back("Line " + std::to_string(i) + " of a folder's help and list texts");
  const std::string paragraph = "A wrapped help text of a folder that runs across several lines of the page "
                                "before it ends, as the load and save screens show them.";
  // Records one pass of the same calls that subject makes below. Any change to one must be made to
  // the other, or the two sides would draw different things.
  client.record = true;
  for (const std::string& l : lines) font.DrawString(l.c_str(), screen, 40, 100, CGameFont::kAlignCentre, 0xffffff);
  font.DrawWrapped(paragraph.c_str(), screen, 40, 200, 300, 0xffffff);
  client.record = false;
  drev::bench::AlternatingTurns& t = drev::bench::Turns("text");
  const auto subject = [&] {
    for (const std::string& l : lines) font.DrawString(l.c_str(), screen, 40, 100, CGameFont::kAlignCentre, 0xffffff);
    font.DrawWrapped(paragraph.c_str(), screen, 40, 200, 300, 0xffffff);
  };
  // Eight runs a side in each turn, with recording off, so neither side adds to the list.
  for (auto _ : state)
    t.Turn([&] { for (int i = 0; i < 8; ++i) client.Replay(); }, [&] { for (int i = 0; i < 8; ++i) subject(); });
  g_textAllocations = SteadyAllocations(subject);
}

// A fixed count means 60 turns from a single run of the function. The frame verdict in main asks
// for at least kMinTurns ratios, so do not lower this below that.
BENCHMARK(BM_InterfaceFrame)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(BM_FolderText)->Unit(benchmark::kMicrosecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nInterface frame: %zu drawing operations a frame; steady allocations %llu, surfaces made %d\n",
              g_frameOps, static_cast<unsigned long long>(g_frameAllocations), g_surfacesRebuilt);
  std::printf("Folder text: 40 lines and a wrapped paragraph; steady allocations %llu\n",
              static_cast<unsigned long long>(g_textAllocations));
  drev::bench::PrintTurnsGoal("Game font text vs the same glyph copies", drev::bench::Turns("text"),
                              drev::bench::Ratio::kSubjectOverBaseline, kTextGoal);
  // Last: the frame's goal, which also wants no surface rebuilt and nothing allocated in the
  // steady state (of the frame and of the folder text).
  const drev::bench::AlternatingTurns& turns = drev::bench::Turns("frame");
  const std::vector<double> ratios = turns.Ratios(drev::bench::Ratio::kSubjectOverBaseline);
  const double median = drev::bench::AlternatingTurns::Median(ratios);
  // The folder text counts as well: a single allocation there makes the frame's verdict SHORT,
  // even with a good ratio.
  const bool steady = g_frameAllocations == 0 && g_surfacesRebuilt == 0 && g_textAllocations == 0;
  // Too few turns also fail, so a filtered run cannot pass. A median of 1.2 passes only if enough
  // turns were taken and nothing was allocated or rebuilt.
  const bool pass = ratios.size() >= drev::bench::kMinTurns && median <= kFrameGoal && steady;
  std::printf("HUD and menu frame vs the same fills and copies %.3f x (turns %zu), %s: goal <= %.2f and steady %s\n",
              median, ratios.size(), steady ? "steady (no surface made, no allocation)" : "NOT steady", kFrameGoal,
              pass ? "PASS" : "SHORT");
  benchmark::Shutdown();
  return 0;
}
