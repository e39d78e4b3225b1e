#pragma once
// Seams through which the object server tells other parts of the engine about changes
// (the collision layer, the renderer, the asset precache queue, the model service).
// Each is optional; the owner installs it at start-up and clears it at shutdown.
#include <cstdint>

#include "engine/server/interface/kr_types.h"

namespace drev::compat {

struct KRObject;

struct EngineHooks {
  // Collision layer: a change of the flags word, of an object's box, a committed position.
  void (*flagsChanged)(uint32_t oldFlags, uint32_t newFlags) = nullptr;
  void (*dimsChanged)(const KRVector& oldDims, const KRVector& newDims) = nullptr;
  void (*positionCommitted)(KRObject* object, const KRVector& position, const char* label) = nullptr;
  void (*forgetWorldModelBlocker)(KRObject* object) = nullptr;
  // Renderer: whether it drew the handle last frame; reset an object's render state.
  bool (*drewLastFrame)(ObjectHandle handle) = nullptr;
  void (*resetRenderState)(ObjectHandle handle) = nullptr;
  // Asset precache queue.
  void (*precacheModel)(const char* fileName) = nullptr;
  void (*precacheTexture)(const char* fileName) = nullptr;
  // The client entered the loaded world; the world's objects are being torn down (before
  // a load, and at shutdown).
  void (*clientEnteredWorld)() = nullptr;
  void (*worldTornDown)() = nullptr;
  // Model service: an object's handle is gone; a socket's world transform.
  void (*forgetObjectModel)(ObjectHandle handle) = nullptr;
  bool (*socketTransform)(KRObject* object, const char* socket, KRTransform& out) = nullptr;
  // The collision layer's gravity store; the engine server keeps its own until it is set.
  KRVector* globalForce = nullptr;
};

EngineHooks& GetEngineHooks();

}  // namespace drev::compat
