/*
 * Implements the basic text, column, cycle, on/off and slider controls. Keys enter through
 * HandleKeyDown, which calls the virtual handlers that change an index or value; Render then draws
 * the current state. UpdateData moves data between a control and the variable bound to it: true
 * stores the control's state, false loads it, limited to what the control can show. Positions and
 * widths are often computed in 64 bits and clamped before being narrowed.
 */
#include "drev/client/interface/krgui/krgui_ctrl.h"

#include <algorithm>

#include "drev/client/client_interface.h"
#include "drev/client/interface/game_font.h"

namespace drev::krgui {

namespace {
// The font must not be null; callers test it first.
int32_t TextWidth(CGameFont* font, const std::string& text) {
  int32_t w = 0;
  font->GetTextExtent(text.c_str(), &w, nullptr);
  return w;
}
}  // namespace

bool CKRGUICtrl::HandleKeyDown(int32_t key) {
  // A disabled control takes no key, and false tells the caller that the key is still free.
  if (!enabled_) return false;
  switch (key) {
    case kKeyEnter: return OnEnter();
    case kKeyLeft: return OnLeft();
    case kKeyUp: return OnUp();
    case kKeyRight: return OnRight();
    case kKeyDown: return OnDown();
    default: return false;
  }
}

bool CKRGUICtrl::SendCommand() {
  if (!handler) return false;
  // The handler's answer is ignored: true means that a handler was there, not that the command
  // succeeded.
  handler->OnCommand(command, param1, param2);
  return true;
}

// ---- Text item ----

const char* CKRGUITextItemCtrl::GetString(int32_t i) const {
  // An index outside the list gives an empty string, so Render can pass the current index
  // unchecked.
  return i >= 0 && static_cast<size_t>(i) < strings.size() ? strings[static_cast<size_t>(i)].c_str() : "";
}

int32_t CKRGUITextItemCtrl::GetWidth() {
  if (fixedWidth || !font) return width;
  int32_t w = width;
  // Here width is a minimum. With width 100 and strings measuring 80 and 130, the result is 130.
  for (const std::string& s : strings) w = std::max(w, TextWidth(font, s));
  return w;
}

bool CKRGUITextItemCtrl::OnLeft() {
  const int32_t n = static_cast<int32_t>(strings.size());
  // With fewer than two strings there is nothing to change, so the key is left for others.
  if (n < 2) return false;
  // Wraps at the start: with three strings, index 0 goes to 2.
  index = index <= 0 ? n - 1 : index - 1;
  return true;
}

bool CKRGUITextItemCtrl::OnRight() {
  const int32_t n = static_cast<int32_t>(strings.size());
  if (n < 2) return false;
  index = index + 1 >= n ? 0 : index + 1;
  return true;
}

void CKRGUITextItemCtrl::Render(SurfaceHandle surface) {
  if (strings.empty() || !surface || !font) return;
  uint32_t colour = customColours ? normalColour : kTextNormal;
  if (selected_ && !noHighlight) colour = customColours ? selectedColour : kTextSelected;
  // This test comes last so that the disabled colour wins over the selected one.
  if (!enabled_) colour = customColours ? disabledColour : kTextDisabled;
  font->DrawString(GetString(index), surface, x, y, CGameFont::kAlignLeft, colour);
}

// ---- Static text ----

void CKRGUIStaticTextCtrl::Render(SurfaceHandle surface) {
  if (!font || text.empty() || !surface) return;
  const int32_t lines = font->DrawWrapped(text.c_str(), surface, x, y, static_cast<int32_t>(width), colour);
  // The height is known only after wrapping, so it is updated by drawing: three lines of a
  // 16-pixel font give 48. When no line is drawn the old height stays.
  if (lines > 0) height = static_cast<uint32_t>(lines) * static_cast<uint32_t>(std::max(font->Height(), 0));
}

// ---- Column text ----

int32_t CKRGUIColumnTextCtrl::GetWidth() {
  // The sum is kept in 64 bits so that large column widths cannot overflow before the clamp.
  int64_t w = 0;
  for (const Column& c : columns) w += c.width;
  return static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

int32_t CKRGUIColumnTextCtrl::GetHeight() {
  if (fixedHeight) return static_cast<int32_t>(height);
  return font ? font->Height() : static_cast<int32_t>(height);
}

void CKRGUIColumnTextCtrl::AddColumn(const char* text, int32_t width, int32_t alignment) {
  columns.push_back(Column{width, text ? text : "", alignment});
}

void CKRGUIColumnTextCtrl::SetColumnText(int32_t index, const char* text) {
  if (index < 0 || static_cast<size_t>(index) >= columns.size()) return;
  columns[static_cast<size_t>(index)].text = text ? text : "";
}

void CKRGUIColumnTextCtrl::Render(SurfaceHandle surface) {
  if (!font || !surface) return;
  int64_t left = x;
  for (const Column& c : columns) {
    if (!c.text.empty()) {
      // The anchor is the point the text is aligned to. For a column from 100 with width 60 it is
      // 160 for alignment 1, 130 for alignment 2 and 100 otherwise.
      int64_t anchor = left;
      if (c.alignment == 1) anchor = left + c.width;
      else if (c.alignment == 2) anchor = left + c.width / 2;
      font->DrawString(c.text.c_str(), surface, static_cast<int32_t>(std::clamp<int64_t>(anchor, INT32_MIN, INT32_MAX)),
                       y, c.alignment, StandardColour());
    }
    // An empty column still takes up its width, which keeps the later ones in place.
    left += c.width;
  }
}

// ---- Cycle ----

int32_t CKRGUICycleCtrl::GetWidth() {
  if (!font) return minWidth;
  int32_t w = std::max(minWidth, TextWidth(font, label));
  // Strings start at labelWidth, however long the label is. With labelWidth 120 and a string of
  // 30, at least 150 is needed.
  for (const std::string& s : strings) w = std::max<int64_t>(w, int64_t{labelWidth} + TextWidth(font, s));
  return w;
}

void CKRGUICycleCtrl::Notify() {
  if (changeHandler) changeHandler->OnCommand(changeCommand, changeParam1, changeParam2);
}

bool CKRGUICycleCtrl::OnLeft() {
  const int32_t n = static_cast<int32_t>(strings.size());
  // Unlike the text item, a single string is enough here: the index stays 0, but the key is taken
  // and the handler is told.
  if (n == 0) return false;
  index = index - 1 < 0 ? n - 1 : index - 1;
  // Called after the index has moved, so a handler that reads the control sees the new choice.
  Notify();
  return true;
}

bool CKRGUICycleCtrl::OnRight() {
  const int32_t n = static_cast<int32_t>(strings.size());
  if (n == 0) return false;
  index = index + 1 >= n ? 0 : index + 1;
  Notify();
  return true;
}

void CKRGUICycleCtrl::Render(SurfaceHandle surface) {
  if (!font || !surface) return;
  const uint32_t colour = StandardColour();
  if (!label.empty()) font->DrawString(label.c_str(), surface, x, y, CGameFont::kAlignLeft, colour);
  if (!strings.empty()) {
    const int64_t itemX = int64_t{x} + labelWidth;
    font->DrawString(GetString(index), surface, static_cast<int32_t>(std::clamp<int64_t>(itemX, INT32_MIN, INT32_MAX)),
                     y, CGameFont::kAlignLeft, colour);
  }
}

void CKRGUICycleCtrl::UpdateData(bool save) {
  if (!boundValue) return;
  if (save) {
    *boundValue = index;
  } else if (!strings.empty()) {
    // A bound value outside the list is pulled to the nearest end: 7 with three strings gives 2.
    // The test for an empty list is needed because std::clamp requires its upper limit not to be
    // below the lower.
    index = std::clamp(*boundValue, 0, static_cast<int32_t>(strings.size()) - 1);
  }
}

// ---- On/off ----

CKRGUIOnOffCtrl::CKRGUIOnOffCtrl() {
  // The order matters: index 0 is off and index 1 is on in UpdateData and in both text setters.
  AddString("Off");
  AddString("On");
}

void CKRGUIOnOffCtrl::UpdateData(bool save) {
  if (!boundFlag) return;
  if (save) {
    *boundFlag = index == 1;
  } else if (!strings.empty()) {
    // The minimum keeps the index valid if the list holds just one string.
    index = std::min(static_cast<int32_t>(strings.size()) - 1, *boundFlag ? 1 : 0);
  }
}

void CKRGUIOnOffCtrl::SetOffText(const char* text) {
  if (!strings.empty()) strings[0] = text ? text : "";
}

void CKRGUIOnOffCtrl::SetOnText(const char* text) {
  if (strings.size() > 1) strings[1] = text ? text : "";
}

// ---- Slider ----

int32_t CKRGUISliderCtrl::GetHeight() {
  if (!font) return height;
  // The extra 4 pixels match the margin of 2 above and below the bar in Render.
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(height, int64_t{font->Height()} + 4), INT32_MAX));
}

