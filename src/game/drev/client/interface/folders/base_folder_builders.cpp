// CBaseFolder: the builders that make a control, fill it from their arguments, the folder's
// font and the layout, place it and register it; the continue control, the arrows, strings.
#include <algorithm>
#include <cstdio>

#include "drev/client/interface/folders/base_folder.h"
#include "drev/client/client_utilities.h"
#include "engine_services.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"

using drev::krgui::CKRGUIColumnTextCtrl;
using drev::krgui::CKRGUICtrl;
using drev::krgui::CKRGUICycleCtrl;
using drev::krgui::CKRGUIOnOffCtrl;
using drev::krgui::CKRGUISliderCtrl;
using drev::krgui::CKRGUIStaticTextCtrl;
using drev::krgui::CKRGUITextItemCtrl;

namespace {

constexpr uint32_t kBackString = 30, kBackHelp = 139;
// The pair SetContinue falls back to when its caller passes 0 for the string or the help id.
constexpr uint32_t kContinueString = 70, kContinueHelp = 218;

// The text's measured size in the font: width (at least 1), height (the font's when the
// measurement is not positive).
void MeasureInto(CGameFont* font, const char* text, int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  // An empty text measuring 0 x 0 in a font 16 high comes out as 1 x 16, so the item still has a
  // size.
  font->GetTextExtent(text, &w, &h);
  *width = std::max(w, 1);
  *height = h > 0 ? h : font->Height();
}

}  // namespace

// Finishes a builder that registers its own control: index is what AddControl returned, and a
// negative one means the list refused the control. It then still belongs to the builder, so it is
// deleted here and the caller gets null instead of a dangling pointer.
template <typename T>
T* CBaseFolder::Listed(T* control, int32_t index) {
  if (index >= 0) return control;
  delete control;
  LogListFull();
  return nullptr;
}

std::string CBaseFolder::LoadString(int32_t stringId) const { return LoadClientString(Client(), stringId); }

// Reads the console variable as a whole number, dropping the fraction, so 3.7 gives 3. Without a
// client, a variable or a usable value the result is 0, which a caller can't tell from a stored 0.
int32_t CBaseFolder::GetSelectedMission() const {
  IKRClient* client = Client();
  if (!client) return 0;
  HCONSOLEVAR var = static_cast<IKRCSBase*>(client)->GetConsoleVar("SelectedMission");
  if (!var) return 0;
  const float v = client->GetVarValueFloat(var);
  // Negated so that NaN, which fails both comparisons, is rejected too. Converting a float outside
  // the int32_t range is undefined, so this test must come before the cast.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<int32_t>(v);
}

// The folder's "FontSize" wins, then its "ListFontSize", then -1. Sizes 0 and 1 select the small
// and medium fonts; every other number, -1 included, selects the large one, as does a missing
// layout. Without a resource manager the result is null, so callers test it before measuring.
CGameFont* CBaseFolder::GetControlFont() const {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  if (!res) return nullptr;
  CLayoutMgr* layout = CLayoutMgr::Get();
  if (!layout) return res->GetLargeFont();
  const int32_t size = layout->GetFolderInt(folderId_, "FontSize", layout->GetFolderInt(folderId_, "ListFontSize", -1));
  if (size == 0) return res->GetSmallFont();
  if (size == 1) return res->GetMediumFont();
  return res->GetLargeFont();
}

// Gives the next laid-out control its place and extends the flow's index range. It must run before
// the control is registered, while controlCount_ is still the index the control will get at the
// end of the list. With controls 0 and 1 listed, the first call sets flowFirst_ and flowLast_ to
// 2; after one registration, the next call moves flowLast_ to 3. Without a layout it returns a
// default position and leaves the flow's state alone.
CBaseFolder::Position CBaseFolder::GetNextItemPos() {
  if (!CLayoutMgr::Get()) return {};
  const KRRect page = GetPageRect();
  if (!pageStarted_) {
    nextItemY_ = page.top;
    pageStarted_ = true;
  }
  if (flowFirst_ == -1) flowFirst_ = controlCount_;
  flowLast_ = controlCount_;
  return {page.left, nextItemY_};
}

