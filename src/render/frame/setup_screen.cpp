/*
 * Paints the setup picture into a byte array with a small canvas of rectangles and font glyphs,
 * then shows it as one textured rectangle. BuildSetupScreenArt runs from the SetupScreen
 * constructor and touches no GL state, so only Draw needs the context. Draw uploads the finished
 * pixels on its first call and scales them into the target with the rectangle from
 * SetupScreenLetterbox.
 */
#include "render/frame/setup_screen.h"

#include <algorithm>

#include "app/base/log.h"
#include "app/base/pixel_font.h"
#include "app/base/word_wrap.h"
#include "render/core/drawer_2d.h"
#include "render/core/texture_manager.h"

namespace drev::engine {
namespace {

constexpr int kW = SetupScreenArt::kWidth, kH = SetupScreenArt::kHeight;

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kText{230, 234, 240};
constexpr Rgb kAccent{240, 186, 72};
constexpr Rgb kHeader{12, 16, 28};

class Canvas {
 public:
  // Keeps a reference, so the vector must outlive the canvas and keep its size. Filling with 255
  // makes every pixel opaque, as Fill writes only the three colour bytes.
  explicit Canvas(std::vector<uint8_t>& rgba) : rgba_(rgba) { rgba_.assign(size_t{kW} * kH * 4, 255); }

  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = std::max(y0, 0); y < std::min(y1, kH); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, kW); ++x) {
        uint8_t* p = &rgba_[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
  }
  // Each font pixel is a scale x scale square; 6 pixels a character.
  void Text(int x, int y, int scale, const std::string& text, Rgb c) {
    for (char ch : text) {
      if (const uint8_t* rows = PixelFontGlyph(ch)) {
        for (int i = 0; i < 7; ++i)
          for (int j = 0; j < 5; ++j)
            if (rows[i] & (0x10 >> j)) Fill(x + j * scale, y + i * scale, x + (j + 1) * scale, y + (i + 1) * scale, c);
      }
      x += 6 * scale;
    }
  }
  void CentredText(int y, int scale, const std::string& text, Rgb c) {
    // The last character's blank sixth column is left out so the ink is centred: 12 characters at
    // scale 6 are 12 x 36 - 6 = 426 wide and start at x = 107.
    const int width = static_cast<int>(text.size()) * 6 * scale - scale;
    Text((kW - width) / 2, y, scale, text, c);
  }

 private:
  std::vector<uint8_t>& rgba_;
};

}  // namespace

uint32_t SetupScreenArt::At(int x, int y) const {
  // The size check covers a default-made art, whose array is empty. The 0 returned here reads the
  // same as a black pixel.
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || rgba.size() < size_t{kWidth} * kHeight * 4) return 0;
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

SetupScreenArt BuildSetupScreenArt(const std::string& notice, bool in_headset) {
  SetupScreenArt art;
  Canvas c(art.rgba);
  // A dusk-blue ground, a dark header band with the title over an accent rule.
  for (int y = 0; y < kH; ++y) {
    const int t = y * 24 / kH;
    c.Fill(0, y, kW, y + 1, {static_cast<uint8_t>(18 + t / 2), static_cast<uint8_t>(24 + t / 2),
                             static_cast<uint8_t>(40 + t)});
  }
  c.Fill(0, 0, kW, 86, kHeader);
  c.Fill(0, 86, kW, 90, kAccent);
  c.CentredText(24, 6, "VORLEN SETUP", kText);

  // The notice, line by line: 2-pixel letters, 44 to a line.
  constexpr int kScale = 2, kPerLine = 44, kLineHeight = 20, kLeft = 56;
  int y = 112;
  size_t start = 0;
  std::vector<std::string> wrapped;
  // y moves in steps of 10 or 20 from 112, so the last line starts at 412 at the latest and its 14
  // pixels end at 426, above the rule at 432.
  while (start <= notice.size() && y < 420) {
    const size_t end = notice.find('\n', start);
    std::string line = notice.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
      y += kLineHeight / 2;  // a blank line: a paragraph gap
    } else {
      const Rgb colour = first > 0 ? kAccent : kText;  // the indented list of files
      // The line's own indent is dropped; its wrapped parts all get the same 24-pixel shift. A
      // full line then ends at 56 + 24 + 44 x 12 = 608, inside the 640.
      WordWrap(line.c_str() + first, kPerLine, &wrapped);
      for (const std::string& w : wrapped) {
        if (y >= 420) break;
        c.Text(kLeft + (first > 0 ? 24 : 0), y, kScale, w, colour);
        y += kLineHeight;
      }
    }
    // Must come before the step to end + 1: npos + 1 wraps to 0 and would start the notice again.
    if (end == std::string::npos) break;
    start = end + 1;
  }

  c.Fill(0, 432, kW, 434, kAccent);
  c.CentredText(446, 2, in_headset ? "PULL THE TRIGGER TO CLOSE" : "CLOSE THE NOTICE BOX TO QUIT", kAccent);
  return art;
}

LetterboxRect SetupScreenLetterbox(int width, int height) {
  LetterboxRect r;
  if (width <= 0 || height <= 0) return r;
  // The smaller ratio makes both sides fit: a 1280 x 720 target gives min(2, 1.5) = 1.5, so 960 x
  // 720 at x = 160, y = 0.
  r.scale = std::min(static_cast<float>(width) / kW, static_cast<float>(height) / kH);
  r.width = kW * r.scale;
  r.height = kH * r.scale;
  r.x = (static_cast<float>(width) - r.width) * 0.5f;
  r.y = (static_cast<float>(height) - r.height) * 0.5f;
  return r;
}

void SetupScreen::Draw(drev::render::TextureManager& textures, drev::render::Drawer2D& drawer, int width,
                       int height) {
  if (!tried_) {
    // Set before the upload, so a failure is logged once and not tried again on every frame.
    tried_ = true;
    drev::render::RgbaImage image;
    image.width = kW;
    image.height = kH;
    texture_ = textures.CreateRgba(image, art_.rgba.data());
    if (!texture_) LogMessage(2, "[setup] the setup screen's texture could not be made");
  }
  if (!texture_ || width <= 0 || height <= 0) return;
  const LetterboxRect r = SetupScreenLetterbox(width, height);
  drawer.Begin(width, height);
  drawer.DrawTexture(texture_, r.x, r.y, r.width, r.height, 0, 0, 1, 1, 1, 1, 1, 1);
  drawer.End();
}

}  // namespace drev::engine
