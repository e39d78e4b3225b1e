// InterfaceMgr: the frame's drawing and the HUD text panels (notice image, vitals, mission
// timer, typed mission text), the loading screen, the splash and the credits' VR panel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "drev/client/client_utilities.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/shared/sound_mgr.h"
#include "drev/client/sfx/special_fx.h"

namespace {

using drev::compat::kStatArmour;
using drev::compat::kStatHealth;
using drev::compat::kStatMaxHealth;
using drev::compat::kVitalAirImage;
using drev::compat::kVitalHealthImage;
using drev::compat::kVitalTimerImage;
constexpr int kVitalTexts = InterfaceMgr::kVitalTexts;

// Text surfaces are filled with this before drawing, and so is the screen when neither a menu nor
// the splash covers it.
constexpr uint32_t kTransparent = 0x80000000u;
// Health at or below this share of its maximum shows in red.
constexpr float kLowHealthShare = 0.25f;
// Indexed by the vital image numbers, so the order must match the values array in UpdateVitals.
constexpr const char* kVitalIcons[kVitalTexts] = {"StatBar\\Art\\Icon_Health.pcx", "StatBar\\Art\\Icon_Armor.pcx",
                                        "StatBar\\Art\\Icon_Air.pcx"};
// The two notes under the splash picture.
constexpr const char* kSplashNotes[2] = {"Press any key to continue.",
                                         "This build runs on its own engine; no game files are included."};

// A float saturated to the integers (NaN counts as 0) before converting: values read from
// messages may be anything.
int32_t Saturate(double v) {
  // Only NaN differs from itself. It has to be caught first, because it would fail both range
  // tests below and reach the cast, which is undefined for it.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t Width(CGameFont* font, const char* text) {
  int32_t w = 0;
  font->GetTextExtent(text, &w, nullptr);
  return w;
}

}  // namespace

// ---- Notice image ----

void InterfaceMgr::UpdateMessageImage() {
  // The image is rebuilt only when the list has changed. The counter is stored before the work
  // starts, so when no surface can be made the next attempt waits for another change of the list.
  if (messages_.ChangeCounter() == messageCounter_) return;
  messageCounter_ = messages_.ChangeCounter();
  DeleteSurface(messageImage_);
  messageWidth_ = messageHeight_ = 0;
  CGameFont* font = res_.GetSmallFont();
  const int32_t count = messages_.Count();
  if (!client_ || !font || count == 0) {
    // A zero surface under the new counter replaces the image published earlier, whose surface has
    // just been deleted.
    drev::compat::PublishMessageList(0, 0, 0, static_cast<int32_t>(messageCounter_));
    return;
  }
  int32_t widest = 0;
  for (int32_t i = 0; i < count; ++i) widest = std::max(widest, Width(font, messages_.Get(i).text));
  // Two pixels separate the lines: three lines of a 12-high font step by 14 and need 3 * 14 + 3 =
  // 45 pixels of height.
  const int32_t step = font->Height() + 2;
  const int32_t w = widest + kTextImageRoom, h = count * step + kTextImageRoom;
  messageImage_ = client_->CreateSurface(static_cast<uint32_t>(std::max(w, 1)), static_cast<uint32_t>(std::max(h, 1)));
  if (!messageImage_) {
    drev::compat::PublishMessageList(0, 0, 0, static_cast<int32_t>(messageCounter_));
    return;
  }
  const KRRect all{0, 0, w, h};
  client_->FillRect(messageImage_, &all, kTransparent);
  for (int32_t i = 0; i < count; ++i) {
    // The black copy goes first so that the light text covers it and only the offset edge remains
    // as a shadow.
    font->DrawString(messages_.Get(i).text, messageImage_, 1, step * i + 1, CGameFont::kAlignLeft, 0);
    font->DrawString(messages_.Get(i).text, messageImage_, 0, step * i, CGameFont::kAlignLeft, 0xe8e8e8);
  }
  messageWidth_ = w;
  messageHeight_ = h;
  drev::compat::PublishMessageList(messageImage_, w, h, static_cast<int32_t>(messageCounter_));
}

// ---- Vitals ----

