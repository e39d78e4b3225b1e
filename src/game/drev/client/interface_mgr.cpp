/*
 * Holds the client's record of what the interface would show: owned items and objectives, the game
 * state and current folder, the loading screen and the sunglass mode. Server messages enter
 * through OnMessage, which reads a player-info body and routes it by kind to the statistics, the
 * shell or the failure screen. Init supplies the engine client that Update and SendMissionData
 * need, and Term takes it away again. ShowFailureScreen goes through SwitchToFolder, which sets
 * the game state and the folder together. The key-binding functions at the end stand apart from
 * the class and fill the shared InputBindings from a default table and console variables.
 */
#include "interface_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client_interface.h"
#include "client_seams.h"
#include "client_utilities.h"
#include "engine_services.h"
#include "game_client_shell.h"
#include "game_messages.h"

namespace {

constexpr const char* kDrawing = "the interface's drawing (menus, HUD, loading screen)";
constexpr const char* kMenus = "the menus (folders and their input)";
constexpr const char* kInterfaceMessages = "the interface's messages (HUD texts, status values, credits, timer)";
// The HUD notices of pick-ups and objective changes (the statistics themselves are kept here).
constexpr const char* kHudNotices = "the interface's HUD notices (pick-ups, objectives, gear)";

// Compacts the list in place and keeps its order: kept can't run ahead of i, so no unread id is
// overwritten. Removing 7 from {4, 7, 9} gives {4, 9} with a count of 2, and an absent id changes
// nothing.
void RemoveId(CPlayerStats::ObjectiveList& list, uint32_t id) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.ids[i] != id) list.ids[kept++] = list.ids[i];
  list.count = kept;
}

// Keeps ids unique, and a new id is dropped without notice once the list holds 20.
void AddId(CPlayerStats::ObjectiveList& list, uint32_t id) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.ids[i] == id) return;
  if (list.count < CPlayerStats::kMaxObjectives) list.ids[list.count++] = id;
}

}  // namespace

// ---- CPlayerStats ----

CPlayerStats::CPlayerStats() { std::fill(std::begin(ammo_), std::end(ammo_), -1); }

// Ids arrive straight from server messages, so one outside 0 to 63 is ignored here instead of
// writing past the array. The mod, gear and ammunition setters follow the same rule.
void CPlayerStats::SetWeaponOwned(int32_t id, bool owned) {
  if (id >= 0 && id < kMaxItems) weapons_[id] = owned;
}
void CPlayerStats::SetModOwned(int32_t id, bool owned) {
  if (id >= 0 && id < kMaxItems) mods_[id] = owned;
}
void CPlayerStats::SetGearOwned(int32_t id, bool owned) {
  if (id >= 0 && id < kMaxItems) gear_[id] = owned;
}
void CPlayerStats::SetAmmoCount(int32_t id, int32_t count) {
  if (id >= 0 && id < kMaxItems) ammo_[id] = count;
}
void CPlayerStats::ClearOwnedWeapons() { std::fill(std::begin(weapons_), std::end(weapons_), false); }
void CPlayerStats::ClearOwnedMods() { std::fill(std::begin(mods_), std::end(mods_), false); }
void CPlayerStats::ClearOwnedGear() { std::fill(std::begin(gear_), std::end(gear_), false); }
// The fill is -1 and not 0, because 0 means an ammunition that is owned but used up.
void CPlayerStats::ClearAmmo() { std::fill(std::begin(ammo_), std::end(ammo_), -1); }

void CPlayerStats::AddObjective(uint32_t id) { AddId(objectives_, id); }
void CPlayerStats::RemoveObjective(uint32_t id) { RemoveId(objectives_, id); }
// Works for an id that was not on the active list too, and completing the same one twice leaves a
// single entry.
void CPlayerStats::CompleteObjective(uint32_t id) {
  RemoveId(objectives_, id);
  AddId(completed_, id);
}
void CPlayerStats::ClearObjectives() {
  objectives_.count = 0;
  completed_.count = 0;
}

void CPlayerStats::ClearMissionGear() { LogClientUnavailableOnce("the player statistics' mission gear and unlocks"); }
void CPlayerStats::UnlockCarriedGear() { LogClientUnavailableOnce("the player statistics' mission gear and unlocks"); }
void CPlayerStats::UnlockMissionItems(const MissionRecord*) {
  LogClientUnavailableOnce("the player statistics' mission gear and unlocks");
}
void CPlayerStats::UpdateObjectivesDisplay() { LogClientUnavailableOnce("the objectives display"); }

// ---- InterfaceMgr ----

bool InterfaceMgr::Init(IKRClient* client) {
  client_ = client;
  return true;
}

// Statistics, game state and folder survive this call; a later Init carries on with them.
void InterfaceMgr::Term() {
  loadingScreen_ = false;
  client_ = nullptr;
}

// Does nothing before Init and after Term. Both lists age by the same time sample.
void InterfaceMgr::Update() {
  if (!client_) return;
  const float now = client_->GetTime();
  messages_.Update(now);
  subtitles_.Update(now);
}

