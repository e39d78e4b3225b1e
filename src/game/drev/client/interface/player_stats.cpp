/*
 * Keeps the player's client-side state and draws part of the HUD from it: inventory, lasting item
 * permissions, objectives, crosshair and air bar. What is carried and what is permitted are
 * separate flag arrays indexed by item id; permissions live in console variables as strings of '0'
 * and '1', and are loaded, changed and written back when items are unlocked. An objective change
 * updates the id lists, then prints them and rebuilds a panel surface for publishing. Crosshair
 * drawing reads its console variables each time, but its colour surface is made on first use or by
 * an explicit refresh. Term releases the surfaces and cached variable handles.
 */
#include "drev/client/interface/player_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/client/client_utilities.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/shared/mission_data.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// The enum below, crosshairVars_ and the defaults in EnsureCrosshairVars all use this order;
// change them together.
constexpr const char* kCrosshairNames[] = {"CrosshairGapMin", "CrosshairGapMax", "CrosshairBarMin",
                                           "CrosshairBarMax", "CrosshairDynamic", "CrosshairStyle",
                                           "CrosshairColorR", "CrosshairColorG", "CrosshairColorB",
                                           "CrosshairAlpha"};
enum { kGapMin, kGapMax, kBarMin, kBarMax, kDynamic, kStyle, kR, kG, kB, kAlpha };
constexpr const char* kUnresolved = "(unresolved string id)";
constexpr uint32_t kTransparent = 0x80000000u;

// Bounds counts reported by the weapon manager to the size of the flag arrays; a negative count
// becomes 0.
int32_t ItemLimit(int32_t count) { return std::clamp(count, 0, CPlayerStats::kMaxItems); }

// The float truncated and held to the 32-bit range; NaN reads 0.
int32_t Truncate(float v) {
  // Only NaN differs from itself. It must be caught first, since it would fail both range tests
  // and reach the cast.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A duplicate id or a full list is ignored without notice.
void AddTo(CPlayerStats::ObjectiveList& list, uint32_t id) {
  if (list.Holds(id) || list.count >= CPlayerStats::kMaxObjectives) return;
  list.ids[list.count++] = id;
}

// Compacts in place and keeps the order: removing 7 from 5, 7, 9 leaves 5, 9. The write index
// never passes the read index.
void RemoveFrom(CPlayerStats::ObjectiveList& list, uint32_t id) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.ids[i] != id) list.ids[kept++] = list.ids[i];
  list.count = kept;
}

}  // namespace

bool CPlayerStats::ObjectiveList::Holds(uint32_t id) const {
  for (uint32_t i = 0; i < count; ++i)
    if (ids[i] == id) return true;
  return false;
}

CPlayerStats::CPlayerStats() = default;

IKRClient* CPlayerStats::Client() const { return g_pKRClient; }

// Clearing the tried flags lets the icons load again after a restart, and nulling the variable
// handles makes EnsureCrosshairVars resolve them anew. Inventory and objectives are not touched.
void CPlayerStats::Term() {
  IKRClient* client = Client();
  for (SurfaceHandle* s : {&crosshairPixel_, &useIcon_, &innocentIcon_, &objectivesImage_}) {
    if (*s && client) client->DeleteSurface(*s);
    *s = 0;
  }
  useTried_ = innocentTried_ = false;
  std::fill(std::begin(crosshairVars_), std::end(crosshairVars_), nullptr);
}

// ---- Inventory ----

void CPlayerStats::SetWeaponOwned(int32_t id, bool owned) {
  if (id >= 0 && id < kMaxItems) weapons_[id] = owned;
}
void CPlayerStats::SetModOwned(int32_t id, bool owned) {
  if (id >= 0 && id < kMaxItems) mods_[id] = owned;
}
void CPlayerStats::SetGearOwned(int32_t id, bool owned) {
  if (id >= 0 && id < kMaxItems) carried_[id] = owned;
}
// Also marks the count as known, which keeps a reported zero distinct from an ammo type with no
// count yet.
void CPlayerStats::SetAmmoCount(int32_t id, int32_t count) {
  if (id < 0 || id >= kMaxItems) return;
  ammo_[id] = count;
  ammoKnown_[id] = 1;
}
void CPlayerStats::ClearOwnedWeapons() { std::fill(std::begin(weapons_), std::end(weapons_), 0); }
void CPlayerStats::ClearOwnedMods() { std::fill(std::begin(mods_), std::end(mods_), 0); }
void CPlayerStats::ClearOwnedGear() { std::fill(std::begin(carried_), std::end(carried_), 0); }
// Leaves the counts unknown, unlike ResetInventory, which leaves them as known zeros.
void CPlayerStats::ClearAmmo() {
  std::fill(std::begin(ammo_), std::end(ammo_), 0);
  std::fill(std::begin(ammoKnown_), std::end(ammoKnown_), 0);
}

