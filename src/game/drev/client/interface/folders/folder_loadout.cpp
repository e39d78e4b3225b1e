/*
 * Fills the weapon, gadget, mod, gear and inventory screens from the mission record, the carried
 * items and the player's stats. For the selection screens, FillLists gathers id lists into
 * LoadoutRules, BuildLoadoutPlan turns them into slots and an available list, and ApplyPlan shows
 * the result; CommitSelection later replaces that kind of item in CMissionData with the chosen
 * ids. CMissionData is the state the screens share: mods are filtered by carried weapons, so the
 * weapon choice must be committed before the mod screen is filled. The inventory screen recomputes
 * ammunition from the same data and lists everything carried.
 */
#include "drev/client/interface/folders/folder_loadout.h"

#include <algorithm>

#include "drev/client/interface/krgui/bitmap_ctrl.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_host.h"
#include "drev/shared/mission_data.h"
#include "drev/shared/mission_mgr.h"
#include "drev/client/interface/player_stats.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// Capacity of the local arrays handed to the CMissionData getters; the getter's return value is
// then used as the number of entries to read.
constexpr int32_t kMaxCarried = 64;

template <int N>
std::vector<int32_t> Ids(const MissionRecord::IdList<N>& list) {
  std::vector<int32_t> out;
  // Bounded by the array size as well as the stored count, so a record claiming 12 ids in a list
  // of 10 yields 10 and reads nothing past the end.
  for (int32_t i = 0; i < list.nCount && i < N; ++i) out.push_back(list.aIds[i]);
  return out;
}

bool Contains(const std::vector<int32_t>& list, int32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The binary search needs a list that is already sorted, which holds as long as it is filled only
// through here. Inserting 5 into {3, 7} gives {3, 5, 7}; inserting 7 again changes nothing.
void InsertSorted(std::vector<int32_t>* list, int32_t id) {
  auto at = std::lower_bound(list->begin(), list->end(), id);
  if (at == list->end() || *at != id) list->insert(at, id);
}

template <typename Pred>
std::vector<int32_t> Keep(std::vector<int32_t> list, Pred pred) {
  // The list is a copy, so the caller's stays whole, and remove_if keeps the order of what
  // remains. That order decides who gets a slot first in the plan.
  list.erase(std::remove_if(list.begin(), list.end(), [&](int32_t id) { return !pred(id); }), list.end());
  return list;
}

const CWeaponMgr* Weapons() { return CWeaponMgr::Instance(); }

std::vector<int32_t> CarriedWeapons(const CMissionData* data) {
  std::vector<int32_t> out;
  if (!data) return out;
  CWeaponData* list[kMaxCarried];
  const int32_t n = data->GetWeapons(list, kMaxCarried);
  for (int32_t i = 0; i < n; ++i) out.push_back(list[i]->m_nID);
  return out;
}

bool IsExclusiveGear(int32_t id) {
  const GearRecord* g = Weapons() ? Weapons()->GetGear(id) : nullptr;
  // An id without a gear record counts as not exclusive.
  return g && g->bExclusive != 0;
}

// A mod whose weapon the player carries.
bool ModFits(int32_t id, const std::vector<int32_t>& carried) {
  const CWeaponMgr* weapons = Weapons();
  const ModRecord* mod = weapons ? weapons->GetMod(id) : nullptr;
  return mod && Contains(carried, weapons->GetWeaponIdForMod(mod));
}

CPlayerStats* Stats() { return GetMenuHost().GetPlayerStats(); }

bool SetModel(const char* model, const char* skin, std::string* outModel, std::string* outSkin) {
  *outModel = model;
  *outSkin = skin;
  // Both outputs are written even when the model name is empty, so the result, not the strings,
  // tells whether there is a model to show.
  return !outModel->empty();
}

}  // namespace

