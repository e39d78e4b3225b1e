/*
 * Stores the engine client for the effect manager and answers both kinds of effect message with an
 * unavailability notice under one shared description. The handlers for removed objects, touches,
 * clearing and per-step updates return without touching the effect lists.
 */
#include "sfx_mgr.h"

#include <cstdio>

#include "client_seams.h"
#include "engine_services.h"

namespace {
constexpr const char* kEffects = "the client special effects (effect messages and effect updates)";

bool MessageTrace() {
  // Looked up on the first call only, so a later change of the setting has no effect on a running
  // client.
  static const bool on = drev::compat::GameTunable("VORLEN_MSG_TRACE") != nullptr;
  return on;
}
}  // namespace

bool CSFXMgr::Init(IKRClient* client) {
  client_ = client;
  return client != nullptr;
}

// Until the effects exist, the trace shows which effect each object's message asks for.
void CSFXMgr::HandleSFXMsg(ObjectHandle object, IKRMessage* msg) {
  if (MessageTrace() && msg) {
    std::fprintf(stderr, "[msg] server->client effect id=%u object=%u (-> CSFXMgr)\n", static_cast<unsigned>(msg->ReadU8()),
                 static_cast<unsigned>(object));
  }
  LogClientUnavailableOnce(kEffects);
}
void CSFXMgr::HandleObjectFXMsg(IKRMessage*) { LogClientUnavailableOnce(kEffects); }
void CSFXMgr::OnObjectRemove(ObjectHandle) {}
void CSFXMgr::OnTouchNotify(ObjectHandle, CollisionInfo*, float) {}

void CSFXMgr::RemoveAll() {}

void CSFXMgr::UpdateSpecialFX() {}
