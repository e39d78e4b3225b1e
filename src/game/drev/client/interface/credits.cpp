/*
 * Plays a scripted sequence of text pages, each fading in, holding, fading out and pausing before
 * the next. Start fetches the script by mode, cuts it at "##" marks and has each page parse its
 * own directives and lines. Update then steps the current page, which draws itself and returns
 * true once it is over, and moves on until the last page ends. Nothing plays before Start has
 * found at least one page. In VR the same page also goes to a panel of the interface manager.
 */
#include "drev/client/interface/credits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "engine_services.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"

namespace {

// Characters past this limit are dropped up to the next "##"; the rest of the script is still
// read.
constexpr size_t kPageChars = 1023;
constexpr size_t kLineChars = 255;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Counts down: remaining - dt when above dt, else 0.
void CountDown(float& remaining, float dt) { remaining = remaining > dt ? remaining - dt : 0.0f; }

}  // namespace

// ---- Page ----

void CCreditPage::Init() {
  Term();
}

// These defaults describe a page without directives: centred on 320, 240 before the screen scale
// is applied, in the message font, with pageTime -1 meaning the shared hold time.
void CCreditPage::Term() {
  for (std::string& l : lines) l.clear();
  lineCount = 0;
  phase = kStart;
  remaining = duration = alpha = 0;
  pageTime = -1;
  x = 320;
  y = 240;
  corner = 0;
  big = false;
}

// Directives set page state and take no line slot. Once the page holds kMaxLines lines, everything
// after is ignored, directives included, so they belong ahead of the text.
void CCreditPage::ParseLine(const char* line, const CreditTimings& t) {
  if (lineCount >= kMaxLines) return;
  if (StartsWith(line, ">TIME:") && line[6]) {
    pageTime = static_cast<float>(std::atof(line + 6));
  } else if (StartsWith(line, ">POS:UL")) {
    x = t.ul[0], y = t.ul[1], corner = 1;
  } else if (StartsWith(line, ">POS:UR")) {
    x = t.ur[0], y = t.ur[1], corner = 2;
  } else if (StartsWith(line, ">POS:LR")) {
    x = t.lr[0], y = t.lr[1], corner = 3;
  } else if (StartsWith(line, ">POS:LL")) {
    x = t.ll[0], y = t.ll[1], corner = 4;
  } else if (StartsWith(line, ">BIG")) {
    big = true;
  } else {
    lines[lineCount++].assign(line, std::min(std::strlen(line), kLineChars));
  }
}

// Runs of line breaks count as one, so an empty script line leaves no gap on the page; a line
// holding a single blank does.
void CCreditPage::Parse(const char* text, const CreditTimings& t) {
  Term();
  const char* p = text ? text : "";
  std::string line;
  while (*p) {
    while (*p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != '\r' && *p != '\n') ++p;
    line.assign(start, static_cast<size_t>(p - start));
    ParseLine(line.c_str(), t);
  }
}

// Each phase sets up the countdown of the next, and time overshooting a phase is not carried over.
// True comes only on the step after the delay has run out.
bool CCreditPage::Update(float dt, const CreditTimings& t) {
  switch (phase) {
    case kStart:
      remaining = duration = t.fadeIn;
      alpha = 0;
      phase = kFadeIn;
      return false;
    case kFadeIn:
      CountDown(remaining, dt);
      // With a 2 second fade and 1.5 left, alpha is 0.25. A zero duration goes straight to full
      // and avoids the division.
      alpha = duration <= 0 ? 1.0f : std::clamp(1.0f - remaining / duration, 0.0f, 1.0f);
      Draw();
      if (remaining <= 0) {
        phase = kHold;
        alpha = 1;
        // A positive >TIME: value replaces the shared hold time for this page only.
        remaining = duration = pageTime > 0 ? pageTime : t.hold;
      }
      return false;
    case kHold:
      CountDown(remaining, dt);
      Draw();
      if (remaining <= 0) {
        phase = kFadeOut;
        alpha = 1;
        remaining = duration = t.fadeOut;
      }
      return false;
    case kFadeOut:
      CountDown(remaining, dt);
      alpha = duration <= 0 ? 0.0f : std::clamp(remaining / duration, 0.0f, 1.0f);
      Draw();
      if (remaining <= 0) {
        phase = kDelay;
        remaining = duration = t.delay;
      }
      return false;
    case kDelay:
      CountDown(remaining, dt);
      if (remaining <= 0) phase = kDone;
      return false;
    default:
      return true;
  }
}