// Weapons and ammo are reset in both cases; mods and gear survive unless all is set.
void CPlayerStats::ResetInventory(bool all) {
  ClearOwnedWeapons();
  std::fill(std::begin(ammo_), std::end(ammo_), 0);
  std::fill(std::begin(ammoKnown_), std::end(ammoKnown_), 1);
  if (all) {
    ClearOwnedMods();
    ClearOwnedGear();
  }
}

// NaN is handled apart because std::clamp would pass it through.
void CPlayerStats::SetAir(float air) { air_ = !(air == air) ? 0.0f : std::clamp(air, 0.0f, 1.0f); }

// ---- Permissions ----

void CPlayerStats::LoadPermissions() {
  IKRClient* client = Client();
  struct {
    const char* name;
    uint8_t* flags;
  } vars[] = {{"CanUseWeapons", usableWeapons_}, {"CanUseMods", usableMods_}, {"CanUseGear", usableGear_}};
  // The character at position id is that item's flag, so "0101" permits ids 1 and 3. Flags are
  // cleared first, so a missing client or variable permits nothing and a short string leaves the
  // remaining ids off. This discards unsaved changes in the arrays: load before setting flags,
  // never between setting and writing them.
  for (auto& v : vars) {
    std::fill(v.flags, v.flags + kMaxItems, 0);
    if (!client) continue;
    HCONSOLEVAR var = static_cast<IKRCSBase*>(client)->GetConsoleVar(v.name);
    const char* text = var ? client->GetVarValueString(var) : nullptr;
    if (!text) continue;
    for (int i = 0; i < kMaxItems && text[i]; ++i) v.flags[i] = text[i] == '1';
  }
}

// Writes the flags as a console command, in the form LoadPermissions reads: four flags with 1 and
// 3 set give "+CanUseGear 0101". The zeroed buffer supplies the terminator after the last flag.
void CPlayerStats::WriteFlagsVar(const char* name, const uint8_t* flags, int32_t count) {
  IKRClient* client = Client();
  if (!client) return;
  char bits[kMaxItems + 1] = {};
  const int32_t n = ItemLimit(count);
  for (int32_t i = 0; i < n; ++i) bits[i] = flags[i] ? '1' : '0';
  char line[128];
  std::snprintf(line, sizeof line, "+%s %s", name, bits);
  client->RunConsoleString(line);
}

void CPlayerStats::ClearMissionGear() { ClearOwnedGear(); }

// Marks the gear as carried at once, then grants the lasting permission only if the later tests
// pass. Either way the carried flag stays.
void CPlayerStats::UnlockGear(int32_t id) {
  IKRClient* client = Client();
  CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!client || !weapons || id < 0 || id >= kMaxItems) return;
  const GearRecord* gear = weapons->GetGear(id);
  if (!gear) return;
  carried_[id] = 1;
  // Permission needs the mission being played: gear it hands out for this mission only
  // stays there.
  const MissionRecord* mission = nullptr;
  if (shell_) mission = CMissionMgr::Instance() ? CMissionMgr::Instance()->GetMission(
                                                      shell_->Interface().MissionData().GetMissionNum())
                                                : nullptr;
  // With no mission record there is no way to tell one-time gear, so no permission is granted.
  if (!mission || mission->oneTimeGear.Holds(id)) return;
  // Gear already permitted returns here, which avoids rewriting the variable and the config file
  // at each pickup.
  if (gear->bExclusive != 1 || usableGear_[id]) return;
  // Reloading first keeps the other ids in step with the console variable, since the whole string
  // is written back. The new flag must be set after it, because the load clears the array.
  LoadPermissions();
  usableGear_[id] = 1;
  WriteFlagsVar("CanUseGear", usableGear_, weapons->GetNumGearTypes());
  client->WriteConfigFile("autoexec.cfg");
}