void InterfaceMgr::Draw() { LogClientUnavailableOnce(kDrawing); }

bool InterfaceMgr::OnKeyDown(int32_t) {
  LogClientUnavailableOnce(kMenus);
  return false;
}

bool InterfaceMgr::OnKeyUp(int32_t) { return false; }

void InterfaceMgr::OnFolderMouse() { LogClientUnavailableOnce(kMenus); }

void InterfaceMgr::OnMessage(uint8_t id, IKRMessage* msg) {
  if (id == MID_GEAR_ACQUIRED) {
    stats_.SetGearOwned(ReadByteBody(msg), true);
    // The gear a mission did not carry in becoming usable is the statistics' part.
    LogClientUnavailableOnce("the player statistics' mission gear and unlocks");
    return;
  }
  if (id == MID_CREDITS || id == MID_DISPLAY_TIMER) {
    LogClientUnavailableOnce(kInterfaceMessages);
    return;
  }
  if (id != MID_PLAYER_INFO) return;
  // The kind decides what a, b and value mean: a weapon's id is in a, while ammunition and mod ids
  // are in b, and counts or string ids travel in the float value.
  const PlayerInfoBody info = ReadPlayerInfo(msg);
  switch (info.kind) {
    case IC_AMMO: {
      // The old count has to be read before it is overwritten. Going from 30 to 45 asks for a
      // pick-up notice, while -1 to 45 (newly owned) and 45 to 30 (spent) do not.
      const int32_t before = stats_.GetAmmoCount(info.b);
      const int32_t count = ToIntSaturated(info.value, 0);
      stats_.SetAmmoCount(info.b, count);
      if (before >= 0 && before < count) LogClientUnavailableOnce(kHudNotices);
      break;
    }
    case IC_WEAPON:
    case IC_WEAPON_AMMO:
      stats_.SetWeaponOwned(info.a, true);
      // A new weapon makes its ammunition known with a count of 0, but an existing count such as
      // 30 is kept.
      if (stats_.GetAmmoCount(info.b) < 0) stats_.SetAmmoCount(info.b, 0);
      LogClientUnavailableOnce(kHudNotices);
      break;
    case IC_MOD:
      stats_.SetModOwned(info.b, true);
      // The statistics are updated first, so whatever MountMods reads from them already includes
      // the new mod.
      if (shell_) shell_->GetWeaponModel().MountMods();
      LogClientUnavailableOnce(kHudNotices);
      break;
    case IC_OBJECTIVE: {
      const uint32_t objective = static_cast<uint32_t>(ToIntSaturated(info.value, 0));
      if (info.a == OBJECTIVE_ADD) stats_.AddObjective(objective);
      else if (info.a == OBJECTIVE_REMOVE) stats_.RemoveObjective(objective);
      else if (info.a == OBJECTIVE_COMPLETE) stats_.CompleteObjective(objective);
      else if (info.a == OBJECTIVE_CLEAR) stats_.ClearObjectives();
      // Relies on the numeric order of the objective actions: the value given to a new action
      // decides whether it raises a notice.
      if (info.a <= OBJECTIVE_COMPLETE) LogClientUnavailableOnce(kHudNotices);
      break;
    }
    case IC_FADE_SCREEN:
      // A zero b is a fade that leads nowhere, so nothing happens for it here.
      if (info.b != 0) {
        drev::compat::GameLog(0, "[f449-fade-exit] IC_FADE_SCREEN exit=1 -> advance");
        if (shell_) shell_->AdvanceToNextMissionLevel();
      }
      break;
    case IC_RESET_INVENTORY:
      stats_.ClearOwnedWeapons();
      stats_.ClearAmmo();
      // Weapons and ammunition are cleared for every reset; mods and gear go too when a is
      // nonzero.
      if (info.a != 0) {
        stats_.ClearOwnedMods();
        stats_.ClearOwnedGear();
      }
      break;
    case IC_MISSION_FAILED:
      ShowFailureScreen(static_cast<uint32_t>(ToIntSaturated(info.value, 0)));
      break;
    case IC_HEALTH:
    case IC_ARMOR:
    case IC_AIR:
    case IC_MISSION_TEXT:
    case IC_MAX_HEALTH:
    case IC_MAX_ARMOR:
    case IC_INTEL:
      LogClientUnavailableOnce(kInterfaceMessages);
      break;
    default:
      break;  // other kinds mean nothing to the client
  }
}

void InterfaceMgr::OnExitWorld() {}

// Accepts every transition without a check, and setting the current state again is logged like a
// change.
bool InterfaceMgr::ChangeState(int32_t state) {
  drev::compat::GameLog(0, "[gstate] %d -> %d", state_, state);
  state_ = state;
  return true;
}

void InterfaceMgr::SwitchToFolder(int32_t folder) {
  // Moving between folders stays in the folder state, so the state is not set and logged again.
  if (state_ != GS_FOLDER) ChangeState(GS_FOLDER);
  folder_ = folder;
  LogClientUnavailableOnce(kMenus);
}