// Moves the running y below the control: y 100, height 24 and an item space of 4 make it 128. The
// sum is taken in 64 bits and clamped, since signed 32-bit overflow is undefined. The control's
// height must be final by now.
void CBaseFolder::AdvanceFlow(Ctrl* control) {
  const int64_t y = int64_t{nextItemY_} + control->GetHeight() + ItemSpace();
  nextItemY_ = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
}

// Takes ownership of the control: one that the list refuses is deleted, so the caller may use its
// pointer again only when the result is 0 or more. A null control returns -1 before it takes a
// place in the flow.
int32_t CBaseFolder::AddLaidOutControl(Ctrl* control) {
  if (!control) return -1;
  const Position p = GetNextItemPos();
  control->x = p.x;
  control->y = p.y;
  // The running y advances even for a refused control, so later controls keep their places.
  AdvanceFlow(control);
  const int32_t index = AddControl(control);
  if (index < 0) {
    delete control;
    LogListFull();
  }
  return index;
}

// ---- Text items ----

namespace {

// With a font, the item is drawn in it and takes its text's size there (unless the text
// measures empty); without one it keeps its font and size.
void FitTextItem(CKRGUITextItemCtrl* item, CGameFont* font) {
  if (!font) return;
  item->font = font;
  int32_t w = 0, h = 0;
  font->GetTextExtent(item->GetString(0), &w, &h);
  if (w > 0) {
    item->width = w;
    item->height = h;
  }
}

// A text item at (x, y) in the font, as large as its text there (200 x 28 without a font or
// for an empty text); neither placed in the flow nor registered.
CKRGUITextItemCtrl* SizedTextItem(const char* text, uint32_t command, int32_t x, int32_t y, CGameFont* font) {
  auto* item = new CKRGUITextItemCtrl();
  item->AddString(text ? text : "");
  item->command = command;
  item->x = x;
  item->y = y;
  item->width = 200;
  item->height = 28;
  item->created = true;
  // Comes last because it measures the string added above and replaces the 200 x 28 defaults.
  FitTextItem(item, font);
  return item;
}

}  // namespace

CKRGUITextItemCtrl* CBaseFolder::CreateTextItem(const char* text, uint32_t command, int32_t x, int32_t y) {
  CKRGUITextItemCtrl* item = SizedTextItem(text, command, x, y, CInterfaceResMgr::Get() ? GetControlFont() : nullptr);
  return Listed(item, AddControl(item));
}

CKRGUITextItemCtrl* CBaseFolder::CreateTextItem(int32_t stringId, uint32_t command, int32_t x, int32_t y) {
  return CreateTextItem(LoadString(stringId).c_str(), command, x, y);
}

CKRGUITextItemCtrl* CBaseFolder::AddTextItem(const char* text, uint32_t command, uint32_t helpId) {
  const Position p = GetNextItemPos();
  CKRGUITextItemCtrl* item =
      SizedTextItem(text, command, p.x, p.y, CInterfaceResMgr::Get() ? GetControlFont() : nullptr);
  item->helpId = helpId;
  // The flow is advanced before registration because Listed may delete the item. A refused item
  // therefore still uses up its row.
  AdvanceFlow(item);
  return Listed(item, AddControl(item));
}

CKRGUITextItemCtrl* CBaseFolder::AddTextItem(int32_t stringId, uint32_t command, uint32_t helpId) {
  return AddTextItem(LoadString(stringId).c_str(), command, helpId);
}

CKRGUITextItemCtrl* CBaseFolder::AddTextItemAt(int32_t stringId, uint32_t command, int32_t x, int32_t y) {
  return CreateTextItem(stringId, command, x, y);
}