void CCreditPage::Draw() {
  IKRClient* client = g_pKRClient;
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  if (lineCount == 0 || !client || !res) return;
  CGameFont* font = big ? res->GetTitleFont() : res->GetMessageFont();
  const SurfaceHandle screen = client->GetScreenSurface();
  if (!font || !screen) return;
  int32_t width = 0;
  for (int32_t i = 0; i < lineCount; ++i) {
    int32_t w = 0;
    font->GetTextExtent(lines[i].c_str(), &w, nullptr);
    width = std::max(width, w);
  }
  const int32_t height = lineCount * font->Height();
  const int32_t px = static_cast<int32_t>(static_cast<float>(x) * res->GetXScale());
  const int32_t py = static_cast<int32_t>(static_cast<float>(y) * res->GetYScale());
  int32_t top = py, align = CGameFont::kAlignLeft;
  // The anchor is the named corner of the text block, so lower corners grow upwards. Centred,
  // three lines of height 20 at y 240 start at 210.
  switch (corner) {
    case 0: top = py - height / 2, align = CGameFont::kAlignCentre; break;
    case 2: align = CGameFont::kAlignRight; break;
    case 3: top = py - height, align = CGameFont::kAlignRight; break;
    case 4: top = py - height; break;
    default: break;
  }
  // The fade scales the text colour from black to white: alpha 0.5 gives 127, repeated in all
  // three channels as 0x7F7F7F.
  const uint32_t grey = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) * 0x010101u;
  const int32_t blockTop = top;
  for (int32_t i = 0; i < lineCount; ++i) {
    if (!lines[i].empty()) {
      // The black copy, one pixel down and right, goes first so that the text lands on top of its
      // shadow.
      font->DrawString(lines[i].c_str(), screen, px + 1, top + 1, align, 0);
      font->DrawString(lines[i].c_str(), screen, px, top, align, grey);
    }
    top += font->Height();
  }
  InterfaceMgr* mgr = InterfaceMgr::Get();
  if (!drev::compat::IsVrModeActive() || !mgr) return;
  uint32_t sw = 0, sh = 0;
  client->GetSurfaceDims(screen, &sw, &sh);
  // Centre x, centre y and width of the block as fractions of the screen; these defaults stand
  // when the surface reports no size.
  float placement[3] = {0.5f, 0.5f, 0.25f};
  if (sw && sh) {
    // px is the left edge, right edge or middle of the block depending on alignment. Left aligned
    // at 100 with width 200, the centre is 200, or 0.3125 of a 640 wide surface.
    const float cx = align == CGameFont::kAlignLeft    ? px + width / 2.0f
                     : align == CGameFont::kAlignRight ? px - width / 2.0f
                                                       : static_cast<float>(px);
    placement[0] = cx / static_cast<float>(sw);
    placement[1] = (blockTop + height / 2.0f) / static_cast<float>(sh);
    placement[2] = static_cast<float>(width) / static_cast<float>(sw);
  }
  mgr->RenderCreditsPanel(font, *this, alpha, placement);
}

// ---- Player ----

CCredits::CCredits() { Init(); }

void CCredits::Init() {
  mode_ = 0;
  finished_ = true;
  running_ = false;
  clearScreen_ = false;
  pageCount_ = current_ = 0;
}

