// The player's trigger commands: the level-script texts that steer the client's
// presentation (music, objectives, transmissions, credits, pop-ups, fades, mission texts)
// and the commands the player adds to the character's (TRAITOR, FACEOBJECT,
// RESETINVENTORY, ACQUIREWEAPON, ACQUIREGEAR, CHANGEWEAPON, FULLHEALTH, DISMOUNT).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drev/server/combat/body.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/game_server_shell.h"
#include "kr_math.h"
#include "drev/server/music_mgr.h"
#include "drev/shared/name_compare.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

namespace {

// A null word matches nothing, so callers can pass an argument that may be missing.
bool Is(const char* word, const char* keyword) { return word && SameNoCase(word, keyword); }

// Words of a text split at spaces, in a working copy of 1024 characters (a longer text is
// cut there: the copy is never overrun).
std::vector<std::string> Words(const char* text) {
  // strtok writes into the text it splits, so it needs this copy. Runs of spaces produce no empty
  // words: "Popup  3" gives two.
  char copy[1024];
  std::snprintf(copy, sizeof copy, "%s", text ? text : "");
  std::vector<std::string> out;
  for (char* w = std::strtok(copy, " "); w; w = std::strtok(nullptr, " ")) out.emplace_back(w);
  return out;
}

// The arguments after the keyword joined with single spaces, at most 255 characters.
std::string Joined(const char* const* args, int32_t count) {
  std::string s;
  // Starts at 1 to leave out the keyword: ACQUIREGEAR, Night, Vision becomes "Night Vision". Null
  // arguments are skipped without leaving a double space.
  for (int32_t i = 1; i < count; ++i) {
    if (!args[i]) continue;
    if (!s.empty()) s += ' ';
    s += args[i];
  }
  if (s.size() > 255) s.resize(255);
  return s;
}

bool SinglePlayer() { return CurrentGameType() == 0; }

// Null stands for every client at once. Callers have checked the server before they write to the
// result.
IKRMessage* ToAll(uint8_t id) { return g_pKRServer ? g_pKRServer->StartMessage(nullptr, id) : nullptr; }

}  // namespace

// One message kind serves both directions: 1 fades in, 0 fades out, and the duration travels in
// the float value.
void CPlayerObj::SendFade(float seconds, bool fadeIn) {
  SendPlayerInfo(IC_FADE_SCREEN, fadeIn ? 1 : 0, 0, seconds, 0);
}

// Turns "Objective Add 12" and the like into one message for all clients. The result is false,
// with nothing sent, outside single player, for an unknown action and for a missing id.
bool CPlayerObj::HandleObjectiveText(const std::vector<std::string>& words) {
  IKRServer* s = g_pKRServer;
  if (!SinglePlayer() || !s || words.size() < 2) return false;
  uint8_t action = 0;
  if (Is(words[1].c_str(), "Add")) {
    action = OBJECTIVE_ADD;
  } else if (Is(words[1].c_str(), "Remove")) {
    action = OBJECTIVE_REMOVE;
  } else if (Is(words[1].c_str(), "Completed")) {
    action = OBJECTIVE_COMPLETE;
  } else if (Is(words[1].c_str(), "RemoveAll")) {
    action = OBJECTIVE_CLEAR;
  } else {
    return false;
  }
  int32_t id = 0;
  // RemoveAll concerns the whole list, so it needs no id and sends 0. For the others a text that
  // is no number also becomes 0.
  if (action != OBJECTIVE_CLEAR) {
    if (words.size() < 3) return false;
    id = std::atoi(words[2].c_str());
  }
  IKRMessage* msg = ToAll(MID_PLAYER_INFO);
  // The id travels as a float, which holds whole numbers exactly up to 16777216.
  WritePlayerInfo(msg, PlayerInfoBody{IC_OBJECTIVE, action, 0, static_cast<float>(id)});
  s->EndMessage(msg);
  return true;
}

