// The server shell's levels: before and after a world load, start points, leaving a level,
// multiplayer rounds and the time of day.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine_services.h"
#include "drev/server/factory.h"
#include "drev/shared/game_random.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/objects/cinematic_camera.h"
#include "drev/shared/name_compare.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

namespace {

// Cuts at the last slash of either kind, so "a/b\m11s02" gives "m11s02"; a name with no slash
// comes back whole.
std::string WithoutDirectories(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A colour component 0..1 as the byte the clients get: x 64, clamped before converting.
uint8_t ColourByte(float c) {
  // A component of 1.0 becomes 64, and anything from about 3.98 upward saturates at 255.
  float v = c * 64.0f;
  // Written as a negated test so that a NaN, which fails every comparison, also ends up as 0;
  // converting it to a byte would be undefined.
  if (!(v > 0.0f)) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(v);
}

}  // namespace

void CGameServerShell::OnWorldLoading() {
  commands_.Clear();
  teams_.Clear();
  // EndRound looks the teams up by the ids 1 and 2, and CheckRoundEnd compares teamId with them,
  // so the ids have to stay in step.
  teams_.AddTeam(1, "TEAM1", 0);
  teams_.AddTeam(2, "TEAM2", 0);
  characters_.OnWorldLoading();
  // The dialogue window is closed before a load and opened again after it.
  g_nActiveCinematicCameras = 0;
  CDialogueWindow::Instance().Term();
  SendHostReport(3, "");
  g_nRunningCinematics = 0;
  // While this is false DoPendingAutosave writes nothing; only the end of OnWorldLoaded raises it
  // again.
  levelUp_ = false;
  loadRefused_ = false;
  // Must be cleared for each world: left true, it would make LoadState skip reading its block.
  stateRestored_ = false;
  drev::compat::GameLog(0, "[server] loading world '%s'", server_->GetCurrentWorldName());
}

void CGameServerShell::OnWorldLoaded() {
  const std::string level = WithoutDirectories(CurrentLevelName());
  // Compared without folders, so the level gets its weaker downward force of -1000 whatever path
  // it was loaded by; other levels get -2000.
  const KRVector force{0, SameNoCase(level.c_str(), "m11s02") ? -1000.0f : -2000.0f, 0};
  server_->SetGlobalForce(&force);
  characters_.OnWorldLoaded(restoreFlags_);
  // Room in the object pools for the level's characters (its AIs and a player), so their
  // states and strategies come from room made now rather than during play.
  int32_t characters = 1;
  // Handle 0 starts the walk and also ends it. The count starts at 1 for the player, so a level
  // with 12 AIs reserves room for 13.
  for (ObjectHandle h = server_->GetNextObject(0); h; h = server_->GetNextObject(h)) characters += IsAI(h) ? 1 : 0;
  ReserveFactoryPools(characters);
  CDialogueWindow::Instance().Init();
  // The variable is bound only once, as this method runs again for each later level.
  if (!resetAIReactions_.IsInitted()) resetAIReactions_.Init(server_, "ResetAIReactions", 0.0f);
  if (resetAIReactions_.GetFloat() > 0.0f) {
    server_->PrintToConsole("got ai reaction reset");
    characters_.DumpReactions();
  }
  // Report 4 answers the report 3 sent by OnWorldLoading and adds the level index on a line of its
  // own.
  SendHostReport(4, std::to_string(currentLevelIndex_) + "\n");
  levelUp_ = true;
  drev::compat::GameLog(0, "[server] level '%s' loaded", CurrentLevelName().c_str());
}

// Gathers up to 32 start points, keeps those that fit the game type and team, then takes the first
// one, or in game types 1 and 2 a random free one. Returns nullptr when the world holds none.
BaseClass* CGameServerShell::FindStartPoint(IServerPlayer* player) {
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  uint32_t total = 0;
  server_->FindNamedObjects("GameStartPoint", list, &total, 32);
  // Only 32 handles fit in found, so a larger reported count must not be used to index it.
  const int count = static_cast<int>(list.count < 32 ? list.count : 32);
  // An object that only carries the name counts as a start point of game type 0 for any team.
  auto point = [&](ObjectHandle h) { return dynamic_cast<const GameStartPoint*>(server_->HandleToObject(h)); };
  // The listing is printed only when the number of points differs from the last call, which keeps
  // repeated spawns from filling the console.
  if (count != lastStartPointCount_) {
    for (int i = 0; i < count; ++i) {
      KRVector p;
      server_->GetObjectPos(found[i], &p);
      const GameStartPoint* start = point(found[i]);
      server_->PrintToConsole("[ki224] startpt[%d] name='%s' pos=(%.0f,%.0f,%.0f) gametype=%d", i,
                              server_->GetObjectName(found[i]), p.x, p.y, p.z, start ? start->GetGameType() : 0);
    }
    lastStartPointCount_ = count;
  }
  if (count == 0) return nullptr;
  std::vector<ObjectHandle> candidates;
  for (int i = 0; i < count; ++i) {
    const GameStartPoint* start = point(found[i]);
    const int32_t type = start ? start->GetGameType() : 0;
    const int32_t team = start ? start->GetTeam() : 0;
    if (type != gameInfo_.gameType) continue;
    // Team 0 on a start point means either team may use it, and a call without a player accepts
    // the points of both teams.
    if (gameInfo_.gameType == 1 && player && team != 0 && team != player->teamId) continue;
    candidates.push_back(found[i]);
  }
  // With no point of the right type and team, the first one found is used regardless, so the
  // player still gets a place.
  if (candidates.empty()) return server_->HandleToObject(found[0]);
  if (gameInfo_.gameType != 1 && gameInfo_.gameType != 2) return server_->HandleToObject(candidates[0]);
  int index = GetRandom(0, static_cast<int>(candidates.size()) - 1);
  // Probes onward from the random pick with wrap-around: of 3 candidates, starting at 2, it tries
  // 2, 0, 1. If all are occupied the index has come full circle, and the original pick is used
  // anyway.
  for (size_t tries = 0; tries < candidates.size(); ++tries) {
    KRVector p;
    server_->GetObjectPos(candidates[index], &p);
    if (!StartPointOccupied(p, player)) break;
    index = (index + 1) % static_cast<int>(candidates.size());
  }
  return server_->HandleToObject(candidates[index]);
}

// A point is occupied when another player object lies closer than twice its own dimensions on all
// three axes at once. With d.x of 20, a distance of 39 in x counts as near and 40 does not.
bool CGameServerShell::StartPointOccupied(const KRVector& position, IServerPlayer* player) {
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  uint32_t total = 0;
  server_->FindNamedObjects("Player", list, &total, 32);
  const ObjectHandle self = player ? player->PlayerObject()->GetHandle() : 0;
  for (uint32_t i = 0; i < list.count && i < 32; ++i) {
    // The player being placed must not block a point by still standing near it.
    if (found[i] == self) continue;
    KRVector p, d;
    server_->GetObjectPos(found[i], &p);
    server_->GetObjectDims(found[i], &d);
    if (std::fabs(p.x - position.x) < d.x * 2 && std::fabs(p.y - position.y) < d.y * 2 &&
        std::fabs(p.z - position.z) < d.z * 2)
      return true;
  }
  return false;
}

// Game type 0 ends the level through its one player, and a dead player gets no exit. Types 1 and 2
// always go through EndRound, which sends its own message whatever tellClients says.
void CGameServerShell::ExitLevel(bool tellClients) {
  if (gameInfo_.gameType == 0) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    uint32_t total = 0;
    server_->FindNamedObjects("Player", list, &total, 1);
    IServerPlayer* p = list.count ? PlayerOfHandle(found[0]) : nullptr;
    if (p && !p->dead) {
      // The check matters because this is a toggle: calling it for a player who already has god
      // mode would switch it off.
      if (!p->godMode) p->ToggleGodMode();
      if (tellClients) server_->EndMessage(server_->StartMessage(nullptr, MID_EXIT_LEVEL));
    } else if (!p && !server_->GetClass("CPlayerObj")) {
      // A server without the player class (the framework on its own): an exit still ends
      // the level.
      if (tellClients) server_->EndMessage(server_->StartMessage(nullptr, MID_EXIT_LEVEL));
    }
  } else if (gameInfo_.gameType == 1 || gameInfo_.gameType == 2) {
    EndRound();
  }
}

