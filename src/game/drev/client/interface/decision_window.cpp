/*
 * Turns a text of string ids into an open choice window and paints it, flat or on a VR panel. Init
 * loads every text first and opens the window last, so a failure leaves it as Close made it. Draw
 * works from the prepared choice rows and the wrapped question, and in VR mode hands over to
 * DrawVr, which repaints its own surface when the selection has changed. Both read count_,
 * selected_ and the texts that Init stored.
 */
#include "drev/client/interface/decision_window.h"

#include <algorithm>

#include "client_services.h"
#include "drev/client/client_utilities.h"
#include "drev/client/interface/game_font.h"

namespace {

constexpr uint32_t kTransparent = 0x80000000u;

std::string ChoiceLine(const std::string& text, bool selected) { return (selected ? "> " : "  ") + text; }

}  // namespace

// Greedy wrap that measures the whole joined line instead of adding up word widths. At one unit
// per character and a maximum of 10, "aa bbbb cccc" gives "aa bbbb" (7) and "cccc", because the
// three together need 12. A line break in the text counts as a plain blank.
std::vector<std::string> WrapTextByWidth(const char* text, int32_t maxWidth,
                                         const std::function<int32_t(const char*)>& measure) {
  std::vector<std::string> lines;
  if (!text || !text[0] || maxWidth <= 0) return lines;
  std::string line, candidate;
  const char* p = text;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (*p) {
    while (*p && blank(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !blank(*p)) ++p;
    const std::string word(start, p);
    candidate = line.empty() ? word : line + " " + word;
    // The first word of a line skips the test, so an over-wide word gets its own line and no empty
    // line is pushed.
    if (!line.empty() && measure(candidate.c_str()) > maxWidth) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool CDecisionWindow::Init(IKRClient* client, uint32_t promptId, const char* ids) {
  Close();
  client_ = client;
  uint32_t found[kMaxChoices] = {};
  int32_t n = 0;
  for (const char* p = ids ? ids : ""; *p && n < kMaxChoices;) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      // Growth stops once v passes UINT32_MAX, so the 64-bit value cannot overflow, while the
      // remaining digits are still consumed and not read as another id.
      if (v <= UINT32_MAX) v = v * 10 + static_cast<uint64_t>(*p - '0');
      ++p;
    }
    if (v >= 1 && v <= UINT32_MAX) found[n++] = static_cast<uint32_t>(v);
  }
  if (n < 2) return false;
  for (int32_t i = 0; i < n; ++i) {
    texts_[i] = LoadClientString(client, static_cast<int32_t>(found[i]));
    if (texts_[i].empty()) {
      // count_ is still 0 here; clearing the texts keeps a half-loaded set from staying behind.
      for (std::string& t : texts_) t.clear();
      return false;
    }
    ids_[i] = found[i];
  }
  count_ = n;
  for (int32_t i = 0; i < n; ++i) {
    choiceLines_[i][0] = ChoiceLine(texts_[i], false);
    choiceLines_[i][1] = ChoiceLine(texts_[i], true);
  }
  question_ = LoadClientString(client, static_cast<int32_t>(promptId));
  // The line cache knows the font and width but not the question, so a new question has to
  // invalidate it by hand.
  linesFont_ = nullptr;
  linesWidth_ = -1;
  selected_ = 0;
  open_ = true;
  drev::compat::SetChoiceWindowOpen(true);
  return true;
}

void CDecisionWindow::Close() {
  open_ = false;
  count_ = 0;
  selected_ = 0;
  question_.clear();
  drev::compat::SetChoiceWindowOpen(false);
  drev::compat::HideOverlayPanel(1);
  // -1 matches no choice, so the next DrawVr paints again even though panel_ itself is kept for
  // reuse.
  panelSelection_ = -1;
}

const std::vector<std::string>& CDecisionWindow::QuestionLines(CGameFont* font, int32_t width) {
  if (font != linesFont_ || width != linesWidth_) {
    linesFont_ = font;
    linesWidth_ = width;
    questionLines_ = WrapTextByWidth(question_.c_str(), width, [font](const char* t) {
      int32_t w = 0;
      font->GetTextExtent(t, &w, nullptr);
      return w;
    });
  }
  return questionLines_;
}

void CDecisionWindow::Draw(SurfaceHandle surface, CGameFont* font, float scaleX, float scaleY) {
  if (!open_ || !font || !client_) return;
  if (drev::compat::IsVrModeActive()) {
    DrawVr(font);
    return;
  }
  const int32_t fh = font->Height(), half = fh / 2;
  const int32_t width = static_cast<int32_t>(460 * scaleX);
  const std::vector<std::string>& question = QuestionLines(font, width);
  const int32_t left = static_cast<int32_t>(90 * scaleX), top = static_cast<int32_t>(150 * scaleY);
  const int32_t rows = static_cast<int32_t>(question.size()) + count_;
  // Half a row of margin surrounds the text, and another half row parts question and choices. With
  // a row height of 20, one question line and two choices, text starting at 150 gives a box from
  // 140 to 230.
  const KRRect back{left - half, top - half, left + width + half,
                    top + rows * fh + (question.empty() ? half : 2 * half)};
  client_->FillRect(surface, &back, 0x101018);
  int32_t y = top;
  for (const std::string& line : question) {
    font->DrawString(line.c_str(), surface, left + 1, y + 1, CGameFont::kAlignLeft, 0);
    font->DrawString(line.c_str(), surface, left, y, CGameFont::kAlignLeft, 0xffffc8);
    y += fh;
  }
  if (!question.empty()) y += half;
  for (int32_t i = 0; i < count_; ++i) {
    const std::string& line = choiceLines_[i][i == selected_ ? 1 : 0];
    font->DrawString(line.c_str(), surface, left + 1, y + 1, CGameFont::kAlignLeft, 0);
    font->DrawString(line.c_str(), surface, left, y, CGameFont::kAlignLeft, i == selected_ ? 0xffe678 : 0xa8a8a8);
    y += fh;
  }
}

void CDecisionWindow::DrawVr(CGameFont* font) {
  if (!open_ || !font || !client_) return;
  if (panel_ && panelSelection_ == selected_) return;
  const auto measure = [font](const char* t) {
    int32_t w = 0;
    font->GetTextExtent(t, &w, nullptr);
    return w;
  };
  const std::vector<std::string> question = WrapTextByWidth(question_.c_str(), 460, measure);
  std::vector<std::string> lines = question;
  for (int32_t i = 0; i < count_; ++i) lines.push_back(ChoiceLine(texts_[i], i == selected_));
  int32_t w = 0;
  for (const std::string& l : lines) w = std::max(w, measure(l.c_str()));
  const int32_t fh = font->Height();
  // panelSelection_ stays as it was, so a later call tries again.
  if (w < 1 || fh < 1) {
    drev::compat::HideOverlayPanel(1);
    return;
  }
  const int32_t width = w + kTextImageRoom;
  const int32_t height = fh * static_cast<int32_t>(lines.size()) + (question.empty() ? 0 : fh / 2) + kTextImageRoom;
  if (!panel_ || width != panelWidth_ || height != panelHeight_) {
    if (panel_) client_->DeleteSurface(panel_);
    panel_ = client_->CreateSurface(width, height);
    panelWidth_ = width;
    panelHeight_ = height;
  }
  if (!panel_) {
    drev::compat::HideOverlayPanel(1);
    return;
  }
  const KRRect all{0, 0, width, height};
  client_->FillRect(panel_, &all, kTransparent);
  int32_t y = 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool isChoice = i >= question.size();
    if (isChoice && i == question.size() && !question.empty()) y += fh / 2;
    // For question lines this wraps below zero and goes unused, as isChoice is tested first.
    const int32_t choice = static_cast<int32_t>(i - question.size());
    const uint32_t colour = !isChoice ? 0xffffc8 : choice == selected_ ? 0xffe678 : 0xa8a8a8;
    font->DrawString(lines[i].c_str(), panel_, 2, y + 1, CGameFont::kAlignLeft, 0);
    font->DrawString(lines[i].c_str(), panel_, 1, y, CGameFont::kAlignLeft, colour);
    y += fh;
  }
  panelSelection_ = selected_;
  // The surface handle may be unchanged, so the version marks the new picture.
  ++panelVersion_;
  const KRVector placement{0, 0, 0};
  drev::compat::PublishOverlayPanel(1, panel_, width, height, panelVersion_, &placement, 4);
}
