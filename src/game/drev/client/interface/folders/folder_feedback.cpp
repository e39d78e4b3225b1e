/*
 * Hosts the bug report form of the bug report services as a menu page. Gaining the focus clears
 * old input, may save the game and creates the form with callbacks into the game; losing it, Term
 * and the destructor give the form back. Between frames the input handlers only collect keys,
 * text, pointer and wheel. Render converts the pointer and wheel to the form's fixed units, feeds
 * everything in one go, draws through the callbacks in FeedbackDrawOps, ticks the form, and
 * returns to the previous folder once the form has closed.
 */
#include "drev/client/interface/folders/folder_feedback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drev/client/client_interface.h"
#include "drev/client/client_utilities.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/interface/game_font.h"
#include "drev/shared/game_helpers.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_host.h"

namespace {

// Line buffers add one byte for the terminator. OnChar applies the same limit to text_, which
// therefore has to hold 512 bytes.
constexpr int32_t kMaxTextBytes = 511;

FeedbackDrawContext* Ctx(void* u) { return static_cast<FeedbackDrawContext*>(u); }

// Maps form units to surface pixels: 0 lands on left and kFormWidth on left + width. The product
// is taken in 64 bits because width times x can exceed 32.
int32_t ScaleX(const FeedbackDrawContext* c, int32_t x) {
  return static_cast<int32_t>(c->left + int64_t{c->width} * x / CFolderFeedback::kFormWidth);
}
int32_t ScaleY(const FeedbackDrawContext* c, int32_t y) {
  return static_cast<int32_t>(c->top + int64_t{c->height} * y / CFolderFeedback::kFormHeight);
}

// Packs 0xRRGGBB and drops alpha: (255, 128, 0) becomes 0xFF8000.
uint32_t Rgb(KRBugFormColor c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

void FillScaled(void* u, KRBugFormRect r, KRBugFormColor colour) {
  FeedbackDrawContext* c = Ctx(u);
  if (colour.a == 0 || !c->client) return;
  // The right and bottom edges are scaled from r.x + r.w and r.y + r.h rather than from a scaled
  // size, so rectangles that touch in form units share the same pixel edge despite rounding.
  KRRect rect{std::max(ScaleX(c, r.x), c->clip.left), std::max(ScaleY(c, r.y), c->clip.top),
              std::min(ScaleX(c, r.x + r.w), c->clip.right), std::min(ScaleY(c, r.y + r.h), c->clip.bottom)};
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  c->client->FillRect(c->surface, &rect, Rgb(colour));
}

void DrawText(void* u, int, const char* text, size_t length, int32_t x, int32_t y, KRBugFormColor colour) {
  FeedbackDrawContext* c = Ctx(u);
  if (!c->font || !text || length == 0) return;
  const int32_t top = ScaleY(c, y);
  const int32_t h = c->font->Height();
  // Only lines wholly above or below the clip are left out; one that crosses its edge is drawn in
  // full.
  if (top + h <= c->clip.top || top >= c->clip.bottom) return;
  char line[kMaxTextBytes + 1];
  const size_t n = std::min<size_t>(length, kMaxTextBytes);
  // The form passes a pointer and a length, while DrawString is given no length, so the text is
  // copied and terminated first.
  std::memcpy(line, text, n);
  line[n] = '\0';
  c->font->DrawString(line, c->surface, ScaleX(c, x), top, 0, Rgb(colour));
}

void SetClip(void* u, KRBugFormRect r) {
  FeedbackDrawContext* c = Ctx(u);
  // Replaces the clip instead of narrowing the former one. Render starts each frame with the whole
  // form area.
  c->clip = {ScaleX(c, r.x), ScaleY(c, r.y), ScaleX(c, r.x + r.w), ScaleY(c, r.y + r.h)};
}

// Surface pixels back to form units, rounding up so that text never measures short.
int32_t ToForm(int64_t pixels, int32_t form, int32_t surface) {
  if (surface <= 0) return static_cast<int32_t>(pixels);
  // Adding surface - 1 rounds up: 10 pixels with form 480 and surface 720 are 6.67 units and give
  // 7.
  return static_cast<int32_t>((pixels * form + surface - 1) / surface);
}

int32_t TextWidth(void* u, int, const char* text, size_t length) {
  FeedbackDrawContext* c = Ctx(u);
  // Without a font, the estimate is 8 pixels per byte. With one, the text is cut at the same limit
  // as in DrawText, so the measured text is the drawn text.
  int64_t pixels = 8 * static_cast<int64_t>(length);
  if (c->font && text && length) {
    char line[kMaxTextBytes + 1];
    const size_t n = std::min<size_t>(length, kMaxTextBytes);
    std::memcpy(line, text, n);
    line[n] = '\0';
    int32_t w = 0, h = 0;
    c->font->GetTextExtent(line, &w, &h);
    pixels = w;
  }
  return ToForm(pixels, CFolderFeedback::kFormWidth, c->width);
}

int32_t TextHeight(void* u, int) {
  FeedbackDrawContext* c = Ctx(u);
  return ToForm(c->font ? c->font->Height() : 12, CFolderFeedback::kFormHeight, c->height);
}

// The game's side of a report: the replay setting and the console variables. The form's
// "Record replay" is the game variable "vr_replay_record"; the recorder reads the console
// variable of that name, which is kept in step when the form sets it.
int GetReplayRecord(void*) { return GetGameVarInt("vr_replay_record", 0) != 0 ? 1 : 0; }

void SetReplayRecord(void*, int on) {
  SetGameVarInt("vr_replay_record", on ? 1 : 0);
  if (IKRClient* client = g_pKRClient) client->RunConsoleString(on ? "+vr_replay_record 1" : "+vr_replay_record 0");
}

void GetMissionLevel(void*, int32_t* mission, int32_t* level) {
  *mission = *level = -1;
  // The host fills locals, so the caller sees -1 for both unless the host reports success.
  int32_t m = -1, l = -1;
  if (GetMenuHost().GetMissionLevel(&m, &l)) {
    *mission = m;
    *level = l;
  }
}

bool ReadVar(void*, const char* name, float* value) {
  IKRClient* client = g_pKRClient;
  HCONSOLEVAR var = client ? static_cast<IKRCSBase*>(client)->GetConsoleVar(name) : nullptr;
  // A missing client or variable returns false and leaves value untouched.
  if (!var) return false;
  *value = client->GetVarValueFloat(var);
  return true;
}

}  // namespace

KRRect FeedbackFormArea(int32_t w, int32_t h) {
  KRRect area{0, 0, w, h};
  const CLayoutMgr* layout = CLayoutMgr::Get();
  if (!layout) return area;
  // The bar's height counts only beside a shade that is present. With h 480, shades 40 and 60 and
  // bar 5, the area runs from 45 to 415. Shades of 150 each would leave 170, less than 240, so the
  // whole surface is used.
  const int64_t bar = std::max(layout->GetBarHeight(), 0);
  const int64_t top = layout->GetTopShadeHeight() > 0 ? layout->GetTopShadeHeight() + bar : 0;
  const int64_t bottom = layout->GetBottomShadeHeight() > 0 ? layout->GetBottomShadeHeight() + bar : 0;
  // A frame that leaves less than half the surface is not used.
  if (top < 0 || bottom < 0 || h - top - bottom < h / 2) return area;
  area.top = static_cast<int32_t>(top);
  area.bottom = static_cast<int32_t>(h - bottom);
  return area;
}

KRBugFormDrawOps FeedbackDrawOps(FeedbackDrawContext* context) {
  KRBugFormDrawOps ops;
  // The operations keep a pointer to the context, not a copy, so it must outlive their use. Render
  // keeps both in members.
  ops.user_data = context;
  ops.draw_rect = &FillScaled;
  // Icons are drawn as plain filled rectangles; the icon number is ignored.
  ops.draw_icon = [](void* u, int, KRBugFormRect r, KRBugFormColor colour) { FillScaled(u, r, colour); };
  ops.draw_text = &DrawText;
  ops.set_clip = &SetClip;
  ops.text_width = &TextWidth;
  ops.text_height = &TextHeight;
  return ops;
}

CFolderFeedback::~CFolderFeedback() { DestroyForm(); }

void CFolderFeedback::Term() {
  DestroyForm();
  CBaseFolder::Term();
}

int CFolderFeedback::Build() {
  RemoveAllControls();
  SetTitle("Feedback");
  return CBaseFolder::Build();
}

// Can be called repeatedly: form_ is cleared, so the form is handed back only once.
void CFolderFeedback::DestroyForm() {
  if (!form_) return;
  if (const KRBugReportServices* services = GetBugReportServices(); services && services->DestroyFeedback)
    services->DestroyFeedback(form_);
  form_ = nullptr;
}

void CFolderFeedback::OnFocus(bool focus) {
  if (!focus) {
    DestroyForm();
    CBaseFolder::OnFocus(false);
    return;
  }
  // Input left from an earlier visit must not reach the new form.
  pointerX_ = pointerY_ = 0;
  button_ = false;
  wheel_ = 0;
  keyCount_ = 0;
  clicked_ = false;
  textLength_ = 0;
  text_[0] = '\0';
  const KRBugReportServices* services = GetBugReportServices();
  // The former feedback save is cleared before a new one is written, and both happen before the
  // form is created. The game is saved only in a world and outside a live cinematic.
  if (services && services->ClearFeedbackSave) services->ClearFeedbackSave();
  MenuHost& host = GetMenuHost();
  if (host.IsInWorld() && !host.IsCinematicLive()) host.SaveGame(kSaveFile, nullptr, nullptr);
  DestroyForm();
  // Stays true unless a form is really created; Render then shows the message that reports cannot
  // be made.
  reportingOff_ = true;
  if (services && services->CreateFeedback) {
    KRBugFeedbackHost game;
    game.build = GetBuildVersionString();
    game.get_replay_record = &GetReplayRecord;
    game.set_replay_record = &SetReplayRecord;
    game.get_mission_level = &GetMissionLevel;
    game.read_var = &ReadVar;
    form_ = services->CreateFeedback(&game);
    reportingOff_ = form_ == nullptr;
  }
  CBaseFolder::OnFocus(true);
}

bool CFolderFeedback::HandleKeyDown(int32_t scancode, int32_t repeat) {
  uint8_t code = 0;
  switch (scancode) {
    case 40: code = 2; break;  // Return: line break
    case 42: code = 1; break;  // Backspace: delete back
    case 74: code = 8; break;  // Home
    case 77: code = 9; break;  // End
    case 79: code = 5; break;  // Right
    case 80: code = 4; break;  // Left
    default:
      // Keys that type (letters, digits, space, punctuation, the keypad) arrive again as
      // characters; the page's own use of some of them (Space selects) would leave the form.
      if ((scancode >= 4 && scancode <= 39) || (scancode >= 44 && scancode <= 56) || (scancode >= 84 && scancode <= 99))
        return true;
      // Keys outside the ranges above, such as Escape (41) and Tab (43), keep their usual menu
      // use.
      return CBaseFolder::HandleKeyDown(scancode, repeat);
  }
  // Keys beyond kMaxKeys in one frame are dropped but still count as handled, so they do not reach
  // the menu.
  if (keyCount_ < kMaxKeys) keys_[keyCount_++] = code;
  return true;
}

bool CFolderFeedback::OnChar(uint32_t c) {
  // Control characters come as editing keys (Return, Backspace) or not at all.
  if (c < 0x20 || c == 0x7F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  // Encodes the character as UTF-8; the check above guarantees at most four bytes. 0xE9 becomes C3
  // A9 and 0x20AC becomes E2 82 AC.
  char utf8[4];
  int n = 0;
  if (c < 0x80) {
    utf8[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    utf8[n++] = static_cast<char>(0xC0 | c >> 6);
    utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    utf8[n++] = static_cast<char>(0xE0 | c >> 12);
    utf8[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    utf8[n++] = static_cast<char>(0xF0 | c >> 18);
    utf8[n++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  // Whole characters only; more than a frame's worth waits for no one (it is dropped).
  if (textLength_ + n <= kMaxTextBytes) {
    // With 509 bytes held, a two-byte character still fits and its terminator goes to index 511; a
    // three-byte one is dropped whole.
    std::memcpy(text_ + textLength_, utf8, static_cast<size_t>(n));
    textLength_ += n;
    text_[textLength_] = '\0';
  }
  return true;
}

bool CFolderFeedback::OnLButtonDown(int32_t x, int32_t y) {
  // Page controls come first; a press anywhere else belongs to the form.
  if (GetControlUnderPoint(x, y) >= 0) return CBaseFolder::OnLButtonDown(x, y);
  pointerX_ = x;
  pointerY_ = y;
  button_ = true;
  clicked_ = true;
  return true;
}

bool CFolderFeedback::OnLButtonUp(int32_t x, int32_t y) {
  // A release after a press on a control goes to the base folder even if the pointer has left that
  // control, so the base can finish the press.
  if (GetControlUnderPoint(x, y) >= 0 || pressedControl_ >= 0) return CBaseFolder::OnLButtonUp(x, y);
  pointerX_ = x;
  pointerY_ = y;
  button_ = false;
  return true;
}

bool CFolderFeedback::OnMouseMove(int32_t x, int32_t y) {
  const bool handled = CBaseFolder::OnMouseMove(x, y);
  pointerX_ = x;
  pointerY_ = y;
  return handled;
}

bool CFolderFeedback::OnMouseWheel(int32_t delta) {
  // Movements add up until Render feeds them to the form.
  wheel_ += delta;
  return true;
}

int CFolderFeedback::Render(SurfaceHandle surface) {
  if (!CBaseFolder::Render(surface)) return 0;
  IKRClient* client = Client();
  const KRBugReportServices* services = GetBugReportServices();
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  if (!surface && client) surface = client->GetScreenSurface();
  uint32_t sw = 0, sh = 0;
  if (client) client->GetSurfaceDims(surface, &sw, &sh);
  // Stands in for unknown surface dimensions and keeps the later divisions away from zero widths.
  if (sw == 0 || sh == 0) sw = 640, sh = 480;
  const int32_t w = static_cast<int32_t>(std::min<uint32_t>(sw, 1u << 20));
  const int32_t h = static_cast<int32_t>(std::min<uint32_t>(sh, 1u << 20));
  if (!client) return 1;
  if (!form_ || !services) {
    // After a normal close form_ is null but reportingOff_ is false, so no message appears.
    if (reportingOff_) {
      CGameFont* font = res ? res->GetSmallFont() : nullptr;
      if (font)
        font->DrawString("Bug reports cannot be made right now.", surface, w / 2, h / 2, CGameFont::kAlignCentre,
                         0xFFFFFF);
    }
    return 1;
  }
  const KRRect area = FeedbackFormArea(w, h);
  const int32_t aw = area.right - area.left, ah = area.bottom - area.top;
  context_ = {client, surface, res ? res->GetSmallFont() : nullptr, area, aw, ah, area.left, area.top};
  // While a report is being sent, the form gets no input, drawing or tick from here.
  if (services->IsFeedbackSending(form_)) {
    if (CGameFont* font = res ? res->GetMediumFont() : nullptr)
      font->DrawString("Sending your report...", surface, w / 2, h / 2, CGameFont::kAlignCentre, 0xFFFFFF);
    return 1;
  }
  KRBugFormInput in;
  // The reverse of ScaleX and ScaleY: the area's left edge gives 0 and its middle half of
  // kFormWidth. A pointer left of or above the area gives values of 0 or below.
  in.x = static_cast<int32_t>(int64_t{pointerX_ - area.left} * kFormWidth / aw);
  in.y = static_cast<int32_t>(int64_t{pointerY_ - area.top} * kFormHeight / ah);
  // A click that began and ended since the last frame is seen pressed now, released next.
  in.button_down = button_ || clicked_ ? 1 : 0;
  in.wheel = static_cast<int32_t>(int64_t{wheel_} * kFormHeight / ah);
  in.text = textLength_ ? text_ : nullptr;
  in.keys = keys_;
  in.key_count = static_cast<size_t>(keyCount_);
  services->FeedFeedbackInput(form_, &in, kFormWidth, kFormHeight);
  // Collected events are cleared once fed, so each reaches the form once. button_ stays, because
  // it holds a state that lasts until the release.
  wheel_ = 0;
  keyCount_ = 0;
  clicked_ = false;
  textLength_ = 0;
  text_[0] = '\0';
  ops_ = FeedbackDrawOps(&context_);
  services->RenderFeedback(form_, &ops_);
  // The form advances by a fixed sixtieth of a second per rendered frame, whatever the real frame
  // time.
  services->TickFeedback(form_, 1.0 / 60.0);
  if (!services->IsFeedbackOpen(form_)) {
    // The form is given back before the folder changes, so a DestroyForm on losing the focus finds
    // nothing left to do.
    DestroyForm();
    if (folderMgr_) folderMgr_->PreviousFolder();
  }
  return 1;
}