// Builds a disabled, wrapped text and returns it unregistered, so the caller owns it. Its height
// is the number of wrapped lines times the font's height: three lines at 16 give 48. Without a
// font the height is not set here.
CKRGUIStaticTextCtrl* CBaseFolder::CreateStaticText(int32_t stringId, int32_t width, uint32_t helpId,
                                                    CGameFont* font) {
  auto* text = new CKRGUIStaticTextCtrl();
  text->text = LoadString(stringId);
  text->width = static_cast<uint32_t>(std::max(width, 0));
  text->helpId = helpId;
  text->Enable(false);
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  text->font = font ? font : res ? res->GetMediumFont() : nullptr;
  if (text->font) {
    // At least one line is counted, so an empty text still takes up a row.
    const int32_t lines = std::max(1, text->font->CountWrappedLines(text->text.c_str(), width, nullptr));
    text->height = static_cast<uint32_t>(lines) * static_cast<uint32_t>(std::max(text->font->Height(), 0));
  }
  return text;
}

// A text too long for title_ is cut to fit, terminator included. Without a layout the position and
// alignment keep their earlier values.
void CBaseFolder::SetTitle(const char* text) {
  std::snprintf(title_, sizeof title_, "%s", text ? text : "");
  if (CLayoutMgr* layout = CLayoutMgr::Get()) {
    const LayoutPoint p = layout->GetTitlePos(folderId_);
    titlePos_ = {p.x, p.y};
    titleAlign_ = layout->GetTitleAlign(folderId_);
  }
}

void CBaseFolder::SetTitleById(int32_t stringId) {
  if (!Client()) return;
  SetTitle(LoadString(stringId).c_str());
}

// back_ doubles as the guard against a second control, so repeated calls add nothing. The item
// sits at its own position outside the flow, and back_ later lets InsertControl put other controls
// in front of it.
void CBaseFolder::AddBackControl(bool enable) {
  if (!enable || back_ || !Client() || !CInterfaceResMgr::Get()) return;
  CLayoutMgr* layout = CLayoutMgr::Get();
  LayoutPoint pos{32, 436};
  if (layout) pos = layout->GetBackPos();
  CKRGUITextItemCtrl* item = CreateTextItem(static_cast<int32_t>(kBackString), FCMD_BACK, pos.x, pos.y);
  if (!item) return;
  item->helpId = kBackHelp;
  item->noHighlight = true;
  // CreateTextItem sized the item in the folder's font; it is measured again in the medium font so
  // that its size matches the text as drawn.
  FitTextItem(item, CInterfaceResMgr::Get()->GetMediumFont());
  back_ = item;
}

// ---- Laid-out builders ----

void CBaseFolder::AddBlankLine() {
  auto* blank = new CKRGUIStaticTextCtrl();
  blank->text = " ";
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  blank->font = res ? res->GetSmallFont() : nullptr;
  // Without a font the height is 0, and only the item space is left between the neighbouring rows.
  blank->height = blank->font ? static_cast<uint32_t>(std::max(blank->font->Height(), 0)) : 0;
  blank->width = 200;
  blank->Enable(false);
  // The result can be ignored: a refused control is deleted inside the call, and blank is not used
  // again.
  AddLaidOutControl(blank);
}

CKRGUIColumnTextCtrl* CBaseFolder::AddColumnText(uint32_t command, uint32_t helpId, bool disabled, CGameFont* font) {
  auto* column = new CKRGUIColumnTextCtrl();
  column->font = font ? font : GetControlFont();
  column->command = command;
  column->created = true;
  column->helpId = helpId;
  column->Enable(!disabled);
  // AddLaidOutControl has already deleted a refused column, so its pointer must not be returned.
  return AddLaidOutControl(column) >= 0 ? column : nullptr;
}

// The value is bound but not copied in, because the cycle has no choices yet; the caller adds the
// strings and then calls UpdateData(false). The control keeps the pointer, so the integer must
// live as long as the control.
CKRGUICycleCtrl* CBaseFolder::AddCycle(const char* text, uint32_t helpId, int32_t labelWidth, int32_t* value) {
  auto* cycle = new CKRGUICycleCtrl();
  cycle->label = text ? text : "";
  cycle->labelWidth = labelWidth;
  cycle->boundValue = value;
  cycle->helpId = helpId;
  cycle->font = GetControlFont();
  cycle->height = cycle->font ? cycle->font->Height() : 24;
  // A label width of 230 gives a minimum of 330, leaving 100 for the choice beside the label.
  cycle->minWidth = labelWidth + 100;
  return AddLaidOutControl(cycle) >= 0 ? cycle : nullptr;
}

