#pragma once
// The level editor's plug-ins of the pickups: the weapon, mod, gear and ammunition names of
// the editor's "Attributes\Weapons.txt" for the property that picks one. A name that is
// empty or does not fit the editor's text size refuses the whole list (83), so the editor
// never shows a cut name that would pick nothing. Nothing in the running game asks them.
#include "object_plugin.h"

class CWeaponMgr;

class CPickupPlugin : public IObjectPlugin {
 public:
  // The plug-ins' own weapon data, read below the world's folder on first use; null (logged)
  // when it cannot be read. Never the manager the game runs with.
  static const CWeaponMgr* WeaponData(const char* worldName);
  static void ResetDataForTest();
};

class CWeaponItemPlugin : public CPickupPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
};

class CModPlugin : public CPickupPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
};

class CGearPlugin : public CPickupPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
};

// "<none>" and every ammunition for "AmmoType1" to "AmmoType10".
class CAmmoBoxPlugin : public CPickupPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
};

// The player vehicle's "VehicleType": "Normal", "Motorcycle", "Snowmobile", as many as fit.
class CPlayerVehiclePlugin : public IObjectPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
};
