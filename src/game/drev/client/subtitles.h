#pragma once
// CSubtitles: the one subtitle of spoken dialogue, owned by the interface manager. It keeps
// the text, who speaks, where, how long it lasts and which of its lines show while it
// scrolls; the interface draws it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ikr_client.h"
#include "kr_types.h"

class CSpecialFX;
class CGameFont;

class CSubtitles {
 public:
  static constexpr size_t kTextBytes = 1024;
  static constexpr int32_t kMaxShownLines = 4;

  // What Clear calls to hide VR overlay panel 0 (the render bridge's hide call); none
  // until the shell sets it.
  using PanelHider = void (*)(int32_t panel);
  void SetPanelHider(PanelHider hider) { hidePanel_ = hider; }

  // Inactive, empty text, no position.
  void Init();
  // As Init, and hides VR overlay panel 0 and forgets the drawn lines.
  void Clear();
  // The string-table text of the id (g_pKRClient); an empty or missing text clears the
  // subtitle. A range not above 0 becomes 1000; a duration not above 0 becomes the text
  // length x 0.06 seconds, held to 2..30. Starts at the engine time.
  void Show(int32_t stringId, CSpecialFX* speaker, const KRVector& position, float range, float duration);
  // The length of the speaker's line, once its sound has started: a line still loading when
  // its subtitle came was timed from its text, and now lasts until the sound's end (the
  // seconds shown so far plus the sound's). Nothing for another speaker's subtitle, one
  // already timed by its sound or a length not above 0; true when it took the length.
  bool TimeBySound(const CSpecialFX* speaker, float seconds);
  // Clears once more than duration + 0.5 seconds have passed (a duration above 0 only).
  void Update(float now);
  // The shown lines: in VR mode into overlay panel 0 (rebuilt when the shown lines change,
  // published every frame with its placement flags), else centred near the bottom of the
  // screen surface. Nothing when inactive or without a surface, font or engine client; the
  // console variable "Subtitles" at 0 and a positional subtitle out of the listener's range
  // (no cinematic live) hide the panel instead.
  void Draw(SurfaceHandle surface, CGameFont* font, float scaleX, float scaleY, bool cinematicLive);
  // Deletes the VR panel's surface (shutdown).
  void ReleasePanel();

  // The first of the (at most four) lines shown of a text of lineCount lines: with more than
  // four lines and a duration above 0 it scrolls from 0 to lineCount - 4 over the duration.
  int32_t FirstShownLine(int32_t lineCount, float now) const;
  static int32_t ShownLineCount(int32_t lineCount) { return lineCount < kMaxShownLines ? lineCount : kMaxShownLines; }

  bool IsActive() const { return active_; }
  const char* Text() const { return text_; }
  CSpecialFX* Speaker() const { return speaker_; }
  const KRVector& Position() const { return position_; }
  bool IsPositional() const { return position_.x != 0 || position_.y != 0 || position_.z != 0; }
  float Range() const { return range_; }
  float Duration() const { return duration_; }
  float StartTime() const { return start_; }
  // Whether the duration is the text's estimate (no sound length known yet).
  bool IsDurationEstimated() const { return estimated_; }

  // The VR panel the interface draws the shown lines into, and which lines it holds.
  struct Panel {
    uint32_t surface = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t version = 0;
    int32_t firstLine = -1;
    int32_t lastLine = -1;
  };
  Panel& VrPanel() { return panel_; }

 private:
  bool active_ = false;
  CSpecialFX* speaker_ = nullptr;
  char text_[kTextBytes] = {};
  KRVector position_;
  float range_ = 0;
  float duration_ = 0;
  float start_ = 0;
  bool estimated_ = false;
  Panel panel_;
  PanelHider hidePanel_ = nullptr;
  // The trace says how the text is drawn each time that changes.
  enum : uint8_t { kTracedOff = 1, kTracedFar, kTracedDrawn };
  uint8_t traced_ = 0;
  bool Traced(uint8_t outcome);
  // The wrapped lines of the last draw, kept so that steady drawing reuses their storage.
  std::vector<std::string> lines_;
};

// The colour of a speaker's lines: one of eight, the same for every line of one speaker;
// 0xffffc8 without a speaker.
uint32_t SubtitleSpeakerColor(const CSpecialFX* speaker);