// The request means different things by phase. After a round it marks the player ready, which
// CheckRoundEnd waits for; during play it fires the level's exit trigger, and only a level without
// one is ended directly.
void CGameServerShell::HandleExitRequest(ClientRecord* client) {
  IServerPlayer* p = PlayerOf(client);
  if (!p) return;
  if (roundOver_) {
    p->readyToContinue = true;
    return;
  }
  for (ObjectHandle h = server_->GetNextObject(0); h; h = server_->GetNextObject(h)) {
    // Only the first exit trigger found is fired, with the player as sender, and what follows is
    // left to that trigger.
    if (IsKindOf(h, "ExitTrigger")) {
      SendTriggerMsgToObject(p->PlayerObject(), h, "TRIGGER");
      return;
    }
  }
  ExitLevel(true);
}

void CGameServerShell::EndRound() {
  // From here on CheckRoundEnd stops testing limits and only waits for the players or the summary
  // time.
  roundOver_ = 1;
  // Ready marks left from an earlier round would otherwise let CheckRoundEnd skip this summary.
  for (ClientRecord* c : clients_) {
    if (IServerPlayer* p = PlayerOf(c)) p->readyToContinue = false;
  }
  // Codes 4 (time) and 5 (limit reached) say why the round ended. For team games they are replaced
  // by who won: scores of 7 and 5 give 1, 5 and 7 give 2, a tie gives 3. Game type 2 sends 4 or 5
  // unchanged.
  if (gameInfo_.gameType == 1 && (roundResult_ == 4 || roundResult_ == 5)) {
    const Team* t1 = teams_.FindTeam(1);
    const Team* t2 = teams_.FindTeam(2);
    const int32_t s1 = t1 ? t1->score : 0, s2 = t2 ? t2->score : 0;
    roundResult_ = s1 > s2 ? 1 : s1 < s2 ? 2 : 3;
  }
  const CServerButeMgr* butes = CServerButeMgr::Instance();
  // An absolute time, compared with the clock in CheckRoundEnd; 15 is the delay when no attribute
  // manager exists.
  roundEndTime_ = server_->GetTime() + (butes ? butes->GetSummaryDelay() : 15.0f);
  IKRMessage* msg = server_->StartMessage(nullptr, MID_EXIT_LEVEL);
  server_->WriteMsgU8(msg, static_cast<uint8_t>(roundResult_));
  server_->WriteMsgU32(msg, 0);
  server_->EndMessage(msg);
}