bool InterfaceMgr::ShowFailureScreen(uint32_t messageId) {
  // While the failure folder is up, a second failure is refused and the first message id stays.
  if (state_ == GS_FOLDER && folder_ == FOLDER_FAILURE) return false;
  if (shell_) shell_->SetInWorld(false);
  failureMessage_ = messageId;
  SwitchToFolder(FOLDER_FAILURE);
  return true;
}

void InterfaceMgr::ShowLoadingScreen(const char* image) {
  loadingScreen_ = true;
  // Names longer than 63 characters are cut to fit, and a null image gives an empty name.
  std::snprintf(loadingImage_, sizeof loadingImage_, "%s", image ? image : "");
}

void InterfaceMgr::HideLoadingScreen() { loadingScreen_ = false; }

bool InterfaceMgr::IsVisible() const { return loadingScreen_ || subtitles_.IsActive() || state_ == GS_FOLDER; }

// The applyNow byte follows the mission data in the message, so the receiver must read them in
// that order.
bool InterfaceMgr::SendMissionData(uint8_t applyNow) {
  if (!client_ || missionData_.GetNumWeapons() <= 0) return false;
  IKRMessage* msg = client_->StartMessage(MID_MISSION_DATA);
  if (!msg) return false;
  missionData_.WriteToMessage(client_, msg);
  client_->WriteMsgU8(msg, applyNow);
  client_->EndMessage(msg, 0);
  return true;
}

bool InterfaceMgr::InitDecision(uint32_t, const char*) {
  LogClientUnavailableOnce("the decision window");
  return false;
}

// The commands the player may rebind and their default keys (SDL scancodes; 1, 2 and 3 the
// left, right and middle mouse buttons).
const KeyBindingDefault kKeyBindingDefaults[kKeyBindingCount] = {
    {0, 26},  {1, 22},  {13, 4},  {14, 7},  {10, 80}, {11, 79}, {9, 226}, {7, 225},
    {6, 44},  {5, 6},   {4, 77},  {12, 57}, {8, 1},   {2, 8},   {3, 21},  {60, 49},
    {67, 55}, {66, 54}, {73, 11}, {78, 43}, {16, 75}, {17, 78}, {70, 16}, {72, 74},
    {61, 46}, {62, 45}, {68, 58}, {69, 59}, {63, 9},  {71, 27}, {74, 23}, {77, 28},
};

void ApplyDefaultKeyBindings() {
  drev::compat::InputBindings& bindings = drev::compat::InputBindings::Instance();
  for (const KeyBindingDefault& row : kKeyBindingDefaults) bindings.SetDefaultBinding(row.command, row.key);
}

// Overrides single commands: command 13 looks for "KeyBind_13", and one without a usable variable
// keeps the key it has. The defaults therefore need to be applied separately.
void LoadKeyBindings() {
  if (!g_pKRClient) return;
  drev::compat::InputBindings& bindings = drev::compat::InputBindings::Instance();
  for (const KeyBindingDefault& row : kKeyBindingDefaults) {
    char name[32];
    std::snprintf(name, sizeof name, "KeyBind_%d", row.command);
    HCONSOLEVAR var = static_cast<IKRCSBase*>(g_pKRClient)->GetConsoleVar(name);
    if (!var) continue;
    const float value = g_pKRClient->GetVarValueFloat(var);
    // A value that is no key code leaves the default.
    if (!(value >= 0.0f && value < 65536.0f)) continue;
    // The range test above is negated so that NaN fails it too, which keeps this cast within
    // int32_t. A fraction is cut off: 30.7 binds key 30.
    bindings.BindCommand(row.command, static_cast<int32_t>(value));
  }
}

// ---- The weapon model's view of the interface ----

void InterfaceMgr::SetSunglassMode(int32_t mode) {
  // Ignoring an unchanged mode keeps the infrared calls paired: -1 to 2 enables once, 2 to 0
  // disables once, and 0 to 1 touches neither.
  if (mode == sunglassMode_) return;
  if (shell_) {
    if (sunglassMode_ == 2) shell_->DisableIRView();
    if (mode == 2) shell_->EnableIRView();
  }
  // Logged before the assignment because the line prints the old mode as well.
  drev::compat::GameLog(0, "[F1276] sunglass mode %d -> %d (IR now %d)", sunglassMode_, mode, mode == 2 ? 1 : 0);
  sunglassMode_ = mode;
}

bool InterfaceMgr::IsCrosshairDynamic() const {
  // Without an engine client the crosshair counts as dynamic, as it does when the variable is
  // missing.
  if (!client_) return true;
  HCONSOLEVAR var = client_->GetConsoleVar("CrosshairDynamic");
  return !var || client_->GetVarValueFloat(var) >= 1.0f;
}

IHudFont* InterfaceMgr::GetHudFont() {
  LogClientUnavailableOnce("the HUD font (interface)");
  return nullptr;
}