// Decides what fills the slots and what is offered. With a limit of 4, forced {1}, current {5, 6},
// allowed {7, 8}, denied {6} and nothing usable, the entries are first 1, 5, 6; denial removes 6,
// leaving 1 fixed and 5 free, two empty slots and {7, 8} to choose from.
LoadoutPlan BuildLoadoutPlan(const LoadoutRules& rules, const std::vector<int32_t>& current,
                             const std::vector<int32_t>& usable, int32_t maximum) {
  LoadoutPlan plan;
  // The smaller of the screen's and the mission's limit counts. With no slots the plan stays
  // wholly empty, so nothing is offered as available either.
  const int32_t n = std::min(maximum, rules.slotLimit);
  if (n <= 0) return plan;
  const auto held = [&](int32_t id) {
    return std::any_of(plan.entries.begin(), plan.entries.end(), [id](const LoadoutPlan::Entry& e) { return e.id == id; });
  };
  // Call order is priority: once n entries exist, later ids are dropped. An id already held is
  // skipped and keeps its first flag, so a forced item that is also carried stays fixed.
  const auto add = [&](const std::vector<int32_t>& ids, bool free) {
    for (int32_t id : ids) {
      if (static_cast<int32_t>(plan.entries.size()) >= n) return;
      if (!held(id)) plan.entries.push_back({id, free});
    }
  };
  add(rules.forced, false);
  add(rules.forcedAgain, false);
  // The mission defaults apply only when nothing of this kind is carried; otherwise the player's
  // present choice is kept.
  add(current.empty() ? rules.defaults : current, true);
  // Usable ids join the allowed ones without duplicates. An id that found no slot above can still
  // turn up here.
  for (const std::vector<int32_t>* list : {&rules.allowed, &usable})
    for (int32_t id : *list)
      if (!held(id)) InsertSorted(&plan.available, id);
  // Denial runs after the filling and so beats even a forced id. It must come before the count
  // below, so that the slot it frees shows as empty.
  for (int32_t id : rules.denied) {
    std::erase_if(plan.entries, [id](const LoadoutPlan::Entry& e) { return e.id == id; });
    std::erase(plan.available, id);
  }
  plan.emptySlots = std::max<int32_t>(n - static_cast<int32_t>(plan.entries.size()), 0);
  // Fewer items than empty slots leaves nothing to decide, so all of them are taken and the
  // leftover slots are not shown. In the example above, {7} alone would fill a slot and emptySlots
  // would become 0; with {7, 8} for two slots the player still chooses.
  if (static_cast<int32_t>(plan.available.size()) < plan.emptySlots) {
    for (int32_t id : plan.available) plan.entries.push_back({id, true});
    plan.available.clear();
    plan.emptySlots = 0;
  }
  return plan;
}

// ---- Shared loadout steps ----

const MissionRecord* CLoadoutFolder::CurrentMission() {
  const CMissionData* data = Data();
  const CMissionMgr* missions = CMissionMgr::Instance();
  // Null when there is no mission data or no mission manager; callers test for it before they read
  // the record.
  return data && missions ? missions->GetMission(data->GetMissionNum()) : nullptr;
}

CMissionData* CLoadoutFolder::Data() { return GetMenuHost().GetMissionData(); }

void CLoadoutFolder::ApplyPlan(const LoadoutPlan& plan) {
  // AddSlot takes the opposite flag: true marks a slot the player may not change, which is an
  // entry that is not free.
  for (const LoadoutPlan::Entry& e : plan.entries) AddSlot(e.id, !e.free);
  for (int32_t i = 0; i < plan.emptySlots; ++i) AddEmptySlot();
  for (int32_t id : plan.available) AddAvailableItem(id);
}

std::vector<int32_t> CLoadoutFolder::ChosenIds() const {
  std::vector<int32_t> out;
  // Empty slots carry a marker id that must not reach CMissionData. The ids come out in slot
  // order, which is the order they are committed in.
  for (const Slot& s : slots_)
    if (s.id != kEmptySlot) out.push_back(s.id);
  return out;
}

// ---- Weapons and gadgets ----

int CFolderWeapons::Build() {
  // One class serves two screens: gadgets_ picks the title here, the mission lists in FillLists
  // and the carried items that CommitSelection replaces.
  SetTitleById(gadgets_ ? 94 : 78);
  return CBaseSelectionFolder::Build();
}

