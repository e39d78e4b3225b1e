// CGameClientShell: the server's game messages to the client shell, and the client data block
// the load and save requests carry.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drev/client/client_utilities.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// Looked up on the first call and kept, so a later change has no effect. Only the presence of the
// tunable counts, not its value.
bool MessageTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_MSG_TRACE") != nullptr;
  return on;
}

}  // namespace

void CGameClientShell::OnMessage(uint8_t id, IKRMessage* msg) {
  switch (id) {
    case MID_DECISION:
      OnDecisionMessage(msg);
      break;
    case MID_EXIT_LEVEL:
      AdvanceToNextMissionLevel();
      break;
    case MID_PLAYER_STATE:
      // Stored before the weapon is touched, because InPlay and the death timer read it in the
      // following steps.
      playerState_ = ReadByteBody(msg);
      if (MessageTrace()) std::fprintf(stderr, "[msg] server->client id=105 (player state %u)\n", static_cast<unsigned>(playerState_));
      // Any state other than alive, dead or dying leaves the weapon's visibility as it was.
      if (playerState_ == PS_ALIVE) weapon_.SetVisible(true);
      else if (playerState_ == PS_DEAD || playerState_ == PS_DYING) weapon_.SetVisible(false);
      break;
    case MID_CLIENT_DATA:
      OnClientDataMessage(msg);
      break;
    case MID_WEAPON_CHANGE:
      OnWeaponChangeMessage(msg);
      break;
    case MID_MUSIC:
      // Music commands that arrive before the music has its engine client are dropped, not kept
      // for later.
      if (music_.IsInitialized()) music_.OnServerMessage(msg);
      break;
    case MID_MOVE_PHYSICS:
      move_.OnPhysicsUpdate(msg);
      break;
    case MID_EFFECT_MESSAGE:
      sfx_.HandleObjectFXMsg(msg);
      break;
    case MID_DISPLAY_METER:
      // The meter is held to 0 to 100: a byte of 250 is stored as 100.
      bossBar_ = std::min<uint8_t>(ReadByteBody(msg), 100);
      break;
    case MID_SERVER_FAILURE:
      OnServerFailure(msg);
      break;
    case MID_SAVE_WRITTEN:
      OnSaveWritten(msg);
      break;
    default:
      if (MessageTrace()) std::fprintf(stderr, "[msg] server->client id=%u (-> InterfaceMgr)\n", static_cast<unsigned>(id));
      // Ids without a case of their own belong to the interface, so a new shell message needs a
      // case above or it ends up here.
      interface_.OnMessage(id, msg);
      break;
  }
}

// A load the server refused would leave the loading screen up for good: the player goes back to
// the menus. A refused save is told on the HUD.
void CGameClientShell::OnServerFailure(IKRMessage* msg) {
  const uint8_t code = ReadByteBody(msg);
  if (code == SERVER_FAILURE_LOAD) {
    AbandonLoad("the server could not load the world");
  } else if (code == SERVER_FAILURE_SAVE) {
    // Requests are answered in order: the oldest waiting one failed, and its index entries
    // are not written.
    if (!pendingSaves_.empty()) pendingSaves_.erase(pendingSaves_.begin());
    drev::compat::GameLog(2, "[save] the server could not save the game");
    // The message is stamped with the client's time, or with 0 when there is no client.
    interface_.Messages().AddMessage("The game could not be saved.", client_ ? client_->GetTime() : 0.0f);
  } else {
    drev::compat::GameLog(1, "[msg] server failure %u not known", static_cast<unsigned>(code));
  }
}

// Applies the data in two stages by kind. Kind 0 or an unreadable message changes nothing; kind 1
// sets difficulty, level, mission, view and flashlight; a higher kind also replaces both objective
// lists.
void CGameClientShell::OnClientDataMessage(IKRMessage* msg) {
  ClientData data;
  if (!ReadClientDataMessage(msg, &data) || data.kind < 1) return;
  drev::compat::GameLog(0, "[client-data] kind %u difficulty %u mission %u level %u view (%.3f, %.3f) flashlight %u "
                        "objectives %u completed %u", data.kind, data.difficulty, data.mission, data.level, data.pitch,
                        data.yaw, data.flashlight, data.objectiveCount, data.completedCount);
  // Difficulties above 3 count as 3, so a stored 7 becomes 3.
  SetDifficulty(std::min<int32_t>(data.difficulty, 3));
  level_ = data.level;
  mission_ = data.mission;
  // The view comes from a save: a damaged one must not leave the camera without a direction.
  if (std::isfinite(data.pitch) && std::isfinite(data.yaw)) {
    // Pitch gets the same limit as mouse look, while yaw may be any finite angle.
    pitch_ = std::clamp(data.pitch, -kMaxPitch, kMaxPitch);
    yaw_ = data.yaw;
  } else {
    drev::compat::GameLog(2, "[msg] client data with a view of no direction (pitch %f, yaw %f) - the view is kept",
                          data.pitch, data.yaw);
  }
  // Only ever switches the light on: a 0 leaves a lit flashlight lit.
  if (data.flashlight) flashlight_.TurnOn();
  if (data.kind <= 1) return;
  CPlayerStats& stats = interface_.PlayerStats();
  CPlayerStats::ObjectiveList& open = stats.Objectives();
  CPlayerStats::ObjectiveList& done = stats.CompletedObjectives();
  // The count is capped to what the list can hold before it is used as the copy length. Ids beyond
  // the cap are dropped.
  open.count = std::min<uint32_t>(data.objectiveCount, CPlayerStats::kMaxObjectives);
  std::copy(data.objectives, data.objectives + open.count, open.ids);
  done.count = std::min<uint32_t>(data.completedCount, CPlayerStats::kMaxObjectives);
  std::copy(data.completed, data.completed + done.count, done.ids);
  stats.UpdateObjectivesDisplay();
}