// Works in two phases. While a round runs it tests time, score and spawn limits in that order and
// calls EndRound on the first one met; once roundOver_ is set it only decides when to request the
// next level.
void CGameServerShell::CheckRoundEnd() {
  if (gameInfo_.gameType == 0) return;
  const float now = server_->GetTime();
  if (roundOver_) {
    // Clients without a player do not hold things up, so with no players at all the next level is
    // requested at once.
    bool allReady = true;
    for (ClientRecord* c : clients_) {
      IServerPlayer* p = PlayerOf(c);
      if (p && !p->readyToContinue) allReady = false;
    }
    if (allReady || now >= roundEndTime_) nextLevelRequested_ = 1;
    return;
  }
  // Rule 0 ends a round by score, 1 by time and 2 by whichever comes first.
  const int rule = static_cast<int>(ServerVarFloat(gameInfo_.gameType == 1 ? "NetCAGameEnd" : "NetDMGameEnd", 0.0f));
  roundResult_ = 0;
  // NetEndTime is multiplied by 60 before the comparison, so a setting of 10 ends the round once
  // the clock reaches 600.
  if ((rule == 1 || rule == 2) && now >= ServerVarFloat("NetEndTime", 0.0f) * 60.0f) {
    roundResult_ = 4;
    EndRound();
    return;
  }
  if (rule == 0 || rule == 2) {
    if (gameInfo_.gameType == 2) {
      const int limit = static_cast<int>(ServerVarFloat("NetEndFrags", 0.0f));
      for (ClientRecord* c : clients_) {
        IServerPlayer* p = PlayerOf(c);
        if (p && p->frags >= limit) {
          roundResult_ = 5;
          EndRound();
          return;
        }
      }
    } else {
      const int limit = static_cast<int>(ServerVarFloat("NetEndScore", 0.0f));
      // Which team reached the limit is not recorded here; EndRound works out the winner by
      // comparing both scores.
      for (Team* t = teams_.First(); t; t = t->next) {
        if (t->score >= limit) {
          roundResult_ = 5;
          EndRound();
          return;
        }
      }
    }
  }
  // A player in state 4 counts as out. A team has lost when none of its players is in another
  // state, but anyOut must also hold, so a team that is merely empty does not end the round before
  // someone is out.
  if (ServerVarFloat("NetUseSpawnLimit", 0.0f) > 0.0f) {
    bool team1Left = false, team2Left = false, anyOut = false;
    for (ClientRecord* c : clients_) {
      IServerPlayer* p = PlayerOf(c);
      if (!p) continue;
      if (p->state == 4) anyOut = true;
      else if (p->teamId == 1) team1Left = true;
      else if (p->teamId == 2) team2Left = true;
      // Stopping early is harmless, since with both teams still present anyOut no longer matters.
      if (team1Left && team2Left) break;
    }
    if (anyOut && (!team1Left || !team2Left)) {
      // Both teams gone is a tie, 3; only team 1 gone gives 2, only team 2 gone gives 1. EndRound
      // leaves these codes as they are.
      roundResult_ = !team1Left ? (!team2Left ? 3 : 2) : 1;
      EndRound();
    }
  }
}