void CPlayerStats::UnlockCarriedGear() {
  if (!shell_) return;
  CGearData* gear[kMaxItems] = {};
  // The loop checks both the returned count and the array size, and passes over null entries.
  const int32_t n = shell_->Interface().MissionData().GetGear(gear, kMaxItems);
  for (int32_t i = 0; i < n && i < kMaxItems; ++i)
    if (gear[i]) UnlockGear(gear[i]->m_nID);
}

// Turns what the player carries into lasting permissions, leaving out the mission's one-time
// items. All three groups start from the loaded permissions, so this only adds to them; the
// variables are written at the end and the config file saved once.
void CPlayerStats::UnlockMissionItems(const MissionRecord* mission) {
  IKRClient* client = Client();
  CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!client || !weapons || !mission) return;
  LoadPermissions();
  const int32_t n = ItemLimit(weapons->GetNumWeapons());
  // Weapon commands start at 20. Without a shell the range covers n commands, so n = 10 gives 20
  // to 29.
  const int32_t first = shell_ ? shell_->Inventory().GetFirstWeaponCommand() : 20;
  const int32_t last = shell_ ? shell_->Inventory().GetLastWeaponCommand() : 20 + n - 1;
  uint8_t retained[kMaxItems] = {};
  // Taken before usableWeapons_ changes and without the command-range test, so a weapon refused
  // below for its command can still pass its mods on.
  for (int32_t i = 0; i < n; ++i) retained[i] = usableWeapons_[i] || (weapons_[i] && !mission->oneTimeWeapons.Holds(i));
  for (int32_t i = 0; i < n; ++i) {
    if (!weapons_[i] || mission->oneTimeWeapons.Holds(i) || mission->oneTimeGadgets.Holds(i)) continue;
    // The command is 20 plus the weapon's place in the order list, so place 3 gives 23. A weapon
    // not in the list keeps 255 and is granted only if the range reaches that far.
    int32_t command = 255;
    for (int32_t k = 0; k < 64; ++k)
      if (weapons->GetWeaponOrder(k) == i) {
        command = 20 + k;
        break;
      }
    if (command >= first && command <= last) usableWeapons_[i] = 1;
  }
  const int32_t modCount = ItemLimit(weapons->GetNumModTypes());
  for (int32_t i = 0; i < n; ++i) {
    const WeaponRecord* w = retained[i] ? weapons->GetWeapon(i) : nullptr;
    if (!w) continue;
    // A mod is granted only if it is owned and listed by a retained weapon; the id is checked
    // before it indexes the arrays.
    for (int32_t m = 0; m < w->nNumModTypes && m < WeaponRecord::kMaxMods; ++m) {
      const int32_t mod = w->aModTypes[m];
      if (mod >= 0 && mod < modCount && mods_[mod]) usableMods_[mod] = 1;
    }
  }
  const int32_t gearCount = ItemLimit(weapons->GetNumGearTypes());
  for (int32_t g = 0; g < gearCount; ++g) {
    const GearRecord* gear = weapons->GetGear(g);
    if (carried_[g] && !mission->oneTimeGear.Holds(g) && gear && gear->bExclusive == 1) usableGear_[g] = 1;
  }
  WriteFlagsVar("CanUseWeapons", usableWeapons_, n);
  WriteFlagsVar("CanUseMods", usableMods_, modCount);
  WriteFlagsVar("CanUseGear", usableGear_, gearCount);
  client->WriteConfigFile("autoexec.cfg");
}

