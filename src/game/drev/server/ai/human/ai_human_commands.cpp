// The human AI's command keywords: the state table, conditional and queued commands, and
// TRACKPLAYER, FORCEGROUND, CIGARETTE, SMOKE, HOLSTER and CINEFIRE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/character_mgr.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/weapons/weapons.h"

// Turns the text commands given to a human AI into state changes or direct actions. A keyword is
// looked up in the table first; a match is dropped, queued on the current state, swallowed or
// carried out, in that order of tests. Words outside the table are compared with a short list of
// actions that leave the state alone, such as tracking the player or firing a staged shot. The
// numbers are state kinds and not row positions: 30 and 40 have no row, so a kind must not be used
// as an index here.
const HumanStateCommand HumanStateCommandTable[] = {
    {"IDLE", 0},           {"AWARE", 1},           {"LOOKAT", 2},           {"TAIL", 22},
    {"FOLLOWFOOTPRINT", 23}, {"INVESTIGATE", 24},  {"CHECKBODY", 25},       {"SEARCH", 20},
    {"CHARGE", 31},        {"CHASE", 21},          {"PANIC", 15},           {"DISTRESS", 16},
    {"DROWSY", 3},         {"UNCONSCIOUS", 4},     {"STUNNED", 5},          {"ATTACK", 8},
    {"DRAW", 7},           {"ATTACKFROMCOVER", 9}, {"ATTACKFROMVANTAGE", 10}, {"ATTACKFROMVIEW", 11},
    {"ATTACKONSIGHT", 12}, {"ASSASSINATE", 6},     {"COVER", 14},           {"PATROL", 17},
    {"GOTO", 18},          {"FLEE", 19},           {"FOLLOW", 33},          {"GETBACKUP", 29},
    {"USEOBJECT", 27},     {"PICKUPOBJECT", 26},   {"TALK", 28},            {"ANIMATE", 32},
    {"PARADIVE", 34},      {"PARASHOOT", 35},      {"PARADIE", 36},         {"PARAESCAPE", 37},
    {"ATTACKPROP", 13},    {"HELIATTACK", 38},     {"SCOT-BOX", 39},        {"INGE-SING", 41},
};
const int HumanStateCommandCount = static_cast<int>(sizeof HumanStateCommandTable / sizeof HumanStateCommandTable[0]);

// Returns the state kind, or -1 for null or an unknown word. IDLE is kind 0, so callers have to
// test for >= 0 and not for a non-zero result.
int32_t FindHumanStateCommand(const char* keyword) {
  if (!keyword) return -1;
  // The mark is skipped for the lookup alone: "?ATTACK" and "ATTACK" both give 8. The caller still
  // holds the original word and reads the mark from there.
  if (keyword[0] == '?') ++keyword;
  for (const HumanStateCommand& row : HumanStateCommandTable) {
    if (SameWord(keyword, row.keyword)) return row.kind;
  }
  return -1;
}

namespace {

// Any non-empty text counts as on, even "0"; the setting has to be absent or empty to be off.
bool Tunable(const char* name) {
  const char* v = drev::compat::GameTunable(name);
  return v && v[0];
}

}  // namespace

// True means the command was consumed, not that it had an effect: refused, queued and ignored
// state commands return true as well. The base class is asked first, so a word it handles does not
// get as far as the table.
bool CAIHuman::HandleAICommand(const char* const* args, int32_t count) {
  if (CAI::HandleAICommand(args, count)) return true;
  if (!args || count <= 0 || !args[0]) return false;
  const char* word = args[0];
  const int32_t kind = FindHumanStateCommand(word);
  if (kind >= 0) {
    // A command marked with "?" is dropped without a trace when the current state's mask excludes
    // the kind. Without a current state the mark has no effect.
    if (word[0] == '?' && humanState_ && !humanState_->MaskAllows(kind)) return true;
    if (humanState_ && humanState_->QueuesCommands()) {
      // The whole command, each token followed by one blank, becomes the state's NEXT
      // text; one that would not fit is refused whole rather than cut.
      std::string text;
      // A null token adds no text but still adds its blank.
      for (int32_t i = 0; i < count; ++i) {
        text += args[i] ? args[i] : "";
        text += ' ';
      }
      // The extra 1 is room for the terminating zero: "IDLE" is stored as "IDLE " with 5
      // characters and needs 6.
      if (text.size() + 1 > kMaxCommandText) {
        IKRServer* s = g_pKRServer;
        drev::compat::GameLog(1, "[server] AI '%s': queued command \"%s\" refused (longer than %zu characters)",
                              s ? s->GetObjectName(GetHandle()) : "", word, kMaxCommandText - 1);
        return true;
      }
      humanState_->HandleNameValuePair("NEXT", text.c_str());
      return true;
    }
    // Tested after queueing, so a state that both queues and rejects still queues.
    if (humanState_ && humanState_->RejectsCommands()) return true;
    // The parameters are handed on after a successful state change; if SetState refuses, they are
    // left out so that they do not land in the old state.
    if (SetState(kind, true)) HandleNameValuePairs(args, count);
    return true;
  }
  const char* arg = count > 1 ? args[1] : nullptr;
  if (SameWord(word, "TRACKPLAYER")) {
    SendTrackPlayer(arg);
  } else if (SameWord(word, "FORCEGROUND")) {
    forceGround_ = AIBoolText(arg) ? 1 : 0;
  } else if (SameWord(word, "CIGARETTE")) {
    // The old cigarette goes before a new one is attached, so repeating the command does not stack
    // them. SMOKE does the same, but attaches one whatever its argument says.
    RemoveCigarette();
    if (AIBoolText(arg)) AttachCigarette(false);
  } else if (SameWord(word, "SMOKE")) {
    RemoveCigarette();
    AttachCigarette(AIBoolText(arg));
  } else if (SameWord(word, "HOLSTER")) {
    holster_.Set(arg ? arg : "");
  } else if (SameWord(word, "CINEFIRE")) {
    CineFire();
  } else {
    return false;
  }
  return true;
}