void InterfaceMgr::UpdateVitals() {
  CGameFont* font = res_.GetMediumFont();
  if (!client_ || !font) return;
  // The limit itself counts as low: with a maximum of 100, health 25 is red and 26 is not. Without
  // a positive maximum nothing is low.
  const bool low = vitals_[kStatMaxHealth] > 0 && vitals_[kStatHealth] <= kLowHealthShare * vitals_[kStatMaxHealth];
  // Air is a share of 1, and its number shows as a percentage only while it is below full.
  const bool showAir = stats_.GetAir() < 1.0f;
  // The text holds 7 characters: values are held to what fits before they are written.
  auto fit = [](double v) { return std::clamp(Saturate(v), -999999, 9999999); };
  // The cast truncates, so adding 0.5 rounds to the nearest number: 49.6 shows as 50 and 49.4 as
  // 49.
  const int32_t values[kVitalTexts] = {fit(vitals_[kStatHealth] + 0.5), fit(vitals_[kStatArmour] + 0.5),
                                       fit(stats_.GetAir() * 100.0 + 0.5)};
  for (int i = 0; i < kVitalTexts; ++i) {
    if (i == kVitalAirImage && !showAir) {
      // Emptying the remembered text forces a redraw when air is shown again. The surface stays
      // for reuse; only the published image is withdrawn.
      vitalText_[kVitalAirImage][0] = 0;
      drev::compat::PublishVitalImage(kVitalAirImage, 0, 0, 0, vitalVersion_[kVitalAirImage],
                                      kVitalIcons[kVitalAirImage]);
      continue;
    }
    // At most 7 characters: saturated values never exceed the field.
    char text[8];
    std::snprintf(text, sizeof text, "%d", values[i]);
    // The colour can change while the digits do not: health 40 turns low when the maximum rises
    // from 100 to 200, so comparing texts alone would leave it in the old colour.
    const bool lowChanged = i == kVitalHealthImage && low != lowHealth_;
    if (std::strcmp(text, vitalText_[i]) != 0 || !vitalSurface_[i] || lowChanged) {
      int32_t w = 0, h = 0;
      font->GetTextExtent(text, &w, &h);
      if (w <= 0 || h <= 0) continue;
      // A text of the same size is drawn again on the same surface.
      if (!vitalSurface_[i] || vitalWidth_[i] != w + kTextImageRoom || vitalHeight_[i] != h + kTextImageRoom) {
        // The new surface is made before the old one is deleted. If that fails, the old image
        // stays published, and since the remembered text is not updated the next call tries again.
        const SurfaceHandle made = client_->CreateSurface(static_cast<uint32_t>(w + kTextImageRoom), static_cast<uint32_t>(h + kTextImageRoom));
        if (!made) continue;
        DeleteSurface(vitalSurface_[i]);
        vitalSurface_[i] = made;
      }
      const SurfaceHandle s = vitalSurface_[i];
      const KRRect all{0, 0, w + kTextImageRoom, h + kTextImageRoom};
      client_->FillRect(s, &all, kTransparent);
      font->DrawString(text, s, 1, 1, CGameFont::kAlignLeft, 0);
      font->DrawString(text, s, 0, 0, CGameFont::kAlignLeft, i == kVitalHealthImage && low ? 0xff3030 : 0xe8e8e8);
      std::memcpy(vitalText_[i], text, sizeof text);
      vitalWidth_[i] = w + kTextImageRoom;
      vitalHeight_[i] = h + kTextImageRoom;
      // A redraw often lands on the same surface handle, so the version is what tells new pixels
      // from old ones.
      ++vitalVersion_[i];
      // Recorded only once the health number has really been drawn, so a colour change that could
      // not be drawn stays pending.
      if (i == kVitalHealthImage) lowHealth_ = low;
    }
    // Reached on calls without a redraw as well, which publish the same surface under an unchanged
    // version.
    drev::compat::PublishVitalImage(i, vitalSurface_[i], vitalWidth_[i], vitalHeight_[i], vitalVersion_[i],
                                    kVitalIcons[i]);
  }
}

// ---- Mission timer ----

void InterfaceMgr::StartMissionTimer(float seconds, bool paused) {
  // Written as a negation so that NaN stops the timer too, along with zero and negative durations.
  if (!(seconds > 0)) {
    StopMissionTimer();
    return;
  }
  timerDuration_ = seconds;
  timerStart_ = client_ ? client_->GetTime() : 0.0f;
  timerPaused_ = paused;
  timerActive_ = true;
}

