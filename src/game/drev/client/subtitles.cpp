/*
 * Runs the one active subtitle from text lookup to pixels. Show copies the text and starts its
 * clock, TimeBySound may replace an estimated duration with the real one, and Update clears the
 * subtitle when its time is up. Draw wraps the text each call, picks the window of lines for the
 * current time, then draws straight to the screen or into a cached VR panel. Show and Clear set
 * the panel's line numbers to -1, which is what forces that cache to be redrawn.
 */
#include "drev/client/subtitles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "drev/client/client_utilities.h"
#include "engine_services.h"
#include "drev/client/interface/game_font.h"

namespace {

constexpr uint32_t kTransparent = 0x80000000u;

float DistanceSquared(const KRVector& a, const KRVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// What the subtitle is given and what becomes of it, under VORLEN_CINE_TRACE.
bool Trace() {
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  return trace;
}

}  // namespace

// Draw runs again and again, so an outcome is reported only when it differs from the last. It is
// stored even with tracing off. Show resets it to 0, which is no outcome's value, so each new text
// is reported afresh.
bool CSubtitles::Traced(uint8_t outcome) {
  const bool changed = traced_ != outcome;
  traced_ = outcome;
  return changed && Trace();
}

void CSubtitles::Init() {
  active_ = false;
  speaker_ = nullptr;
  text_[0] = 0;
  position_ = KRVector{};
  estimated_ = false;
}

void CSubtitles::Clear() {
  // Must come before Init, which resets active_.
  if (active_ && Trace()) std::fprintf(stderr, "[subtitle] cleared\n");
  Init();
  if (hidePanel_) hidePanel_(0);
  // The surface itself is kept for the next subtitle; only ReleasePanel and a change of size
  // delete it.
  panel_.firstLine = -1;
  panel_.lastLine = -1;
}

void CSubtitles::Show(int32_t stringId, CSpecialFX* speaker, const KRVector& position, float range, float duration) {
  IKRClient* client = g_pKRClient;
  HSTRING handle = client ? client->LoadString(stringId) : nullptr;
  const char* text = handle ? client->GetStringData(handle) : nullptr;
  if (!text || !text[0]) {
    if (Trace()) std::fprintf(stderr, "[subtitle] id=%d has no text\n", static_cast<int>(stringId));
    // A string that loaded but is empty still has a handle to free.
    if (handle) client->FreeString(handle);
    Clear();
    return;
  }
  // Longer text is cut to 1023 bytes, leaving one for the terminator. The copy is made before
  // FreeString, so text_ does not depend on the handle.
  const size_t length = std::min(std::strlen(text), kTextBytes - 1);
  std::memcpy(text_, text, length);
  text_[length] = 0;
  client->FreeString(handle);
  speaker_ = speaker;
  position_ = position;
  range_ = range > 0 ? range : 1000.0f;
  estimated_ = !(duration > 0);
  // By the estimate 100 bytes last 6 s, 20 bytes are raised from 1.2 to 2 s, and 600 bytes are
  // held at 30 s instead of 36.
  duration_ = estimated_ ? std::clamp(static_cast<float>(length) * 0.06f, 2.0f, 30.0f) : duration;
  start_ = client->GetTime();
  active_ = true;
  // A new text never reuses the panel drawn for the last one, even on the same line numbers.
  panel_.firstLine = -1;
  panel_.lastLine = -1;
  traced_ = 0;
  if (Trace())
    std::fprintf(stderr, "[subtitle] show id=%d '%s' at (%.0f,%.0f,%.0f) range=%.0f duration=%.2f\n",
                 static_cast<int>(stringId), text_, position_.x, position_.y, position_.z, range_, duration_);
}

bool CSubtitles::TimeBySound(const CSpecialFX* speaker, float seconds) {
  IKRClient* client = g_pKRClient;
  if (!active_ || !estimated_ || speaker_ != speaker || !(seconds > 0) || !client) return false;
  const float shown = std::max(0.0f, client->GetTime() - start_);
  // Durations count from start_, so the time already shown is added. A subtitle started at 10 s
  // whose 4 s sound begins at 12.5 s gets 6.5 s and runs out at 16.5 s.
  duration_ = shown + seconds;
  // Makes a second call for the same subtitle return false, so the duration is not extended again.
  estimated_ = false;
  if (Trace())
    std::fprintf(stderr, "[subtitle] timed by its sound: %.2f s after %.2f s shown (duration=%.2f)\n", seconds,
                 shown, duration_);
  return true;
}

void CSubtitles::Update(float now) {
  if (active_ && duration_ > 0 && now - start_ > duration_ + 0.5f) Clear();
}

int32_t CSubtitles::FirstShownLine(int32_t lineCount, float now) const {
  if (lineCount <= kMaxShownLines || duration_ <= 0) return 0;
  const float progress = std::clamp((now - start_) / duration_, 0.0f, 1.0f);
  const int32_t hidden = lineCount - kMaxShownLines;
  return std::min(hidden, static_cast<int32_t>(static_cast<float>(hidden) * progress));
}

void CSubtitles::Draw(SurfaceHandle surface, CGameFont* font, float scaleX, float scaleY, bool cinematicLive) {
  IKRClient* client = g_pKRClient;
  if (!active_ || !surface || !font || !client) return;
  IKRCSBase* base = client;
  // A console variable that does not exist counts as on.
  if (HCONSOLEVAR shown = base->GetConsoleVar("Subtitles"); shown && base->GetVarValueFloat(shown) == 0.0f) {
    if (Traced(kTracedOff)) std::fprintf(stderr, "[subtitle] hidden: Subtitles is 0\n");
    drev::compat::HideOverlayPanel(0);
    return;
  }
  KRVector listener{};
  const bool heard = GetListenerPosition(&listener);
  // Distances are compared squared, which needs no square root. Without a position or a known
  // listener the range cannot be judged, so the subtitle is drawn.
  if (!cinematicLive && IsPositional() && heard && DistanceSquared(listener, position_) > range_ * range_) {
    if (Traced(kTracedFar))
      std::fprintf(stderr, "[subtitle] hidden: the listener at (%.0f,%.0f,%.0f) is out of range\n", listener.x,
                   listener.y, listener.z);
    drev::compat::HideOverlayPanel(0);
    return;
  }
  const bool vr = drev::compat::IsVrModeActive();
  // At scale 1 the flat width of 576 centred on x = 320 spans 32 to 608; the VR panel wraps
  // narrower.
  font->WrapText(text_, static_cast<int32_t>((vr ? 340.0f : 576.0f) * scaleX), &lines_);
  const int32_t lineCount = static_cast<int32_t>(lines_.size());
  const int32_t first = FirstShownLine(lineCount, client->GetTime());
  const int32_t shown = ShownLineCount(lineCount);
  const int32_t last = first + shown - 1;
  const int32_t fh = font->Height();
  const uint32_t colour = SubtitleSpeakerColor(speaker_);

  if (!vr) {
    // Measured up from a fixed bottom edge, so extra lines grow upward. At scale 1 with a font
    // height of 16, three lines start at 452 - 48 = 404; a live cinematic moves the edge up to
    // 366.
    const int32_t top = static_cast<int32_t>((cinematicLive ? 366.0f : 452.0f) * scaleY) - shown * fh;
    const int32_t x = static_cast<int32_t>(320.0f * scaleX);
    if (Traced(kTracedDrawn))
      std::fprintf(stderr, "[subtitle] drawn: %d of %d lines, centred at x=%d from y=%d, %d high\n",
                   static_cast<int>(shown), static_cast<int>(lineCount), static_cast<int>(x), static_cast<int>(top),
                   static_cast<int>(fh));
    for (int32_t i = 0; i < shown; ++i) {
      const char* line = lines_[first + i].c_str();
      // The shadow, one pixel right and down, goes first so that the coloured text lies over it.
      font->DrawString(line, surface, x + 1, top + i * fh + 1, CGameFont::kAlignCentre, 0);
      font->DrawString(line, surface, x, top + i * fh, CGameFont::kAlignCentre, colour);
    }
    return;
  }

  // Drawing text is skipped while the same lines show. first is never negative, so a stored -1
  // always differs and forces a redraw.
  if (!panel_.surface || first != panel_.firstLine || last != panel_.lastLine) {
    int32_t widest = 0;
    for (int32_t i = 0; i < shown; ++i) {
      int32_t w = 0;
      font->GetTextExtent(lines_[first + i].c_str(), &w, nullptr);
      widest = std::max(widest, w);
    }
    if (widest < 1 || shown * fh < 1) {
      drev::compat::HideOverlayPanel(0);
      return;
    }
    // The extra pixels leave room for the shadow's offset.
    const int32_t width = widest + 3, height = shown * fh + 3;
    if (!panel_.surface || width != panel_.width || height != panel_.height) {
      if (panel_.surface) client->DeleteSurface(panel_.surface);
      panel_.surface = client->CreateSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
      panel_.width = panel_.surface ? width : 0;
      // After a failed creation the size is 0 and the surface null, so the next draw tries again.
      panel_.height = panel_.surface ? height : 0;
    }
    if (!panel_.surface) {
      drev::compat::HideOverlayPanel(0);
      return;
    }
    const KRRect all{0, 0, width, height};
    client->FillRect(panel_.surface, &all, kTransparent);
    for (int32_t i = 0; i < shown; ++i) {
      const char* line = lines_[first + i].c_str();
      font->DrawString(line, panel_.surface, width / 2 + 1, i * fh + 1, CGameFont::kAlignCentre, 0);
      font->DrawString(line, panel_.surface, width / 2, i * fh, CGameFont::kAlignCentre, colour);
    }
    panel_.firstLine = first;
    panel_.lastLine = last;
    // Rises only when the pixels were redrawn, while the publish below happens on every draw that
    // gets there.
    ++panel_.version;
  }
  // One placement value is chosen, the first match winning: 1 for a live cinematic, 4 without a
  // position, 8 within 220 units of the listener, 2 when something blocks the segment to a point
  // 40 above the position, else 0. The segment is tested only beyond 220 units.
  uint32_t flags = 4;
  if (cinematicLive) {
    flags = 1;
  } else if (IsPositional()) {
    flags = 0;
    if (heard && DistanceSquared(listener, position_) <= 220.0f * 220.0f) {
      flags = 8;
    } else if (heard) {
      IntersectQuery q;
      q.from = listener;
      q.to = KRVector{position_.x, position_.y + 40.0f, position_.z};
      IntersectInfo hit;
      if (client->IntersectSegment(&q, &hit)) flags = 2;
    }
  }
  drev::compat::PublishOverlayPanel(0, panel_.surface, panel_.width, panel_.height, panel_.version, &position_, flags);
}

// The handle is forgotten even without an engine client. A later VR draw would build a new
// surface.
void CSubtitles::ReleasePanel() {
  if (panel_.surface && g_pKRClient) g_pKRClient->DeleteSurface(panel_.surface);
  panel_.surface = 0;
  panel_.width = panel_.height = 0;
  panel_.firstLine = panel_.lastLine = -1;
}

// Only the address is used, so the speaker is never dereferenced here. Different speakers can
// share a colour, including the one used for no speaker.
uint32_t SubtitleSpeakerColor(const CSpecialFX* speaker) {
  static constexpr uint32_t kColors[8] = {0xffffc8, 0xaadcff, 0xb9ffc3, 0xffcda0,
                                          0xe1b9ff, 0xffb4c3, 0xb4fafa, 0xfae682};
  if (!speaker) return kColors[0];
  // Effects are heap blocks: drop the alignment bits and mix the rest.
  uint64_t h = reinterpret_cast<uintptr_t>(speaker) >> 4;
  h *= 0x9E3779B97F4A7C15ull;
  // The top three bits of the wrapped product give an index from 0 to 7.
  return kColors[h >> 61];
}