CKRGUICycleCtrl* CBaseFolder::AddCycle(int32_t stringId, uint32_t helpId, int32_t labelWidth, int32_t* value) {
  return AddCycle(LoadString(stringId).c_str(), helpId, labelWidth, value);
}

CKRGUISliderCtrl* CBaseFolder::AddSlider(const char* text, uint32_t helpId, int32_t labelWidth, int32_t barWidth,
                                         int32_t* value) {
  auto* slider = new CKRGUISliderCtrl();
  slider->label = text ? text : "";
  slider->barOffset = labelWidth;
  slider->barWidth = barWidth;
  slider->boundValue = value;
  slider->helpId = helpId;
  slider->font = GetControlFont();
  slider->height = slider->font ? slider->font->Height() : 24;
  slider->width = labelWidth + barWidth;
  slider->minimum = 0;
  slider->maximum = 100;
  slider->value = 50;
  slider->step = 1;
  // Copies the bound value over the default; an unbound slider stays at 50, the middle of its
  // range.
  if (value) slider->UpdateData(false);
  return AddLaidOutControl(slider) >= 0 ? slider : nullptr;
}

CKRGUISliderCtrl* CBaseFolder::AddSlider(int32_t stringId, uint32_t helpId, int32_t labelWidth, int32_t barWidth,
                                         int32_t* value) {
  return AddSlider(LoadString(stringId).c_str(), helpId, labelWidth, barWidth, value);
}

CKRGUIOnOffCtrl* CBaseFolder::AddOnOff(const char* text, uint32_t helpId, int32_t labelWidth, bool* flag) {
  auto* onOff = new CKRGUIOnOffCtrl();
  onOff->label = text ? text : "";
  onOff->labelWidth = labelWidth;
  onOff->boundFlag = flag;
  onOff->helpId = helpId;
  onOff->font = GetControlFont();
  onOff->height = onOff->font ? onOff->font->Height() : 24;
  onOff->minWidth = labelWidth + 100;
  if (flag) onOff->UpdateData(false);
  return AddLaidOutControl(onOff) >= 0 ? onOff : nullptr;
}

CKRGUIOnOffCtrl* CBaseFolder::AddOnOff(int32_t stringId, uint32_t helpId, int32_t labelWidth, bool* flag) {
  return AddOnOff(LoadString(stringId).c_str(), helpId, labelWidth, flag);
}

// AddTextItem has already placed the item and advanced the flow by its size in the folder's font.
// If another font is given, the item is measured again and nextItemY_ is worked out afresh from
// the item's own y, so the first height is not counted as well. An item at y 100 that is now 30
// high, with an item space of 4, puts the next one at 134.
CKRGUITextItemCtrl* CBaseFolder::AddTextItemWithFont(const char* text, uint32_t command, uint32_t helpId,
                                                     bool disabled, CGameFont* font) {
  CKRGUITextItemCtrl* item = AddTextItem(text, command, helpId);
  if (!item) return nullptr;
  if (font) {
    item->font = font;
    MeasureInto(font, item->GetString(0), &item->width, &item->height);
    const int64_t y = int64_t{item->y} + item->GetHeight() + ItemSpace();
    nextItemY_ = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
  }
  if (disabled) item->Enable(false);
  return item;
}

CKRGUITextItemCtrl* CBaseFolder::AddTextItemWithFont(int32_t stringId, uint32_t command, uint32_t helpId,
                                                     bool disabled, CGameFont* font) {
  return AddTextItemWithFont(LoadString(stringId).c_str(), command, helpId, disabled, font);
}

// ---- Placed and unplaced builders ----