void CGameServerShell::AdvanceLevel() {
  roundOver_ = 0;
  ++currentLevelIndex_;
  // Running off the end of the level list starts it over from the first level.
  if (!ValidLevelIndex(currentLevelIndex_)) currentLevelIndex_ = 0;
  for (int i = 0; i < 3; ++i) objectives_[i].Clear(), completed_[i].Clear();
  StartMultiplayerLevel(LevelCount() ? gameInfo_.levels[currentLevelIndex_] : nullptr);
}

// Returns 0 on success, 1 when there is no world to load, or the engine's code when the load
// fails. The message and the counter resets come before the world name is checked, so they happen
// in the failing cases too.
int CGameServerShell::StartMultiplayerLevel(const char* world) {
  IKRMessage* msg = server_->StartMessage(nullptr, MID_NEXT_LEVEL);
  if (gameInfo_.gameType != 0) {
    HSTRING h = server_->CreateString(world ? world : "");
    server_->WriteMsgString(msg, h);
    if (h) server_->FreeString(h);
  }
  server_->EndMessage(msg);
  std::set<ClientRecord*> seen;
  for (ClientRecord* c : clients_) {
    // The set makes a client that is listed twice count once, and null entries are skipped.
    IServerPlayer* p = c && seen.insert(c).second ? PlayerOf(c) : nullptr;
    if (!p) continue;
    p->SetKillCount(0);
    p->respawnCount = 0;
  }
  teams_.RebuildClientTable();
  if (!world || !world[0]) {
    server_->DebugPrint("ERROR CAN'T START NEXT MULTIPLAYER LEVEL!");
    return 1;
  }
  levelUp_ = false;  // the running world goes, whether or not the new one loads
  const KRRESULT result = server_->LoadWorld(world, 3);
  if (result != KR_OK) return result;
  // The name is changed only after a successful load, so a failed one keeps the previous name.
  if (ValidLevelIndex(currentLevelIndex_)) {
    std::snprintf(currentLevelName_, sizeof currentLevelName_, "%.127s", gameInfo_.levels[currentLevelIndex_]);
  }
  return 0;
}

