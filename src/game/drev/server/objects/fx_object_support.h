#pragma once
// What the objects whose look is a client effect share: their effect message bound to the
// object (the engine keeps it and hands it to every client, also after a restore), the
// on switch in user flag 0x1, and texts copied into effect fields.
#include <cstddef>
#include <cstdio>

#include "base_class.h"
#include "game_messages.h"
#include "level_object.h"

constexpr uint32_t kUserFlagOn = 0x1;

// Writes the message (the SFXId byte first, already in w) bound to the object.
void SendBoundEffect(BaseClass* object, const GameMessageWriter& w);
// Sets or clears bits of the object's user flags, leaving the others.
void SetUserFlagBits(ObjectHandle handle, uint32_t bits, bool on);
// Sets or clears bits of the object's flags, leaving the others.
void SetObjectFlagBits(ObjectHandle handle, uint32_t bits, bool on);

// Copies a kept text into an effect field (empty for none).
template <size_t N>
void CopyKept(char (&field)[N], const KeptString& kept) {
  std::snprintf(field, N, "%s", kept.Text());
}

// The damage group at the head of a class table: the properties its CDestructible reads,
// with their defaults (a class may redeclare a name later; the first entry answers).
#define DREV_DAMAGE_GROUP_PROPS                             \
  ADD_LONGINTPROP_FLAG(DamageProperties, 0, 0x60)           \
  ADD_REALPROP_FLAG(Mass, 30, 0x40)                         \
  ADD_REALPROP_FLAG(HitPoints, 100, 0x40)                   \
  ADD_REALPROP_FLAG(MaxHitPoints, 100, 0x40)                \
  ADD_REALPROP_FLAG(Armor, 100, 0x40)                       \
  ADD_REALPROP_FLAG(MaxArmor, 100, 0x40)                    \
  ADD_LONGINTPROP_FLAG(DamageTriggerCounter, 0, 0x40)       \
  ADD_STRINGPROP_FLAG(DamageTriggerTarget, "", 0x40)        \
  ADD_STRINGPROP_FLAG(DamageTriggerMessage, "", 0x40)       \
  ADD_LONGINTPROP_FLAG(DamageTriggerNumSends, 1, 0x40)      \
  ADD_STRINGPROP_FLAG(DamagerMessage, "", 0x40)             \
  ADD_STRINGPROP_FLAG(DeathTriggerTarget, "", 0x40)         \
  ADD_STRINGPROP_FLAG(DeathTriggerMessage, "", 0x40)        \
  ADD_STRINGPROP_FLAG(PlayerDeathTriggerTarget, "", 0x40)   \
  ADD_STRINGPROP_FLAG(PlayerDeathTriggerMessage, "", 0x40)  \
  ADD_STRINGPROP_FLAG(KillerMessage, "", 0x40)              \
  ADD_BOOLPROP_FLAG(CanHeal, true, 0x40)                    \
  ADD_BOOLPROP_FLAG(CanRepair, true, 0x40)                  \
  ADD_BOOLPROP_FLAG(CanDamage, true, 0x40)                  \
  ADD_BOOLPROP_FLAG(NeverDestroy, false, 0x40)