bool CFolderWeapons::IsAvailable() {
  const MissionRecord* m = CurrentMission();
  // Only the slot count matters here; a mission with slots but empty id lists still shows the
  // screen.
  return m && (gadgets_ ? m->nNumGadgets : m->nNumWeapons) > 0;
}

void CFolderWeapons::FillLists() {
  const MissionRecord* m = CurrentMission();
  if (!m) return;
  LoadoutRules rules;
  if (gadgets_) {
    // The values are matched to the LoadoutRules members by position, so the order here and in the
    // other branch must follow the struct's declaration.
    rules = {m->nNumGadgets,        Ids(m->requiredGadgets), Ids(m->oneTimeGadgets),
             Ids(m->defaultGadgets), Ids(m->allowedGadgets),  Ids(m->deniedGadgets)};
  } else {
    rules = {m->nNumWeapons,        Ids(m->requiredWeapons), Ids(m->oneTimeWeapons),
             Ids(m->defaultWeapons), Ids(m->allowedWeapons),  Ids(m->deniedWeapons)};
  }
  const bool gadgets = gadgets_;
  // Weapons and gadgets are carried in one list, so the other kind is filtered out. A player with
  // only gadgets therefore has an empty current list on the weapon screen and gets the mission's
  // default weapons.
  const std::vector<int32_t> current = Keep(CarriedWeapons(Data()), [gadgets](int32_t id) {
    const WeaponRecord* w = Weapons() ? Weapons()->GetWeapon(id) : nullptr;
    return w && (w->bGadget != 0) == gadgets;
  });
  CPlayerStats* stats = Stats();
  const std::vector<int32_t> usable = stats ? stats->GetUsableWeaponList(gadgets_) : std::vector<int32_t>();
  ApplyPlan(BuildLoadoutPlan(rules, current, usable, kMaxLoadoutSlots));
}

void CFolderWeapons::CommitSelection() {
  CMissionData* data = Data();
  if (!data) return;
  // Only this screen's kind is removed, so what was chosen on the other screen survives the
  // commit.
  if (gadgets_) data->RemoveGadgets();
  else data->RemoveNonGadgetWeapons();
  for (int32_t id : ChosenIds()) data->AddWeapon(id);
}

std::string CFolderWeapons::GetItemName(int32_t id) {
  const WeaponRecord* w = Weapons() ? Weapons()->GetWeapon(id) : nullptr;
  return w && w->nNameId > 0 ? LoadString(w->nNameId) : std::string();
}

std::string CFolderWeapons::GetItemDescription(int32_t id) {
  const WeaponRecord* w = Weapons() ? Weapons()->GetWeapon(id) : nullptr;
  return w && w->nDescriptionId > 0 ? LoadString(w->nDescriptionId) : std::string();
}

bool CFolderWeapons::GetItemModel(int32_t id, std::string* model, std::string* skin) {
  const WeaponRecord* w = Weapons() ? Weapons()->GetWeapon(id) : nullptr;
  return w && SetModel(w->szInterfaceModel, w->szInterfaceSkin, model, skin);
}

// ---- Mods ----

int CFolderMods::Build() {
  SetTitleById(96);
  return CBaseSelectionFolder::Build();
}

bool CFolderMods::IsAvailable() {
  const MissionRecord* m = CurrentMission();
  if (!m || m->nNumWeaponMods <= 0) return false;
  const std::vector<int32_t> carried = CarriedWeapons(Data());
  // One listed mod that fits a carried weapon is enough. Mods known only from the player's stats
  // are not looked at here, though FillLists offers them.
  for (const auto& list : {Ids(m->allowedMods), Ids(m->defaultMods), Ids(m->requiredMods)})
    for (int32_t id : list)
      if (ModFits(id, carried)) return true;
  return false;
}

