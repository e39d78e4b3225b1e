#pragma once
// Small client helpers: the HUD's progress ring, the process-wide game settings
// (GameVarMap), object-relative points, the listener, weapon sounds and the VR button name.
#include <cstdint>
#include <string>

#include "drev/client/hud_font.h"
#include "ikr_client.h"

struct WeaponRecord;
class CGameSoundMgr;

// A ring of sixteen dots around (centreX, centreY) with radius size / 2, the first
// round(fraction x 16) lit, clockwise from the top, and an optional label at the centre
// (drawn with the font when one is given). Nothing without a surface or g_pKRClient, or for a
// size of 0 or less.
void DrawProgressRing(SurfaceHandle surface, int32_t centreX, int32_t centreY, int32_t size, float fraction,
                      const char* label, IHudFont* font);

// Makes a non-null text empty.
void ClearTextBuffer(char* text);

// A copy of the string table's text of that id; empty without a client or for an id the
// table lacks.
std::string LoadClientString(IKRClient* client, int32_t id);

// The process-wide map of named client settings (exact names): the stored text converted
// (decimal); for a name not stored, the value of the console variable of that name (the
// integer form truncated), else the default (also for a null name or without g_pKRClient).
float GetGameVarFloat(const char* name, float defaultValue);
int32_t GetGameVarInt(const char* name, int32_t defaultValue);
// Stores the value's decimal text under the name (a null name is ignored).
void SetGameVarInt(const char* name, int32_t value);
// Forgets every setting (the map as the program starts).
void ClearGameVars();

// The object's position + right x x + up x y + forward x z of its rotation's axes, each local
// coordinate negated where the object's scale is negative on that axis (the scale's size is
// not applied); the local point itself without g_pKRClient or an object.
KRVector ObjectLocalToWorld(ObjectHandle object, const KRVector& local);

// The sound listener's position or rotation; false without g_pKRClient.
bool GetListenerPosition(KRVector* position);
bool GetListenerRotation(KRRotation* rotation);

// A sound that is not positioned: the request carries the flags, the file (or an empty
// name), the priority, the volume and the pitch, played through the manager's play slot.
// The handle, 0 when nothing started.
uintptr_t PlayLocalSound(CGameSoundMgr* sounds, const char* file, uint8_t priority, uint32_t flags, uint8_t volume,
                         float pitch);

// Weapon sound kinds: 1-3 reload sounds 0-2, 4 select, 5 deselect (radius 2000); 6 fire,
// 7 dry fire, 8 silenced fire, 9 alternate fire (the record's fire-sound radius).
enum WeaponSoundKind : int32_t {
  WSND_RELOAD1 = 1,
  WSND_RELOAD2 = 2,
  WSND_RELOAD3 = 3,
  WSND_SELECT = 4,
  WSND_DESELECT = 5,
  WSND_FIRE = 6,
  WSND_DRY_FIRE = 7,
  WSND_SILENCED_FIRE = 8,
  WSND_ALT_FIRE = 9,
};
// Plays the record's sound of that kind through g_pClientSoundMgr: local (not positioned) or
// at the position; an alternate fire that plays nothing falls back to the fire sound. The
// handle, 0 when nothing started.
uintptr_t PlayWeaponSound(const WeaponRecord* weapon, const KRVector& position, int32_t kind, bool local);

// A float from a message as an integer: truncated toward zero, saturated at the ends of the
// 32-bit range, nanValue for not-a-number.
int32_t ToIntSaturated(float value, int32_t nanValue);

// "X" when the console variable "vr_main_hand" is 0, else "A" (also when it is missing or
// without g_pKRClient).
const char* GetPrimaryButtonName();
