/*
 * Holds the notices packed at the front of a fixed array, so index order is age order, and both
 * public adders go through Add, which bumps the change counter with each line stored.
 */
#include "drev/client/hud_messages.h"

#include <algorithm>
#include <cstring>

void HUDMessageList::Add(const char* text, size_t length, float now) {
  if (!text || length == 0) return;
  if (count_ == kMaxEntries) {
    std::memmove(&entries_[0], &entries_[1], sizeof(Entry) * (kMaxEntries - 1));
    --count_;
  }
  Entry& e = entries_[count_];
  const size_t n = std::min(length, kTextBytes - 1);
  std::memcpy(e.text, text, n);
  e.text[n] = 0;
  // count_ is read after any drop, so a line added to a full list sits at index 7 and gets 30
  // seconds, while the first line of an empty list gets 10.
  e.expiry = now + 10.0f + 5.0f * static_cast<float>(std::min(count_, 4));
  ++count_;
  ++changes_;
}

void HUDMessageList::AddMessage(const char* text, float now) {
  if (text) Add(text, std::strlen(text), now);
}

void HUDMessageList::AddWrappedMessage(const char* text, int32_t width, float now) {
  if (!text || !text[0] || width <= 7) return;
  const char* p = text;
  while (*p) {
    int32_t n = 0;
    int32_t lastBlank = -1;
    while (p[n] && p[n] != '\n' && n < width) {
      if (p[n] == ' ') lastBlank = n;
      ++n;
    }
    if (!p[n] || p[n] == '\n') {
      Add(p, static_cast<size_t>(n), now);
      // Steps over a newline but not over the terminator, which the outer loop must still see to
      // stop.
      p += p[n] ? n + 1 : n;
      continue;
    }
    // Width characters without a newline or the end: cut at the last blank, or hard.
    const int32_t length = lastBlank >= 0 ? lastBlank : width;
    // With width 10, "hello world again" has its last blank at 5: "hello" is added and p moves on
    // by 6 to "world".
    Add(p, static_cast<size_t>(length), now);
    p += lastBlank >= 0 ? lastBlank + 1 : width;
    while (*p == ' ' || *p == '\n') ++p;
  }
}

void HUDMessageList::Update(float now) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].expiry > now) {
      if (kept != i) entries_[kept] = entries_[i];
      ++kept;
    }
  }
  if (kept != count_) {
    count_ = kept;
    ++changes_;
  }
}

void HUDMessageList::Clear() {
  if (count_) ++changes_;
  count_ = 0;
}