void CFolderMods::FillLists() {
  const MissionRecord* m = CurrentMission();
  if (!m) return;
  const std::vector<int32_t> carried = CarriedWeapons(Data());
  // The same filter goes over each list below, so a mod for a weapon left behind can be neither
  // forced, kept nor offered.
  const auto fits = [&](int32_t id) { return ModFits(id, carried); };
  LoadoutRules rules;
  rules.slotLimit = m->nNumWeaponMods;
  rules.forced = Keep(Ids(m->requiredMods), fits);
  rules.defaults = Keep(Ids(m->defaultMods), fits);
  rules.allowed = Keep(Ids(m->allowedMods), fits);
  std::vector<int32_t> current;
  if (const CMissionData* data = Data()) {
    CModData* mods[kMaxCarried];
    const int32_t n = data->GetMods(mods, kMaxCarried);
    for (int32_t i = 0; i < n; ++i) current.push_back(mods[i]->m_nID);
  }
  CPlayerStats* stats = Stats();
  const std::vector<int32_t> usable = stats ? stats->GetUsableModList() : std::vector<int32_t>();
  // A carried mod whose weapon was swapped out is dropped from the current list here and
  // disappears from the mission data at the next commit.
  ApplyPlan(BuildLoadoutPlan(rules, Keep(current, fits), Keep(usable, fits), kMaxLoadoutSlots));
}

void CFolderMods::CommitSelection() {
  CMissionData* data = Data();
  if (!data) return;
  // Clears all the mods, not just those on show, so afterwards the carried mods are those in the
  // slots.
  data->ClearMods();
  for (int32_t id : ChosenIds()) data->AddMod(id);
}

std::string CFolderMods::GetItemName(int32_t id) {
  const ModRecord* mod = Weapons() ? Weapons()->GetMod(id) : nullptr;
  return mod && mod->nNameId > 0 ? LoadString(mod->nNameId) : std::string();
}

std::string CFolderMods::GetItemDescription(int32_t id) {
  const ModRecord* mod = Weapons() ? Weapons()->GetMod(id) : nullptr;
  if (!mod) return {};
  std::string text = mod->nDescriptionId > 0 ? LoadString(mod->nDescriptionId) : std::string();
  // The extra line is added only below an existing description; a mod without one keeps an empty
  // text.
  if (mod->bIntegrated != 0 && !text.empty()) text += "\n" + LoadString(98);
  return text;
}

bool CFolderMods::GetItemModel(int32_t id, std::string* model, std::string* skin) {
  const ModRecord* mod = Weapons() ? Weapons()->GetMod(id) : nullptr;
  return mod && SetModel(mod->szInterfaceModel, mod->szInterfaceSkin, model, skin);
}

// ---- Gear ----

int CFolderGear::Build() {
  SetTitleById(97);
  return CBaseSelectionFolder::Build();
}

bool CFolderGear::IsAvailable() {
  const MissionRecord* m = CurrentMission();
  if (!m || m->nNumGear <= 0) return false;
  // Mission gear counts only if it is exclusive, the kind FillLists lets into its rules. A mission
  // that lists nothing else can still show the screen through owned gear below.
  for (const auto& list : {Ids(m->allowedGear), Ids(m->requiredGear), Ids(m->oneTimeGear)})
    for (int32_t id : list)
      if (IsExclusiveGear(id)) return true;
  CPlayerStats* stats = Stats();
  if (!stats) return false;
  for (int32_t id : stats->GetOwnedGearList())
    if (!m->deniedGear.Holds(id)) return true;
  return false;
}

void CFolderGear::FillLists() {
  const MissionRecord* m = CurrentMission();
  if (!m) return;
  LoadoutRules rules;
  // No defaults are set for gear, so with no exclusive gear carried only the forced entries are in
  // place before spare slots are filled from the available list.
  rules.slotLimit = m->nNumGear;
  rules.forced = Keep(Ids(m->requiredGear), IsExclusiveGear);
  rules.forcedAgain = Keep(Ids(m->oneTimeGear), IsExclusiveGear);
  rules.allowed = Keep(Ids(m->allowedGear), IsExclusiveGear);
  rules.denied = Ids(m->deniedGear);
  std::vector<int32_t> current;
  if (const CMissionData* data = Data()) {
    CGearData* gear[kMaxCarried];
    const int32_t n = data->GetGear(gear, kMaxCarried);
    for (int32_t i = 0; i < n; ++i) current.push_back(gear[i]->m_nID);
  }
  CPlayerStats* stats = Stats();
  const std::vector<int32_t> usable = stats ? stats->GetOwnedGearList() : std::vector<int32_t>();
  ApplyPlan(BuildLoadoutPlan(rules, Keep(current, IsExclusiveGear), usable, kMaxLoadoutSlots));
}