// Matches the first word, in any letter case, against the script commands. False means blank text,
// an unknown word or missing or unusable arguments; some commands return true though nothing was
// sent, such as Music while the music is not suspended.
bool CPlayerObj::HandlePlayerTriggerText(const char* text) {
  IKRServer* s = g_pKRServer;
  CGameServerShell* shell = GetGameServerShell();
  if (!s || !text) return false;
  const std::vector<std::string> words = Words(text);
  if (words.empty()) return false;
  const char* first = words[0].c_str();
  const char* second = words.size() > 1 ? words[1].c_str() : nullptr;
  if (Is(first, "Music")) {
    // The text is passed on only while the music is suspended, and each such command extends the
    // suspension. It goes whole, keyword included, to this player's client alone.
    if (shell && shell->Music().IsSuspended()) {
      shell->Music().ExtendMoodSuspension();
      if (client) {
        IKRMessage* msg = s->StartMessage(client, MID_MUSIC);
        char copy[1024];
        std::snprintf(copy, sizeof copy, "%s", text);
        s->WriteMsgText(msg, copy);
        s->EndMessage(msg);
      }
    }
    return true;
  }
  if (Is(first, "Objective")) return HandleObjectiveText(words);
  if (Is(first, "Transmission")) {
    if (!SinglePlayer() || !second) return false;
    IKRMessage* msg = ToAll(MID_TRANSMISSION);
    s->WriteMsgU32(msg, static_cast<uint32_t>(std::atoi(second)));
    s->WriteMsgU8(msg, 0);
    s->WriteMsgU32(msg, 0);
    s->EndMessage(msg);
    return true;
  }
  if (Is(first, "Credits")) {
    if (!SinglePlayer() || !second) return false;
    // Stays at -1 for a word other than OFF, ON or INTRO; the command then counts as handled but
    // sends nothing.
    int mode = -1;
    if (Is(second, "OFF")) mode = 0;
    if (Is(second, "ON")) mode = 1;
    if (Is(second, "INTRO")) mode = 2;
    if (mode >= 0) {
      IKRMessage* msg = ToAll(MID_CREDITS);
      s->WriteMsgU8(msg, static_cast<uint8_t>(mode));
      s->EndMessage(msg);
    }
    return true;
  }
  if (Is(first, "Popup")) {
    if (!SinglePlayer() || !second) return false;
    IKRMessage* msg = ToAll(MID_POPUP);
    s->WriteMsgU32(msg, static_cast<uint32_t>(std::atoi(second)));
    // At most five texts follow the id. The subtraction cannot wrap, because a second word means
    // at least two words: "Popup 12 a b" gives 4 - 2 = 2. The count is written first so that the
    // reader knows how many texts to take.
    const size_t count = words.size() - 2 < 5 ? words.size() - 2 : 5;
    s->WriteMsgU8(msg, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) s->WriteMsgText(msg, words[2 + i].c_str());
    s->EndMessage(msg);
    return true;
  }
  if (Is(first, "FadeIn") || Is(first, "FadeOut")) {
    const float seconds = second ? static_cast<float>(std::atof(second)) : 0.0f;
    // Written as a negation so that a NaN from atof is turned away as well. A missing duration
    // counts as 0 and is refused too.
    if (!(seconds >= 0.1f)) return false;
    SendFade(seconds, Is(first, "FadeIn"));
    return true;
  }
  if (Is(first, "MissionText") || Is(first, "MissionFailed")) {
    if (!second) return false;
    SendPlayerInfo(Is(first, "MissionText") ? IC_MISSION_TEXT : IC_MISSION_FAILED, 0, 0,
                   static_cast<float>(std::atoi(second)), 0);
    return true;
  }
  if (Is(first, "ChangeWeapon")) {
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    // The text was split at spaces, so only a name of a single word can be found here;
    // ACQUIREWEAPON below joins its words again.
    const WeaponRecord* w = weapons && second ? weapons->GetWeaponByName(second) : nullptr;
    if (!w) return false;
    SendWeaponChange(GetWeaponCommandId(w->nId), 0, -1.0f);
    return true;
  }
  if (Is(first, "LockMusic") || Is(first, "LockMood")) {
    if (shell) shell->Music().LockMoodMusic();
    return true;
  }
  if (Is(first, "UnlockMusic") || Is(first, "UnlockMood")) {
    if (shell) shell->Music().UnlockMoodMusic();
    return true;
  }
  if (Is(first, "LockEvent") || Is(first, "LockMotif")) {
    if (shell) shell->Music().SetMotifsBlocked(true);
    return true;
  }
  if (Is(first, "UnlockEvent") || Is(first, "UnlockMotif")) {
    if (shell) shell->Music().SetMotifsBlocked(false);
    return true;
  }
  if (Is(first, "RemoveBodies")) {
    // The handles are gathered first, because removing bodies during the walk could break the step
    // from one object to the next.
    std::vector<ObjectHandle> bodies;
    for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) {
      if (IsBody(h)) bodies.push_back(h);
    }
    for (ObjectHandle h : bodies) {
      // Each handle is looked up again, so one that no longer leads to a body is skipped.
      if (Body* b = BodyOfHandle(h)) b->Remove();
    }
    return true;
  }
  return false;
}

