#pragma once
// The loadout chain before a mission: weapons, gadgets, weapon mods and gear (selection
// screens whose slots follow the mission's rules), then the inventory overview with the
// start; and the item-details placeholder. Each screen reads the current mission and the
// carried items afresh on every showing and writes its kind back when left forwards.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drev/client/interface/folders/selection_folder.h"

struct MissionRecord;
class CMissionData;

// What a mission allows of one kind of item.
struct LoadoutRules {
  int32_t slotLimit = 0;
  std::vector<int32_t> forced;        // locked slots, first list
  std::vector<int32_t> forcedAgain;   // locked slots, second list
  std::vector<int32_t> defaults;      // free slots when the player carries none of the kind
  std::vector<int32_t> allowed;
  std::vector<int32_t> denied;
};

struct LoadoutPlan {
  struct Entry {
    int32_t id = 0;
    bool free = false;
  };
  std::vector<Entry> entries;
  std::vector<int32_t> available;  // ascending, no duplicates
  int32_t emptySlots = 0;
};

// Every loadout screen shows at most this many slots.
inline constexpr int32_t kMaxLoadoutSlots = 5;

LoadoutPlan BuildLoadoutPlan(const LoadoutRules& rules, const std::vector<int32_t>& current,
                             const std::vector<int32_t>& usable, int32_t maximum);

// A loadout screen: the current mission's record and the carried items.
class CLoadoutFolder : public CBaseSelectionFolder {
 protected:
  static const MissionRecord* CurrentMission();
  static CMissionData* Data();
  void ApplyPlan(const LoadoutPlan& plan);
  // The committed slot ids in slot-list order, empty slots left out.
  std::vector<int32_t> ChosenIds() const;
};

// Weapons (folder 14) and, with the gadget flag, gadgets (folder 21).
class CFolderWeapons : public CLoadoutFolder {
 public:
  explicit CFolderWeapons(bool gadgets = false) : gadgets_(gadgets) {}
  int Build() override;
  bool IsAvailable() override;
  void FillLists() override;
  void CommitSelection() override;
  std::string GetItemName(int32_t id) override;
  std::string GetItemDescription(int32_t id) override;
  bool GetItemModel(int32_t id, std::string* model, std::string* skin) override;

 private:
  bool gadgets_;
};

class CFolderGadgets : public CFolderWeapons {
 public:
  CFolderGadgets() : CFolderWeapons(true) {}
};

class CFolderMods : public CLoadoutFolder {
 public:
  int Build() override;
  bool IsAvailable() override;
  void FillLists() override;
  void CommitSelection() override;
  std::string GetItemName(int32_t id) override;
  std::string GetItemDescription(int32_t id) override;
  bool GetItemModel(int32_t id, std::string* model, std::string* skin) override;
};

class CFolderGear : public CLoadoutFolder {
 public:
  int Build() override;
  bool IsAvailable() override;
  void FillLists() override;
  void CommitSelection() override;
  std::string GetItemName(int32_t id) override;
  std::string GetItemDescription(int32_t id) override;
  bool GetItemModel(int32_t id, std::string* model, std::string* skin) override;
};

// The carried weapons with their mods and ammunition, the gear, and the start.
class CFolderInventory : public CLoadoutFolder {
 public:
  // Row ids: kind * 1000 + record id.
  enum Kind : int32_t { kWeapon = 1, kMod = 2, kAmmo = 3, kGear = 4 };

  int Build() override;
  bool IsAvailable() override { return true; }
  void OnFocus(bool focus) override;
  void FillLists() override;
  void AddItemControls(CGameFont* font) override;
  bool HasContinueControl() override { return false; }
  Ctrl* GetSelectionContinueControl() override { return start_; }
  std::string GetItemName(int32_t id) override;
  std::string GetItemDescription(int32_t id) override;
  int32_t RowCount() const { return rows_; }
  Ctrl* StartControl() const { return start_; }

 private:
  // A bullet row under a weapon: a mod's or an ammunition's text, with the amount when shown.
  void AddSubRow(const std::string& name, const std::string* amount, uint32_t param1, uint32_t param2,
                 CGameFont* font);

  Ctrl* start_ = nullptr;
  std::map<int32_t, int32_t> ammoAmounts_;
  int32_t rows_ = 0;
};

class CFolderViewInventory : public CBaseFolder {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t, uint32_t, uint32_t) override { return 0; }
};
