/*
 * Binds one entry of the engine's font table and turns texts into measurements and draw calls for
 * it. Init comes first: measuring, drawing and line height consult the bound index, and the
 * measurements fall back on estimates or the stored height while it is negative. Wrapping,
 * counting and wrapped drawing share one line splitter, so their line counts agree for the same
 * text and width. The splitter builds its lines in two member buffers, so a line callback must not
 * start another wrap on the same object.
 */
#include "drev/client/interface/game_font.h"

#include <cstdlib>
#include <cstring>

#include "drev/shared/name_compare.h"

bool CGameFont::Init(IKRClient* client, const FontDescriptor* descriptor) {
  client_ = client;
  font_ = -1;
  height_ = kDefaultHeight;
  if (!descriptor) return false;
  const int32_t count = client ? client->GetGameFontCount() : 0;
  char name[128];
  int32_t height = 0;
  bool loaded = false;
  if (descriptor->name && descriptor->name[0]) {
    for (int32_t i = 0; i < count; ++i) {
      if (!client->GetGameFontInfo(i, name, sizeof name, &height, &loaded) || !loaded) continue;
      if (SameNoCase(name, descriptor->name)) {
        font_ = i;
        height_ = height;
        return true;
      }
    }
  }
  const int32_t wanted = descriptor->size > 0 ? descriptor->size : kDefaultHeight;
  // The strict comparison keeps the first of equally near fonts: for a wanted 16, heights 14 and
  // 18 bind whichever is listed first. A font 999 or more away is not taken.
  int64_t best = 999;
  for (int32_t i = 0; i < count; ++i) {
    if (!client->GetGameFontInfo(i, name, sizeof name, &height, &loaded) || !loaded) continue;
    const int64_t diff = std::llabs(int64_t{height} - wanted);
    if (diff < best) {
      best = diff;
      font_ = i;
      height_ = height;
    }
  }
  return true;
}

int32_t CGameFont::Measure(const char* text) {
  int32_t w = 0;
  GetTextExtent(text, &w, nullptr);
  return w;
}

void CGameFont::GetTextExtent(const char* text, int32_t* width, int32_t* height) {
  if (font_ >= 0 && client_) {
    int32_t w = 0, h = 0;
    client_->MeasureGameText(font_, text, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return;
  }
  if (width) {
    const size_t n = text ? std::strlen(text) : 0;
    *width = n > INT32_MAX / 8 ? INT32_MAX : static_cast<int32_t>(n) * 8;
  }
  if (height) *height = height_;
}

void CGameFont::DrawString(const char* text, SurfaceHandle surface, int32_t x, int32_t y, int32_t alignment,
                           uint32_t colour) {
  if (!text || !client_ || font_ < 0) return;
  const int64_t w = Measure(text);
  int64_t left = x;
  // x is the anchor, not always the left edge: a text 50 wide at x 100 starts at 75 when centred
  // and at 50 when right-aligned.
  if (alignment == kAlignCentre) left = x - w / 2;
  else if (alignment == kAlignRight) left = x - w;
  if (left < INT32_MIN) left = INT32_MIN;
  client_->DrawGameText(surface, font_, text, static_cast<int32_t>(left), y, ((colour & 0xFFFFFFu) << 8) | 0xFFu);
}

template <typename LineFn>
int32_t CGameFont::ForEachLine(const char* text, int32_t wrapWidth, LineFn&& line) {
  if (!text || !text[0]) return 0;
  int32_t lines = 0;
  current_.clear();
  const char* p = text;
  for (;;) {
    const char* end = std::strchr(p, ' ');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    candidate_.assign(current_);
    // Two spaces in a row yield an empty word, which still adds its space to a begun line but
    // vanishes on an empty one.
    if (!current_.empty()) candidate_.push_back(' ');
    candidate_.append(p, length);
    // With 8-pixel characters and a width of 40, "ab cd" measures 40 and stays; adding "ef" gives
    // 64, so "ab cd" is emitted and "ef" begins the next line.
    if (Measure(candidate_.c_str()) > wrapWidth && !current_.empty()) {
      line(current_.c_str(), current_.size());
      ++lines;
      current_.assign(p, length);
    } else {
      current_.swap(candidate_);
    }
    if (!end) break;
    p = end + 1;
  }
  if (!current_.empty()) {
    line(current_.c_str(), current_.size());
    ++lines;
  }
  return lines;
}

void CGameFont::WrapText(const char* text, int32_t wrapWidth, std::vector<std::string>* lines) {
  if (!lines) return;
  // The list's strings are overwritten in place, so a caller that wraps every frame keeps
  // their storage.
  size_t n = 0;
  ForEachLine(text, wrapWidth, [&](const char* line, size_t length) {
    if (n < lines->size()) (*lines)[n].assign(line, length);
    else lines->emplace_back(line, length);
    ++n;
  });
  // Drops lines left over from a longer earlier text.
  lines->resize(n);
}

int32_t CGameFont::LineHeight() {
  int32_t h = 0;
  if (font_ >= 0 && client_) client_->MeasureGameText(font_, "Ay", nullptr, &h);
  else h = height_;
  return h > 0 ? h : height_;
}

int32_t CGameFont::DrawWrapped(const char* text, SurfaceHandle surface, int32_t x, int32_t y, int32_t wrapWidth,
                               uint32_t colour) {
  const int32_t lineHeight = LineHeight();
  int32_t i = 0;
  return ForEachLine(text, wrapWidth, [&](const char* line, size_t) {
    // Computed in 64 bits; a line beyond the int32 range is skipped but still counted.
    const int64_t lineY = int64_t{y} + int64_t{i++} * lineHeight;
    if (lineY <= INT32_MAX) DrawString(line, surface, x, static_cast<int32_t>(lineY), kAlignLeft, colour);
  });
}

int32_t CGameFont::CountWrappedLines(const char* text, int32_t wrapWidth, int32_t* lineHeight) {
  if (lineHeight) *lineHeight = LineHeight();
  return ForEachLine(text, wrapWidth, [](const char*, size_t) {});
}
