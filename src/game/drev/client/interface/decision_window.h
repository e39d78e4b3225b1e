#pragma once
// CDecisionWindow: the dialogue's choice window (a question and two to five choices) and
// its drawing, flat on the screen surface or as VR overlay panel 1.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ikr_client.h"

class CGameFont;

// Splits a text at blanks, tabs and line breaks into lines whose measured width stays
// within the maximum; a single wider word stands alone. No lines for an empty text or a
// maximum of 0 or less.
std::vector<std::string> WrapTextByWidth(const char* text, int32_t maxWidth,
                                         const std::function<int32_t(const char*)>& measure);

class CDecisionWindow {
 public:
  static constexpr int kMaxChoices = 5;

  // The prompt and the choices from a text of string ids (decimal, separated by blanks or
  // tabs, other characters skipped; ids below 1 ignored, the first five kept). False (and
  // the window hidden) for fewer than two ids or a choice without text.
  bool Init(IKRClient* client, uint32_t promptId, const char* ids);
  void Close();
  void Draw(SurfaceHandle surface, CGameFont* font, float scaleX, float scaleY);
  void DrawVr(CGameFont* font);

  bool IsOpen() const { return open_; }
  int32_t Count() const { return count_; }
  int32_t Selected() const { return selected_; }
  void SetSelected(int32_t index) { selected_ = index; }
  uint32_t ChoiceId(int32_t i) const { return i >= 0 && i < count_ ? ids_[i] : 0; }
  const std::string& Question() const { return question_; }
  const std::string& Choice(int32_t i) const { return texts_[i]; }
  // The VR panel is rendered again at the next DrawVr.
  void ForgetPanel() { panelSelection_ = -1; }

 private:
  IKRClient* client_ = nullptr;
  bool open_ = false;
  int32_t count_ = 0;
  int32_t selected_ = 0;
  uint32_t ids_[kMaxChoices] = {};
  std::string texts_[kMaxChoices];
  std::string question_;
  // The flat drawing's lines, made again only when the font or the width changes.
  const std::vector<std::string>& QuestionLines(CGameFont* font, int32_t width);
  std::vector<std::string> questionLines_;
  const CGameFont* linesFont_ = nullptr;
  int32_t linesWidth_ = -1;
  // Each choice as drawn: [0] not selected, [1] selected.
  std::string choiceLines_[kMaxChoices][2];
  SurfaceHandle panel_ = 0;
  int32_t panelWidth_ = 0, panelHeight_ = 0, panelVersion_ = 0, panelSelection_ = -1;
};