void InterfaceMgr::StopMissionTimer() {
  timerPaused_ = timerActive_ = false;
  timerDuration_ = 0;
  // -1 means no timer image is published, so repeated stops publish nothing. The image is
  // withdrawn before its surface is deleted, so the published handle does not outlive the surface.
  if (timerShown_ != -1) {
    timerShown_ = -1;
    drev::compat::PublishVitalImage(kVitalTimerImage, 0, 0, 0, timerVersion_, nullptr);
  }
  DeleteSurface(timerSurface_);
}

void InterfaceMgr::UpdateMissionTimer() {
  if (!timerActive_) return;
  const float now = client_ ? client_->GetTime() : 0.0f;
  double remaining = timerDuration_;
  // Elapsed time is taken off only while the timer is not paused; a paused one stays at
  // timerDuration_.
  if (!timerPaused_) remaining -= now - timerStart_;
  if (!(remaining > 0)) remaining = 0;
  // Rounding up shows 59.2 seconds as 01:00 and keeps the last second visible until it has run
  // out. The small subtraction absorbs float noise: 30.00005 shows 30, not 31.
  const int32_t s = Saturate(std::ceil(remaining - 0.0001));
  // Running out ends the timer here, before any drawing, so 00:00 is never shown.
  if (remaining <= 0 || s <= 0) {
    StopMissionTimer();
    return;
  }
  CGameFont* font = res_.GetMediumFont();
  // The image changes at most once per displayed second. With no font, timerShown_ stays as it was
  // and the next frame tries again.
  if (s == timerShown_ || !font || !client_) return;
  // mm:ss; minutes beyond two digits are held so the text stays bounded.
  char text[16];
  // 125 seconds give 02:05.
  std::snprintf(text, sizeof text, "%02d:%02d", std::min(s / 60, 99999), s % 60);
  int32_t w = 0, h = 0;
  font->GetTextExtent(text, &w, &h);
  if (w < 1 || h < 1) return;
  // The next second of the same size is drawn again on the same surface.
  if (!timerSurface_ || timerWidth_ != w + kTextImageRoom || timerHeight_ != h + kTextImageRoom) {
    const SurfaceHandle made = client_->CreateSurface(static_cast<uint32_t>(w + kTextImageRoom), static_cast<uint32_t>(h + kTextImageRoom));
    // timerShown_ is not yet updated, so the previous image stays up and the next frame retries.
    if (!made) return;
    DeleteSurface(timerSurface_);
    timerSurface_ = made;
    timerWidth_ = w + kTextImageRoom;
    timerHeight_ = h + kTextImageRoom;
  }
  const SurfaceHandle surface = timerSurface_;
  const KRRect all{0, 0, w + kTextImageRoom, h + kTextImageRoom};
  client_->FillRect(surface, &all, kTransparent);
  font->DrawString(text, surface, 1, 1, CGameFont::kAlignLeft, 0);
  font->DrawString(text, surface, 0, 0, CGameFont::kAlignLeft, 0xe8e8e8);
  ++timerVersion_;
  timerShown_ = s;
  drev::compat::PublishVitalImage(kVitalTimerImage, surface, w + kTextImageRoom, h + kTextImageRoom, timerVersion_,
                                  nullptr);
}

// ---- Mission text ----

void InterfaceMgr::KillTypeSound() {
  if (typeSound_ && client_) client_->KillSound(typeSound_);
  // DrawMissionText calls this on each frame once the text is fully typed; clearing the handle
  // makes those repeats do nothing.
  typeSound_ = 0;
}

