/*
 * Sends an effect message bound to an object, and changes single flag bits by reading the current
 * flags, altering the masked ones and writing the whole word back; without a server or an object,
 * each function does nothing.
 */
#include "drev/server/objects/fx_object_support.h"

void SendBoundEffect(BaseClass* object, const GameMessageWriter& w) {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return;
  IKRMessage* msg = s->StartSpecialEffectMessage(object);
  if (!msg) return;
  w.WriteTo(msg);
  s->EndMessage(msg);
}

void SetUserFlagBits(ObjectHandle handle, uint32_t bits, bool on) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return;
  const uint32_t flags = s->GetObjectUserFlags(handle);
  s->SetObjectUserFlags(handle, on ? (flags | bits) : (flags & ~bits));
}

void SetObjectFlagBits(ObjectHandle handle, uint32_t bits, bool on) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return;
  const uint32_t flags = s->GetObjectFlags(handle);
  s->SetObjectFlags(handle, on ? (flags | bits) : (flags & ~bits));
}
