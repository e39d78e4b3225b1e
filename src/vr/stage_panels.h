#pragma once
// Panel geometry in stage space (metres, y up): flat panels that face the user, the
// cinematic window's screen quad with its soft spill edge and glow plate, the curved menu
// panel with its ray hit test, and the quads and 5x7 pixel font the HUD, wrist panel and
// weapon wheel are made of. The builders append 9-float panel vertices (x, y, z, u, v,
// r, g, b, a) as triangle lists; the drawing side uploads them.
#include <cstdint>
#include <vector>

#include "vr/vr_math.h"

namespace drev::vr {

inline constexpr int kPanelVertexFloats = 9;
using PanelVertices = std::vector<float>;

void AppendPanelVertex(PanelVertices* list, const Vec3& origin, const Vec3& right, const Vec3& up, float x, float y,
                       float u, float v, const float colour[4]);
// (x0,y0) (x1,y0) (x1,y1) and (x0,y0) (x1,y1) (x0,y1), texture coordinates (0, 0).
void AppendPanelQuad(PanelVertices* list, const Vec3& origin, const Vec3& right, const Vec3& up, float x0, float y0,
                     float x1, float y1, const float colour[4]);
// The same six vertices with texture coordinates, v = 0 at y1.
void AppendPanelQuadUV(PanelVertices* list, const Vec3& origin, const Vec3& right, const Vec3& up, float x0, float y0,
                       float x1, float y1, const float colour[4]);
void AppendPanelQuadCorners(PanelVertices* list, const Vec3& origin, const Vec3& right, const Vec3& up, float x0,
                            float y0, float x1, float y1, float x2, float y2, float x3, float y3, const float colour[4]);
// Draws text in the 5x7 pixel font (a to z folded to upper case, unknown characters left
// blank); returns the advance, 6 pixel sizes a character. A null text draws nothing.
float AppendPixelText(PanelVertices* list, const Vec3& origin, const Vec3& right, const Vec3& up, float x, float y,
                      float pixel, const char* text, const float colour[4]);
// The 7 rows of a character's glyph (bit 4 leftmost), or null.
const uint8_t* PixelGlyph(char c);

// Triangles (0,1,2) and (0,2,3) of four corners; returns the position after 54 floats.
float* AppendQuadVertices(float* out, const Vec3 corners[4], const float uv[4][2], const float alpha[4], float r,
                          float g, float b);

struct PanelFrame {
  bool placed = false;
  Vec3 position;
  Vec3 right{1, 0, 0};
  Vec3 up{0, 1, 0};
  Vec3 forward{0, 0, -1};
  int32_t placement_id = 0;
  uint32_t placement_count = 0;

  // Puts the panel in front of `position` along the horizontal part of `direction`; the
  // placement stays until the id changes.
  void Place(bool enabled, const Vec3& position, const Vec3& direction, int32_t id);
  Vec3 PointAt(float distance) const;
};

struct CineWindowSize {
  float distance = 2.5f, width = 2.4f, height = 1.8f;
};
// 9 quads (54 vertices): the screen and its fading spill edges and corners.
int AppendCineWindowQuad(const PanelFrame& frame, const CineWindowSize& size, float spill, float alpha, float* out);
// A 3x3 grid of quads (54 vertices) glowing in the middle, behind the screen.
int AppendCineWindowFrame(const PanelFrame& frame, const CineWindowSize& size, float scale, float depth_offset,
                          float alpha, float* out);

struct CurvedPanelShape {
  float radius = 2.0f;
  float arc = 1.3089969f;
  float height = 1.2f;
  int32_t segments = 24;
  float content_aspect = 1.3333334f;
};

struct CurvedPanelMesh {
  std::vector<float> vertices;  // x, y, z, u, v per vertex
  std::vector<uint32_t> indices;
  float u_min = 0, u_max = 1;
};
CurvedPanelMesh BuildCurvedPanelMesh(const CurvedPanelShape& shape);

struct CurvedPanel {
  bool placed = false;
  CurvedPanelShape shape;
  Vec3 origin;
  Vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, -1};
  float u_min = 0, u_max = 1;
  float tint = 1.0f;
  PanelVertices vertices;

  void Place(const CurvedPanelShape& shape, const Vec3& position, const Vec3& direction);
  // Where a ray meets the panel's content, as (u, v) with v = 0 at the top edge.
  bool HitTest(const Vec3& ray_origin, const Vec3& ray_direction, float* u, float* v) const;
};

}  // namespace drev::vr