void InterfaceMgr::StartMissionText(int32_t stringId) {
  KillTypeSound();
  // Emptied before loading, so a string that cannot be loaded leaves the mission text inactive
  // instead of showing the previous one.
  missionText_[0] = 0;
  if (client_) {
    if (HSTRING h = client_->LoadString(stringId)) {
      const char* t = static_cast<IKRCSBase*>(client_)->GetStringData(h);
      // Copied before FreeString gives up the handle the characters were read through.
      std::snprintf(missionText_, sizeof missionText_, "%s", t ? t : "");
      static_cast<IKRCSBase*>(client_)->FreeString(h);
    }
  }
  missionActive_ = missionText_[0] != 0;
  // Neither a letter count nor an alpha step is ever -1 when the panel is drawn, so a new text of
  // the same length as the last cannot be mistaken for the cached picture.
  missionCachedShown_ = missionCachedAlpha_ = -1;
  if (!missionActive_) return;
  int32_t width = 600;
  char typeSound[128] = {};
  // These values hold when there is no layout manager.
  letterDelay_ = 0.05f, fadeDelay_ = 1, fadeTime_ = 2, missionX_ = missionY_ = 0;
  if (CLayoutMgr* layout = CLayoutMgr::Get()) {
    letterDelay_ = layout->GetMissionTextLetterDelay();
    fadeDelay_ = layout->GetMissionTextFadeDelay();
    fadeTime_ = layout->GetMissionTextFadeTime();
    const LayoutPoint pos = layout->GetMissionTextPos();
    missionX_ = pos.x;
    missionY_ = pos.y;
    width = layout->GetMissionTextWidth();
    layout->GetMissionTextTypeSound(typeSound, sizeof typeSound);
  }
  // Wraps in place by turning blanks into line breaks. The length does not change, so the typing
  // position remains a plain index into missionText_.
  if (CGameFont* font = res_.GetMessageFont(); font && width > 0) {
    size_t lineStart = 0;
    ptrdiff_t blank = -1;
    std::string part;
    for (size_t i = 0; missionText_[i]; ++i) {
      if (missionText_[i] == '\n') {
        lineStart = i + 1;
        blank = -1;
        continue;
      }
      part.assign(missionText_ + lineStart, i + 1 - lineStart);
      if (missionText_[i] == ' ') blank = static_cast<ptrdiff_t>(i);
      // Breaks at the last blank once the line has grown too wide. With 8-pixel characters and a
      // width of 56, "go to base" overflows at the "a" (64), so the blank after "to" becomes the
      // break and "base" starts the next line. A line without a blank runs on past the width.
      if (Width(font, part.c_str()) > width && blank >= 0) {
        missionText_[blank] = '\n';
        lineStart = static_cast<size_t>(blank) + 1;
        blank = -1;
      }
    }
  }
  missionStart_ = client_ ? client_->GetTime() : 0.0f;
  // Line breaks count as letters here as they do in DrawMissionText. 40 characters at 0.05 seconds
  // finish typing 2 seconds after the start, and the fade is timed from then.
  missionTypingEnd_ = missionStart_ + static_cast<float>(std::strlen(missionText_)) * letterDelay_;
  if (typeSound[0] && g_pClientSoundMgr) {
    PlaySoundInfo info;
    info.flags = 0x214;
    std::snprintf(info.fileName, sizeof info.fileName, "%s", typeSound);
    info.priority = 2;
    info.volume = 100;
    info.pitch = 1.0f;
    // The handle is kept so that the sound can be stopped when typing ends or the text is replaced
    // or cleared.
    typeSound_ = g_pClientSoundMgr->PlaySound(&info);
  }
}

void InterfaceMgr::ClearMissionText() {
  KillTypeSound();
  missionActive_ = false;
  missionText_[0] = 0;
  // Only the overlay is hidden; the panel surface is kept, and a later text of the same size draws
  // on it again.
  drev::compat::HideOverlayPanel(2);
  missionCachedShown_ = missionCachedAlpha_ = -1;
}

