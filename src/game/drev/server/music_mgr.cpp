/*
 * Chooses the level's music from mood levels and sends each choice to the clients as a command
 * text. Init fills the intensity and motif tables for one level tag; RaiseMoodLevel then adds to a
 * mood, and Update drains the levels and settles on the highest mood still above zero, with mood 0
 * as the fallback. Update and PlayEventMotif do nothing until events are enabled, or while the
 * game type is not 0. A suspension stops the choice of moods only; motifs have a block of their
 * own.
 */
#include "drev/server/music_mgr.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"

namespace {
CMusicMgr* g_musicMgr = nullptr;
const char* const kMoodNames[CMusicMgr::kMoodCount] = {"None", "Routine", "Investigate", "Aggressive"};
const char* const kEventNames[CMusicMgr::kEventCount] = {"PlayerDie", "AIDie", "AIDodge"};
}  // namespace

CMusicMgr::CMusicMgr() { g_musicMgr = this; }

CMusicMgr::~CMusicMgr() {
  Term();
  // A manager constructed later has already taken over the pointer, so destroying the older one
  // must not clear it.
  if (g_musicMgr == this) g_musicMgr = nullptr;
}

CMusicMgr* CMusicMgr::Instance() { return g_musicMgr; }

void CMusicMgr::Send(const char* command) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IKRMessage* msg = s->StartMessage(nullptr, MID_MUSIC);
  if (!msg) return;
  HSTRING text = s->CreateString(command);
  s->WriteMsgString(msg, text);
  if (text) s->FreeString(text);
  s->EndMessage2(msg, 129);
}

void CMusicMgr::Init(const char* controlFile) {
  if (loaded_ || !controlFile) return;
  if (!butes_.ReadFile(g_pKRServer, "Attributes\\Music.txt")) return;
  butes_.ReportDamage(g_pKRServer);
  size_t n = 0;
  // The tag is the file name up to its first dot, in lower case: "Level01.ctl" gives "level01".
  // One byte is kept for the terminator, so a longer name is cut at 127 characters.
  for (; controlFile[n] && controlFile[n] != '.' && n < sizeof levelTag_ - 1; ++n) {
    levelTag_[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(controlFile[n])));
  }
  levelTag_[n] = 0;
  const ButeFile& file = butes_.GetButeFile();
  char key[64];
  for (int m = 0; m < kMoodCount; ++m) {
    intensityCount_[m] = 0;
    // Keys must run from 0 without a gap: with Routine0, Routine1 and Routine3 present, only the
    // first two are taken. Entries from number 10 on are not looked at.
    for (int i = 0; i < kMaxEntries; ++i) {
      std::snprintf(key, sizeof key, "%s%d", kMoodNames[m], i);
      if (!file.Exist(levelTag_, key)) break;
      intensities_[m][intensityCount_[m]++] = file.GetInt(levelTag_, key, 0);
    }
  }
  for (int e = 0; e < kEventCount; ++e) {
    motifCount_[e] = 0;
    for (int i = 0; i < kMaxEntries; ++i) {
      std::snprintf(key, sizeof key, "%s%d", kEventNames[e], i);
      if (!file.Exist(levelTag_, key)) break;
      const std::string name = file.GetString(levelTag_, key, "");
      std::snprintf(motifs_[e][motifCount_[e]++], sizeof motifs_[0][0], "%s", name.c_str());
    }
  }
  // Both kinds of death share one chance. A missing key gives 0, and since the random draw must
  // fall below the chance, such a motif does not play.
  const float die = static_cast<float>(file.GetDouble("settings", "DieChance", 0.0));
  motifChance_[kPlayerDie] = die;
  motifChance_[kAIDie] = die;
  motifChance_[kAIDodge] = static_cast<float>(file.GetDouble("settings", "DodgeChance", 0.0));
  loaded_ = 1;
}

// The tables and the tag stay filled; clearing loaded_ is what lets Init run again and rebuild
// them. Events have to be enabled anew afterwards.
void CMusicMgr::Term() {
  if (!loaded_) return;
  currentMood_ = -1;
  suspended_ = motifsBlocked_ = resend_ = 0;
  for (float& l : levels_) l = 0;
  moodHold_ = 0;
  eventsEnabled_ = 0;
  loaded_ = 0;
  timedSuspension_ = 0;
}