const char* CCredits::ScriptName(int32_t mode) {
  switch (mode) {
    case kIntro: return "INTRO";
    case kDemoInfo: return "DEMOINFO";
    case kDemoIntro: return "DEMOINTRO";
    case kDemoMulti: return "DEMOMULTI";
    default: return "CREDITS";
  }
}

// Restarting is allowed at any time, as the old panel and pages are cleared first. The result is 1
// even when no page was found; running_ holds that answer.
int CCredits::Start(int32_t mode, bool clearScreen) {
  if (InterfaceMgr* mgr = InterfaceMgr::Get()) mgr->HideCreditsPanel();
  for (int32_t i = 0; i < pageCount_; ++i) pages_[i].Term();
  finished_ = false;
  running_ = false;
  pageCount_ = current_ = 0;
  mode_ = mode;
  clearScreen_ = clearScreen;
  // Read once and kept for later starts. This has to come before the parsing below, because pages
  // copy their corner positions from timings_.
  if (!timingsLoaded_) {
    timingsLoaded_ = true;
    if (CLayoutMgr* layout = CLayoutMgr::Get()) {
      timings_.fadeIn = layout->GetCreditsFadeInTime();
      timings_.hold = layout->GetCreditsHoldTime();
      timings_.fadeOut = layout->GetCreditsFadeOutTime();
      timings_.delay = layout->GetCreditsDelayTime();
      const LayoutPoint ul = layout->GetCreditsPositionUL(), ur = layout->GetCreditsPositionUR();
      const LayoutPoint ll = layout->GetCreditsPositionLL(), lr = layout->GetCreditsPositionLR();
      timings_.ul[0] = ul.x, timings_.ul[1] = ul.y, timings_.ur[0] = ur.x, timings_.ur[1] = ur.y;
      timings_.ll[0] = ll.x, timings_.ll[1] = ll.y, timings_.lr[0] = lr.x, timings_.lr[1] = lr.y;
    }
  }
  IKRClient* client = g_pKRClient;
  const char* text = client ? client->GetNamedText(ScriptName(mode)) : nullptr;
  std::string page;
  for (const char* p = text ? text : ""; *p;) {
    // Only text closed by "##" becomes a page, and a closed page beginning with >END stops the
    // scan without being stored. Pages beyond kMaxPages are read but dropped.
    if (p[0] == '#' && p[1] == '#') {
      p += 2;
      if (StartsWith(page.c_str(), ">END")) break;
      if (pageCount_ < kMaxPages) pages_[pageCount_++].Parse(page.c_str(), timings_);
      while (*p == '\r' || *p == '\n') ++p;
      page.clear();
      continue;
    }
    if (page.size() < kPageChars) page.push_back(*p);
    ++p;
  }
  running_ = pageCount_ > 0;
  return 1;
}

void CCredits::Update(float dt) {
  IKRClient* client = g_pKRClient;
  if (!running_ || finished_ || !client || pageCount_ == 0) return;
  if (clearScreen_) client->ClearScreen(nullptr, 1);
  if (pages_[current_].Update(dt, timings_)) {
    ++current_;
    if (current_ >= pageCount_) {
      // Back to 0 so that the index stays valid for the phase reset below; finished_ is what keeps
      // the first page from playing again.
      current_ = 0;
      finished_ = true;
    }
    pages_[current_].phase = CCreditPage::kStart;
    // Scripted runs follow the pages (VORLEN_CINE_TRACE).
    static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
    if (trace && !finished_) drev::compat::GameLog(0, "[credits] page %d of %d", current_ + 1, pageCount_);
  }
}

// Clears the whole page array, not just the pages in use, and leaves the loaded timings for the
// next Start.
void CCredits::Term() {
  if (InterfaceMgr* mgr = InterfaceMgr::Get()) mgr->HideCreditsPanel();
  for (CCreditPage& p : pages_) p.Term();
  clearScreen_ = false;
  pageCount_ = current_ = 0;
  mode_ = 0;
  finished_ = true;
  running_ = false;
}