void CFolderGear::CommitSelection() {
  CMissionData* data = Data();
  if (!data) return;
  // This also drops the gear that is not exclusive, which is why the loop at the end adds it back
  // from the mission's lists.
  data->ClearGear();
  for (int32_t id : ChosenIds()) data->AddGear(id);
  // Gear that never takes a slot is carried all the same.
  if (const MissionRecord* m = CurrentMission())
    for (const auto& list : {Ids(m->requiredGear), Ids(m->oneTimeGear)})
      for (int32_t id : list)
        if (!IsExclusiveGear(id)) data->AddGear(id);
}

std::string CFolderGear::GetItemName(int32_t id) {
  const GearRecord* g = Weapons() ? Weapons()->GetGear(id) : nullptr;
  return g && g->nNameId > 0 ? LoadString(g->nNameId) : std::string();
}

std::string CFolderGear::GetItemDescription(int32_t id) {
  const GearRecord* g = Weapons() ? Weapons()->GetGear(id) : nullptr;
  return g && g->nDescriptionId > 0 ? LoadString(g->nDescriptionId) : std::string();
}

bool CFolderGear::GetItemModel(int32_t id, std::string* model, std::string* skin) {
  const GearRecord* g = Weapons() ? Weapons()->GetGear(id) : nullptr;
  return g && SetModel(g->szInterfaceModel, g->szInterfaceSkin, model, skin);
}

// ---- Inventory ----

int CFolderInventory::Build() {
  SetTitleById(252);
  // Position of the start item when there is no layout to ask.
  LayoutPoint at{452, 427};
  if (CLayoutMgr* layout = CLayoutMgr::Get()) at = layout->GetFolderPoint(folderId_, "StartPos");
  start_ = CreateTextItemMedium(71, FCMD_CONTINUE, 193, at.x, at.y);
  return CBaseSelectionFolder::Build();
}

void CFolderInventory::OnFocus(bool focus) {
  CBaseSelectionFolder::OnFocus(focus);
  if (!focus || !start_) return;
  // Comes after the base call so that this choice of the start item is the one that stands,
  // whatever the base selected.
  SetSelection(GetControlIndex(start_));
  UpdateSelection();
}

void CFolderInventory::FillLists() {
  CMissionData* data = Data();
  const MissionRecord* m = CurrentMission();
  if (data && m && Weapons()) {
    // Amounts are worked out from the weapons carried now, so a weapon changed on an earlier
    // screen brings the right ammunition.
    const MissionAmmo ammo = CollectMissionItems(m, CarriedWeapons(data));
    // Old ammunition goes first, so filling the screen again does not leave amounts for weapons no
    // longer carried.
    data->RemoveNonGadgetAmmo();
    for (const auto& [id, amount] : ammo) data->AddAmmo(id, amount);
  }
  ammoAmounts_.clear();
  if (data) {
    CAmmoData* ammo[kMaxCarried];
    const int32_t n = data->GetAmmo(ammo, kMaxCarried);
    // Read back from the mission data instead of from the collected amounts, so gadget ammunition
    // that was not removed is included. AddItemControls depends on this map being filled first.
    for (int32_t i = 0; i < n; ++i) ammoAmounts_[ammo[i]->m_nID] = ammo[i]->m_nCount;
  }
}

