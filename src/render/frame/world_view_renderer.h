#pragma once
// How the VR and lens passes reach the world pass: one view of the snapshot being drawn
// into the bound framebuffer, with the kind of view it is. The application implements it
// over the world pass; without one, these passes draw nothing of the world.
//
// Only the views the player looks at feed the producer's culling and keep the history
// rings alive: a frame's player views are bracketed by BeginPlayerViews / EndPlayerViews
// (the flat view alone, both eyes together, both panel eyes together) and their frusta are
// published once as their union; lens and spectator views never publish or prune.
#include <cstdint>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct RenderSnapshot;

enum WorldViewKind : uint8_t {
  kWorldViewPlayer = 0,     // the flat frame or a VR eye
  kWorldViewPanel = 1,      // a panel target (cinematic window, stereo menu panel)
  kWorldViewLens = 2,       // a scope or zoom lens inset
  kWorldViewSpectator = 3,  // the desktop spectator
};

// Player views publish their frusta and prune the history rings; the others do not.
inline bool IsPlayerView(uint8_t kind) { return kind == kWorldViewPlayer || kind == kWorldViewPanel; }

struct WorldViewRequest {
  int width = 0, height = 0;
  const float* view = nullptr;        // column-major; null with projection: from the camera
  const float* projection = nullptr;
  const KRVector* cameraPosition = nullptr;  // culling and fog point; null: the snapshot camera
  float brightness = -1.0f;                  // negative: "r_brightness"
  bool overlays = true;
  uint8_t kind = kWorldViewPlayer;
  bool scopePass = false;    // the scope lens: the view weapon is left out
  bool thirdPerson = false;  // the spectator's chase view
};

class WorldViewRenderer {
 public:
  virtual ~WorldViewRenderer() = default;
  // The snapshot the frame draws (null before the first).
  virtual const RenderSnapshot* Snapshot() const = 0;
  virtual void RenderWorld(const WorldViewRequest& request) = 0;
  virtual void BeginPlayerViews() {}
  virtual void EndPlayerViews() {}
};

}  // namespace drev::engine