void CKRGUISliderCtrl::SetRange(int32_t low, int32_t high) {
  minimum = low;
  maximum = high;
  const int64_t s = (int64_t{high} - low) / 20;
  // One key press moves a twentieth of the range, but at least 1: 0 to 100 gives 5, while 0 to 10
  // would give 0 and uses 1.
  step = s < 2 ? 1 : static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX));
  if (value > maximum) value = maximum;
  else if (value < minimum) value = minimum;
}

bool CKRGUISliderCtrl::OnLeft() {
  const int32_t before = value;
  // The slider stops at its end instead of wrapping. With minimum 0 and step 5, value 3 goes to 0
  // and returns true; the next press changes nothing and returns false.
  value = static_cast<int32_t>(std::max<int64_t>(minimum, int64_t{value} - step));
  return value != before;
}

bool CKRGUISliderCtrl::OnRight() {
  const int32_t before = value;
  value = static_cast<int32_t>(std::min<int64_t>(maximum, int64_t{value} + step));
  return value != before;
}

void CKRGUISliderCtrl::UpdateData(bool save) {
  if (!boundValue) return;
  if (save) *boundValue = value;
  else value = Clamp(*boundValue);
}

void CKRGUISliderCtrl::Render(SurfaceHandle surface) {
  if (!surface) return;
  const int32_t h = GetHeight();
  if (font && !label.empty())
    font->DrawString(label.c_str(), surface, x, y + (h - font->Height()) / 2, CGameFont::kAlignLeft, StandardColour());
  IKRClient* client = font ? font->Client() : nullptr;
  // The bar can be drawn without a font, so the program's client stands in when the font supplies
  // none.
  if (!client) client = g_pKRClient;
  if (!client) return;
  const int32_t left = x + barOffset;
  const int32_t top = font ? y + 2 : y;
  const int32_t barHeight = font ? h - 4 : h;
  KRRect bar{left, top, left + barWidth, top + barHeight};
  client->FillRect(surface, &bar, 0x303030);
  const int64_t range = int64_t{maximum} - minimum;
  // An empty range draws no fill and avoids dividing by zero. Otherwise value 25 in 0 to 100 gives
  // 0.25, which fills 50 pixels of a 200-pixel bar.
  const float fraction = range < 1 ? 0.0f : static_cast<float>(int64_t{value} - minimum) / static_cast<float>(range);
  const int32_t filled = static_cast<int32_t>(static_cast<float>(barWidth) * fraction);
  if (filled > 0) {
    KRRect part{left, top, left + filled, top + barHeight};
    client->FillRect(surface, &part, selected_ ? 0xFFFFFF : 0xC0C0C0);
  }
}

}  // namespace drev::krgui