void CGameClientShell::OnWeaponChangeMessage(IKRMessage* msg) {
  const WeaponChangeBody body = ReadWeaponChange(msg);
  const uint8_t command = body.command;
  const float ammo = body.ammo;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  // 255 means no weapon here, and it also stands in when there is no weapon manager.
  int32_t weapon = weapons ? weapons->GetWeaponIdForCommand(command) : 255;
  // Commands below 20 never select a weapon in this message, whatever the manager maps them to.
  if (command < 20) weapon = 255;
  const WeaponRecord* record = weapons && weapon != 255 ? weapons->GetWeapon(weapon) : nullptr;
  drev::compat::GameLog(0, "[F178] client ChangeWeapon: cmd %d -> weapon %d (%s)", command, weapon,
                        record ? record->szName : "<none>");
  if (!record) return;
  // A negative ammo value asks for the weapon's default type. ChangeWeapon also sends the weapon
  // back to the server, so a change the server asked for is confirmed by the same message.
  ChangeWeapon(weapon, ammo < 0 ? record->nDefaultAmmoType : ToIntSaturated(ammo, record->nDefaultAmmoType), 0);
}

void CGameClientShell::OnDecisionMessage(IKRMessage* msg) {
  DecisionBody body;
  ReadDecision(msg, &body);
  const bool opened = interface_.InitDecision(body.promptId, body.ids);
  if (MessageTrace()) {
    std::fprintf(stderr, "[msg] server->client id=%u decision prompt=%u choices='%s' -> %s\n",
                 static_cast<unsigned>(MID_DECISION), static_cast<unsigned>(body.promptId), body.ids,
                 opened ? "window open" : "refused");
  }
  // A window that could not be opened is reported as closed, so the server gets an answer to the
  // decision either way.
  if (!opened) SendEmptyMessage(MID_DECISION_CLOSED);
}

// The counterpart of OnClientDataMessage: it collects the same fields from the shell and the
// interface.
void CGameClientShell::FillClientData(ClientData* out) {
  *out = ClientData{};
  // Kind 2 makes the reader take the objective lists too; with kind 1 it would stop before them.
  out->kind = 2;
  out->difficulty = static_cast<uint8_t>(difficulty_);
  out->level = level_;
  out->mission = mission_;
  out->flashlight = flashlight_.IsOn() ? 1 : 0;
  out->pitch = pitch_;
  out->yaw = yaw_;
  CPlayerStats& stats = interface_.PlayerStats();
  const CPlayerStats::ObjectiveList& open = stats.Objectives();
  const CPlayerStats::ObjectiveList& done = stats.CompletedObjectives();
  out->objectiveCount = static_cast<uint8_t>(std::min<uint32_t>(open.count, ClientData::kMaxObjectives));
  // Copies by the count just stored, not by the list's own, so the count and the ids in the
  // message agree.
  std::copy(open.ids, open.ids + out->objectiveCount, out->objectives);
  out->completedCount = static_cast<uint8_t>(std::min<uint32_t>(done.count, ClientData::kMaxObjectives));
  std::copy(done.ids, done.ids + out->completedCount, out->completed);
}

void CGameClientShell::FillClientDataBlock(ClientDataBlock* out) {
  *out = ClientDataBlock{};
  // Carries the id of the ammo type, not a number of rounds; -1 means that no type is selected.
  out->currentAmmo = weapon_.GetAmmoId() >= 0 ? static_cast<float>(weapon_.GetAmmoId()) : -1.0f;
  out->musicIntensity = music_.GetIntensity();
  out->hasData = true;
  FillClientData(&out->data);
}

void CGameClientShell::WriteClientData(IKRMessage* msg) {
  ClientDataBlock block;
  FillClientDataBlock(&block);
  GameMessageWriter w;
  WriteClientDataBlock(w, block);
  w.WriteTo(msg);
}