// Reloads the permissions, then returns either gadgets or ordinary weapons, in ascending id order.
std::vector<int32_t> CPlayerStats::GetUsableWeaponList(bool gadgets) {
  LoadPermissions();
  std::vector<int32_t> out;
  CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!weapons) return out;
  const int32_t n = ItemLimit(weapons->GetNumWeapons());
  for (int32_t i = 0; i < n; ++i) {
    const WeaponRecord* w = usableWeapons_[i] ? weapons->GetWeapon(i) : nullptr;
    if (!w || (w->bGadget == 1) != gadgets) continue;
    if (!gadgets) {
      const AmmoRecord* ammo = weapons->GetAmmo(w->nDefaultAmmoType);
      // This filter applies to ordinary weapons only: one whose default ammo has no record, or has
      // instant damage type 13, is left out.
      if (!ammo || ammo->eInstDamageType == 13) continue;
    }
    out.push_back(i);
  }
  return out;
}

std::vector<int32_t> CPlayerStats::GetUsableModList() {
  LoadPermissions();
  std::vector<int32_t> out;
  for (int32_t i = 0; i < kMaxItems; ++i)
    if (usableMods_[i]) out.push_back(i);
  return out;
}

// Despite the name, this reads the permission flags and not carried_, so gear carried for one
// mission only does not appear.
std::vector<int32_t> CPlayerStats::GetOwnedGearList() {
  LoadPermissions();
  std::vector<int32_t> out;
  CWeaponMgr* weapons = CWeaponMgr::Instance();
  for (int32_t i = 0; i < kMaxItems; ++i) {
    const GearRecord* g = usableGear_[i] && weapons ? weapons->GetGear(i) : nullptr;
    if (g && g->bExclusive == 1) out.push_back(i);
  }
  return out;
}

// ---- Objectives ----

void CPlayerStats::UpdateObjective(int32_t action, uint32_t id) {
  // An unknown action returns at once, without printing or republishing.
  switch (action) {
    case 0: AddTo(objectives_, id); break;
    case 1:
      RemoveFrom(objectives_, id);
      RemoveFrom(completed_, id);
      break;
    case 2:
      // The printout and the panel walk objectives_ and use completed_ only for the mark, so an
      // objective completed before it was ever added must be put in both lists.
      AddTo(objectives_, id);
      AddTo(completed_, id);
      break;
    case 3:
      objectives_.count = 0;
      completed_.count = 0;
      break;
    default: return;
  }
  if (!Client()) return;
  PrintObjectives();
  UpdateObjectivesDisplay();
}

void CPlayerStats::PrintObjectives() {
  IKRClient* client = Client();
  if (!client) return;
  char line[160];
  std::snprintf(line, sizeof line, "[objectives] %u current:", objectives_.count);
  drev::compat::ConsolePrintText(line);
  for (uint32_t i = 0; i < objectives_.count; ++i) {
    const std::string text = LoadClientString(client, static_cast<int32_t>(objectives_.ids[i]));
    std::snprintf(line, sizeof line, "[objectives]  [%c] %s", completed_.Holds(objectives_.ids[i]) ? 'x' : ' ',
                  text.empty() ? kUnresolved : text.c_str());
    drev::compat::ConsolePrintText(line);
  }
}