void InterfaceMgr::DrawMissionText(SurfaceHandle screen) {
  if (!missionActive_ || !client_) return;
  CGameFont* font = res_.GetMessageFont() ? res_.GetMessageFont() : res_.GetMediumFont();
  if (!font) return;
  const float now = client_->GetTime();
  const int32_t length = static_cast<int32_t>(std::strlen(missionText_));
  int32_t shown = length;
  // 0.27 seconds at 0.05 a letter show 5 letters. A delay of zero or less skips the division and
  // shows the whole text at once.
  if (letterDelay_ > 0) shown = std::min<int32_t>(length, Saturate((now - missionStart_) / letterDelay_));
  if (shown < 1) return;
  float alpha = 1;
  if (shown >= length) {
    KillTypeSound();
    const float t = now - missionTypingEnd_;
    // With a fade delay of 1 and a fade time of 2, alpha is 0.5 two seconds after typing ends, and
    // the text is cleared at three.
    if (t >= fadeDelay_ + fadeTime_) {
      ClearMissionText();
      return;
    }
    if (t > fadeDelay_ && fadeTime_ > 0) alpha = 1 - (t - fadeDelay_) / fadeTime_;
  }
  // In VR the text goes to its own overlay panel and is not drawn on the screen surface.
  if (drev::compat::IsVrModeActive()) {
    RenderMissionTextPanel(font, shown, alpha);
    return;
  }
  // The multiplication copies one level into red, green and blue: alpha 0.5 gives 127, hence
  // 0x7f7f7f. The text fades by darkening, since DrawString draws opaque.
  const uint32_t grey = static_cast<uint32_t>(Saturate(std::clamp(alpha, 0.0f, 1.0f) * 255)) * 0x010101u;
  const int32_t x = Saturate(missionX_ * res_.GetXScale());
  int32_t y = Saturate(missionY_ * res_.GetYScale());
  char line[1024];
  int32_t start = 0;
  // Draws one line per pass, up to a line break or the last typed letter, then steps over the
  // break.
  while (start < shown) {
    int32_t end = start;
    while (end < shown && missionText_[end] != '\n') ++end;
    const size_t n = std::min<size_t>(static_cast<size_t>(end - start), sizeof line - 1);
    std::memcpy(line, missionText_ + start, n);
    line[n] = 0;
    font->DrawString(line, screen, x + 1, y + 1, CGameFont::kAlignLeft, 0);
    font->DrawString(line, screen, x, y, CGameFont::kAlignLeft, grey);
    y += font->Height();
    start = end + 1;
  }
}

