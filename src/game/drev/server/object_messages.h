#pragma once
// Bodies of object messages that several parts of the game exchange.
#include "base_class.h"
#include "ikr_server.h"

// Message 1000 carries the address of a text that stays with the sender; it is read in
// place while the sender's call runs (object messages are delivered synchronously).
void WriteTriggerText(IKRMessage* msg, const char* text);
// The text of a trigger message; the empty text when both address halves are 0.
const char* ReadTriggerText(IKRMessage* msg);

// One hit as sent in object message 1001.
struct DamageRecord {
  KRVector direction;
  int32_t damageType = 0;  // sent as a byte
  ObjectHandle damager = 0;
  ObjectHandle container = 0;
  float amount = 0;
  float duration = 0;  // 0: an instant hit

  // Sends message 1001 from sender to target with container in place of the record's
  // own; 0 without sending for a null sender or target 0, else 1.
  uint32_t Send(BaseClass* sender, ObjectHandle target, ObjectHandle containerObject) const;
  // Reads the wire form, scales the amount by "DamageScale" (1 when missing) and hands
  // the message back to the engine; 0 for a null message.
  uint32_t Read(IKRMessage* msg);
};

// Message 1004: ammunition a pickup offers (and the leftover a taker hands back). The
// amounts travel as floats and are taken as whole rounds.
struct AmmoPickupBody {
  struct Entry {
    uint8_t ammoId = 0;
    float amount = 0;
  };
  uint8_t count = 0;
  Entry entries[255];
};
void WriteAmmoPickup(IKRMessage* msg, const AmmoPickupBody& body);
// Reads the count and as many entries; an entry past the end reads as zeros.
void ReadAmmoPickup(IKRMessage* msg, AmmoPickupBody* out);

// Message 1005: a weapon a pickup offers.
struct WeaponPickupBody {
  uint8_t weaponId = 0;
  uint8_t ammoId = 0;
  float amount = 0;
  uint8_t flag = 0;  // read and not used
};
void WriteWeaponPickup(IKRMessage* msg, const WeaponPickupBody& body);
void ReadWeaponPickup(IKRMessage* msg, WeaponPickupBody* out);

// Message 1008: a weapon mod a pickup offers: one byte, the mod id.
// Message 1006: the pickup was accepted: one float (-1).
void WriteModPickup(IKRMessage* msg, uint8_t modId);
uint8_t ReadModPickup(IKRMessage* msg);
// Message 1007: gear a pickup offers: one byte, the gear id.
void WriteGearPickup(IKRMessage* msg, uint8_t gearId);
uint8_t ReadGearPickup(IKRMessage* msg);
void WritePickedUp(IKRMessage* msg, float value);
float ReadPickedUp(IKRMessage* msg);
