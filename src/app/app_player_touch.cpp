// The player's touches over the collision world: blocked moves of the player's client
// object go to the client shell's touch notice while a shell runs.
#include <atomic>

#include "app/app.h"
#include "engine/server/client_shell_host.h"
#include "engine/server/engine_globals.h"
#include "engine/world/object_physics.h"

namespace drev::engine {
namespace {

std::atomic<IEngineClientShell*> g_touch_host{nullptr};

void ForwardPlayerTouch(ObjectHandle handle, CollisionInfo* info, float force) {
  if (IEngineClientShell* host = g_touch_host.load()) host->OnTouchNotify(handle, info, force);
}

}  // namespace

void App::SetPlayerTouchHost(IEngineClientShell* host) {
  g_touch_host.store(host);
  drev::compat::GetEngineGlobals().clientShell = host ? host->ClientShell() : nullptr;
  drev::compat::SetPlayerTouchNotify(host ? &ForwardPlayerTouch : nullptr);
}

}  // namespace drev::engine