// Publishes the objectives twice over: as plain lines and as a drawn panel. The lines go out
// first, so they arrive even when there is no font or surface for the panel.
void CPlayerStats::UpdateObjectivesDisplay() {
  IKRClient* client = Client();
  drev::compat::ObjectiveLine items[kMaxObjectives];
  std::string texts[kMaxObjectives];
  const uint32_t count = std::min<uint32_t>(objectives_.count, kMaxObjectives);
  for (uint32_t i = 0; i < count; ++i) {
    texts[i] = LoadClientString(client, static_cast<int32_t>(objectives_.ids[i]));
    if (texts[i].empty()) texts[i] = kUnresolved;
    std::snprintf(items[i].text, sizeof items[i].text, "%s", texts[i].c_str());
    items[i].completed = completed_.Holds(objectives_.ids[i]) ? 1 : 0;
  }
  drev::compat::PublishObjectiveList(count ? items : nullptr, static_cast<int>(count));
  // The old surface is deleted before the new one exists. Each path below publishes either a new
  // panel or zeros, so the deleted handle does not stay published.
  if (objectivesImage_ && client) client->DeleteSurface(objectivesImage_);
  objectivesImage_ = 0;
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  CGameFont* list = res ? res->GetMessageFont() : nullptr;
  CGameFont* title = res && res->GetTitleFont() ? res->GetTitleFont() : list;
  if (!client || !list) {
    drev::compat::PublishObjectivesPanel(0, 0, 0, 0);
    return;
  }
  const int32_t lh = list->Height() + 2;
  int32_t titleW = 0, titleH = 0;
  title->GetTextExtent("OBJECTIVES", &titleW, &titleH);
  int32_t widest = titleW;
  char line[128];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%s %s", items[i].completed ? "+" : "-", items[i].text);
    int32_t w = 0;
    list->GetTextExtent(line, &w, nullptr);
    widest = std::max(widest, w);
  }
  // The height keeps one row for the placeholder when the list is empty. With a title 20 high and
  // a list font 14 high, lh is 16 and three objectives need 20 + 12 + 48 = 80; their rows start at
  // y = 26, 42 and 58.
  const int32_t width = widest + 8;
  const int32_t height = titleH + 12 + lh * static_cast<int32_t>(count ? count : 1);
  if (width < 1 || height < 1 || (objectivesImage_ = client->CreateSurface(width, height)) == 0) {
    drev::compat::PublishObjectivesPanel(0, 0, 0, 0);
    return;
  }
  const KRRect all{0, 0, width, height};
  client->FillRect(objectivesImage_, &all, kTransparent);
  // Each text is drawn in black one pixel right and down first, then in colour on top, which gives
  // it a shadow. The reverse order would cover the text.
  title->DrawString("OBJECTIVES", objectivesImage_, 5, 4, CGameFont::kAlignLeft, 0);
  title->DrawString("OBJECTIVES", objectivesImage_, 4, 3, CGameFont::kAlignLeft, 0xffc721);
  int32_t y = titleH + 6;
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%s %s", items[i].completed ? "+" : "-", items[i].text);
    list->DrawString(line, objectivesImage_, 5, y + 1, CGameFont::kAlignLeft, 0);
    list->DrawString(line, objectivesImage_, 4, y, CGameFont::kAlignLeft, items[i].completed ? 0x788c78 : 0xebebeb);
    y += lh;
  }
  if (count == 0) list->DrawString("(no current objectives)", objectivesImage_, 4, y, CGameFont::kAlignLeft, 0x788c78);
  // Rises with every panel built; the calls that publish no panel pass 0.
  ++objectivesVersion_;
  drev::compat::PublishObjectivesPanel(objectivesImage_, width, height, objectivesVersion_);
}

// ---- Crosshair ----

void CPlayerStats::EnsureCrosshairVars() {
  IKRClient* client = Client();
  if (!client) return;
  IKRCSBase* base = client;
  // One variable stands for the whole set: while a lookup of CrosshairDynamic returns the cached
  // handle, the others are taken as valid too. Otherwise all of them are registered again.
  if (crosshairVars_[kDynamic] && base->GetConsoleVar(kCrosshairNames[kDynamic]) == crosshairVars_[kDynamic]) return;
  if (CLayoutMgr* layout = CLayoutMgr::Get()) {
    const float values[4] = {layout->GetCrosshairGapMin(), layout->GetCrosshairGapMax(), layout->GetCrosshairBarMin(),
                             layout->GetCrosshairBarMax()};
    const float fallback[4] = {5, 8, 5, 8};
    // The layout getters return 0 for a missing key, so anything not above zero takes the
    // fallback. With no layout loaded, the present defaults stay.
    for (int i = 0; i < 4; ++i) crosshairDefaults_[i] = values[i] > 0 ? values[i] : fallback[i];
  }
  const float defaults[kCrosshairVars] = {crosshairDefaults_[0], crosshairDefaults_[1], crosshairDefaults_[2],
                                          crosshairDefaults_[3], 1, 0, 1, 1, 1, 1};
  for (size_t i = 0; i < kCrosshairVars; ++i) {
    ConsoleVarHandle h;
    h.Init(client, kCrosshairNames[i], nullptr, defaults[i]);
    crosshairVars_[i] = h.var;
  }
}