// Advances the clock, derives light colour and direction from the hour, and sends them only when a
// byte has changed. timeOfDay_ is kept in seconds; a speed of -1 stops the clock and leaves the
// defaults above in force.
void CGameServerShell::UpdateTimeOfDay(float frameTime) {
  uint8_t colour[3] = {64, 64, 64};
  int8_t dir[3] = {0, 0, 0};
  const float speed = worldTimeSpeed_.GetFloat();
  const float hoursIn = timeOfDay_ / 3600.0f;
  float hours = hoursIn;
  if (!(worldTimeSpeed_.IsInitted() && speed == -1.0f)) {
    timeOfDay_ += speed * frameTime;
    // A value other than -1 is a one-time jump to that hour: 13.5 sets the clock to 48600 seconds.
    // Writing -1 back lets time run on from there in the next frame.
    if (!(worldTime_.IsInitted() && worldTime_.GetFloat() == -1.0f)) {
      timeOfDay_ = worldTime_.GetFloat() * 3600.0f;
      if (worldTime_.IsInitted()) worldTime_.SetFloat(-1.0f);
    }
    hours = timeOfDay_ / 3600.0f;
    // Passing 24 starts a new day at exactly 0 and drops the excess.
    if (hours > 24.0f) timeOfDay_ = hours = 0.0f;
    todAccumulator_ += frameTime;
    // When too little time has gathered, the last values are reused below, so the comparison at
    // the end finds no change and nothing is sent.
    if (todAccumulator_ > 0.0005f) {
      todAccumulator_ = 0;
      // The count is taken afresh from the table, where a RampTime of -1 marks the end.
      rampCount_ = 0;
      while (rampCount_ < kRampPoints && ramps_[rampCount_].RampTime != -1.0f) ++rampCount_;
      const float h = std::fmod(hours, 24.0f);
      KRVector c{};
      uint32_t segment = currentRamp_;
      for (uint32_t j = 0; j < rampCount_; ++j) {
        const uint32_t next = (j + 1) % rampCount_;
        const float a = ramps_[j].RampTime, b = ramps_[next].RampTime;
        // Between points at 6 and 12, hour 9 gives t = 0.5, the middle colour. An hour exactly on
        // a shared point matches both spans; the later one wins, with the same colour but the
        // newer segment.
        if (a <= h && h <= b) {
          // An empty or reversed span (equal times, a single point) holds the start colour.
          const float t = b - a > 0.0f ? (h - a) / (b - a) : 0.0f;
          const KRVector& ca = ramps_[j].RampColor;
          const KRVector& cb = ramps_[next].RampColor;
          c = KRVector{ca.x + t * (cb.x - ca.x), ca.y + t * (cb.y - ca.y), ca.z + t * (cb.z - ca.z)};
          segment = j;
        }
      }
      if (rampCount_ > 0 && segment != currentRamp_) {
        // Each point left behind sends its message, so a time jump skips none: going from segment
        // 3 to 1 with 4 points sends those of 3 and 0. The modulo brings a stored index back into
        // the current table.
        for (uint32_t k = currentRamp_ % rampCount_; k != segment; k = (k + 1) % rampCount_) {
          if (ramps_[k].message) SendTriggerMsgToNamedObjectsFromHStrings(nullptr, ramps_[k].target, ramps_[k].message);
        }
        currentRamp_ = segment;
      }
      colour[0] = ColourByte(c.x);
      colour[1] = ColourByte(c.y);
      colour[2] = ColourByte(c.z);
      // Hour 6 is angle 0, giving a direction of (-127, 0, 0); hour 12 gives (0, -127, -127) and
      // hour 18 gives (127, 0, 0). The factor 127 keeps the values within a signed byte.
      const double angle = (hours - 6.0) * 3.14159265358979 / 12.0;
      dir[0] = static_cast<int8_t>(-std::cos(angle) * 127.0);
      dir[1] = dir[2] = static_cast<int8_t>(-std::sin(angle) * 127.0);
    } else {
      std::memcpy(colour, lightColor_, 3);
      std::memcpy(dir, lightDir_, 3);
    }
  }
  if (showTime_.GetFloat() != 0.0f) {
    server_->PrintToConsole("TOD: %.2f, Color: %d %d %d", hours, colour[0], colour[1], colour[2]);
  }
  if (std::memcmp(colour, lightColor_, 3) != 0 || std::memcmp(dir, lightDir_, 3) != 0) {
    // The members are updated before sending because SendTimeOfDay reads them, not the locals.
    std::memcpy(lightColor_, colour, 3);
    std::memcpy(lightDir_, dir, 3);
    SendTimeOfDay(nullptr);
  }
  (void)hoursIn;
}

void CGameServerShell::SendTimeOfDay(ClientRecord* client) {
  IKRMessage* msg = server_->StartMessage(client, MID_TIME_OF_DAY);
  for (uint8_t c : lightColor_) server_->WriteMsgU8(msg, c);
  // Signed values travel as their bit pattern, so -127 is written as 129 and the reader has to
  // convert it back.
  for (int8_t d : lightDir_) server_->WriteMsgU8(msg, static_cast<uint8_t>(d));
  server_->WriteMsgFloat(msg, timeOfDay_ / 3600.0f);
  server_->EndMessage(msg);
}
