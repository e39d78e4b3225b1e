#pragma once
// The first-run setup screen, shown when no game data is found: art the program draws
// itself (640 x 480: a title, the missing-data notice in the pixel font, the headset's hint),
// uploaded on first use and drawn letterboxed into the bound target, the window or the
// headset's menu panel. GL thread.
#include <cstdint>
#include <string>
#include <vector>

#include "render/frame/flat_frame.h"

namespace drev::render {
class Drawer2D;
class TextureManager;
}  // namespace drev::render

namespace drev::engine {

struct SetupScreenArt {
  static constexpr int kWidth = 640, kHeight = 480;
  std::vector<uint8_t> rgba;  // kWidth x kHeight x 4, rows from the top
  // The colour at a pixel (R, G, B), for tests.
  uint32_t At(int x, int y) const;
};

// The art for a notice text: its lines wrapped to the screen, a line that begins with
// spaces (the list of files) in the accent colour, blank lines kept as gaps; the last line
// says how to close it, in the headset or in the window.
SetupScreenArt BuildSetupScreenArt(const std::string& notice, bool in_headset);

// Where the art lands in a target: the largest 4:3 rectangle, centred (the whole of a
// 640 x 480 target).
LetterboxRect SetupScreenLetterbox(int width, int height);

class SetupScreen {
 public:
  SetupScreen(const std::string& notice, bool in_headset) : art_(BuildSetupScreenArt(notice, in_headset)) {}
  SetupScreen(const SetupScreen&) = delete;
  SetupScreen& operator=(const SetupScreen&) = delete;

  // Into the bound target of width x height (its viewport set by the caller). The art's
  // texture is made on the first draw; when that fails, nothing is drawn.
  void Draw(drev::render::TextureManager& textures, drev::render::Drawer2D& drawer, int width, int height);
  const SetupScreenArt& Art() const { return art_; }

 private:
  SetupScreenArt art_;
  uint32_t texture_ = 0;
  bool tried_ = false;
};

}  // namespace drev::engine