void CMusicMgr::RaiseMoodLevel(int m) {
  if (m < 0 || m >= kMoodCount) return;
  const float t = g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f;
  // Each call adds one frame time and Update takes one off, so one caller per frame only offsets
  // the decay. Three callers in a frame of 0.05 s gain 0.1 net.
  levels_[m] = levels_[m] + t > kMaxMoodLevel ? kMaxMoodLevel : levels_[m] + t;
  if (m == currentMood_) moodHold_ = kHoldTicks;
}

void CMusicMgr::Update() {
  if (!eventsEnabled_ || CurrentGameType() != 0) return;
  const float now = drev::compat::GetGameTime();
  // Only a timed suspension ends here. LockMoodMusic clears timedSuspension_, so its suspension
  // lasts until it is unlocked.
  if (timedSuspension_ && now > suspensionEnd_) suspended_ = timedSuspension_ = 0;
  char command[64];
  if (suspended_) {
    // The saved intensity is sent once per request. Setting the current mood to -1 makes the first
    // update after the suspension choose afresh instead of taking the old mood as still playing.
    if (resend_) {
      std::snprintf(command, sizeof command, "MUSIC I %d measure", savedIntensity_);
      Send(command);
      currentMood_ = -1;
      resend_ = 0;
    }
    return;
  }
  if (moodHold_ > 0) --moodHold_;
  const float t = g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f;
  bool settled = false;
  for (int m = kMoodCount - 1; m >= 0; --m) {
    if (!settled && (levels_[m] != 0 || m == 0)) {
      if (m == currentMood_) {
        settled = true;
      } else if (currentMood_ > m && moodHold_ > 0) {
        settled = true;
      } else if (intensityCount_[m] > 0) {
        if (g_pKRServer) g_pKRServer->PrintToConsole("Choosing Mood \"%s\"", kMoodNames[m]);
        const int pick = GetRandom(0, intensityCount_[m] - 1);
        std::snprintf(command, sizeof command, "MUSIC I %d measure", intensities_[m][pick]);
        Send(command);
        currentMood_ = m;
        moodHold_ = kHoldTicks;
        settled = true;
      }
    }
    levels_[m] = levels_[m] - t < 0 ? 0 : levels_[m] - t;
    // Moods below the settled one are not reached and keep their levels, so they are still raised
    // when the higher mood has drained.
    if (settled) break;
  }
}

void CMusicMgr::PlayEventMotif(int e) {
  if (e < 0 || e >= kEventCount) return;
  if (!eventsEnabled_ || CurrentGameType() != 0 || motifsBlocked_ || motifCount_[e] < 1) return;
  if (motifChance_[e] > GetRandomFloat(0.0f, 1.0f)) {
    const int pick = GetRandom(0, motifCount_[e] - 1);
    char command[320];
    std::snprintf(command, sizeof command, "MUSIC PM %s %s Beat", levelTag_, motifs_[e][pick]);
    Send(command);
  }
}

// Called during a lock, this gives the suspension a time limit.
void CMusicMgr::SuspendMoodMusic() {
  suspended_ = 1;
  timedSuspension_ = 1;
  suspensionEnd_ = drev::compat::GetGameTime() + kSuspendSeconds;
}

void CMusicMgr::ExtendMoodSuspension() {
  if (timedSuspension_) suspensionEnd_ = drev::compat::GetGameTime() + kSuspendSeconds;
}

template <class V, class Rec>
void CMusicMgr::SaveFields(V& v, Rec& self) {
  // Saving and loading share this walk, which keeps their field order the same; changing the order
  // changes the save format.
  for (auto& l : self.levels_) v.f32(l);
  v.flag(self.suspended_);
  v.flag(self.motifsBlocked_);
  v.floatCount(self.savedIntensity_, -1);
}

void CMusicMgr::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CMusicMgr::Load(IKRMessage* msg) {
  if (!g_pKRServer || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Levels stay within 0..10 as raising and decay keep them; a damaged value (NaN, huge)
  // would otherwise hold its mood for good.
  for (float& l : levels_) l = l > 0.0f ? (l < kMaxMoodLevel ? l : kMaxMoodLevel) : 0.0f;
}
