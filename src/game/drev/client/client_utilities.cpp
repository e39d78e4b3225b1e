/*
 * Free helpers for the client that draw a progress ring, copy string-table text, look up named
 * settings, move points from object to world space and start sounds. Those that use the global
 * g_pKRClient do nothing or return a fallback while it is null. A setting lookup tries the
 * in-process map first, then the console variable of the same name, then the caller's default. A
 * weapon sound is resolved from a record and a kind to a file name and radius, and then played
 * either locally or at a position.
 */
#include "drev/client/client_utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "drev/client/client_interface.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/weapon_mgr.h"

void DrawProgressRing(SurfaceHandle surface, int32_t centreX, int32_t centreY, int32_t size, float fraction,
                      const char* label, IHudFont* font) {
  IKRClient* client = g_pKRClient;
  if (!surface || !client || size <= 0) return;
  constexpr int kDots = 16;
  constexpr float kStep = 3.14159265f / 8.0f;
  constexpr float kQuarter = 3.14159265f / 2.0f;
  // Adding 0.5 before the cast rounds to the nearest dot: 0.5 gives 8.5, cut to 8, and 0.97 gives
  // 16.02, cut to 16. The clamp holds fractions below 0 or above 1 to the range 0 to 16.
  const int32_t filled = std::clamp(static_cast<int32_t>(fraction * kDots + 0.5f), 0, kDots);
  const float radius = static_cast<float>(size) * 0.5f;
  // A dot spans x - 1 to x + extent, so it is 3 units across from size 24 upwards and 2 units on
  // smaller rings.
  const int32_t extent = size > 23 ? 2 : 1;
  for (int i = 0; i < kDots; ++i) {
    // The quarter turn taken off puts dot 0 at the top (cosine 0, sine -1); dot 4 then has angle 0
    // and sits on the right.
    const float angle = static_cast<float>(i) * kStep - kQuarter;
    const int32_t x = centreX + static_cast<int32_t>(std::cos(angle) * radius);
    const int32_t y = centreY + static_cast<int32_t>(std::sin(angle) * radius);
    const KRRect dot{x - 1, y - 1, x + extent, y + extent};
    client->FillRect(surface, &dot, i < filled ? 0xffc020u : 0x5a4614u);
  }
  if (!font || !label || !label[0]) return;
  int32_t width = 0, height = 0;
  font->GetTextExtent(label, &width, &height);
  const int32_t top = centreY - height / 2;
  // The black copy, one unit right and down, is drawn first so that the coloured text covers it
  // and it shows only as a shadow. The text takes the lit dots' colour once all 16 are lit.
  font->DrawString(surface, centreX + 1, top + 1, label, 0, IHudFont::kCentred);
  font->DrawString(surface, centreX, top, label, filled == kDots ? 0xffc020u : 0xffffffu, IHudFont::kCentred);
}

void ClearTextBuffer(char* text) {
  if (text) text[0] = 0;
}

std::string LoadClientString(IKRClient* client, int32_t id) {
  if (!client) return {};
  HSTRING h = client->LoadString(id);
  if (!h) return {};
  IKRCSBase* base = client;
  const char* text = base->GetStringData(h);
  // The text must be copied before FreeString, which gives up the handle the pointer came from.
  // The null test matters because a std::string cannot be built from a null pointer.
  std::string out = text ? text : "";
  base->FreeString(h);
  return out;
}

namespace {

// A function-local static is built on first use, so it does not depend on the order of static
// initialisation. std::less<> lets find take a string_view without building a temporary string.
std::map<std::string, std::string, std::less<>>& GameVars() {
  static std::map<std::string, std::string, std::less<>> vars;
  return vars;
}

// The pointer refers to the value inside the map, so it must not be kept across ClearGameVars.
const std::string* FindGameVar(const char* name) {
  if (!name) return nullptr;
  auto it = GameVars().find(std::string_view(name));
  return it == GameVars().end() ? nullptr : &it->second;
}

// The settings screens write the player's choices as console variables: a name not stored
// here is answered from the console variable of that name.
HCONSOLEVAR FindConsoleSetting(const char* name) {
  IKRClient* client = g_pKRClient;
  if (!name || !client) return nullptr;
  return static_cast<IKRCSBase*>(client)->GetConsoleVar(name);
}

}  // namespace

float GetGameVarFloat(const char* name, float defaultValue) {
  // SetGameVarInt is the map's only writer, so the text here is a decimal integer: a stored "3"
  // reads as 3.0.
  if (const std::string* value = FindGameVar(name)) return std::strtof(value->c_str(), nullptr);
  HCONSOLEVAR var = FindConsoleSetting(name);
  // A non-null var proves that g_pKRClient was set, since FindConsoleSetting returns null without
  // it.
  return var ? g_pKRClient->GetVarValueFloat(var) : defaultValue;
}

int32_t GetGameVarInt(const char* name, int32_t defaultValue) {
  if (const std::string* value = FindGameVar(name))
    return static_cast<int32_t>(std::strtol(value->c_str(), nullptr, 10));
  HCONSOLEVAR var = FindConsoleSetting(name);
  // A console value of 2.9 reads as 2, and not-a-number gives defaultValue.
  return var ? ToIntSaturated(g_pKRClient->GetVarValueFloat(var), defaultValue) : defaultValue;
}

void SetGameVarInt(const char* name, int32_t value) {
  if (name) GameVars()[name] = std::to_string(value);
}

