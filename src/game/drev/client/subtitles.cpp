#include "subtitles.h"

#include <algorithm>
#include <cstring>

#include "client_interface.h"

void CSubtitles::Init() {
  active_ = false;
  speaker_ = nullptr;
  text_[0] = 0;
  position_ = KRVector{};
}

void CSubtitles::Clear() {
  Init();
  if (hidePanel_) hidePanel_(0);
  panel_.firstLine = -1;
  panel_.lastLine = -1;
}

void CSubtitles::Show(int32_t stringId, CSpecialFX* speaker, const KRVector& position, float range, float duration) {
  IKRClient* client = g_pKRClient;
  HSTRING handle = client ? client->LoadString(stringId) : nullptr;
  const char* text = handle ? client->GetStringData(handle) : nullptr;
  if (!text || !text[0]) {
    if (handle) client->FreeString(handle);
    Clear();
    return;
  }
  const size_t length = std::min(std::strlen(text), kTextBytes - 1);
  std::memcpy(text_, text, length);
  text_[length] = 0;
  client->FreeString(handle);
  speaker_ = speaker;
  position_ = position;
  range_ = range > 0 ? range : 1000.0f;
  duration_ = duration > 0 ? duration : std::clamp(static_cast<float>(length) * 0.06f, 2.0f, 30.0f);
  start_ = client->GetTime();
  active_ = true;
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

uint32_t SubtitleSpeakerColor(const CSpecialFX* speaker) {
  static constexpr uint32_t kColors[8] = {0xffffc8, 0xaadcff, 0xb9ffc3, 0xffcda0,
                                          0xe1b9ff, 0xffb4c3, 0xb4fafa, 0xfae682};
  if (!speaker) return kColors[0];
  // Effects are heap blocks: drop the alignment bits and mix the rest.
  uint64_t h = reinterpret_cast<uintptr_t>(speaker) >> 4;
  h *= 0x9E3779B97F4A7C15ull;
  return kColors[h >> 61];
}
