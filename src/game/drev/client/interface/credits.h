#pragma once
// CCredits: plays a script of text pages (a named text of the game): each page fades in at
// one of five screen positions, holds, fades out and pauses. Message 127 starts and stops
// it; the interface manager updates and draws it.
#include <cstdint>
#include <string>

#include "ikr_client.h"

struct CreditTimings {
  float fadeIn = 1, hold = 3, fadeOut = 1, delay = 0.5f;
  int32_t ul[2] = {40, 40}, ur[2] = {600, 40}, ll[2] = {40, 440}, lr[2] = {600, 440};
};

class CCreditPage {
 public:
  static constexpr int kMaxLines = 20;
  enum Phase : int32_t { kStart, kFadeIn, kHold, kFadeOut, kDelay, kDone };

  void Init();
  void Term();
  void Parse(const char* text, const CreditTimings& timings);
  void ParseLine(const char* line, const CreditTimings& timings);
  // One frame: true when the page is done.
  bool Update(float dt, const CreditTimings& timings);
  void Draw();

  int32_t lineCount = 0;
  std::string lines[kMaxLines];
  int32_t phase = kStart;
  float remaining = 0;
  float duration = 0;
  float alpha = 0;
  float pageTime = -1;
  int32_t x = 320, y = 240;
  int32_t corner = 0;  // 0 centre, 1 upper left, 2 upper right, 3 lower right, 4 lower left
  bool big = false;
};

class CCredits {
 public:
  static constexpr int kMaxPages = 256;
  enum Mode : int32_t { kCredits, kIntro, kDemoInfo, kDemoIntro, kDemoMulti };

  CCredits();
  void Init();
  // Loads the script of the mode; runs when it holds a page. Always 1.
  int Start(int32_t mode, bool clearScreen);
  // One frame of the current page (dt: the frame time).
  void Update(float dt);
  void Term();

  bool IsRunning() const { return running_; }
  bool IsFinished() const { return finished_; }
  int32_t Mode() const { return mode_; }
  int32_t PageCount() const { return pageCount_; }
  int32_t CurrentPage() const { return current_; }
  const CCreditPage& Page(int32_t i) const { return pages_[i]; }
  const CreditTimings& Timings() const { return timings_; }
  static const char* ScriptName(int32_t mode);

 private:
  int32_t mode_ = 0;
  bool finished_ = true;
  bool running_ = false;
  bool clearScreen_ = false;
  bool timingsLoaded_ = false;
  CreditTimings timings_;
  CCreditPage pages_[kMaxPages];
  int32_t pageCount_ = 0;
  int32_t current_ = 0;
};