// Returns the value held to 0.1..1 and writes a correction back to the console, so 0.05 becomes
// 0.1 in the variable as well. A missing client or variable reads as 1.
float CPlayerStats::ClampColorVar(size_t index) {
  IKRClient* client = Client();
  if (!client || !crosshairVars_[index]) return 1.0f;
  float v = client->GetVarValueFloat(crosshairVars_[index]);
  float set = v;
  // Written as a negated test so that NaN also becomes 0.1.
  if (!(v >= 0.1f)) set = 0.1f;
  else if (v > 1.0f) set = 1.0f;
  if (set != v) {
    char line[96];
    std::snprintf(line, sizeof line, "+%s %f", kCrosshairNames[index], set);
    client->RunConsoleString(line);
  }
  return set;
}

// Not a pure read: it may register the variables, and the colour and alpha reads may correct them.
CPlayerStats::CrosshairSettings CPlayerStats::ReadCrosshairSettings() {
  EnsureCrosshairVars();
  CrosshairSettings s;
  IKRClient* client = Client();
  auto value = [&](size_t i, float fallback) {
    return client && crosshairVars_[i] ? client->GetVarValueFloat(crosshairVars_[i]) : fallback;
  };
  s.gapMin = value(kGapMin, crosshairDefaults_[0]);
  s.gapMax = value(kGapMax, crosshairDefaults_[1]);
  s.barMin = value(kBarMin, crosshairDefaults_[2]);
  s.barMax = value(kBarMax, crosshairDefaults_[3]);
  s.style = Truncate(value(kStyle, 0));
  s.r = ClampColorVar(kR);
  s.g = ClampColorVar(kG);
  s.b = ClampColorVar(kB);
  s.alpha = ClampColorVar(kAlpha);
  return s;
}

// Looks the variable up by name, so it works before the cached handles are set. A missing client
// or variable counts as dynamic; a value of 0.5 counts as static.
bool CPlayerStats::IsCrosshairDynamic() {
  IKRClient* client = Client();
  if (!client) return true;
  HCONSOLEVAR var = static_cast<IKRCSBase*>(client)->GetConsoleVar("CrosshairDynamic");
  return !var || client->GetVarValueFloat(var) >= 1.0f;
}

void CPlayerStats::ApplyCrosshairStyle() {
  const CrosshairSettings s = ReadCrosshairSettings();
  drev::compat::SetCrosshairStyle(s.style, s.r, s.g, s.b, s.alpha);
}

// Fills the small surface that DrawCrosshairShape stretches into every bar. Drawing calls this
// only when the surface is missing, so a changed colour or alpha shows there only after another
// call.
void CPlayerStats::RefreshCrosshairPixel() {
  IKRClient* client = Client();
  if (!client) return;
  const CrosshairSettings s = ReadCrosshairSettings();
  if (!crosshairPixel_) crosshairPixel_ = client->CreateSurface(2, 2);
  if (crosshairPixel_) {
    const KRRect all{0, 0, 2, 2};
    client->FillRect(crosshairPixel_, &all, client->MakeColor(s.r, s.g, s.b, 0));
    client->SetSurfaceAlpha(crosshairPixel_, s.alpha);
  }
  drev::compat::SetCrosshairStyle(s.style, s.r, s.g, s.b, s.alpha);
}

// Turns a style into screen rectangles, returns how many were written to out, and draws nothing.
// An unknown style gets the four plain bars.
int BuildCrosshairRects(int32_t style, int32_t cx, int32_t cy, int32_t gap, int32_t bar, int32_t tick,
                        KRRect out[11]) {
  uint32_t flags = 0xF;
  // Each bit picks a table row. The low four are the bars, 0x10 to 0x80 their end ticks, 0x100 the
  // centre dot, and 0x200 and 0x400 arms running right and down from the centre. Style 3 is 0x433:
  // left and right bars with ticks, plus the downward arm.
  switch (style) {
    case 1: flags = 0xFF; break;
    case 2: flags = 0x10F; break;
    case 3: flags = 0x433; break;
    case 4: flags = 0x100; break;
    case 5: flags = 0x600; break;
    default: break;
  }
  // With centre 320,240, gap 5, bar 5 and tick 6, the left bar spans x 310 to 315 and y 239 to
  // 241, and its tick spans x 313 to 314 and y 238 to 242.
  const int32_t outer = gap + bar, half = gap / 2;
  const struct {
    uint32_t flag;
    KRRect r;
  } table[] = {
      {0x1, {cx - outer, cy - 1, cx - gap, cy + 1}},
      {0x10, {cx - tick - 1, cy - half, cx - tick, cy + half}},
      {0x2, {cx + gap, cy - 1, cx + outer, cy + 1}},
      {0x20, {cx + tick, cy - half, cx + tick + 1, cy + half}},
      {0x200, {cx, cy - 1, cx + outer, cy + 1}},
      {0x4, {cx - 1, cy - outer, cx + 1, cy - gap}},
      {0x40, {cx - half, cy - tick - 1, cx + half, cy - tick}},
      {0x8, {cx - 1, cy + gap, cx + 1, cy + outer}},
      {0x80, {cx - half, cy + tick, cx + half, cy + tick + 1}},
      {0x400, {cx - 1, cy, cx + 1, cy + outer}},
      {0x100, {cx - 1, cy - 1, cx + 1, cy + 1}},
  };
  int n = 0;
  for (const auto& row : table)
    if (flags & row.flag) out[n++] = row.r;
  return n;
}

