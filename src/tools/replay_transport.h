#pragma once
// The replay transport bar drawn over the replayed picture: a progress bar with its
// playhead, the status line and a line of key help at the bottom; for a refused replay a
// full-window dark panel with "REPLAY REFUSED" and the reason, wrapped at 90 characters.
// Texts use the 5 x 7 pixel font. GL thread; draws into the bound W x H target.
#include <cstdint>
#include <string>

namespace drev::render {
class Drawer2D;
}

namespace drev::engine {

class ParticleRenderer;

struct ReplayTransportView {
  std::string refusal;  // not empty: the refusal panel
  uint32_t frameIndex = 0;
  uint32_t frameCount = 0;
  double time = 0;  // seconds
  bool playing = false;
  double speed = 1.0;
};

void DrawReplayTransport(drev::render::Drawer2D& drawer, ParticleRenderer& text, int width, int height,
                         const ReplayTransportView& view);

}  // namespace drev::engine