CKRGUICycleCtrl* CBaseFolder::CreateCycleAt(const char* text, int32_t x, int32_t y) {
  auto* cycle = new CKRGUICycleCtrl();
  cycle->label = text ? text : "";
  cycle->labelWidth = 175;
  cycle->minWidth = 200;
  cycle->height = 24;
  cycle->font = GetControlFont();
  cycle->x = x;
  cycle->y = y;
  // The cycle is registered without touching nextItemY_, so it takes no row in the flow.
  return Listed(cycle, AddControl(cycle));
}

CKRGUITextItemCtrl* CBaseFolder::CreateTextItemMedium(int32_t stringId, uint32_t command, uint32_t helpId, int32_t x,
                                                      int32_t y) {
  CKRGUITextItemCtrl* item = CreateTextItem(stringId, command, x, y);
  if (!item) return nullptr;
  item->helpId = helpId;
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  FitTextItem(item, res ? res->GetMediumFont() : nullptr);
  return item;
}

// The item is neither placed nor registered, and belongs to the caller until a list accepts it.
CKRGUITextItemCtrl* CBaseFolder::NewTextItem(const char* text, uint32_t command, uint32_t helpId, bool disabled,
                                             CGameFont* font) {
  auto* item = new CKRGUITextItemCtrl();
  item->font = font ? font : GetControlFont();
  item->AddString(text ? text : "");
  item->command = command;
  item->param1 = item->param2 = 0;
  item->created = true;
  item->helpId = helpId;
  if (item->font) {
    MeasureInto(item->font, item->GetString(0), &item->width, &item->height);
  } else {
    item->width = std::max(item->GetWidth(), 1);
    item->height = 0;
  }
  // Catches both the 0 set above for a missing font and a font that reports no height.
  if (item->height < 1) item->height = 24;
  if (disabled) item->Enable(false);
  return item;
}

CKRGUITextItemCtrl* CBaseFolder::NewTextItem(int32_t stringId, uint32_t command, uint32_t helpId, bool disabled,
                                             CGameFont* font) {
  return NewTextItem(LoadString(stringId).c_str(), command, helpId, disabled, font);
}

// Returns null before allocating anything when there is no client or resource manager, so the
// caller must test the result before placing it.
CKRGUITextItemCtrl* CBaseFolder::NewTextItemMedium(int32_t stringId, uint32_t command, uint32_t helpId,
                                                   bool noHighlight) {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  if (!Client() || !res) return nullptr;
  CKRGUITextItemCtrl* item = NewTextItem(stringId, command, helpId, false, res->GetMediumFont());
  item->noHighlight = noHighlight;
  return item;
}

// ---- Continue control, insertion and removal ----

int32_t CBaseFolder::InsertControl(Ctrl* control) {
  // A refused control is not deleted, unlike in AddLaidOutControl; it stays with the caller.
  if (!control || controlCount_ >= kMaxControls) return -1;
  int32_t at = controlCount_;
  // Keeps the back control last. With back_ at index 4 of five controls, the new one takes 4 and
  // back_ moves to 5; otherwise the new control is appended.
  if (back_ && controlCount_ > 0 && controls_[controlCount_ - 1] == back_) at = controlCount_ - 1;
  // Runs from the end downwards so that no pointer is overwritten before it has been copied.
  for (int32_t i = controlCount_; i > at; --i) controls_[i] = controls_[i - 1];
  controls_[at] = control;
  ++controlCount_;
  // The selection is an index, so it must move along with its control.
  if (selected_ >= at) ++selected_;
  return at;
}

