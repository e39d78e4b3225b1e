/*
 * Runs one menu screen: it owns the controls, places them on pages, turns input into selection and
 * commands, and paints the result. ComputePageLayout is the centre: painting, hit tests and page
 * turns call it and read the shared layout_, which it rebuilds from the control list, scroll_ and
 * selected_. Input handlers move selected_ through SetSelection, and the next layout scrolls to
 * follow. OnEnter sends a control's command to Escape or OnCommand, which change folders through
 * the folder manager. Build relies on the folder id from Init, and Term deletes the controls, so
 * pointers to them end there.
 */
#include "drev/client/interface/folders/base_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "drev/client/client_interface.h"
#include "engine_services.h"
#include "drev/client/interface/folders/folder_effects.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"

using drev::krgui::CKRGUICtrl;
using drev::krgui::CKRGUIStaticTextCtrl;
using drev::krgui::CKRGUITextItemCtrl;

namespace {

// SDL scancodes the folders take.
enum : int32_t {
  kScanRight = 79,
  kScanLeft = 80,
  kScanDown = 81,
  kScanUp = 82,
  kScanPageUp = 75,
  kScanPageDown = 78,
  kScanReturn = 40,
  kScanSpace = 44,
  kScanEscape = 41,
};

constexpr uint32_t kBackgroundColour = 0x0D0D33;
constexpr uint32_t kTransparentFill = 0x80000000u;

// The right and bottom edges lie outside, so touching rectangles do not share a point, and an
// empty one, as used for hidden arrows, contains nothing.
bool Inside(const KRRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Adds in 64 bits and clamps, so extreme coordinates stop at the int32_t limits instead of
// wrapping.
int32_t Sum(int64_t a, int64_t b) { return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

}  // namespace

CBaseFolder::CBaseFolder() : fx_(std::make_unique<FolderEffects>()) {}

// The page arrow bitmaps go here and not in Term, because arrowsLoaded_ stays set and a rebuilt
// folder uses them again.
CBaseFolder::~CBaseFolder() {
  CBaseFolder::Term();
  RemoveInterfaceFX();
  upArrow_.Destroy();
  downArrow_.Destroy();
}

IKRClient* CBaseFolder::Client() const {
  if (folderMgr_ && folderMgr_->Client()) return folderMgr_->Client();
  return g_pKRClient;
}

void CBaseFolder::PlaySound(int32_t kind) {
  if (folderMgr_) folderMgr_->PlayInterfaceSound(kind);
}

bool CBaseFolder::SwitchTo(int32_t folderId) { return folderMgr_ && folderMgr_->SetCurrentFolder(folderId) != 0; }

bool CBaseFolder::HasInterfaceFX() const { return fx_ && (fx_->characterHasObject() || fx_->scaleCount > 0); }

int CBaseFolder::Init(int32_t folderId) {
  // A folder initialised again is taken down first, to be built anew: dropping the counts
  // alone leaked every control it held.
  if (initialised_ || built_) Term();
  folderId_ = folderId;
  initialised_ = true;
  controlCount_ = 0;
  staticCount_ = 0;
  selected_ = -1;
  return 1;
}

// Indices and rectangles kept here refer to the old list; a leftover press could otherwise fire a
// different control at the same index.
void CBaseFolder::ResetFlow() {
  pageStarted_ = false;
  nextItemY_ = 0;
  flowFirst_ = -1;
  flowLast_ = -1;
  scroll_ = 0;
  pressedControl_ = -1;
  pressedArrow_ = 0;
  hover_ = KRRect{};
}

void CBaseFolder::DeleteArrowSurfaces() {
  IKRClient* client = Client();
  for (SurfaceHandle* s : {&backArrow_[0], &backArrow_[1], &continueArrow_[0], &continueArrow_[1]}) {
    if (*s && client) client->DeleteSurface(*s);
    *s = 0;
  }
  backArrowLoaded_ = continueArrowLoaded_ = false;
}

void CBaseFolder::Term() {
  RemoveAllControls();
  DeleteArrowSurfaces();
  built_ = false;
  initialised_ = false;
}

int CBaseFolder::Build() {
  built_ = true;
  if (CLayoutMgr* layout = CLayoutMgr::Get()) {
    const LayoutPoint up = layout->GetUpArrowPos(folderId_), down = layout->GetDownArrowPos(folderId_);
    upArrowPos_ = {up.x, up.y};
    downArrowPos_ = {down.x, down.y};
  }
  AddBackControl(hasBack_);
  return 1;
}

void CBaseFolder::OnFocus(bool focus) {
  if (focus) {
    CreateInterfaceFX();
    if (controlCount_ > 0 && selected_ < 0) SetSelection(0);
  } else {
    RemoveInterfaceFX();
  }
}

KRRect CBaseFolder::GetPageRect() {
  CLayoutMgr* layout = CLayoutMgr::Get();
  return layout ? layout->GetPageRect(folderId_) : KRRect{0, 0, 0, 0};
}

void CBaseFolder::Escape() {
  if (folderMgr_ && folderMgr_->PreviousFolder()) PlaySound(IS_PAGE);
}

uint32_t CBaseFolder::OnCommand(uint32_t command, uint32_t, uint32_t) {
  if (command == FCMD_CONTINUE) return continueTarget_ != 0 && SwitchTo(continueTarget_) ? 1 : 0;
  if (command == FCMD_MAIN) return SwitchTo(FOLDER_MAIN) ? 1 : 0;
  return 0;
}

// ---- Control lists ----

int32_t CBaseFolder::AddControl(Ctrl* control) {
  if (!control || controlCount_ >= kMaxControls) return -1;
  controls_[controlCount_] = control;
  return controlCount_++;
}

int32_t CBaseFolder::AddStaticControl(Ctrl* control, int32_t x, int32_t y) {
  if (!control || staticCount_ >= kMaxControls) return -1;
  control->x = x;
  control->y = y;
  statics_[staticCount_] = control;
  return staticCount_++;
}

void CBaseFolder::LogListFull() {
  if (listFullLogged_) return;
  listFullLogged_ = true;
  drev::compat::GameLog(1, "[menu] folder %d: control list full", folderId_);
}

int32_t CBaseFolder::GetControlIndex(const Ctrl* control) const {
  for (int32_t i = 0; i < controlCount_; ++i)
    if (controls_[i] == control) return i;
  return -1;
}

// -1 clears the selection; an index out of range changes nothing, and the return value is the
// selection that holds afterwards. selected_ must be -1 or a valid index, as it is used unchecked
// here.
int32_t CBaseFolder::SetSelection(int32_t index) {
  if (index < -1 || index >= controlCount_) return selected_;
  if (selected_ >= 0) controls_[selected_]->Select(false);
  selected_ = index;
  if (index >= 0) controls_[index]->Select(true);
  return selected_;
}

void CBaseFolder::RemoveAllControls() {
  for (int32_t i = 0; i < controlCount_; ++i) delete controls_[i];
  for (int32_t i = 0; i < staticCount_; ++i) delete statics_[i];
  controlCount_ = staticCount_ = 0;
  selected_ = -1;
  back_ = continue_ = nullptr;
  continueTarget_ = 0;
  ResetFlow();
}

void CBaseFolder::RemoveControlsFrom(int32_t index) {
  index = std::max(index, 0);
  if (index >= controlCount_) {
    ResetFlow();
    return;
  }
  for (int32_t i = index; i < controlCount_; ++i) {
    if (controls_[i] == back_) back_ = nullptr;
    if (controls_[i] == continue_) continue_ = nullptr;
    delete controls_[i];
    controls_[i] = nullptr;
  }
  controlCount_ = index;
  // With 5 controls, index 3 and control 4 selected, the selection becomes 2; with index 0 it
  // becomes -1, none.
  if (selected_ >= index) selected_ = index - 1;
  ResetFlow();
}

// ---- Page layout ----

int32_t CBaseFolder::ItemSpace() const {
  CLayoutMgr* layout = CLayoutMgr::Get();
  return layout ? layout->GetItemSpace(folderId_) : 0;
}

// Adds heights from start until a page break or an overflow. On a page of 100 with space 10 and
// heights of 30, items end at 30, 70 and 110, so two fit and the result is start + 1. The space
// behind the last item is not charged. The result is start - 1 when the first item is a break or
// taller than the page.
int32_t CBaseFolder::Fit(int32_t start, int32_t last, int32_t pageHeight, int32_t space) {
  int64_t sum = 0;
  int32_t i = start;
  for (; i <= last; ++i) {
    if (IsPageBreak(i)) break;
    const int64_t h = std::max(0, controls_[i]->GetHeight());
    if (sum + h > pageHeight) break;
    sum += h + space;
  }
  return i - 1;
}

// Rebuilds layout_ and hands out a reference to it, so the next call overwrites what a caller
// holds. It is not a pure query: it also corrects scroll_ and may cancel a pending press. Controls
// outside the flow keep their own position; those in it keep their x and get a new top.
const CBaseFolder::PageLayout& CBaseFolder::ComputePageLayout() {
  PageLayout& L = layout_;
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  const int32_t ox = res ? res->GetXOffset() : 0, oy = res ? res->GetYOffset() : 0;
  L.paging = false;
  L.firstVisible = 0;
  L.lastVisible = controlCount_ - 1;
  L.upArrow = L.downArrow = KRRect{};
  for (int32_t i = 0; i < controlCount_; ++i) {
    CKRGUICtrl* c = controls_[i];
    const int32_t left = Sum(c->x, ox), top = Sum(c->y, oy);
    L.rects[i] = KRRect{left, top, Sum(left, c->GetWidth()), Sum(top, c->GetHeight())};
    L.visible[i] = true;
  }
  CLayoutMgr* layout = CLayoutMgr::Get();
  if (!layout || flowFirst_ < 0 || flowFirst_ >= controlCount_) return L;
  const int32_t last = std::min(controlCount_ - 1, flowLast_);
  const KRRect page = GetPageRect();
  const int32_t pageHeight = std::max<int32_t>(0, Sum(page.bottom, -int64_t{page.top}));
  const int32_t space = std::max(0, ItemSpace());
  // A page break ends Fit early, so a break alone turns paging on.
  L.paging = Fit(flowFirst_, last, pageHeight, space) < last;
  // top is settled in turn: taken from scroll_, moved to show the selection, pulled back while the
  // end of the list still fits, so the last page is filled, then moved past page breaks. With ten
  // equal items, four to a page and nothing selected, a scroll of 8 ends at 6.
  int32_t top = flowFirst_;
  if (L.paging) top = std::clamp(Sum(flowFirst_, scroll_), flowFirst_, std::max(flowFirst_, last));
  // With the same ten items and top at 0, selecting item 5 moves top to 2, so items 2 to 5 show.
  if (selected_ >= flowFirst_ && selected_ <= last) {
    if (selected_ < top) {
      top = selected_;
    } else {
      while (top < selected_ && Fit(top, last, pageHeight, space) < selected_) ++top;
    }
  }
  while (top > flowFirst_ && !IsPageBreak(top - 1) && Fit(top - 1, last, pageHeight, space) >= last) --top;
  while (top <= last && IsPageBreak(top)) ++top;
  // Items have moved under the pointer, so a press on a control made before must not count at
  // release.
  if (top - flowFirst_ != scroll_) pressedControl_ = -1;
  scroll_ = top - flowFirst_;
  L.firstVisible = top;
  L.lastVisible = Fit(top, last, pageHeight, space);
  int64_t y = int64_t{page.top} + oy;
  for (int32_t i = flowFirst_; i <= last; ++i) {
    if (i >= L.firstVisible && i <= L.lastVisible && !IsPageBreak(i)) {
      const int32_t h = std::max(0, controls_[i]->GetHeight());
      const int32_t yy = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
      L.rects[i].top = yy;
      L.rects[i].bottom = Sum(yy, h);
      L.visible[i] = true;
      y += h + space;
    } else {
      L.visible[i] = false;
    }
  }
  if (L.paging) {
    IKRClient* client = Client();
    if (!arrowsLoaded_ && client && res) {
      // Set before loading, so a failed load is not repeated on every layout; the width tests
      // below keep an arrow without a picture hidden.
      arrowsLoaded_ = true;
      upArrow_.Create(client, "interface\\ArrowUp.pcx", "interface\\ArrowUpH.pcx", "interface\\ArrowUpD.pcx",
                      nullptr, 0, 0, 0);
      upArrow_.helpId = 199;
      downArrow_.Create(client, "interface\\ArrowDn.pcx", "interface\\ArrowDnH.pcx", "interface\\ArrowDnD.pcx",
                        nullptr, 0, 0, 0);
      downArrow_.helpId = 200;
    }
    if (L.firstVisible > flowFirst_ && upArrow_.GetWidth() > 0) {
      const int32_t ax = Sum(upArrowPos_.x, ox), ay = Sum(upArrowPos_.y, oy);
      L.upArrow = KRRect{ax, ay, Sum(ax, upArrow_.GetWidth()), Sum(ay, upArrow_.GetHeight())};
    }
    if (L.lastVisible < last && downArrow_.GetWidth() > 0) {
      const int32_t ax = Sum(downArrowPos_.x, ox), ay = Sum(downArrowPos_.y, oy);
      L.downArrow = KRRect{ax, ay, Sum(ax, downArrow_.GetWidth()), Sum(ay, downArrow_.GetHeight())};
    }
  }
  return L;
}

// Page starts are counted anew from flowFirst_, whatever the current scroll. With ten equal items,
// four to a page, they are 0, 4 and 8; from a scroll of 2, up goes to 0 and down to 4.
bool CBaseFolder::ChangePage(int32_t direction) {
  const PageLayout& L = ComputePageLayout();
  if (!L.paging || !CLayoutMgr::Get()) return false;
  const int32_t last = std::min(controlCount_ - 1, flowLast_);
  const KRRect page = GetPageRect();
  const int32_t pageHeight = std::max<int32_t>(0, Sum(page.bottom, -int64_t{page.top}));
  const int32_t space = std::max(0, ItemSpace());
  // Copied, because L refers to layout_, which the second layout below overwrites.
  const int32_t first = L.firstVisible;
  int32_t target = -1;
  if (direction < 0) {
    if (first <= flowFirst_) return false;
    for (int32_t e = flowFirst_; e <= last && e < first;) {
      if (IsPageBreak(e)) {
        ++e;
        continue;
      }
      target = e;
      // Fit returns e - 1 for an item taller than the page, so the max keeps the loop moving.
      e = std::max(e + 1, Fit(e, last, pageHeight, space) + 1);
    }
  } else {
    if (L.lastVisible >= last) return false;
    for (int32_t e = flowFirst_; e <= last;) {
      if (IsPageBreak(e)) {
        ++e;
        continue;
      }
      if (e > first) {
        target = e;
        break;
      }
      e = std::max(e + 1, Fit(e, last, pageHeight, space) + 1);
    }
  }
  if (target < 0 || target == first) return false;
  pressedControl_ = -1;
  // The selection is cleared first, or the layout would scroll straight back to it.
  SetSelection(-1);
  scroll_ = target - flowFirst_;
  const PageLayout& again = ComputePageLayout();
  // The last page may start before target: with target 8 and a first visible item of 6, the search
  // for a control to select still begins at 8.
  for (int32_t i = std::max(target, again.firstVisible); i <= again.lastVisible; ++i) {
    if (controls_[i]->IsEnabled() && !IsPageBreak(i)) {
      SetSelection(i);
      break;
    }
  }
  ComputePageLayout();
  PlaySound(IS_PAGE);
  return true;
}

int32_t CBaseFolder::GetControlUnderPoint(int32_t x, int32_t y) {
  const PageLayout& L = ComputePageLayout();
  if (Inside(L.upArrow, x, y) || Inside(L.downArrow, x, y)) return -1;
  for (int32_t i = 0; i < controlCount_; ++i)
    if (controls_[i]->IsEnabled() && L.visible[i] && Inside(L.rects[i], x, y)) return i;
  return -1;
}

// ---- Navigation ----

bool CBaseFolder::OnDown() {
  if (controlCount_ == 0) return false;
  const int32_t before = selected_;
  int32_t index = selected_;
  // At most one full round, so a list with nothing enabled ends with the selection unchanged. A
  // start of -1 tries item 0 first.
  for (int32_t n = 0; n < controlCount_; ++n) {
    index = (index + 1) % controlCount_;
    if (controls_[index]->IsEnabled()) {
      SetSelection(index);
      break;
    }
  }
  if (selected_ != before) PlaySound(IS_SELECT);
  return selected_ >= 0;
}

bool CBaseFolder::OnUp() {
  if (controlCount_ == 0) return false;
  const int32_t before = selected_;
  int32_t index = selected_;
  for (int32_t n = 0; n < controlCount_; ++n) {
    // From 0 in a list of 5 this gives 4, so going up wraps to the end.
    index = ((controlCount_ + index - 1) % controlCount_ + controlCount_) % controlCount_;
    if (controls_[index]->IsEnabled()) {
      SetSelection(index);
      break;
    }
  }
  if (selected_ != before) PlaySound(IS_SELECT);
  return selected_ >= 0;
}

bool CBaseFolder::OnLeft() {
  CKRGUICtrl* c = GetSelectedControl();
  if (!c || !c->OnLeft()) return false;
  PlaySound(IS_CHANGE);
  return true;
}

bool CBaseFolder::OnRight() {
  CKRGUICtrl* c = GetSelectedControl();
  if (!c || !c->OnRight()) return false;
  PlaySound(IS_CHANGE);
  return true;
}

// Back goes to Escape instead of OnCommand, and a control with command 0 is stepped as if right
// was pressed. For other commands the result of OnCommand is dropped, so the key counts as taken
// even when the command is not handled.
bool CBaseFolder::OnEnter() {
  CKRGUICtrl* c = GetSelectedControl();
  if (!c || !c->IsEnabled()) return false;
  if (c->command == FCMD_BACK) {
    Escape();
    return true;
  }
  if (c->command == 0) return OnRight();
  PlaySound(IS_CHANGE);
  OnCommand(c->command, 0, 0);
  return true;
}

bool CBaseFolder::HandleKeyDown(int32_t key, int32_t) {
  switch (key) {
    case kScanUp: return OnUp();
    case kScanDown: return OnDown();
    case kScanLeft: return OnLeft();
    case kScanRight: return OnRight();
    case kScanPageUp: return ChangePage(-1);
    case kScanPageDown: return ChangePage(1);
    case kScanReturn:
    case kScanSpace: return OnEnter();
    case kScanEscape: Escape(); return true;
    default: return false;
  }
}

// One step per event, whatever the size of delta.
bool CBaseFolder::OnMouseWheel(int32_t delta) {
  if (delta > 0) return OnUp();
  if (delta < 0) return OnDown();
  return false;
}

// A press is just remembered; the release acts. pressedArrow_ holds -1 or 1, the same values
// ChangePage takes as its direction.
bool CBaseFolder::OnLButtonDown(int32_t x, int32_t y) {
  const PageLayout& L = ComputePageLayout();
  if (Inside(L.upArrow, x, y)) {
    pressedArrow_ = -1;
    pressedControl_ = -1;
  } else if (Inside(L.downArrow, x, y)) {
    pressedArrow_ = 1;
    pressedControl_ = -1;
  } else {
    pressedArrow_ = 0;
    pressedControl_ = GetControlUnderPoint(x, y);
  }
  return true;
}

bool CBaseFolder::OnLButtonUp(int32_t x, int32_t y) {
  const PageLayout& L = ComputePageLayout();
  const int32_t arrow = Inside(L.upArrow, x, y) ? -1 : Inside(L.downArrow, x, y) ? 1 : 0;
  bool handled = false;
  if (arrow != 0) {
    if (pressedArrow_ == arrow) handled = ChangePage(arrow);
  } else if (pressedArrow_ == 0) {
    const int32_t pressed = pressedControl_;
    const int32_t under = GetControlUnderPoint(x, y);
    if (under >= 0 && under == pressed) {
      // OnEnter acts on the selected control, so the selection must come first.
      SetSelection(under);
      handled = OnEnter();
    }
  }
  pressedArrow_ = 0;
  pressedControl_ = -1;
  return handled;
}

bool CBaseFolder::OnMouseMove(int32_t x, int32_t y) {
  mouseX_ = x;
  mouseY_ = y;
  // Movement within the last rectangle ends here, so a small shake of the mouse does not take back
  // a selection made by keys since.
  if (Inside(hover_, x, y)) return false;
  const PageLayout& L = ComputePageLayout();
  if (Inside(L.upArrow, x, y)) {
    hover_ = L.upArrow;
  } else if (Inside(L.downArrow, x, y)) {
    hover_ = L.downArrow;
  } else {
    const int32_t under = GetControlUnderPoint(x, y);
    hover_ = under >= 0 ? layout_.rects[under] : KRRect{};
    if (under >= 0 && under != selected_) {
      SetSelection(under);
      PlaySound(IS_SELECT);
    }
  }
  return true;
}

// ---- Drawing ----

int CBaseFolder::Render(SurfaceHandle surface) {
  IKRClient* client = Client();
  if (!client) return 0;
  if (!surface) surface = client->GetScreenSurface();
  uint32_t sw = 640, sh = 480;
  client->GetSurfaceDims(surface, &sw, &sh);
  const int32_t w = static_cast<int32_t>(std::min<uint32_t>(sw, INT32_MAX));
  const int32_t h = static_cast<int32_t>(std::min<uint32_t>(sh, INT32_MAX));
  const KRRect whole{0, 0, w, h};
  client->FillRect(surface, &whole, HasInterfaceFX() ? kTransparentFill : kBackgroundColour);
  CLayoutMgr* layout = CLayoutMgr::Get();
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  const int32_t ox = res ? res->GetXOffset() : 0, oy = res ? res->GetYOffset() : 0;
  if (layout) {
    const int32_t topShade = layout->GetTopShadeHeight(), bottomShade = layout->GetBottomShadeHeight();
    const int32_t bar = layout->GetBarHeight();
    const uint32_t shade = layout->GetShadeColor(), barColour = layout->GetBarColor();
    if (topShade > 0) {
      const KRRect r{0, 0, w, topShade};
      client->FillRect(surface, &r, shade);
      if (bar > 0) {
        const KRRect b{0, topShade, w, Sum(topShade, bar)};
        client->FillRect(surface, &b, barColour);
      }
    }
    if (bottomShade > 0) {
      const KRRect r{0, h - bottomShade, w, h};
      client->FillRect(surface, &r, shade);
      if (bar > 0) {
        // With a height of 480, a bottom shade of 60 and a bar of 4, the shade covers 420 to 480
        // and the bar 416 to 420.
        const KRRect b{0, Sum(h - int64_t{bottomShade}, -int64_t{bar}), w, h - bottomShade};
        client->FillRect(surface, &b, barColour);
      }
    }
  }
  if (title_[0] && res && res->GetTitleFont()) {
    CGameFont* font = res->GetTitleFont();
    int32_t x = Sum(titlePos_.x, ox);
    const int32_t y = Sum(titlePos_.y, oy);
    int32_t tw = 0;
    font->GetTextExtent(title_, &tw, nullptr);
    // 2 centres the title on x and 1 ends it there; any other value starts it there. A title 100
    // wide at 320 begins at 270, 220 or 320.
    if (titleAlign_ == 2) x -= tw / 2;
    else if (titleAlign_ == 1) x -= tw;
    font->DrawString(title_, surface, x + 2, y + 2, CGameFont::kAlignLeft, 0x000000);
    font->DrawString(title_, surface, x, y, CGameFont::kAlignLeft, 0xFFFFFF);
  }
  RenderBackArrow(surface, ox, oy);
  RenderContinueArrow(surface, ox, oy);
  const PageLayout& L = ComputePageLayout();
  for (int32_t i = 0; i < controlCount_; ++i) {
    if (!L.visible[i]) continue;
    CKRGUICtrl* c = controls_[i];
    // Controls paint at their own x and y, so the laid-out position is lent for the call and taken
    // back; left in place, the offset would be added again on every frame.
    const int32_t x = c->x, y = c->y;
    c->x = L.rects[i].left;
    c->y = L.rects[i].top;
    c->Render(surface);
    c->x = x;
    c->y = y;
  }
  const bool onUp = Inside(L.upArrow, mouseX_, mouseY_), onDown = Inside(L.downArrow, mouseX_, mouseY_);
  for (auto [arrow, rect, on] : {std::tuple{&upArrow_, L.upArrow, onUp}, std::tuple{&downArrow_, L.downArrow, onDown}}) {
    if (rect.right <= rect.left) continue;
    arrow->Select(on);
    arrow->x = rect.left;
    arrow->y = rect.top;
    arrow->Render(surface);
  }
  for (int32_t i = 0; i < staticCount_; ++i) {
    CKRGUICtrl* c = statics_[i];
    const int32_t x = c->x, y = c->y;
    c->x = Sum(x, ox);
    c->y = Sum(y, oy);
    c->Render(surface);
    c->x = x;
    c->y = y;
  }
  // A page arrow under the mouse takes precedence over the selected control; 199 and 200 are the
  // help ids the arrows were given at loading.
  uint32_t help = onUp ? 199 : onDown ? 200 : (GetSelectedControl() ? GetSelectedControl()->helpId : 0);
  if (help != 0 && layout && res && res->GetHelpFont()) {
    if (help != helpTextId_) {
      helpTextId_ = help;
      helpText_ = LoadString(static_cast<int32_t>(help));
    }
    if (!helpText_.empty()) {
      const KRRect r = layout->GetHelpRect();
      res->GetHelpFont()->DrawWrapped(helpText_.c_str(), surface, Sum(r.left, ox), Sum(r.top, oy),
                                      Sum(r.right, -int64_t{r.left}), 0x000000);
    }
  }
  return 1;
}
