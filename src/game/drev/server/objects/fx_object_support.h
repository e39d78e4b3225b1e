#pragma once
// What the objects whose look is a client effect share: their effect message bound to the
// object (the engine keeps it and hands it to every client, also after a restore), the
// on switch in user flag 0x1, and texts copied into effect fields.
#include <cstddef>
#include <cstdio>

#include "base_class.h"
#include "drev/server/destructible.h"
#include "drev/shared/game_messages.h"
#include "drev/server/objects/level_object.h"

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