void InterfaceMgr::RenderMissionTextPanel(CGameFont* font, int32_t shown, float alpha) {
  // Alpha is reduced to 16 steps so that a fade redraws the panel only when the step changes, not
  // on every frame.
  const int32_t step = Saturate(std::clamp(alpha, 0.0f, 1.0f) * 15 + 0.5);
  if (shown == missionCachedShown_ && step == missionCachedAlpha_ && missionPanel_) {
    // The picture is unchanged, but it is published again because the placement depends on whether
    // a cinematic is running now.
    PublishMissionTextPanel();
    return;
  }
  missionCachedShown_ = shown;
  missionCachedAlpha_ = step;
  std::vector<std::string> all, visible;
  {
    std::string cur;
    for (int32_t i = 0; missionText_[i]; ++i) {
      if (missionText_[i] == '\n') {
        all.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(missionText_[i]);
      }
    }
    // The last line has no break after it, so it is added here. The complete text is collected
    // besides the typed part because the panel takes its size from it and so does not grow while
    // letters appear.
    all.push_back(cur);
    cur.clear();
    for (int32_t i = 0; i < shown && missionText_[i]; ++i) {
      if (missionText_[i] == '\n') {
        visible.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(missionText_[i]);
      }
    }
    visible.push_back(cur);
  }
  int32_t visibleWidth = 0, fullWidth = 0;
  for (const std::string& l : visible) visibleWidth = std::max(visibleWidth, Width(font, l.c_str()));
  for (const std::string& l : all) fullWidth = std::max(fullWidth, Width(font, l.c_str()));
  // Nothing typed so far has any width, for example only line breaks, so there is no panel to show
  // yet.
  if (visibleWidth <= 0 || !client_) {
    drev::compat::HideOverlayPanel(2);
    return;
  }
  const int32_t w = fullWidth + kTextImageRoom, h = static_cast<int32_t>(all.size()) * font->Height() + kTextImageRoom;
  if (!missionPanel_ || w != missionPanelWidth_ || h != missionPanelHeight_) {
    DeleteSurface(missionPanel_);
    missionPanel_ = client_->CreateSurface(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    missionPanelWidth_ = w;
    missionPanelHeight_ = h;
  }
  if (!missionPanel_) {
    drev::compat::HideOverlayPanel(2);
    return;
  }
  const KRRect rect{0, 0, w, h};
  client_->FillRect(missionPanel_, &rect, kTransparent);
  // 17 spreads the 16 steps over the full byte: step 15 gives 255, and step 8 gives 136, or 0x88.
  const uint32_t grey = static_cast<uint32_t>(step * 17) * 0x010101u;
  for (size_t n = 0; n < visible.size(); ++n) {
    const int32_t y = 1 + static_cast<int32_t>(n) * font->Height();
    // Text starts one pixel in and its shadow two, which the extra room in the panel's size has to
    // hold.
    font->DrawString(visible[n].c_str(), missionPanel_, 2, y + 1, CGameFont::kAlignLeft, 0);
    font->DrawString(visible[n].c_str(), missionPanel_, 1, y, CGameFont::kAlignLeft, grey);
  }
  ++missionPanelVersion_;
  PublishMissionTextPanel();
}

void InterfaceMgr::PublishMissionTextPanel() {
  const int32_t sw = res_.GetScreenWidth(), sh = res_.GetScreenHeight();
  if (CinematicLive() && sw > 0 && sh > 0) {
    // The placement is the panel's centre and width as shares of the screen. A panel 200 wide at x
    // 100 on a screen 800 wide has its centre at 0.25 and a width of 0.25.
    const KRVector placement{(missionX_ * res_.GetXScale() + missionPanelWidth_ / 2.0f) / sw,
                             (missionY_ * res_.GetYScale() + missionPanelHeight_ / 2.0f) / sh,
                             static_cast<float>(missionPanelWidth_) / sw};
    drev::compat::PublishOverlayPanel(2, missionPanel_, missionPanelWidth_, missionPanelHeight_, missionPanelVersion_,
                                      &placement, 17);
  } else {
    drev::compat::PublishOverlayPanel(2, missionPanel_, missionPanelWidth_, missionPanelHeight_, missionPanelVersion_,
                                      nullptr, CinematicLive() ? 1 : 4);
  }
}

// ---- Credits' VR panel ----

void InterfaceMgr::HideCreditsPanel() {
  drev::compat::HideOverlayPanel(3);
  // Forgetting the key lets the next page be drawn afresh, while the surface stays for reuse.
  creditsKey_ = 0;
}

void InterfaceMgr::RenderCreditsPanel(CGameFont* font, const CCreditPage& page, float alpha, const float placement[3]) {
  // An FNV-1a hash over the page's lines stands in for comparing texts. The 0xff mixed in after
  // each line keeps the line borders in it, so "ab", "c" and "a", "bc" enter as different
  // sequences.
  uint32_t hash = 0x811c9dc5u;
  for (int32_t i = 0; i < page.lineCount; ++i) {
    for (unsigned char c : page.lines[i]) hash = (hash ^ c) * 16777619u;
    hash = (hash ^ 0xffu) * 16777619u;
  }
  const int32_t step = Saturate(std::clamp(alpha, 0.0f, 1.0f) * 15 + 0.5);
  // The alpha step is part of the key, so a fading page is redrawn at each new step even though
  // its text is the same.
  const uint32_t key = (static_cast<uint32_t>(step) ^ hash) * 16777619u;
  // Either 1 or 4 is set depending on the cinematic, and 16 is added when a placement coordinate
  // is positive. The mission text's 17 is the same 1 and 16 together.
  const uint32_t flags = (CinematicLive() ? 1u : 4u) | (placement[0] > 0 || placement[1] > 0 ? 16u : 0u);
  const KRVector where{placement[0], placement[1], placement[2]};
  // The surface is tested besides the key because the key is stored before drawing: after a failed
  // creation the same page must not count as already drawn.
  if (key == creditsKey_ && creditsPanel_) {
    drev::compat::PublishOverlayPanel(3, creditsPanel_, creditsWidth_, creditsHeight_, creditsVersion_, &where, flags);
    return;
  }
  std::copy(placement, placement + 3, creditsPlacement_);
  creditsKey_ = key;
  int32_t widest = 0;
  for (int32_t i = 0; i < page.lineCount; ++i) widest = std::max(widest, Width(font, page.lines[i].c_str()));
  // A page whose lines are all empty has no width, so the panel is hidden instead of being
  // created.
  if (widest == 0 || !client_) {
    HideCreditsPanel();
    return;
  }
  const int32_t w = widest + kTextImageRoom, h = page.lineCount * font->Height() + kTextImageRoom;
  if (!creditsPanel_ || w != creditsWidth_ || h != creditsHeight_) {
    DeleteSurface(creditsPanel_);
    creditsPanel_ = client_->CreateSurface(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    creditsWidth_ = w;
    creditsHeight_ = h;
  }
  if (!creditsPanel_) return;
  const KRRect all{0, 0, w, h};
  client_->FillRect(creditsPanel_, &all, kTransparent);
  const uint32_t grey = static_cast<uint32_t>(step * 17) * 0x010101u;
  for (int32_t i = 0; i < page.lineCount; ++i) {
    if (page.lines[i].empty()) continue;
    const int32_t y = 1 + i * font->Height();
    // Lines are centred on the middle of the panel, which is as wide as the widest line plus the
    // shadow's room.
    font->DrawString(page.lines[i].c_str(), creditsPanel_, w / 2 + 1, y + 1, CGameFont::kAlignCentre, 0);
    font->DrawString(page.lines[i].c_str(), creditsPanel_, w / 2, y, CGameFont::kAlignCentre, grey);
  }
  ++creditsVersion_;
  drev::compat::PublishOverlayPanel(3, creditsPanel_, w, h, creditsVersion_, &where, flags);
}

// ---- Drawing ----

void InterfaceMgr::DrawLoadingScreen() {
  // client_ is used unchecked here and in DrawSplash; Draw has tested it before calling either.
  const SurfaceHandle screen = client_->GetScreenSurface();
  uint32_t sw = 640, sh = 480;
  client_->GetSurfaceDims(screen, &sw, &sh);
  const int32_t w = static_cast<int32_t>(sw), h = static_cast<int32_t>(sh);
  const KRRect all{0, 0, w, h};
  client_->FillRect(screen, &all, 0);
  if (loadingBackground_) {
    uint32_t pw = 0, ph = 0;
    client_->GetSurfaceDims(loadingBackground_, &pw, &ph);
    // Centres the picture: 640 wide on a screen of 800 starts at 80. A picture larger than the
    // screen gets a negative offset and shows its middle.
    client_->DrawSurfaceToSurface(screen, loadingBackground_, nullptr, (w - static_cast<int32_t>(pw)) / 2,
                                  (h - static_cast<int32_t>(ph)) / 2);
  }
  CGameFont* font = res_.GetMessageFont() ? res_.GetMessageFont() : res_.GetMediumFont();
  if (font) font->DrawString("LOADING", screen, w / 2, h - 2 * font->Height(), CGameFont::kAlignCentre, 0xffffff);
}

void InterfaceMgr::DrawSplash() {
  const SurfaceHandle screen = client_->GetScreenSurface();
  if (splash_) client_->DrawSurfaceToSurface(screen, splash_, nullptr, 0, 0);
  CGameFont* font = res_.GetHelpFont();
  if (!font) return;
  uint32_t sw = 640, sh = 480;
  client_->GetSurfaceDims(screen, &sw, &sh);
  // Leaves 8 pixels on each side of the notes; the lower bound of 1 keeps the width positive on a
  // tiny surface.
  const int32_t wrap = std::max<int32_t>(static_cast<int32_t>(sw) - 16, 1);
  int32_t lineHeight = 0;
  int32_t lines = 0;
  // A first pass only counts lines, because the block's top depends on its height: three lines of
  // 16 on a 480-high screen start at 480 - 48 - 8 = 424.
  for (const char* note : kSplashNotes) lines += font->CountWrappedLines(note, wrap, &lineHeight);
  if (lines < 1 || lineHeight == 0) return;
  int32_t y = std::max<int32_t>(static_cast<int32_t>(sh) - lines * lineHeight - 8, 0);
  for (const char* note : kSplashNotes) {
    font->DrawWrapped(note, screen, 9, y + 1, wrap, 0);
    // The number of lines drawn moves the next note down. It matches the count above because both
    // use the same wrap width.
    y += font->DrawWrapped(note, screen, 8, y, wrap, 0xffffff) * lineHeight;
  }
}

// The notice line centred above the foot of the menu page, with a drop shadow.
void InterfaceMgr::DrawFolderNotice(SurfaceHandle screen) {
  CGameFont* font = res_.GetMessageFont() ? res_.GetMessageFont() : res_.GetSmallFont();
  if (!folderNotice_[0] || !font || !client_) return;
  uint32_t sw = 640, sh = 480;
  client_->GetSurfaceDims(screen, &sw, &sh);
  const int32_t x = static_cast<int32_t>(sw) / 2;
  // With a 16-high font on a 480-high screen the line stands at 480 - 48 - 40 = 392.
  const int32_t y = static_cast<int32_t>(sh) - 3 * font->Height() - 40;
  font->DrawString(folderNotice_, screen, x + 1, y + 1, CGameFont::kAlignCentre, 0);
  font->DrawString(folderNotice_, screen, x, y, CGameFont::kAlignCentre, kFolderNoticeColour);
}

int InterfaceMgr::Draw() {
  if (!client_) return 0;
  // Loading replaces the whole frame: messages, timer and panels are not updated until it ends.
  if (loadingScreen_) {
    DrawLoadingScreen();
    return 1;
  }
  if (state_ == GS_SPLASH) DrawSplash();
  if (state_ == GS_FOLDER) {
    // The 3D background is finished before the folder is rendered, so the menu's rows and the
    // notice lie on top of it.
    client_->Start3D();
    if (camera_) {
      PlaceMenuBackground();
      ObjectHandle objects[22];
      int32_t n = 0;
      if (menuBackground_.GetObject()) {
        menuBackground_.Update();
        objects[n++] = menuBackground_.GetObject();
      }
      // n is bounded by the array's 22 entries, one of which the background may already hold. An
      // attachment joins only when its update succeeds and it has an object.
      for (int32_t i = 0; i < attachmentCount_ && n < 22; ++i)
        if (attachments_[i] && attachments_[i]->Update() && attachments_[i]->GetObject())
          objects[n++] = attachments_[i]->GetObject();
      if (n > 0) client_->RenderObjects(camera_, objects, static_cast<uint32_t>(n));
    }
    client_->End3D();
    folders_.Render(client_->GetScreenSurface());
    DrawFolderNotice(client_->GetScreenSurface());
  }
  UpdateVrAim();
  const FlatPieces pieces = FlatHudPieces();
  const bool crosshair = pieces.crosshair, airBar = pieces.airBar, messageImage = pieces.messageImage,
             ring = pieces.ring;
  const float progress = pieces.ringProgress;
  // Messages are updated first because UpdateMessageImage compares their change counter. These
  // updates come before the early return below, since they also publish images that are needed
  // when the flat screen has nothing to draw.
  messages_.Update(client_->GetTime());
  UpdateMessageImage();
  UpdateTutorialSigns();
  UpdateMissionTimer();
  const bool any = pieces.Any() || missionActive_ || credits_.IsRunning() || subtitles_.IsActive() || decision_.IsOpen();
  // With nothing to show, the screen surface is neither cleared nor drawn on by the steps below.
  if (!any) return 1;
  const SurfaceHandle screen = client_->GetScreenSurface();
  uint32_t sw = 640, sh = 480;
  client_->GetSurfaceDims(screen, &sw, &sh);
  const int32_t w = static_cast<int32_t>(sw), h = static_cast<int32_t>(sh);
  // The splash and the menus fill the whole surface themselves this frame: texts still
  // showing (mission text, subtitles, credits, a decision) go over them, not in their place.
  if (state_ != GS_FOLDER && state_ != GS_SPLASH) {
    const KRRect all{0, 0, w, h};
    client_->FillRect(screen, &all, kTransparent);
  }
  if (crosshair) stats_.DrawCrosshair(screen, w / 2, h / 2);
  if (airBar) stats_.DrawAirBar(screen, w, h);
  // From here on, later pieces cover earlier ones where they overlap, so the order of these calls
  // decides what stays readable.
  if (ring) DrawProgressRing(screen, w - 54, h - 78, 28, progress, GetPrimaryButtonName(), res_.GetSmallFont());
  if (messageImage && messageImage_)
    client_->DrawSurfaceToSurfaceTransparent(screen, messageImage_, nullptr, w - messageWidth_ - 40,
                                             h - messageHeight_ - 64, 0);
  DrawMissionText(screen);
  if (credits_.IsRunning()) {
    // Finished credits are ended on the frame after their last update; until then they advance by
    // the frame time, or by zero without a shell.
    if (credits_.IsFinished()) credits_.Term();
    else credits_.Update(shell_ ? shell_->GetFrameTime() : 0.0f);
  }
  subtitles_.Draw(screen, res_.GetMessageFont(), res_.GetXScale(), res_.GetYScale(), CinematicLive());
  // Drawn last so that an open decision lies over the subtitles and everything else.
  decision_.Draw(screen, res_.GetMessageFont(), res_.GetXScale(), res_.GetYScale());
  return 1;
}