void CFolderInventory::AddSubRow(const std::string& name, const std::string* amount, uint32_t param1,
                                 uint32_t param2, CGameFont* font) {
  TextItem* nameItem = NewTextItem(name.c_str(), 0, 0, false, font);
  TextItem* bullet = NewTextItem("-", 0, 0, false, font);
  int32_t indent = 15;
  if (CLayoutMgr* layout = CLayoutMgr::Get()) indent = layout->GetFolderInt(folderId_, "Indent", 15);
  // The two extra pixels leave one above and one below the name, since each part is centred in the
  // row's height.
  const int32_t height = nameItem->GetHeight() + 2;
  auto* group = new CGroupCtrl();
  group->Create(sel_.listRect.right - sel_.listRect.left, height, 0);
  group->AddControl(bullet, indent, (height - bullet->GetHeight()) / 2, false);
  // The parts run left to right with gaps of 8. With indent 15, a bullet 6 wide and an amount 20
  // wide, the amount starts at 29 and ends at 49, and the name starts at 57; without an amount the
  // name starts at 29.
  int32_t nameX = indent + bullet->GetWidth() + 8;
  if (amount) {
    TextItem* amountItem = NewTextItem(amount->c_str(), 0, 0, false, font);
    const int32_t amountW = amountItem->GetWidth();
    group->AddControl(amountItem, nameX, (height - amountItem->GetHeight()) / 2, false);
    nameX = indent + bullet->GetWidth() + amountW + 16;
  }
  group->AddControl(nameItem, nameX, (height - nameItem->GetHeight()) / 2, false);
  group->param1 = param1;
  group->param2 = param2;
  AddLaidOutControl(group);
}

void CFolderInventory::AddItemControls(CGameFont* font) {
  rows_ = 0;
  const CWeaponMgr* weapons = Weapons();
  const CMissionData* data = Data();
  if (weapons && data) {
    const std::vector<int32_t> carried = CarriedWeapons(data);
    // Two passes list the weapons before the gadgets, keeping the carried order within each group.
    for (bool gadgetPass : {false, true}) {
      for (int32_t id : carried) {
        const WeaponRecord* w = weapons->GetWeapon(id);
        if (!w || (w->bGadget != 0) != gadgetPass) continue;
        if (TextItem* row = AddTextItemWithFont(w->nNameId, 0, 0, false, font)) {
          // param1 packs kind and id into one number, which GetItemName and GetItemDescription
          // take apart again: kind 2 with id 37 gives 2037, and 2037 / 1000 is 2 with remainder
          // 37. Ids must stay below 1000 or they would spill into the kind.
          row->param1 = static_cast<uint32_t>(kWeapon * 1000 + id);
          row->param2 = static_cast<uint32_t>(id);
        }
        ++rows_;
        for (int32_t i = 0; i < w->nNumModTypes && i < WeaponRecord::kMaxMods; ++i) {
          const int32_t modId = w->aModTypes[i];
          // The weapon's record lists the mods it can take; only those actually carried get a row.
          if (!data->FindMod(modId)) continue;
          const ModRecord* mod = weapons->GetMod(modId);
          // A mod row is named by its description string, and GetItemName does the same so that
          // both show one text.
          const std::string name = mod && mod->nDescriptionId > 0 ? LoadString(mod->nDescriptionId) : std::string();
          // For the rows under a weapon param2 is the weapon's id, not the mod's or the
          // ammunition's.
          AddSubRow(name, nullptr, static_cast<uint32_t>(kMod * 1000 + modId), static_cast<uint32_t>(id), font);
          ++rows_;
        }
        for (int32_t i = 0; i < w->nNumAmmoTypes && i < WeaponRecord::kMaxAmmo; ++i) {
          const int32_t ammoId = w->aAmmoTypes[i];
          auto it = ammoAmounts_.find(ammoId);
          // Types with none left are skipped. A type used by two carried weapons appears under
          // both, each time with the full amount.
          if (it == ammoAmounts_.end() || it->second <= 0) continue;
          const AmmoRecord* ammo = weapons->GetAmmo(ammoId);
          const std::string name = ammo && ammo->nNameId > 0 ? LoadString(ammo->nNameId) : std::string();
          const std::string amount = std::to_string(it->second);
          // A null amount leaves the number out for weapons that never run dry.
          AddSubRow(name, w->bInfiniteAmmo ? nullptr : &amount, static_cast<uint32_t>(kAmmo * 1000 + ammoId),
                    static_cast<uint32_t>(id), font);
          ++rows_;
        }
      }
    }
    CGearData* gear[64];
    const int32_t n = data->GetGear(gear, 64);
    for (int32_t i = 0; i < n; ++i) {
      const GearRecord* g = weapons->GetGear(gear[i]->m_nID);
      if (!g) continue;
      if (TextItem* row = AddTextItemWithFont(g->nNameId, 0, 0, false, font)) {
        row->param1 = static_cast<uint32_t>(kGear * 1000 + g->nId);
        row->param2 = static_cast<uint32_t>(g->nId);
      }
      ++rows_;
    }
  }
  // Rows are counted by item, so this line appears when nothing is carried and also when the
  // weapon manager or mission data is missing.
  if (rows_ == 0) AddTextItemWithFont(390, 0, 0, true, FontForSize(2));
}

