#pragma once
// Pieces of the flat frame shared with the other views: where the 640 x 480 interface
// surface lands in a window, and the check after each eye's world pass that reports GL
// errors and an incomplete framebuffer once per eye.
#include <cstdint>

namespace drev::engine {

struct LetterboxRect {
  float x = 0, y = 0, width = 0, height = 0;
  float scale = 1;
};

// Scale = width / 640 for windows narrower than 4:3, else height / 480, clamped to
// 1..2.5; the 640 x 480 area at that scale is centred in the window.
LetterboxRect InterfaceLetterbox(int window_width, int window_height);

// Per-eye memory of what was reported (eyes 0 and 1).
class EyeWorldPassCheck {
 public:
  // GL thread, after an eye's world pass: drains up to 8 GL errors and logs each code
  // once per eye; logs an incomplete bound framebuffer once per eye. Other eyes: nothing.
  void Check(int eye);

 private:
  uint32_t reported_[2] = {0, 0};  // bit = code & 31
  bool incomplete_[2] = {false, false};
};

}  // namespace drev::engine