// Deletes the control whether or not it is listed, and nulls the caller's pointer. The folder's
// own back_ and continue_ are cleared too, but any other copy of the pointer is left dangling.
void CBaseFolder::RemoveControl(Ctrl*& control) {
  // Copied first: the caller may pass back_ or continue_ itself, which are cleared below.
  Ctrl* const removed = control;
  if (!removed) return;
  const int32_t index = GetControlIndex(removed);
  if (index >= 0) {
    for (int32_t i = index; i + 1 < controlCount_; ++i) controls_[i] = controls_[i + 1];
    controls_[--controlCount_] = nullptr;
    // Removing index 2 while 4 is selected makes the selection 3, still the same control. Removing
    // the selected control itself leaves nothing selected.
    if (selected_ == index) selected_ = -1;
    else if (selected_ > index) --selected_;
    // The flow's index range follows the list so the page layout never reads past it.
    if (flowLast_ >= controlCount_) flowLast_ = controlCount_ - 1;
    // If the flow was just index 3 and three controls remain, flowLast_ drops to 2 and both become
    // -1, which GetNextItemPos takes as a range not yet begun.
    if (flowFirst_ > flowLast_) flowFirst_ = flowLast_ = -1;
  }
  if (removed == back_) back_ = nullptr;
  if (removed == continue_) continue_ = nullptr;
  delete removed;
  control = nullptr;
}

// Each call with a nonzero target replaces the continue control; target 0 removes it. The target
// is stored first and stays set even if the control can't be built or inserted.
void CBaseFolder::SetContinue(int32_t target, uint32_t helpId, int32_t stringId) {
  if (target == 0) {
    RemoveControl(continue_);
    continueTarget_ = 0;
    return;
  }
  continueTarget_ = target;
  RemoveControl(continue_);
  CKRGUITextItemCtrl* item = NewTextItemMedium(stringId ? stringId : static_cast<int32_t>(kContinueString),
                                               FCMD_CONTINUE, helpId ? helpId : kContinueHelp, true);
  if (!item) return;
  LayoutPoint pos{569, 436};
  if (CLayoutMgr* layout = CLayoutMgr::Get()) pos = layout->GetContinuePos();
  item->x = pos.x;
  item->y = pos.y;
  // continue_ is set only after the insertion succeeds, so it can't point to the item deleted
  // here.
  if (InsertControl(item) < 0) {
    delete item;
    LogListFull();
    return;
  }
  continue_ = item;
}

// ---- Arrows ----

namespace {
// Draws a folder's arrow control: its two images (plain, highlighted when selected) loaded on
// first use, at the layout's offset from (x, y).
void RenderArrow(IKRClient* client, SurfaceHandle surface, int32_t x, int32_t y, const drev::krgui::CKRGUICtrl* control,
                 bool* loaded, SurfaceHandle images[2], const char* plain, const char* highlighted,
                 LayoutPoint offset) {
  // The flag is set before the images are loaded, so a failed load is not repeated on every draw.
  if (!*loaded) {
    *loaded = true;
    images[0] = client->CreateSurfaceFromBitmap(plain);
    images[1] = client->CreateSurfaceFromBitmap(highlighted);
  }
  // A selected control falls back to the plain image if the highlighted one is missing; without
  // either, nothing is drawn.
  const SurfaceHandle image = control->IsSelected() && images[1] ? images[1] : images[0];
  if (image) client->DrawSurfaceToSurfaceTransparent(surface, image, nullptr, x + offset.x, y + offset.y, 0xFF00FFFFu);
}
}  // namespace

// Nothing is loaded until back_, the client and the layout all exist. The flag and the images are
// members, so they carry over from one draw to the next.
void CBaseFolder::RenderBackArrow(SurfaceHandle surface, int32_t x, int32_t y) {
  IKRClient* client = Client();
  CLayoutMgr* layout = CLayoutMgr::Get();
  if (!back_ || !client || !layout) return;
  RenderArrow(client, surface, x, y, back_, &backArrowLoaded_, backArrow_, "interface\\ArrowBack.pcx",
              "interface\\ArrowBackH.pcx", layout->GetArrowBackPos());
}

void CBaseFolder::RenderContinueArrow(SurfaceHandle surface, int32_t x, int32_t y) {
  IKRClient* client = Client();
  CLayoutMgr* layout = CLayoutMgr::Get();
  if (!continue_ || !client || !layout) return;
  RenderArrow(client, surface, x, y, continue_, &continueArrowLoaded_, continueArrow_,
              "interface\\ArrowContinue.pcx", "interface\\ArrowContinueH.pcx", layout->GetArrowNextPos());
}
