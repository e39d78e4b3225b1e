#pragma once
// CFolderFeedback (folder 52, "Feedback"): hosts the engine's "Report a Bug" form inside the
// menus. On entry it saves the running game for the report (without touching the save
// index) and opens a form; every frame it feeds the form the mouse and the editing keys,
// draws the form's commands onto the menu surface with the small game font and ticks it.
// While the engine uploads on its worker the page says "Sending your report...". Without a
// report service the page says in one line why nothing can be sent.
#include <cstdint>

#include "base_folder.h"
#include "bug_report_services.h"

class CGameFont;

// What the draw callbacks draw on: the surface, the font, the clip in surface pixels and the
// surface size. Form units (960 x 720) scale to pixels with 64-bit arithmetic, truncating.
struct FeedbackDrawContext {
  IKRClient* client = nullptr;
  SurfaceHandle surface = 0;
  CGameFont* font = nullptr;
  KRRect clip = {};  // left, top, right, bottom
  int32_t width = 640, height = 480;
};
// The callbacks over a FeedbackDrawContext (their user data).
KRBugFormDrawOps FeedbackDrawOps(FeedbackDrawContext* context);

class CFolderFeedback : public CBaseFolder {
 public:
  static constexpr int kMaxKeys = 16;
  static constexpr int32_t kFormWidth = 960, kFormHeight = 720;
  static constexpr const char* kSaveFile = "Save\\Feedback.sav";

  ~CFolderFeedback() override;
  void Term() override;
  int Build() override;
  int Render(SurfaceHandle surface) override;
  void OnFocus(bool focus) override;
  bool HandleKeyDown(int32_t scancode, int32_t repeat) override;
  bool OnLButtonDown(int32_t x, int32_t y) override;
  bool OnLButtonUp(int32_t x, int32_t y) override;
  bool OnMouseMove(int32_t x, int32_t y) override;
  bool OnMouseWheel(int32_t delta) override;

  KRBugFeedback* Form() const { return form_; }
  int KeyCount() const { return keyCount_; }
  const FeedbackDrawContext& DrawContext() const { return context_; }

 private:
  void DestroyForm();

  KRBugFeedback* form_ = nullptr;
  bool reportingOff_ = false;
  int32_t pointerX_ = 0, pointerY_ = 0;
  bool button_ = false;
  int32_t wheel_ = 0;
  uint8_t keys_[kMaxKeys] = {};
  int keyCount_ = 0;
  FeedbackDrawContext context_;
  KRBugFormDrawOps ops_ = {};
};