// No argument or "ON" means on with duration 0, and "OFF" means off. Other text is read as a
// number, so "5" gives on with duration 5, while a word that is no number gives 0.
void CAIHuman::SendTrackPlayer(const char* arg) {
  bool on = true;
  float value = 0;
  if (arg && SameWord(arg, "OFF")) {
    on = false;
  } else if (arg && !SameWord(arg, "ON")) {
    value = static_cast<float>(std::atof(arg));
  }
  CCharacterMgr* mgr = CCharacterMgr::Instance();
  IServerPlayer* player = mgr ? mgr->GetFirstPlayer() : nullptr;
  BaseClass* object = player ? player->PlayerObject() : nullptr;
  // The message has to name the object to look at, so without a player object nothing is sent, not
  // even for "OFF".
  if (!object) return;
  CharacterFXMessage m;
  m.object = GetHandle();
  m.subId = CFX_LOOK_AT_OBJECT;
  m.lookObject = object->GetHandle();
  std::snprintf(m.node, sizeof m.node, "%s", "Head_node");
  m.turnRate = 130.0f;
  m.duration = value;
  m.value = on ? 1 : 0;
  SendCharacterFXMessage(m);
}

// Fires the first listed weapon along the forward axis of the right-hand socket, without needing a
// target. A missing weapon, model manager, socket or transform ends the call before any ammunition
// is touched.
void CAIHuman::CineFire() {
  IKRServer* s = g_pKRServer;
  // Read once, on the first call; changing the setting later has no effect while the program runs.
  static const bool trace = Tunable("VORLEN_CINE_TRACE");
  CWeapon* weapon = ListedWeapon(0);
  if (trace) {
    std::fprintf(stderr, "[cinefire] '%s' nWeapons=%d weapon=%p\n", s ? s->GetObjectName(GetHandle()) : "",
                 WeaponCount(), static_cast<void*>(weapon));
  }
  if (!weapon || !s) return;
  ModelManager* mm = s->GetModelManager();
  uint64_t socket = 0;
  const KRRESULT found = mm ? mm->FindSocket(GetHandle(), "RightHand", &socket) : KR_ERROR;
  if (found != KR_OK) {
    if (trace) std::fprintf(stderr, "[cinefire] no RightHand socket (r=%d)\n", static_cast<int>(found));
    return;
  }
  KRVector p;
  KRRotation r;
  const KRRESULT got = mm->GetSocketTransform(GetHandle(), socket, &p, &r);
  if (trace) std::fprintf(stderr, "[cinefire] socket ok, transform=%d\n", static_cast<int>(got));
  if (got != KR_OK) return;
  KRVector right, up, forward;
  s->GetRotationAxes(r, right, up, forward);
  WeaponFireInfo info;
  info.firedFrom = GetHandle();
  info.direction = forward;
  info.firePosition = position_;
  info.flashPosition = position_;
  weapon->ReloadClip(0, -1);
  if (CWeapons* inventory = weapon->GetInventory()) inventory->AddAmmo(weapon->GetAmmoId(), 999999);
  const int32_t fired = weapon->Fire(info, true);
  if (trace) std::fprintf(stderr, "[cinefire] fired state=%d clip=%d\n", fired, weapon->GetClip());
}
