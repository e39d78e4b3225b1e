/*
 * Draws the replay overlay: either a full-screen refusal with its wrapped reason, or the bottom
 * strip with progress bar, playhead, status and help. Rectangles are drawn at once, while texts
 * are gathered as runs, turned into one triangle list and drawn last, so they lie on top.
 * Everything happens between the drawer's Begin and End.
 */
#include "tools/replay_transport.h"

#include <string>
#include <vector>

#include "render/core/drawer_2d.h"
#include "render/frame/particle_renderer.h"
#include "tools/replay_playback.h"
#include "vr/stage_panels.h"

namespace drev::engine {
namespace {

struct TextRun {
  float x, y, scale;
  std::string line;
  float colour[4];
};

}  // namespace

void DrawReplayTransport(drev::render::Drawer2D& d, ParticleRenderer& text_renderer, int width, int height,
                         const ReplayTransportView& view) {
  // A zero size would otherwise be divided by in the projection below.
  if (width <= 0 || height <= 0) return;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  d.Begin(width, height);
  std::vector<TextRun> runs;
  if (!view.refusal.empty()) {
    d.FillRect(0, 0, w, h, 0.02f, 0.02f, 0.03f, 0.94f);
    runs.push_back({60, 60, 3, "REPLAY REFUSED", {1.0f, 0.35f, 0.3f, 1.0f}});
    const std::vector<std::string> lines = WordWrap(view.refusal, 90);
    for (size_t k = 0; k < lines.size(); ++k)
      runs.push_back({60, 100.0f + 26.0f * static_cast<float>(k), 2, lines[k], {0.9f, 0.9f, 0.9f, 1.0f}});
  } else {
    const ReplayTransportLayout l =
        LayoutReplayTransport(width, height, view.frameIndex, view.frameCount, view.time, view.playing, view.speed);
    d.FillRect(0, h - 72, w, 72, 0, 0, 0, 0.6f);
    d.FillRect(l.barX, l.barY, l.barWidth, 10, 0.25f, 0.25f, 0.28f, 1.0f);
    if (l.progressWidth > 0) d.FillRect(40, l.barY, l.progressWidth, 10, 0.35f, 0.55f, 0.9f, 1.0f);
    d.FillRect(l.playheadX - 2, l.barY - 4, 4, 18, 0.9f, 0.9f, 0.95f, 1.0f);
    runs.push_back({40, l.barY - 14, 2, l.status, {0.92f, 0.92f, 0.95f, 1.0f}});
    runs.push_back({40, l.barY - 36, 1.5f, l.help, {0.6f, 0.65f, 0.75f, 1.0f}});
  }
  // The pixel font builds glyphs upwards from the baseline in a y-up plane: with the plane's
  // up pointing down the screen and y negated, a text sits on screen row y.
  std::vector<float> vertices;
  for (const TextRun& r : runs)
    drev::vr::AppendPixelText(&vertices, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, r.x, -r.y, r.scale, r.line.c_str(),
                              r.colour);
  // Column-major matrix from pixels with y down to clip space: x runs from -1 to 1 and y from 1 at
  // the top to -1 at the bottom. At width 1920, x 960 gives 960 * 2 / 1920 - 1 = 0, the centre.
  const float vp[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1.0f, 0, -1.0f, 1.0f, 0, 1.0f};
  text_renderer.DrawTriangles(0, vp, vertices.data(), static_cast<int>(vertices.size() / 9), kBlendAlpha, false);
  d.End();
}

}  // namespace drev::engine