void CPlayerStats::DrawCrosshairShape(SurfaceHandle screen, int32_t cx, int32_t cy, float spread) {
  IKRClient* client = Client();
  if (!client) return;
  if (!crosshairPixel_) RefreshCrosshairPixel();
  const CrosshairSettings s = ReadCrosshairSettings();
  if (!(spread == spread)) spread = 0;
  // Sizes come from console variables: held to a sane pixel range before converting.
  auto px = [](float v) { return Truncate(std::clamp(v, -4096.0f, 4096.0f)); };
  // Spread blends linearly from the minimum at 0 to the maximum at 1. With gap and bar both 5..8
  // and a spread of 0.25, each is 5.75, cut to 5, and the tick lands at 5 + 1 = 6.
  const int32_t gap = px((s.gapMax - s.gapMin) * spread + s.gapMin);
  const int32_t bar = px((s.barMax - s.barMin) * spread + s.barMin);
  const int32_t tick = gap + px(static_cast<float>(bar) * spread);
  KRRect rects[11];
  const int n = BuildCrosshairRects(s.style, cx, cy, gap, bar, tick, rects);
  const KRRect source{0, 0, 2, 2};
  for (int i = 0; i < n; ++i) client->ScaleSurfaceToSurface(screen, crosshairPixel_, &rects[i], &source);
}

void CPlayerStats::DrawDynamicCrosshair(SurfaceHandle screen, int32_t cx, int32_t cy) {
  float spread = 0.25f;
  if (shell_ && IsCrosshairDynamic()) {
    const float p = shell_->GetWeaponModel().GetPerturb();
    // Values within 0.1 of 0.25 are drawn as exactly 0.25, so small changes do not make the
    // crosshair jitter: 0.33 draws as 0.25, while 0.4 is used as it is. The second test is needed
    // because NaN passes the negated first one.
    if (!(std::fabs(p - 0.25f) <= 0.1f) && p == p) spread = p;
  }
  DrawCrosshairShape(screen, cx, cy, spread);
}

void CPlayerStats::DrawStaticCrosshair(SurfaceHandle screen, int32_t cx, int32_t cy) {
  DrawCrosshairShape(screen, cx, cy, 0.25f);
}

// Loads the bitmap on first use and draws it centred on the point. A failed load is remembered, so
// the file is not tried again until Term clears the flag; false tells the caller to draw a
// crosshair instead. The client must not be null, which DrawCrosshair checks beforehand.
bool CPlayerStats::DrawIcon(SurfaceHandle screen, int32_t cx, int32_t cy, SurfaceHandle* icon, bool* tried,
                            const char* file) {
  IKRClient* client = Client();
  if (!*icon && !*tried) {
    *tried = true;
    *icon = client->CreateSurfaceFromBitmap(file);
  }
  if (!*icon) return false;
  uint32_t w = 0, h = 0;
  client->GetSurfaceDims(*icon, &w, &h);
  client->DrawSurfaceToSurfaceTransparent(screen, *icon, nullptr, cx - static_cast<int32_t>(w / 2),
                                          cy - static_cast<int32_t>(h / 2), 0);
  return true;
}

