/*
 * Writes and reads the bodies of object messages as bare values in a fixed order, so a change to a
 * writer has to be matched in its reader. The trigger text pair works on the message itself, while
 * the rest go through g_pKRServer and do nothing when it is null.
 */
#include "drev/server/object_messages.h"

#include "drev/server/server_globals.h"

void WriteTriggerText(IKRMessage* msg, const char* text) {
  if (!msg) return;
  auto address = reinterpret_cast<uintptr_t>(text);
  msg->WriteU32(static_cast<uint32_t>(address & 0xFFFFFFFFu));
  // Widened to 64 bits first, because shifting a 32-bit address by 32 is undefined. Address
  // 0x123456789 travels as 0x23456789, then 0x1.
  msg->WriteU32(static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32));
}

const char* ReadTriggerText(IKRMessage* msg) {
  if (!msg) return "";
  // Two separate statements fix the order of the reads; inside one expression the compiler could
  // call them in either order.
  uint64_t low = msg->ReadU32();
  uint64_t high = msg->ReadU32();
  uintptr_t address = static_cast<uintptr_t>(low | (high << 32));
  return address ? reinterpret_cast<const char*>(address) : "";
}

uint32_t DamageRecord::Send(BaseClass* sender, ObjectHandle target, ObjectHandle containerObject) const {
  IKRServer* server = g_pKRServer;
  if (!sender || !target || !server) return 0;
  IKRMessage* msg = server->StartMessageToObject(sender, target, MID_DAMAGE);
  server->WriteMsgVector(msg, &direction);
  server->WriteMsgFloat(msg, duration);
  server->WriteMsgFloat(msg, amount);
  // Only types 0 to 255 survive the trip: 256 would arrive as 0.
  server->WriteMsgU8(msg, static_cast<uint8_t>(damageType));
  server->WriteMsgObject(msg, damager);
  server->WriteMsgObject(msg, containerObject);
  server->EndMessage2(msg, 0);
  return 1;
}

uint32_t DamageRecord::Read(IKRMessage* msg) {
  IKRServer* server = g_pKRServer;
  if (!msg || !server) return 0;
  server->ReadMsgVector(msg, &direction);
  duration = server->ReadMsgFloat(msg);
  amount = server->ReadMsgFloat(msg);
  damageType = server->ReadMsgU8(msg);
  damager = server->ReadMsgObject(msg);
  container = server->ReadMsgObject(msg);
  HCONSOLEVAR scale = server->GetConsoleVar("DamageScale");
  // Scaling is done by the receiver, so the message carries the raw amount: 20 sent with a scale
  // of 0.5 is read as 10. Sending on a record that was read this way scales it a second time at
  // the next receiver.
  amount *= scale ? server->GetVarValueFloat(scale) : 1.0f;
  // Comes after the last read, and the caller must not read from the message once this method has
  // returned 1.
  server->FreeReadMessage(msg);
  return 1;
}

void WriteAmmoPickup(IKRMessage* msg, const AmmoPickupBody& body) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  s->WriteMsgU8(msg, body.count);
  for (int i = 0; i < body.count; ++i) {
    s->WriteMsgU8(msg, body.entries[i].ammoId);
    s->WriteMsgFloat(msg, body.entries[i].amount);
  }
}

// The count is one byte and the array has 255 entries, so any count fits. Entries beyond the count
// keep what they held before, and out must not be null even when the message is.
void ReadAmmoPickup(IKRMessage* msg, AmmoPickupBody* out) {
  IKRServer* s = g_pKRServer;
  out->count = 0;
  if (!s || !msg) return;
  out->count = s->ReadMsgU8(msg);
  for (int i = 0; i < out->count; ++i) {
    out->entries[i].ammoId = s->ReadMsgU8(msg);
    out->entries[i].amount = s->ReadMsgFloat(msg);
  }
}

void WriteWeaponPickup(IKRMessage* msg, const WeaponPickupBody& body) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  s->WriteMsgU8(msg, body.weaponId);
  s->WriteMsgU8(msg, body.ammoId);
  s->WriteMsgFloat(msg, body.amount);
  s->WriteMsgU8(msg, body.flag);
}

// The body is reset before the checks, so a failed read leaves zeros and not the values of an
// earlier pickup.
void ReadWeaponPickup(IKRMessage* msg, WeaponPickupBody* out) {
  IKRServer* s = g_pKRServer;
  *out = WeaponPickupBody{};
  if (!s || !msg) return;
  out->weaponId = s->ReadMsgU8(msg);
  out->ammoId = s->ReadMsgU8(msg);
  out->amount = s->ReadMsgFloat(msg);
  out->flag = s->ReadMsgU8(msg);
}

void WriteModPickup(IKRMessage* msg, uint8_t modId) {
  if (g_pKRServer && msg) g_pKRServer->WriteMsgU8(msg, modId);
}

// 0 also stands for a missing server or message, which a caller cannot tell from mod id 0.
uint8_t ReadModPickup(IKRMessage* msg) { return g_pKRServer && msg ? g_pKRServer->ReadMsgU8(msg) : 0; }

void WriteGearPickup(IKRMessage* msg, uint8_t gearId) {
  if (g_pKRServer && msg) g_pKRServer->WriteMsgU8(msg, gearId);
}

uint8_t ReadGearPickup(IKRMessage* msg) { return g_pKRServer && msg ? g_pKRServer->ReadMsgU8(msg) : 0; }

void WritePickedUp(IKRMessage* msg, float value) {
  if (g_pKRServer && msg) g_pKRServer->WriteMsgFloat(msg, value);
}

float ReadPickedUp(IKRMessage* msg) { return g_pKRServer && msg ? g_pKRServer->ReadMsgFloat(msg) : 0.0f; }
