/*
 * Fills the level editor's drop-down lists for pickup and player vehicle properties. Each
 * GetPropertyChoices first checks that the property is its own, ignoring case, and answers
 * KR_NOT_HANDLED otherwise, so the weapon data is fetched only for a property that needs it. The
 * pickup plug-ins share one data copy, turn its records into a list of names and pass that through
 * a common check before the editor's arrays are written. The vehicle plug-in needs no data and
 * offers a fixed list.
 */
#include "drev/server/pickups/pickup_plugins.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "drev/server/editor_plugins.h"
#include "engine_services.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// Constructed at program start, destroyed at exit; filled the first time it is needed.
EditorButeCopy<CWeaponMgr> g_pluginWeapons("Attributes\\Weapons.txt");

bool Named(const char* propertyName, const char* name) {
  return propertyName && drev::compat::CompareNoCase(propertyName, name) == 0;
}

// Every name, or none: KR_NOT_HANDLED when one is empty or longer than the entries hold.
KRRESULT AddWholeNames(const std::vector<const char*>& names, char** strings, uint32_t* count, uint32_t maxCount,
                       uint32_t maxLength) {
  if (!strings || !count) return KR_NOT_HANDLED;
  // All names are checked before the first is added, so a refusal leaves strings and count
  // untouched. The length test keeps room for the terminating zero: with maxLength 32, a name of
  // 31 characters passes and one of 32 refuses the list.
  for (const char* name : names)
    if (!name || !name[0] || std::strlen(name) >= maxLength) return KR_NOT_HANDLED;
  // A failed add ends the loop but not the call: the names added so far stay and the result is
  // still KR_OK.
  for (const char* name : names)
    if (!AddPluginChoice(strings, count, maxCount, maxLength, name)) break;
  return KR_OK;
}

// The returned pointers point into the manager's records, so they are valid only as long as that
// data is.
template <typename Record, typename Get>
std::vector<const char*> RecordNames(int32_t n, Get get) {
  std::vector<const char*> names;
  for (int32_t i = 0; i < n; ++i) {
    const Record* r = get(i);
    // A missing record becomes a null name instead of being skipped, which makes AddWholeNames
    // refuse the whole list.
    names.push_back(r ? r->szName : nullptr);
  }
  return names;
}

}  // namespace

const CWeaponMgr* CPickupPlugin::WeaponData(const char* worldName) { return g_pluginWeapons.Get(worldName); }

void CPickupPlugin::ResetDataForTest() { g_pluginWeapons.ResetForTest(); }

KRRESULT CWeaponItemPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                               uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!Named(propertyName, "WeaponType")) return KR_NOT_HANDLED;
  const CWeaponMgr* data = WeaponData(worldName);
  if (!data) return KR_NOT_HANDLED;
  return AddWholeNames(
      RecordNames<WeaponRecord>(data->GetNumWeapons(), [data](int32_t i) { return data->GetWeapon(i); }), strings,
      count, maxCount, maxLength);
}

KRRESULT CModPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                        uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!Named(propertyName, "ModType")) return KR_NOT_HANDLED;
  const CWeaponMgr* data = WeaponData(worldName);
  if (!data) return KR_NOT_HANDLED;
  return AddWholeNames(RecordNames<ModRecord>(data->GetNumModTypes(), [data](int32_t i) { return data->GetMod(i); }),
                       strings, count, maxCount, maxLength);
}

KRRESULT CGearPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                         uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!Named(propertyName, "GearType")) return KR_NOT_HANDLED;
  const CWeaponMgr* data = WeaponData(worldName);
  if (!data) return KR_NOT_HANDLED;
  return AddWholeNames(
      RecordNames<GearRecord>(data->GetNumGearTypes(), [data](int32_t i) { return data->GetGear(i); }), strings,
      count, maxCount, maxLength);
}

KRRESULT CAmmoBoxPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                            uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  bool slot = false;
  // Slots count from 1 in the property names, so AmmoType0 and AmmoType11 are not handled. The
  // longest name, AmmoType10, takes 11 bytes with its terminator.
  for (int i = 1; i <= 10 && !slot; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "AmmoType%d", i);
    slot = Named(propertyName, name);
  }
  if (!slot) return KR_NOT_HANDLED;
  const CWeaponMgr* data = WeaponData(worldName);
  if (!data) return KR_NOT_HANDLED;
  // The entry for an empty slot comes first and passes the same length check as the ammunition
  // names.
  std::vector<const char*> names = {"<none>"};
  for (const char* name :
       RecordNames<AmmoRecord>(data->GetNumAmmoTypes(), [data](int32_t i) { return data->GetAmmo(i); }))
    names.push_back(name);
  return AddWholeNames(names, strings, count, maxCount, maxLength);
}

KRRESULT CPlayerVehiclePlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                                  uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  static const char* const kKinds[] = {"Normal", "Motorcycle", "Snowmobile"};
  if (!Named(propertyName, "VehicleType") || !strings || !count) return KR_NOT_HANDLED;
  AddPluginChoices(strings, count, maxCount, maxLength, kKinds, std::size(kKinds));
  return KR_OK;
}
