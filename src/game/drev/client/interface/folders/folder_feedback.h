#pragma once
// CFolderFeedback (folder 52, "Feedback"): hosts the engine's "Report a Bug" form inside the
// menus. On entry it saves the running game for the report (without touching the save
// index) and opens a form; every frame it feeds the form the mouse and the editing keys,
// draws the form's commands onto the menu surface with the small game font and ticks it.
// The form space covers the page's frame (the surface between the top and bottom bars), so
// the form never covers the bars. Typed characters reach the description as text; the
// editing keys (Return, Backspace, Home, End, Left, Right) as editing codes. While the
// engine uploads on its worker the page says "Sending your report...". When no form can be
// made the page says so in one plain line.
#include <cstdint>

#include "drev/client/interface/folders/base_folder.h"
#include "bug_report_services.h"

class CGameFont;

// What the draw callbacks draw on: the surface, the font, the clip in surface pixels and the
// area the form space covers (its top-left corner and size in surface pixels). Form units
// (960 x 720) scale to pixels with 64-bit arithmetic, truncating.
struct FeedbackDrawContext {
  IKRClient* client = nullptr;
  SurfaceHandle surface = 0;
  CGameFont* font = nullptr;
  KRRect clip = {};  // left, top, right, bottom
  int32_t width = 640, height = 480;
  int32_t left = 0, top = 0;
};
// The part of a surface of w x h the form covers: below the top shade and its bar, above
// the bottom bar and shade (the whole surface without a layout or when too little is left).
KRRect FeedbackFormArea(int32_t w, int32_t h);
// The callbacks over a FeedbackDrawContext (their user data).
KRBugFormDrawOps FeedbackDrawOps(FeedbackDrawContext* context);

class CFolderFeedback : public CBaseFolder {
 public:
  static constexpr int kMaxKeys = 16;
  static constexpr int kMaxTextBytes = 63;  // typed between two frames
  static constexpr int32_t kFormWidth = 960, kFormHeight = 720;
  static constexpr const char* kSaveFile = "Save\\Feedback.sav";

  ~CFolderFeedback() override;
  void Term() override;
  int Build() override;
  int Render(SurfaceHandle surface) override;
  void OnFocus(bool focus) override;
  bool HandleKeyDown(int32_t scancode, int32_t repeat) override;
  bool OnChar(uint32_t character) override;
  bool OnLButtonDown(int32_t x, int32_t y) override;
  bool OnLButtonUp(int32_t x, int32_t y) override;
  bool OnMouseMove(int32_t x, int32_t y) override;
  bool OnMouseWheel(int32_t delta) override;

  KRBugFeedback* Form() const { return form_; }
  int KeyCount() const { return keyCount_; }
  const char* TypedText() const { return text_; }
  const FeedbackDrawContext& DrawContext() const { return context_; }

 private:
  void DestroyForm();

  KRBugFeedback* form_ = nullptr;
  bool reportingOff_ = false;
  int32_t pointerX_ = 0, pointerY_ = 0;
  bool button_ = false;
  bool clicked_ = false;  // pressed since the last frame (a click shorter than a frame)
  int32_t wheel_ = 0;
  uint8_t keys_[kMaxKeys] = {};
  int keyCount_ = 0;
  char text_[kMaxTextBytes + 1] = {};
  int textLength_ = 0;
  FeedbackDrawContext context_;
  KRBugFormDrawOps ops_ = {};
};
