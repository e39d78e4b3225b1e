/*
 * Builds the bug report form anew on every FeedInput call and records it as a list of draw
 * commands, which Render later replays through the caller's callbacks. Within one FeedInput call
 * the input is applied first, then BuildForm lays out the widgets and acts on their clicks in the
 * same pass, and End drops the press, release and scroll so that they count once. Typed text goes
 * into BugTextBuffer, a UTF-8 buffer over the caller's memory, and is copied to the reporter as
 * the description. Text is measured with callbacks remembered from an earlier Render, or with
 * fixed sizes before there are any.
 */
#include "tools/bug_form.h"

#include <algorithm>
#include <cstring>

#include "tools/bug_reporter.h"

namespace drev::tools {

namespace {

bool IsContinuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// The byte length of the sequence a lead byte starts; 0 for a byte that starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

const BugFormColor kWindowBg{50, 50, 50, 255};
const BugFormColor kTitleBg{25, 25, 25, 255};
const BugFormColor kTitleText{240, 240, 240, 255};
const BugFormColor kText{230, 230, 230, 255};
const BugFormColor kButton{75, 75, 75, 255};
const BugFormColor kButtonHover{95, 95, 95, 255};
const BugFormColor kBase{30, 30, 30, 255};
const BugFormColor kPanelBg{0, 0, 0, 0};
const BugFormColor kBorder{25, 25, 25, 255};

constexpr int32_t kTitleHeight = 24;
constexpr int32_t kSpacing = 4;
constexpr int32_t kPadding = 5;

}  // namespace

// ---- Description buffer ----

void BugTextBuffer::Init(char* buffer, size_t capacity, size_t limit) {
  // The buffer is borrowed, not copied. The capacity is in bytes and includes the terminator,
  // while the limit is in code points. Text already in the buffer is kept, cut to capacity - 1
  // bytes, and the cursor starts at its end.
  buffer_ = buffer;
  capacity_ = capacity;
  limit_ = limit;
  length_ = buffer && capacity ? strnlen(buffer, capacity - 1) : 0;
  if (buffer && capacity) buffer[length_] = '\0';
  cursor_ = length_;
}

size_t BugTextBuffer::CodePointCount() const {
  size_t n = 0;
  for (size_t i = 0; i < length_; ++i)
    if (!IsContinuation(static_cast<uint8_t>(buffer_[i]))) ++n;
  return n;
}

// Inserts at the cursor as many whole UTF-8 sequences as fit and returns how many code points that
// was, not bytes. It stops at the code point limit, at a byte that starts no sequence, at a
// sequence cut off by the end of the input, or when the bytes run out: with capacity 8 and 6 bytes
// used, one byte is free, so a 2-byte character is refused whole.
size_t BugTextBuffer::Insert(const char* text, size_t length) {
  if (!buffer_ || !text || capacity_ == 0) return 0;
  const size_t count = CodePointCount();
  const size_t room = count >= limit_ ? 0 : limit_ - count;
  size_t taken = 0, bytes = 0;
  while (taken < room && bytes < length) {
    const size_t n = SequenceLength(static_cast<uint8_t>(text[bytes]));
    if (n == 0 || bytes + n > length || length_ + bytes + n > capacity_ - 1) break;
    bytes += n;
    ++taken;
  }
  if (bytes == 0) return 0;
  // The tail moves first to open the gap, with memmove because source and target can overlap. The
  // terminator is not moved along, so it is written again below.
  std::memmove(buffer_ + cursor_ + bytes, buffer_ + cursor_, length_ - cursor_);
  std::memcpy(buffer_ + cursor_, text, bytes);
  length_ += bytes;
  cursor_ += bytes;
  buffer_[length_] = '\0';
  return taken;
}

// Start of the code point that ends at this offset. In the bytes 61 C3 A9, from 3: byte 2 is a
// continuation, byte 1 is not, so the result is 1 and DeleteBack removes two bytes.
size_t BugTextBuffer::StepBack(size_t at) const {
  if (at == 0) return 0;
  size_t i = at - 1;
  while (i > 0 && IsContinuation(static_cast<uint8_t>(buffer_[i]))) --i;
  return i;
}

void BugTextBuffer::DeleteBack() {
  if (!buffer_ || cursor_ == 0) return;
  const size_t from = StepBack(cursor_);
  std::memmove(buffer_ + from, buffer_ + cursor_, length_ - cursor_);
  length_ -= cursor_ - from;
  cursor_ = from;
  buffer_[length_] = '\0';
}

void BugTextBuffer::MoveCursor(Move move) {
  if (!buffer_) return;
  switch (move) {
    case kLeft: cursor_ = StepBack(cursor_); break;
    case kRight: {
      if (cursor_ >= length_) break;
      const size_t n = SequenceLength(static_cast<uint8_t>(buffer_[cursor_]));
      // A byte that starts no sequence, or a sequence that would run past the text, is stepped
      // over one byte at a time, so the cursor still advances and never passes length_.
      cursor_ += n == 0 || cursor_ + n > length_ ? 1 : n;
      break;
    }
    case kStart: cursor_ = 0; break;
    case kEnd: cursor_ = length_; break;
  }
}

// ---- Immediate-mode layer ----

BugUi::BugUi() = default;

void BugUi::SetMeasure(WidthFn width, HeightFn height, void* user_data) {
  // A null callback keeps the one set before.
  if (width) width_fn_ = width;
  if (height) height_fn_ = height;
  measure_data_ = user_data;
}

int32_t BugUi::TextWidth(const char* text, size_t length) const {
  // Without a callback each byte counts as 8 pixels, so a 2-byte character measures 16.
  return width_fn_ ? width_fn_(measure_data_, 0, text, length) : static_cast<int32_t>(8 * length);
}

int32_t BugUi::TextHeight() const { return height_fn_ ? height_fn_(measure_data_, 0) : 12; }

void BugUi::Begin() {
  commands_.clear();
  clips_.clear();
}

void BugUi::End() {
  pressed_ = released_ = false;
  scroll_ = 0;
}

bool BugUi::Hovered(const BugFormRect& r) const {
  if (mouse_x_ < r.x || mouse_y_ < r.y || mouse_x_ >= r.x + r.w || mouse_y_ >= r.y + r.h) return false;
  if (clips_.empty()) return true;
  // Only the innermost clip needs testing, because PushClip has already cut it to all the
  // enclosing ones. Left and top edges are inside, right and bottom edges outside, so touching
  // cells never both react.
  const BugFormRect& c = clips_.back();
  return mouse_x_ >= c.x && mouse_y_ >= c.y && mouse_x_ < c.x + c.w && mouse_y_ < c.y + c.h;
}

void BugUi::PushClip(BugFormRect rect) {
  if (!clips_.empty()) {
    // Clipped to the enclosing clip.
    const BugFormRect& outer = clips_.back();
    const int32_t x0 = std::max(rect.x, outer.x), y0 = std::max(rect.y, outer.y);
    const int32_t x1 = std::min(rect.x + rect.w, outer.x + outer.w), y1 = std::min(rect.y + rect.h, outer.y + outer.h);
    // For example, {80, 10, 50, 20} inside {0, 0, 100, 100} becomes {80, 10, 20, 20}. Rectangles
    // that do not overlap give a size of zero, in which nothing is hovered.
    rect = {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
  }
  clips_.push_back(rect);
  commands_.push_back({BugUiCommand::kClip, rect, {}, {}, 0});
}

void BugUi::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
  // Clips are commands too, so leaving one must record the enclosing clip again; with none left, a
  // rectangle far larger than a screen stands for no clipping.
  const BugFormRect whole{0, 0, 0x1000000, 0x1000000};
  commands_.push_back({BugUiCommand::kClip, clips_.empty() ? whole : clips_.back(), {}, {}, 0});
}

void BugUi::DrawRect(BugFormRect rect, BugFormColor colour) {
  if (colour.a == 0) return;
  commands_.push_back({BugUiCommand::kRect, rect, colour, {}, 0});
}

void BugUi::DrawText(const char* text, size_t length, int32_t x, int32_t y, BugFormColor colour) {
  // The text is copied, since the command is replayed after this call, when the caller's
  // characters may have changed.
  BugUiCommand c{BugUiCommand::kText, {x, y, TextWidth(text, length), TextHeight()}, colour, std::string(text, length), 0};
  commands_.push_back(std::move(c));
}

void BugUi::DrawIcon(int icon, BugFormRect rect, BugFormColor colour) {
  commands_.push_back({BugUiCommand::kIcon, rect, colour, {}, icon});
}

bool BugUi::BeginWindow(const char* title, BugFormRect rect, int32_t inset) {
  DrawRect(rect, kWindowBg);
  // The title bar grows with a font taller than it.
  const int32_t barHeight = std::max(kTitleHeight, TextHeight() + 4);
  const BugFormRect bar{rect.x, rect.y, rect.w, barHeight};
  DrawRect(bar, kTitleBg);
  PushClip(bar);
  DrawText(title, std::strlen(title), rect.x + kPadding, rect.y + (barHeight - TextHeight()) / 2, kTitleText);
  PopClip();
  // This clip stays open for the window's content until EndWindow pops it.
  PushClip({rect.x, rect.y + barHeight, rect.w, rect.h - barHeight});
  body_x_ = rect.x + inset;
  body_w_ = rect.w - 2 * inset;
  cursor_y_ = rect.y + barHeight + kPadding;
  row_widths_.clear();
  row_column_ = 0;
  return true;
}

void BugUi::EndWindow() { PopClip(); }

// Starts a row of columns: a width above 0 is fixed, any other takes the rest of the line. A
// height of 0 means text height + 8. The vertical cursor moves past the row at once, before its
// cells are taken.
void BugUi::Row(std::vector<int32_t> widths, int32_t height) {
  row_widths_ = std::move(widths);
  row_column_ = 0;
  row_height_ = height > 0 ? height : TextHeight() + 8;
  row_x_ = body_x_;
  row_y_ = cursor_y_;
  cursor_y_ += row_height_ + kSpacing;
}

BugFormRect BugUi::NextCell() {
  if (row_widths_.empty()) Row({0}, 0);
  if (row_column_ >= row_widths_.size()) {
    // The row's columns are used up: the same columns again on the next line.
    row_column_ = 0;
    row_x_ = body_x_;
    row_y_ = cursor_y_;
    cursor_y_ += row_height_ + kSpacing;
  }
  // A fixed column's width holds its cell and the gap after it, so that n columns of b / n
  // fill b; the rest of the row is one cell to the body's right edge.
  const bool fixed = row_widths_[row_column_] > 0;
  // With a body 680 wide, four columns of 170 start at 0, 170, 340 and 510, each with a cell of
  // 166 and a gap of 4. The row {340, -1} gives a cell of 336 and then one of 340.
  const int32_t w = fixed ? row_widths_[row_column_] : body_x_ + body_w_ - row_x_;
  const int32_t cell = std::min(fixed ? w - kSpacing : w, body_x_ + body_w_ - row_x_);
  last_ = {row_x_, row_y_, std::max(cell, 0), row_height_};
  row_x_ += fixed ? w : w + kSpacing;
  ++row_column_;
  return last_;
}

void BugUi::Label(const char* text) {
  const BugFormRect r = NextCell();
  DrawText(text, std::strlen(text), r.x + kPadding, r.y + (r.h - TextHeight()) / 2, kText);
}

bool BugUi::Button(const char* label) {
  const BugFormRect r = NextCell();
  const bool hover = Hovered(r);
  DrawRect(r, hover ? kButtonHover : kButton);
  const size_t n = std::strlen(label);
  DrawText(label, n, r.x + (r.w - TextWidth(label, n)) / 2, r.y + (r.h - TextHeight()) / 2, kText);
  // Reacts to the press, not the release, so holding the button down clicks once.
  return hover && pressed_;
}

bool BugUi::Checkbox(const char* label, bool* state) {
  const BugFormRect r = NextCell();
  const BugFormRect box{r.x, r.y, r.h, r.h};
  const bool changed = Hovered(r) && pressed_;
  // Flipped before drawing, so the mark shows the new state in the same build. The whole cell is
  // clickable, not just the box.
  if (changed) *state = !*state;
  DrawRect(box, Hovered(r) ? kButtonHover : kBase);
  if (*state) DrawIcon(2, box, kText);
  DrawText(label, std::strlen(label), r.x + box.w + kPadding, r.y + (r.h - TextHeight()) / 2, kText);
  return changed;
}

void BugUi::BeginPanel(const char*) {
  panel_rect_ = NextCell();
  DrawRect(panel_rect_, kPanelBg);
  DrawRect({panel_rect_.x, panel_rect_.y, panel_rect_.w, 1}, kBorder);
  if (Hovered(panel_rect_) && scroll_ != 0) panel_scroll_ += scroll_;
  PushClip(panel_rect_);
  saved_body_x_ = body_x_;
  saved_body_w_ = body_w_;
  saved_cursor_y_ = cursor_y_;
  body_x_ = panel_rect_.x + kPadding;
  body_w_ = panel_rect_.w - 2 * kPadding;
  // The content starts higher by the scroll offset. The offset can be out of range here; EndPanel
  // clamps it once the content height is known, and the result applies from the next build.
  cursor_y_ = panel_rect_.y + kPadding - panel_scroll_;
  row_widths_.clear();
}

void BugUi::EndPanel(bool scrollToBottom) {
  // Adding the offset back gives the height independent of scrolling. Ten lines of 12 make 120; in
  // a panel 100 high, 90 remain inside the padding, so the offset may reach 30.
  panel_content_ = cursor_y_ + panel_scroll_ - (panel_rect_.y + kPadding);
  const int32_t max = std::max(panel_content_ - (panel_rect_.h - 2 * kPadding), 0);
  if (scrollToBottom) panel_scroll_ = max;
  panel_scroll_ = std::clamp(panel_scroll_, 0, max);
  PopClip();
  body_x_ = saved_body_x_;
  body_w_ = saved_body_w_;
  cursor_y_ = saved_cursor_y_;
  row_widths_.clear();
}

void BugUi::WrappedText(const char* text) {
  const int32_t h = TextHeight();
  // Lines break at line breaks and, between words, where the next word would not fit.
  const char* p = text;
  do {
    const char* line_end = std::strchr(p, '\n');
    if (!line_end) line_end = p + std::strlen(p);
    const char* start = p;
    const char* last_fit = nullptr;
    const char* q = p;
    // start is where the current line begins, q where the next word begins, and last_fit the end
    // of the last word that fitted. At 8 pixels a character and a width of 100, "hello brave"
    // takes 88 and fits, "hello brave world" takes 136, so the first two words are drawn and
    // "world" starts the next line.
    while (true) {
      const char* word_end = q;
      while (word_end < line_end && *word_end != ' ') ++word_end;
      if (!last_fit && TextWidth(start, static_cast<size_t>(word_end - start)) > body_w_) {
        // A word wider than the panel on a line of its own: broken where it stops fitting.
        const char* cut = start;
        while (cut < word_end) {
          const char* next = cut + 1;
          while (next < word_end && IsContinuation(static_cast<uint8_t>(*next))) ++next;
          // The first code point is accepted even if it is too wide, so each pass consumes
          // something and the loop ends. At width 30 and 8 pixels a character, "abcdefg" becomes
          // "abc", "def" and "g".
          if (cut > start && TextWidth(start, static_cast<size_t>(next - start)) > body_w_) break;
          cut = next;
        }
        if (cut < word_end) {
          DrawText(start, static_cast<size_t>(cut - start), body_x_, cursor_y_, kText);
          cursor_y_ += h;
          start = q = cut;
          continue;
        }
      }
      if (TextWidth(start, static_cast<size_t>(word_end - start)) > body_w_ && last_fit) {
        const BugFormRect r{body_x_, cursor_y_, body_w_, h};
        DrawText(start, static_cast<size_t>(last_fit - start), r.x, r.y, kText);
        cursor_y_ += h;
        // q is just after the space, so the space at the break is on neither line.
        start = q;
        last_fit = nullptr;
        continue;
      }
      last_fit = word_end;
      if (word_end >= line_end) break;
      q = word_end + 1;
    }
    DrawText(start, static_cast<size_t>(line_end - start), body_x_, cursor_y_, kText);
    cursor_y_ += h;
    // A line break at the very end leads to one more pass with an empty line, so pressing Enter
    // shows up as added height at once.
    p = *line_end ? line_end + 1 : line_end;
    if (!*line_end) break;
  } while (true);
}

BugFormRect BugFormWindowRect(int32_t width, int32_t height) {
  // A 1920 x 1080 area gives a window of 720 x 600 at (600, 240). Below 360 x 300 the window keeps
  // that minimum size and starts at 0, reaching past the right or bottom edge.
  const int32_t w = std::clamp(width - 120, 360, 720);
  const int32_t h = std::clamp(height - 120, 300, 600);
  return {std::clamp((width - w) / 2, 0, std::max(width, 0)), std::clamp((height - h) / 2, 0, std::max(height, 0)), w,
          h};
}

// ---- The form ----

namespace {

const char* const kKeyRows[3][3] = {
    {"qwertyuiop", "asdfghjkl", "zxcvbnm"},
    {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"},
    {"1234567890", "@#$%&-+()", "!?.,:;/*"},
};

void BuildKeyboard(BugFormState& f) {
  BugUi& ui = f.ui;
  const int32_t kw = f.key_width;
  for (const char* keys : kKeyRows[std::clamp(f.keyboard_mode, 0, 2)]) {
    const size_t n = std::strlen(keys);
    ui.Row(std::vector<int32_t>(n, kw), 26);
    for (size_t i = 0; i < n; ++i) {
      const char key[2] = {keys[i], 0};
      if (ui.Button(key)) f.buffer.Insert(key, 1);
    }
  }
  // Five keys of double width fill the same ten key widths as the longest row above. A mode change
  // here shows from the next build, as the letters are already laid out.
  ui.Row(std::vector<int32_t>(5, 2 * kw), 26);
  if (ui.Button("Shift")) f.keyboard_mode = f.keyboard_mode == 1 ? 0 : 1;
  if (ui.Button("Sym")) f.keyboard_mode = f.keyboard_mode == 2 ? 0 : 2;
  if (ui.Button("Space")) f.buffer.Insert(" ", 1);
  if (ui.Button("Del")) f.buffer.DeleteBack();
  if (ui.Button("Enter")) f.buffer.Insert("\n", 1);
}

void BuildForm(BugReporter* r, BugFormState& f) {
  BugUi& ui = f.ui;
  f.window = BugFormWindowRect(f.width, f.height);
  // 40 is twice the inset of 20 passed to BeginWindow, so these widths match the body. Keep the
  // two in step.
  f.content_width = f.window.w - 40;
  f.key_width = f.content_width / 10;
  const int32_t b = f.content_width;
  if (!ui.BeginWindow("Report a Bug", f.window, 20)) return;

  ui.Row({-1}, 0);
  ui.Label("Category:");
  ui.Row({b / 4, b / 4, b / 4, b / 4}, 0);
  static const char* const kCategories[] = {"Crash", "Graphics", "Audio", "Gameplay"};
  for (int i = 0; i < 4; ++i)
    if (ui.Button(kCategories[i])) r->SetCategory(i);
  ui.Row({-1}, 0);
  ui.Label("Describe the problem:");
  // The panel is a third of the window high, less what the rows below it would push out of
  // the window (a large font); never less than two lines.
  const BugReporterConfig& config = r->config();
  const bool replayRow = config.get_replay_record && config.set_replay_record;
  const int32_t row = ui.TextHeight() + 8 + kSpacing;
  // Counts the checkbox, status and Cancel/Submit rows, which must match what is built further
  // down. With a text height of 12 a row is 24; with no replay row but the keyboard, its label and
  // four key rows, that is 72 + 24 + 120 = 216.
  int32_t below = (3 + (replayRow ? 1 : 0)) * row;
  if (!config.hide_on_screen_keyboard) below += row + 4 * (26 + kSpacing);
  const int32_t room = f.window.y + f.window.h - kPadding - ui.NextRowY() - kSpacing - below;
  ui.Row({-1}, std::max(std::min(f.window.h / 3, room), 2 * ui.TextHeight() + 2 * kPadding));
  ui.BeginPanel("desc");
  ui.WrappedText(f.buffer.text());
  // Jumps to the end only when the text grew since the last build, so deleting, or scrolling back
  // to read, is not undone each frame.
  ui.EndPanel(f.buffer.length() > f.shown_length);
  f.shown_length = f.buffer.length();

  ui.Row({b / 2, -1}, 0);
  bool save = r->include_savegame(), shot = r->include_screenshot();
  if (ui.Checkbox("Include savegame", &save)) r->SetIncludeSavegame(save);
  if (ui.Checkbox("Include screenshot", &shot)) r->SetIncludeScreenshot(shot);
  if (replayRow) {
    ui.Row({-1}, 0);
    // The recording state is asked for on every build and not kept in the form.
    bool record = config.get_replay_record(config.user_data) != 0;
    if (ui.Checkbox("Record replay", &record)) config.set_replay_record(config.user_data, record ? 1 : 0);
  }
  ui.Row({-1}, 0);
  ui.Label(BugReporter::StatusText(r));
  if (!config.hide_on_screen_keyboard) {
    ui.Row({-1}, 0);
    ui.Label("On-screen keyboard:");
    BuildKeyboard(f);
  }
  ui.Row({b / 2, -1}, 0);
  if (ui.Button("Cancel")) r->Close();
  if (ui.Button("Submit")) {
    // FeedInput copies the text only after this build, so without this line Submit would miss
    // characters typed in the same call.
    r->SetDescription(f.buffer.text());
    r->Submit();
  }
  ui.EndWindow();
}

}  // namespace

void BugReporter::FeedInput(BugReporter* r, const BugFormInput* input, int32_t width, int32_t height) {
  if (!r) return;
  BugFormState& f = r->Form();
  f.width = width;
  f.height = height;
  // Clearing happens even when the form is closed, so that Render then has nothing to replay.
  f.ui.Begin();
  if (r->open_) {
    if (input) {
      f.ui.InputMouse(input->x, input->y);
      const bool down = input->button_down == 1;
      // Only changes of the button state count; the last state is kept between calls.
      if (down && !f.button_was_down) f.ui.InputPress();
      if (!down && f.button_was_down) f.ui.InputRelease();
      f.button_was_down = down;
      if (input->wheel) f.ui.InputScroll(input->wheel);
      if (input->text && *input->text) {
        // Reported only when nothing at all was taken and the count is at the limit; a paste that
        // fits in part says nothing.
        if (f.buffer.Insert(input->text, std::strlen(input->text)) == 0 &&
            f.buffer.CodePointCount() >= BugTextBuffer::kLimit)
          r->SetStatus("Character limit reached.");
      }
      for (size_t i = 0; input->keys && i < input->key_count; ++i) {
        switch (input->keys[i]) {
          case kBugKeyDeleteBack: f.buffer.DeleteBack(); break;
          case kBugKeyNewLine: f.buffer.Insert("\n", 1); break;
          case kBugKeyLeft: f.buffer.MoveCursor(BugTextBuffer::kLeft); break;
          case kBugKeyRight: f.buffer.MoveCursor(BugTextBuffer::kRight); break;
          case kBugKeyStart: f.buffer.MoveCursor(BugTextBuffer::kStart); break;
          case kBugKeyEnd: f.buffer.MoveCursor(BugTextBuffer::kEnd); break;
          default: break;
        }
      }
    }
    BuildForm(r, f);
    r->SetDescription(f.buffer.text());
  }
  f.ui.End();
}

int BugReporter::Render(BugReporter* r, const BugFormDrawOps* ops) {
  if (!r) return 0;
  BugFormState& f = r->Form();
  // The commands are already laid out, so new measuring functions take effect at the next
  // FeedInput. They and user_data are kept until then and must stay valid after this call.
  if (ops && (ops->text_width || ops->text_height)) f.ui.SetMeasure(ops->text_width, ops->text_height, ops->user_data);
  const std::vector<BugUiCommand>& commands = f.ui.Commands();
  // Null ops only asks for the number of commands; nothing is drawn.
  if (!ops) return static_cast<int>(commands.size());
  for (const BugUiCommand& c : commands) {
    switch (c.type) {
      case BugUiCommand::kClip:
        if (ops->set_clip) ops->set_clip(ops->user_data, c.rect);
        break;
      case BugUiCommand::kRect:
        if (ops->draw_rect) ops->draw_rect(ops->user_data, c.rect, c.colour);
        break;
      case BugUiCommand::kText:
        if (ops->draw_text) ops->draw_text(ops->user_data, 0, c.text.c_str(), c.text.size(), c.rect.x, c.rect.y, c.colour);
        break;
      case BugUiCommand::kIcon:
        if (ops->draw_icon) ops->draw_icon(ops->user_data, c.icon, c.rect, c.colour);
        break;
    }
  }
  return static_cast<int>(commands.size());
}

}  // namespace drev::tools