std::string CFolderInventory::GetItemName(int32_t id) {
  const CWeaponMgr* weapons = Weapons();
  // Negative ids are turned away first, since division and remainder would not give a usable kind
  // and record.
  if (!weapons || id < 0) return {};
  const int32_t record = id % 1000;
  int32_t text = 0;
  switch (id / 1000) {
    case kWeapon: text = weapons->GetWeapon(record) ? weapons->GetWeapon(record)->nNameId : 0; break;
    case kMod: text = weapons->GetMod(record) ? weapons->GetMod(record)->nDescriptionId : 0; break;
    case kAmmo: text = weapons->GetAmmo(record) ? weapons->GetAmmo(record)->nNameId : 0; break;
    case kGear: text = weapons->GetGear(record) ? weapons->GetGear(record)->nNameId : 0; break;
    default: break;
  }
  // An unknown kind, a missing record and a record without a string all leave text at 0 and end as
  // an empty name.
  return text > 0 ? LoadString(text) : std::string();
}

std::string CFolderInventory::GetItemDescription(int32_t id) {
  const CWeaponMgr* weapons = Weapons();
  if (!weapons || id < 0) return {};
  const int32_t record = id % 1000;
  int32_t text = 0;
  switch (id / 1000) {
    case kWeapon: text = weapons->GetWeapon(record) ? weapons->GetWeapon(record)->nDescriptionId : 0; break;
    case kAmmo: text = weapons->GetAmmo(record) ? weapons->GetAmmo(record)->nDescId : 0; break;
    case kGear: text = weapons->GetGear(record) ? weapons->GetGear(record)->nDescriptionId : 0; break;
    case kMod: {
      const ModRecord* mod = weapons->GetMod(record);
      if (!mod) return {};
      // Mods take their description from their type instead of from the record, because the
      // record's description string already serves as the name.
      if (mod->eType == 0) return LoadString(73);
      if (mod->eType == 1) return LoadString(74);
      if (mod->eType != 2) return {};
      // Tested before the search for a carrier, so a night-vision mod has the same text on
      // whatever it is fitted to.
      if (mod->bNightVision) return LoadString(251);
      // The weapon that carries the mod: the first carried one whose mod list holds it.
      const WeaponRecord* carrier = nullptr;
      for (int32_t w : CarriedWeapons(Data())) {
        const WeaponRecord* rec = weapons->GetWeapon(w);
        // The search end is the smaller of the stored count and the array size, and the same end
        // must be used in the comparison for "not found" to work.
        if (rec && std::find(rec->aModTypes, rec->aModTypes + std::min(rec->nNumModTypes, WeaponRecord::kMaxMods),
                             record) != rec->aModTypes + std::min(rec->nNumModTypes, WeaponRecord::kMaxMods)) {
          carrier = rec;
          break;
        }
      }
      // With no carrier among the carried weapons, record 255 is asked instead; if that is missing
      // too, the text is string 75.
      if (!carrier) carrier = weapons->GetWeapon(255);
      return LoadString(carrier && carrier->bGadget ? 573 : 75);
    }
    default: break;
  }
  return text > 0 ? LoadString(text) : std::string();
}

// ---- Item details ----

int CFolderViewInventory::Build() {
  RemoveAllControls();
  // The heading is disabled so that it cannot be chosen.
  if (TextItem* t = CreateTextItem("Item Details", 0, 220, 120)) t->Enable(false);
  return CBaseFolder::Build();
}