// Casts a segment along the view, then picks one of three: the innocent icon, the use icon or the
// normal crosshair. The innocent test comes first, so it wins when both icons would apply. A null
// weapon or player is allowed and simply rules out the tests that need it.
void CPlayerStats::DrawCrosshair(SurfaceHandle screen, int32_t cx, int32_t cy) {
  IKRClient* client = Client();
  if (!crosshairOn_ || !client || !screen) return;
  // The aim target: along the listener's forward axis as far as the weapon reaches.
  ObjectHandle target = 0;
  uint32_t userFlags = 0;
  float distance = 1000000.0f;
  const WeaponRecord* weapon = shell_ ? shell_->GetWeaponModel().GetWeaponRecord() : nullptr;
  const ObjectHandle player = shell_ ? shell_->MoveMgr().GetObject() : 0;
  if (player) {
    KRVector pos, dims;
    KRRotation rot;
    client->GetListener(nullptr, &pos, &rot);
    KRVector right, up, forward;
    client->GetMathInterface()->GetRotationAxes(rot, right, up, forward);
    client->GetObjectDims(player, &dims);
    // The segment also has a minimum length, so usable objects are found with a short-range weapon
    // or none: dims of 20 by 20 give at least 20 + 100 = 120.
    const float length = std::max(weapon ? static_cast<float>(weapon->nRange) : 0.0f, (dims.x + dims.z) / 2 + 100);
    IntersectQuery q;
    q.from = pos;
    q.to = KRVector{pos.x + forward.x * length, pos.y + forward.y * length, pos.z + forward.z * length};
    q.flags = 7;
    IntersectInfo info;
    // A hit on world geometry leaves target at 0, so no icon appears for it.
    if (client->IntersectSegment(&q, &info) && info.object && !drev::compat::IsWorldObjectHandle(info.object)) {
      target = info.object;
      client->GetObjectUserFlags(target, &userFlags);
      const KRVector d{info.point.x - pos.x, info.point.y - pos.y, info.point.z - pos.z};
      distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
  }
  // Needs an ordinary weapon that looks dangerous, both user flag bits, and a hit within the
  // weapon's own range, since the segment may be longer than that.
  if (target && weapon && weapon->bGadget != 1 && weapon->bLooksDangerous && (userFlags & 0x1000) &&
      (userFlags & 0x10) && distance <= static_cast<float>(weapon->nRange)) {
    if (!DrawIcon(screen, cx, cy, &innocentIcon_, &innocentTried_, "StatBar\\Art\\Innocent.pcx"))
      DrawDynamicCrosshair(screen, cx, cy);
    return;
  }
  if (target && (userFlags & 0x200000) && distance <= 100.0f) {
    if (!DrawIcon(screen, cx, cy, &useIcon_, &useTried_, "StatBar\\Art\\Activate.pcx"))
      DrawDynamicCrosshair(screen, cx, cy);
    return;
  }
  DrawDynamicCrosshair(screen, cx, cy);
}

void CPlayerStats::DrawAirBar(SurfaceHandle screen, int32_t w, int32_t h) {
  IKRClient* client = Client();
  // Nothing is drawn while the air is full.
  if (!client || !(air_ < 1.0f)) return;
  const KRRect back{w - 141, h - 37, w - 39, h - 27};
  client->FillRect(screen, &back, 0x193232);
  // One pixel per percent, set one pixel inside the background: air 0.5 fills from w - 140 to w -
  // 90.
  const int32_t p = Truncate(air_ * 100.0f);
  if (p > 0) {
    const KRRect bar{w - 140, h - 36, w - 140 + p, h - 28};
    client->FillRect(screen, &bar, air_ < 0.25f ? 0xdc3030 : 0x40a8d0);
  }
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  CGameFont* font = res ? res->GetSmallFont() : nullptr;
  if (!font) return;
  char text[16];
  // The number is rounded while the bar is truncated, so air 0.257 shows 26 beside a bar of 25
  // pixels.
  std::snprintf(text, sizeof text, "O2 %d", Truncate(air_ * 100.0f + 0.5f));
  font->DrawString(text, screen, w - 140, h - font->Height() - 38, CGameFont::kAlignLeft, 0xe8e8e8);
}