// The character's own commands go first; the player's are tried only when commandHandled_ is still
// false afterwards.
void CPlayerObj::HandleCommand(const char* const* args, int32_t count) {
  CCharacter::HandleCommand(args, count);
  if (commandHandled_ || !args || !args[0] || count <= 0) return;
  IKRServer* s = g_pKRServer;
  const char* word = args[0];
  // Set ahead of the tests, and taken back only by the last branch. A known word therefore counts
  // as handled even when its branch leaves early over a bad argument.
  commandHandled_ = true;
  if (Is(word, "TRAITOR")) {
    alignment_ = ALIGN_BAD;
  } else if (Is(word, "FACEOBJECT")) {
    if (count < 2 || !args[1] || !s) return;
    // Room for 32 objects of the name; the player turns to the first one found, and without any he
    // keeps his rotation.
    ObjectHandle found[32];
    ObjectHandleArray list{found, 32, 0};
    uint32_t total = 0;
    s->FindNamedObjects(args[1], list, &total, 32);
    if (!list.count) return;
    KRVector me, it;
    s->GetObjectPos(GetHandle(), &me);
    s->GetObjectPos(found[0], &it);
    // The height is left out so that the player turns about the vertical and does not lean. From
    // the origin to (3, 50, 4) the length is 5 and the direction (0.6, 0, 0.8).
    KRVector d{it.x - me.x, 0, it.z - me.z};
    const float len = std::sqrt(d.x * d.x + d.z * d.z);
    // With the object straight above or below, the length is 0 and the division is skipped.
    if (len > 0) d = KRVector{d.x / len, 0, d.z / len};
    KRRotation rot;
    // Stands in when the global math interface is not there.
    IKRMath math;
    (g_pKRMath ? g_pKRMath : &math)->RotationFromForwardUp(rot, d, KRVector{0, 1, 0});
    s->SetObjectRotation(GetHandle(), &rot);
  } else if (Is(word, "RESETINVENTORY")) {
    ResetInventory(false);
  } else if (Is(word, "ACQUIREWEAPON")) {
    const CWeaponMgr* data = CWeaponMgr::Instance();
    const std::string joined = Joined(args, count);
    const size_t comma = joined.find(',');
    // The arguments read "weapon, ammo", and either name may contain spaces, which is why they
    // were joined before the split. Without a comma substr takes the whole text as the weapon
    // name.
    std::string weaponName = joined.substr(0, comma);
    std::string ammoName = comma == std::string::npos ? std::string() : joined.substr(comma + 1);
    auto trim = [](std::string& t) {
      while (!t.empty() && t.front() == ' ') t.erase(t.begin());
      while (!t.empty() && t.back() == ' ') t.pop_back();
    };
    trim(weaponName);
    trim(ammoName);
    const WeaponRecord* w = data ? data->GetWeaponByName(weaponName.c_str()) : nullptr;
    const AmmoRecord* ammo = data && !ammoName.empty() ? data->GetAmmoByName(ammoName.c_str()) : nullptr;
    // With no ammo named, or an unknown one, the weapon's first ammo type is used. A weapon
    // without ammo types is then not given at all.
    if (!ammo && w && w->nNumAmmoTypes > 0) ammo = data->GetAmmo(w->aAmmoTypes[0]);
    if (!w || !ammo || !attachments_) return;
    // The weapon comes with the ammo's spawn amount, and is handed over before the change to it is
    // sent.
    if (CWeapons* weapons = Weapons()) weapons->ObtainWeapon(w->nId, ammo->nId, ammo->nSpawnedAmount, false);
    SendWeaponChange(GetWeaponCommandId(w->nId), 0, -1.0f);
  } else if (Is(word, "ACQUIREGEAR")) {
    const CWeaponMgr* data = CWeaponMgr::Instance();
    const std::string joined = Joined(args, count);
    const GearRecord* gear = data ? data->GetGearByName(joined.c_str()) : nullptr;
    if (!client || !gear || !s) return;
    // Two messages: the first goes to the player object itself and carries the gear, the second
    // tells the client what was acquired. Both hold the gear id as a single byte.
    IKRMessage* msg = s->StartMessageToObject(this, GetHandle(), MID_GEAR);
    s->WriteMsgU8(msg, static_cast<uint8_t>(gear->nId));
    s->EndMessage(msg);
    IKRMessage* told = s->StartMessage(client, MID_GEAR_ACQUIRED);
    s->WriteMsgU8(told, static_cast<uint8_t>(gear->nId));
    s->EndMessage(told);
  } else if (Is(word, "CHANGEWEAPON")) {
    const CWeaponMgr* data = CWeaponMgr::Instance();
    const WeaponRecord* w = data && count > 1 && args[1] ? data->GetWeaponByName(args[1]) : nullptr;
    // Only a weapon the player already owns can be chosen; otherwise the command is handled
    // without effect.
    if (w && GetOwnedWeapon(w->nId)) SendWeaponChange(GetWeaponCommandId(w->nId), 0, -1.0f);
  } else if (Is(word, "FULLHEALTH")) {
    // A dead player is not brought back by this command.
    if (!destructible_.IsDead()) destructible_.Heal(destructible_.GetMaxHitPoints());
  } else if (Is(word, "DISMOUNT")) {
    // Model 0 is the state off any vehicle, so the command does nothing for a player already on
    // foot.
    if (PhysicsModel() != 0) SetPhysicsModel(0, true);
  } else {
    commandHandled_ = false;
  }
}
