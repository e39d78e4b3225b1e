#pragma once
// The weapon effect message: every weapon hit the clients must show travels as one
// instant special-effect message of id 6 (sfx_messages.h), built from a WeaponFXRecord.
// WeaponFXIgnoreFlags is the one process-wide word of suppression bits that a shot
// prepares (CWeapon::DoFire) and each impact copies into its record.
#include <cstdint>

#include "kr_types.h"

struct WeaponFXRecord {
  ObjectHandle shooter = 0;
  ObjectHandle hitObject = 0;  // 0 in the air
  uint8_t weaponId = 0;
  uint8_t ammoId = 0;
  uint8_t surfaceType = 0;  // 110 sky, 201 liquid, 202 invisible, else a surface id
  uint16_t flags = 0;       // WeaponFXIgnoreBits
  uint8_t clientId = 255;   // 255: the shooter is no player
  KRVector startPos;        // the muzzle, or the previous impact of a shot that went through
  KRVector impactPos;       // one unit back along the shot
  KRVector normal;
};

// Server thread only.
extern uint16_t WeaponFXIgnoreFlags;

// Sends the record (0x4000 added to its flags) to all clients; nothing without a server.
void SendWeaponFX(const WeaponFXRecord& record);
