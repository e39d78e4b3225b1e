#include "object_messages.h"

#include "server_globals.h"

void WriteTriggerText(IKRMessage* msg, const char* text) {
  if (!msg) return;
  auto address = reinterpret_cast<uintptr_t>(text);
  msg->WriteU32(static_cast<uint32_t>(address & 0xFFFFFFFFu));
  msg->WriteU32(static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32));
}

const char* ReadTriggerText(IKRMessage* msg) {
  if (!msg) return "";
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
  amount *= scale ? server->GetVarValueFloat(scale) : 1.0f;
  server->FreeReadMessage(msg);
  return 1;
}