void ClearGameVars() { GameVars().clear(); }

KRVector ObjectLocalToWorld(ObjectHandle object, const KRVector& local) {
  IKRClient* client = g_pKRClient;
  if (!client || !object) return local;
  KRVector position;
  client->GetObjectPos(object, &position);
  KRRotation rotation;
  client->GetObjectRotation(object, &rotation);
  // Starting from 1 on each axis means that nothing is mirrored if the call leaves the scale
  // unwritten.
  KRVector scale{1, 1, 1};
  client->GetObjectScale(object, &scale);
  KRVector right, up, forward;
  client->GetRotationAxes(rotation, right, up, forward);
  // Only the sign of the scale counts: with a scale of (-2, 1, 1), local (3, 0, 0) becomes x = -3,
  // so the result is the position minus 3 times right, not 6 times.
  const float x = scale.x < 0 ? -local.x : local.x;
  const float y = scale.y < 0 ? -local.y : local.y;
  const float z = scale.z < 0 ? -local.z : local.z;
  return KRVector{position.x + right.x * x + up.x * y + forward.x * z,
                  position.y + right.y * x + up.y * y + forward.y * z,
                  position.z + right.z * x + up.z * y + forward.z * z};
}

bool GetListenerPosition(KRVector* position) {
  IKRClient* client = g_pKRClient;
  if (!client) return false;
  uint32_t inside = 0;
  KRRotation rotation;
  // The engine reports the flag, position and rotation together, so the two not wanted land in
  // locals.
  client->GetListener(&inside, position, &rotation);
  return true;
}

bool GetListenerRotation(KRRotation* rotation) {
  IKRClient* client = g_pKRClient;
  if (!client) return false;
  uint32_t inside = 0;
  KRVector position;
  client->GetListener(&inside, &position, rotation);
  return true;
}

uintptr_t PlayLocalSound(CGameSoundMgr* sounds, const char* file, uint8_t priority, uint32_t flags, uint8_t volume,
                         float pitch) {
  if (!sounds) return 0;
  PlaySoundInfo info;
  info.flags = flags;
  // A name longer than the field is cut and still terminated. Going through "%s" keeps a percent
  // sign in the name from being read as a format.
  std::snprintf(info.fileName, sizeof info.fileName, "%s", file ? file : "");
  info.priority = priority;
  info.volume = volume;
  info.pitch = pitch;
  return sounds->PlaySound(&info);
}

namespace {

// The record's sound of a kind and its radius; null for a kind outside 1..9.
const char* WeaponSoundOf(const WeaponRecord& weapon, int32_t kind, float* radius) {
  *radius = kind <= WSND_DESELECT ? 2000.0f : static_cast<float>(weapon.nFireSoundRadius);
  // The radius is already written by now, even for an unknown kind, so the caller has to test the
  // returned pointer. Reload kinds index the array from 0: WSND_RELOAD2 gives entry 1.
  switch (kind) {
    case WSND_RELOAD1:
    case WSND_RELOAD2:
    case WSND_RELOAD3:
      return weapon.szReloadSounds[kind - WSND_RELOAD1];
    case WSND_SELECT: return weapon.szSelectSound;
    case WSND_DESELECT: return weapon.szDeselectSound;
    case WSND_FIRE: return weapon.szFireSound;
    case WSND_DRY_FIRE: return weapon.szDryFireSound;
    case WSND_SILENCED_FIRE: return weapon.szSilencedFireSound;
    case WSND_ALT_FIRE: return weapon.szAltFireSound;
    default: return nullptr;
  }
}

// The position and radius go unused for a local sound. The caller must have checked sounds, which
// the positioned path dereferences.
uintptr_t PlayWeaponSoundFile(CGameSoundMgr* sounds, const char* file, const KRVector& position, float radius,
                              bool local) {
  if (!file || !file[0]) return 0;
  if (local) return PlayLocalSound(sounds, file, 6, 0, 100, 1.0f);
  return sounds->PlaySoundFromPos(position, file, radius, 6, 0, 100, 1.0f);
}

}  // namespace

uintptr_t PlayWeaponSound(const WeaponRecord* weapon, const KRVector& position, int32_t kind, bool local) {
  CGameSoundMgr* sounds = g_pClientSoundMgr;
  if (!weapon || !sounds) return 0;
  float radius = 0;
  const char* file = WeaponSoundOf(*weapon, kind, &radius);
  if (!file) return 0;
  const uintptr_t handle = PlayWeaponSoundFile(sounds, file, position, radius, local);
  // A handle of 0 means an empty file name or a sound that did not start. Only the alternate fire
  // tries again, keeping the same radius.
  if (handle || kind != WSND_ALT_FIRE) return handle;
  return PlayWeaponSoundFile(sounds, weapon->szFireSound, position, radius, local);
}

int32_t ToIntSaturated(float value, int32_t nanValue) {
  // Not-a-number has to be caught first: it fails both comparisons below and would reach the cast,
  // which is undefined for values that int32_t cannot hold.
  if (std::isnan(value)) return nanValue;
  // 2^31 is the first float past the largest 32-bit value.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

const char* GetPrimaryButtonName() {
  IKRClient* client = g_pKRClient;
  if (!client) return "A";
  IKRCSBase* base = client;
  HCONSOLEVAR var = base->GetConsoleVar("vr_main_hand");
  return var && base->GetVarValueFloat(var) == 0.0f ? "X" : "A";
}
