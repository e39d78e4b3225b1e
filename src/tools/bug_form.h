#pragma once
// The bug reporter's own dialog, "Report a Bug": category buttons, the description in a
// scrolling panel, the option checkboxes, the status line, an on-screen keyboard and the
// "Cancel" and "Submit" buttons. It is laid out in a virtual form space the host names and
// reaches the screen only through the host's draw callbacks, on a small immediate-mode
// layer of its own (BugUi): windows, rows, labels, buttons, checkboxes, a scrolling panel
// and wrapped text, recorded as clip, rectangle, text and icon commands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::tools {

class BugReporter;

struct BugFormInput {
  int32_t x = 0, y = 0;       // mouse, form units
  uint8_t button_down = 0;    // 1 while the left button is held
  int32_t wheel = 0;          // since the last frame, form units
  const char* text = nullptr; // UTF-8 typed this frame
  const uint8_t* keys = nullptr;
  size_t key_count = 0;
};

// Editing keys of BugFormInput::keys.
enum BugFormKey : uint8_t {
  kBugKeyDeleteBack = 1,
  kBugKeyNewLine = 2,
  kBugKeyLeft = 4,
  kBugKeyRight = 5,
  kBugKeyStart = 8,
  kBugKeyEnd = 9,
};

struct BugFormRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
struct BugFormColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Icon ids the host draws: 1 close, 2 check, 3 collapsed, 4 expanded; 0 any other.
struct BugFormDrawOps {
  void* user_data = nullptr;
  void (*draw_rect)(void* user_data, BugFormRect rect, BugFormColor colour) = nullptr;
  void (*draw_text)(void* user_data, int font, const char* text, size_t length, int32_t x, int32_t y,
                    BugFormColor colour) = nullptr;
  void (*draw_icon)(void* user_data, int icon, BugFormRect rect, BugFormColor colour) = nullptr;
  void (*set_clip)(void* user_data, BugFormRect rect) = nullptr;
  int32_t (*text_width)(void* user_data, int font, const char* text, size_t length) = nullptr;
  int32_t (*text_height)(void* user_data, int font) = nullptr;
};

// The description: UTF-8, always zero-terminated, at most `limit` code points and
// capacity - 1 bytes; the cursor is a byte offset on a sequence boundary.
class BugTextBuffer {
 public:
  static constexpr size_t kCapacity = 8001;
  static constexpr size_t kLimit = 2000;
  enum Move { kLeft, kRight, kStart, kEnd };

  // Length and cursor at the end of the text already in the buffer.
  void Init(char* buffer, size_t capacity, size_t limit);
  // The code points taken (0 when none): whole sequences only, within the limit and the
  // capacity; a bad lead byte ends the text.
  size_t Insert(const char* text, size_t length);
  void DeleteBack();
  void MoveCursor(Move move);
  size_t CodePointCount() const;
  const char* text() const { return buffer_ ? buffer_ : ""; }
  size_t length() const { return length_; }
  size_t cursor() const { return cursor_; }
  size_t limit() const { return limit_; }

 private:
  size_t StepBack(size_t at) const;

  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
  size_t cursor_ = 0;
  size_t limit_ = 0;
};

// One recorded drawing command of a frame.
struct BugUiCommand {
  enum Type { kClip, kRect, kText, kIcon } type = kRect;
  BugFormRect rect;
  BugFormColor colour;
  std::string text;
  int icon = 0;
};

// The immediate-mode layer: a frame is built from scratch every time, widgets answer the
// input of that frame, and drawing is recorded for the host.
class BugUi {
 public:
  using WidthFn = int32_t (*)(void* user_data, int font, const char* text, size_t length);
  using HeightFn = int32_t (*)(void* user_data, int font);

  BugUi();
  void SetMeasure(WidthFn width, HeightFn height, void* user_data);
  int32_t TextWidth(const char* text, size_t length) const;
  int32_t TextHeight() const;

  // Input of the frame about to be built.
  void InputMouse(int32_t x, int32_t y) { mouse_x_ = x, mouse_y_ = y; }
  void InputPress() { pressed_ = true; }
  void InputRelease() { released_ = true; }
  void InputScroll(int32_t dy) { scroll_ += dy; }

  void Begin();
  void End();

  // A window with a title bar and no close button; its content starts inset by `inset`.
  bool BeginWindow(const char* title, BugFormRect rect, int32_t inset);
  void EndWindow();
  // Columns: a width above 0 is fixed, 0 or less takes what is left of the row. Height 0: the
  // default (text height + 8).
  void Row(std::vector<int32_t> widths, int32_t height);
  void Label(const char* text);
  // True when pressed this frame.
  bool Button(const char* label);
  // True when the box changed this frame.
  bool Checkbox(const char* label, bool* state);
  // A scrolling panel as high as the row; text inside is wrapped to its width.
  void BeginPanel(const char* name);
  void EndPanel(bool scrollToBottom);
  void WrappedText(const char* text);

  // Where the next row would start.
  int32_t NextRowY() const { return cursor_y_; }
  const std::vector<BugUiCommand>& Commands() const { return commands_; }
  BugFormRect LastRect() const { return last_; }
  int32_t PanelScroll() const { return panel_scroll_; }

 private:
  BugFormRect NextCell();
  bool Hovered(const BugFormRect& r) const;
  void PushClip(BugFormRect rect);
  void PopClip();
  void DrawRect(BugFormRect rect, BugFormColor colour);
  void DrawText(const char* text, size_t length, int32_t x, int32_t y, BugFormColor colour);
  void DrawIcon(int icon, BugFormRect rect, BugFormColor colour);

  WidthFn width_fn_ = nullptr;
  HeightFn height_fn_ = nullptr;
  void* measure_data_ = nullptr;
  int32_t mouse_x_ = 0, mouse_y_ = 0, scroll_ = 0;
  bool pressed_ = false, released_ = false;
  std::vector<BugUiCommand> commands_;
  std::vector<BugFormRect> clips_;
  // Layout.
  int32_t body_x_ = 0, body_w_ = 0, cursor_y_ = 0;
  std::vector<int32_t> row_widths_;
  size_t row_column_ = 0;
  int32_t row_height_ = 0, row_x_ = 0, row_y_ = 0;
  BugFormRect last_;
  // The panel (one a form).
  BugFormRect panel_rect_;
  int32_t panel_scroll_ = 0, panel_content_ = 0;
  int32_t saved_body_x_ = 0, saved_body_w_ = 0, saved_cursor_y_ = 0;
};

// What the form keeps between frames beside the reporter's own fields.
struct BugFormState {
  BugUi ui;
  char text[BugTextBuffer::kCapacity] = {};
  BugTextBuffer buffer;
  int keyboard_mode = 0;  // 0 lower case, 1 upper case, 2 symbols
  bool button_was_down = false;
  size_t shown_length = 0;
  int32_t width = 0, height = 0;
  BugFormRect window;
  int32_t content_width = 0, key_width = 0;

  BugFormState() { buffer.Init(text, sizeof text, BugTextBuffer::kLimit); }
};

// The window of a form space: width W - 120 and height H - 120 within 360..720 and 300..600,
// centred and kept inside the space.
BugFormRect BugFormWindowRect(int32_t width, int32_t height);

}  // namespace drev::tools
