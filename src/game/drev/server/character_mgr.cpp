/*
 * Keeps track of the level's characters, in lists for players and for good, bad and neutral AIs,
 * and of the death records of bodies by alignment. Characters and bodies are entered and withdrawn
 * as pointers; the searches, the collision pushes and the AI senses then walk those lists, with
 * the list order deciding who is found first. A world load empties the lists in OnWorldLoading
 * before OnWorldLoaded starts the navigation and music again. Save and Load pass one message
 * through navigation and then music, so both must keep that order.
 */
#include "drev/server/character_mgr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drev/server/characters/character.h"
#include "drev/server/characters/character_queries.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_ai.h"
#include "drev/server/server_globals.h"

namespace {

CCharacterMgr* g_instance = nullptr;

// A null entry counts as dead, which lets callers drop both cases with one test.
bool Dead(CCharacter* c) { return !c || c->Destructible().IsDead(); }

// Without a server or a handle the result is the default-constructed vector, so callers can't tell
// a failure from a real position.
KRVector PosOf(ObjectHandle h) {
  KRVector p;
  if (g_pKRServer && h) g_pKRServer->GetObjectPos(h, &p);
  return p;
}

KRVector DimsOf(ObjectHandle h) {
  KRVector d;
  if (g_pKRServer && h) g_pKRServer->GetObjectDims(h, &d);
  return d;
}

// Whether the boxes (centre p with half size `half`, and the other's centre and dims)
// overlap; d and e receive the offset and the summed half sizes.
bool Overlap(const KRVector& position, const KRVector& half, ObjectHandle other, KRVector& d, KRVector& e) {
  // The engine's dims are added as half sizes. With half.x 16 and dims.x 24, e.x is 40: an offset
  // of 39 overlaps, while 40 only touches and does not count. d points from the other object
  // towards position, and both outputs are filled even when the result is false.
  const KRVector p = PosOf(other);
  const KRVector dims = DimsOf(other);
  e = {dims.x + half.x, dims.y + half.y, dims.z + half.z};
  d = {position.x - p.x, position.y - p.y, position.z - p.z};
  return std::fabs(d.x) < e.x && std::fabs(d.y) < e.y && std::fabs(d.z) < e.z;
}

// Whether the object's class, or one of its bases, has the name (by name, so that a
// class counts whatever library registered it).
bool DerivesFrom(ObjectHandle h, const char* name) {
  IKRServer* s = g_pKRServer;
  if (!s || !h) return false;
  for (const ServerClassRecord* c = s->GetObjectClass(h); c; c = c->parent) {
    if (c->name && std::strcmp(c->name, name) == 0) return true;
  }
  return false;
}

// Gives an empty string in place of null because DumpReactions prints the result through %s.
const char* ClassNameOf(ObjectHandle h) {
  IKRServer* s = g_pKRServer;
  if (!s) return "";
  const char* name = s->GetClassName(s->GetObjectClass(h));
  return name ? name : "";
}

// The reaction keys of "AIReactionReset.txt" with the values of a NEUTRAL AI and of others.
struct ReactionRow {
  const char* key;
  const char* neutral;
  const char* other;
};
constexpr ReactionRow kReactions[] = {
    {"ISE", "Distress", "Attack"},
    {"ISEFalse", "Nothing", "Investigate and search"},
    {"ISEFlashlight", "Nothing", "Attack"},
    {"ISEFlashlightFalse", "Nothing", "Investigate and search"},
    {"ISEFootprint", "Nothing", "Investigate and search"},
    {"ISADeath", "Panic", "Investigate and search"},
    {"IHEFootstep", "Nothing", "Look at"},
    {"IHEFootstepFalse", "Nothing", "Call out"},
    {"IHEWeaponFire", "Panic", "Attack"},
    {"IHEWeaponImpact", "Panic", "Attack from cover"},
    {"IHEDisturbance", "Nothing", "Investigate and return"},
    {"IHAPain", "Panic", "Attack"},
    {"IHADeath", "Panic", "Investigate and return"},
    {"IHAWeaponFire", "Nothing", "Attack"},
    {"GSE", "Distress", "Attack"},
    {"GSEFalse", "Nothing", "Nothing"},
    {"GSEFlashlight", "Nothing", "AttacK"},
    {"GSEFlashlightFalse", "Nothing", "Nothing"},
    {"GSEFootprint", "Nothing", "Nothing"},
    {"GSADeath", "Panic", "Become alert"},
    {"GHEFootstep", "Nothing", "Nothing"},
    {"GHEFootstepFalse", "Nothing", "Nothing"},
    {"GHEWeaponFire", "Panic", "Attack"},
    {"GHEWeaponImpact", "Panic", "Attack"},
    {"GHEDisturbance", "Nothing", "Attack from cover"},
    {"GHAPain", "Panic", "Nothing"},
    {"GHADeath", "Panic", "Attack"},
    {"GHAWeaponFire", "Nothing", "Attack"},
};

// One key line: the key, tabs to the value column, "=", then the quoted value.
void WriteReaction(std::string& out, const char* key, const char* value) {
  out += key;
  const size_t len = std::strlen(key);
  // Rounds up to the 8-wide tab stops so that values start at column 24: "ISE" (3) gets 28 / 8 = 3
  // tabs, a key of 21 characters gets 10 / 8 = 1. The length test also keeps the unsigned
  // subtraction from wrapping.
  const size_t tabs = len < 24 ? (24 - len + 7) / 8 : 1;
  out.append(tabs, '\t');
  out += "=\t\"";
  out += value;
  out += "\"\n";
}

}  // namespace

// Managers nest: the newest one becomes the instance and remembers the one it displaced, which its
// destructor puts back. They must therefore be destroyed newest first, so that previous_ still
// points to a living manager.
CCharacterMgr::CCharacterMgr(CMusicMgr* music) : music_(music), previous_(g_instance) {
  g_instance = this;
  ++listChanges_;
}

CCharacterMgr::~CCharacterMgr() {
  ++listChanges_;
  // A manager that is no longer the current instance must not displace the one that is.
  if (g_instance == this) g_instance = previous_;
}

CCharacterMgr* CCharacterMgr::Instance() { return g_instance; }

// Chooses the list by the character's present state, so the answer can change between two calls.
// The class tests come before the alignment: a "Speaker" is not listed whatever its alignment, and
// a player goes to kPlayers rather than among the AIs. Null means that the character has no handle
// or belongs in no list.
CharacterList<CCharacter>* CCharacterMgr::ListOf(CCharacter* character) {
  if (!character || !character->GetHandle()) return nullptr;
  const ObjectHandle h = character->GetHandle();
  if (DerivesFrom(h, "Speaker")) return nullptr;
  if (DerivesFrom(h, "CPlayerObj")) return &lists_[kPlayers];
  switch (character->GetAlignmentValue()) {
    case ALIGN_GOOD: return &lists_[kGoodAIs];
    case ALIGN_BAD: return &lists_[kBadAIs];
    case ALIGN_NEUTRAL: return &lists_[kNeutralAIs];
    default: return nullptr;
  }
}

void CCharacterMgr::Add(CCharacter* character) {
  // Raised even if the character ends up in no list, so a changed count does not prove that a list
  // differs.
  ++listChanges_;
  // Activated again (the engine activates the player too): listed once.
  if (CharacterList<CCharacter>* list = ListOf(character); list && !list->Contains(character)) list->Add(character);
}

void CCharacterMgr::Remove(CCharacter* character) {
  if (!character) return;
  ++listChanges_;
  // The list for the present alignment is tried first as the likely one. If ListOf gives null, for
  // instance because the handle is already gone, the sweep below still finds the entry.
  if (CharacterList<CCharacter>* list = ListOf(character); list && list->Remove(character)) return;
  // The alignment may have changed since the character was listed (a crosshair
  // alignment, a command): it must not stay listed under the old one.
  for (CharacterList<CCharacter>& list : lists_) {
    if (list.Remove(character)) return;
  }
}

void CCharacterMgr::AddBody(BodyDeathRecord* record) {
  if (!record) return;
  if (record->alignment >= ALIGN_GOOD && record->alignment <= ALIGN_NEUTRAL) {
    // The subtraction relies on the alignments from ALIGN_GOOD to ALIGN_NEUTRAL being consecutive
    // and in the order of bodies_; ALIGN_GOOD lands at index 0. The list keeps the pointer, so the
    // record must be taken out with RemoveBody before it is destroyed.
    CharacterList<BodyDeathRecord>& list = bodies_[record->alignment - ALIGN_GOOD];
    if (!list.Contains(record)) list.Add(record);
  }
}

void CCharacterMgr::RemoveBody(BodyDeathRecord* record) {
  if (!record) return;
  // Searches by pointer through each list rather than by the record's alignment, so a record whose
  // alignment has changed is still removed.
  for (CharacterList<BodyDeathRecord>& list : bodies_) {
    if (list.Remove(record)) return;
  }
}

IServerPlayer* CCharacterMgr::GetFirstPlayer() const {
  for (CCharacter* c : lists_[kPlayers].Items()) {
    if (IServerPlayer* p = AsPlayer(c)) return p;
  }
  // A player object that never activated (the shell's stand-in player) is still found.
  IKRServer* s = g_pKRServer;
  if (!s) return nullptr;
  ObjectHandle found[1];
  // There is room for one handle and the count starts at 0; found[0] is uninitialized until the
  // search fills it, hence the test of list.count before it is read.
  ObjectHandleArray list{found, 1, 0};
  uint32_t total = 0;
  s->FindNamedObjects("CPlayerObj", list, &total, 1);
  return list.count ? PlayerOfHandle(found[0]) : nullptr;
}

BodyDeathRecord* CCharacterMgr::FindBody(ObjectHandle body) {
  // A null handle would otherwise match a record whose body is null.
  if (!body) return nullptr;
  for (CharacterList<BodyDeathRecord>& list : bodies_) {
    for (BodyDeathRecord* r : list.Items()) {
      if (r && r->body == body) return r;
    }
  }
  return nullptr;
}

CCharacter* CCharacterMgr::FindByDamageTriggerMessage(const char* text) {
  // strstr finds an empty text in any string, so an empty request would return the first character
  // listed.
  if (!text || !text[0]) return nullptr;
  // A case-sensitive substring is enough, and the first match wins: bad AIs come before good and
  // neutral ones. Players are not searched, and dead characters can still match.
  for (ListId id : {kBadAIs, kGoodAIs, kNeutralAIs}) {
    for (CCharacter* c : lists_[id].Items()) {
      if (c && std::strstr(c->Destructible().DamageTriggerMessage(), text)) return c;
    }
  }
  return nullptr;
}

// Follows the same order as FindByDamageTriggerMessage, but tests the object's name; a character
// without a name is passed over.
CCharacter* CCharacterMgr::FindByNameSubstring(const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s || !text || !text[0]) return nullptr;
  for (ListId id : {kBadAIs, kGoodAIs, kNeutralAIs}) {
    for (CCharacter* c : lists_[id].Items()) {
      const char* name = c ? s->GetObjectName(c->GetHandle()) : nullptr;
      if (name && std::strstr(name, text)) return c;
    }
  }
  return nullptr;
}

// Appends to out without clearing it, so handles already there stay in front.
void CCharacterMgr::CollectDogs(std::vector<ObjectHandle>& out) {
  for (ListId id : {kGoodAIs, kBadAIs, kNeutralAIs}) {
    for (CCharacter* c : lists_[id].Items()) {
      if (c && DerivesFrom(c->GetHandle(), "AI_Dog")) out.push_back(c->GetHandle());
    }
  }
}

CCharacter* CCharacterMgr::FindPlayerSeenByScanner(IScannerView* scanner) {
  if (!scanner) return nullptr;
  // Good AIs count as well as players, but they are tried after them, so a visible player is
  // preferred. The dead are left to FindBodySeenByScanner.
  for (ListId id : {kPlayers, kGoodAIs}) {
    for (CCharacter* c : lists_[id].Items()) {
      if (!Dead(c) && scanner->CanSeeObject(c->GetHandle())) return c;
    }
  }
  return nullptr;
}

BodyDeathRecord* CCharacterMgr::FindBodySeenByScanner(IScannerView* scanner) {
  if (!scanner) return nullptr;
  // Bodies of the good side are not reported; a visible bad one is returned before a neutral one.
  for (BodyListId id : {kBadBodies, kNeutralBodies}) {
    for (BodyDeathRecord* r : bodies_[id].Items()) {
      if (r && r->body && scanner->CanSeeObject(r->body)) return r;
    }
  }
  return nullptr;
}

// Moves position out of the first listed player's box along the axis of least penetration, and
// slides it along the other axis by the same depth so that the mover works its way round. Only x
// and z change. Nothing happens if that player is dead, is self or does not overlap.
void CCharacterMgr::PushOutOfPlayers(KRVector& position, const KRVector& half, ObjectHandle self) {
  CCharacter* player = lists_[kPlayers].At(0);
  if (!player || Dead(player) || player->GetHandle() == self) return;
  const ObjectHandle ph = player->GetHandle();
  KRVector d, e;
  if (!Overlap(position, half, ph, d, e)) return;
  const KRVector p = PosOf(ph);
  // Penetration depths. With e 40 on both axes and d of (30, 5), ox is 10 and oz is 35, so x is
  // put on the box's edge at p.x + 40 and z slides by 10.
  const float ox = e.x - std::fabs(d.x);
  const float oz = e.z - std::fabs(d.z);
  // Near the middle of the face, within a quarter of e, the sign of the offset could flip between
  // calls; comparing the handles gives the same direction each time.
  const float side = self < ph ? 1.0f : -1.0f;
  if (oz >= ox) {
    position.x = p.x + (d.x >= 0 ? e.x : -e.x);
    const float dir = std::fabs(d.z) < 0.25f * e.z ? side : (d.z >= 0 ? 1.0f : -1.0f);
    position.z += dir * ox;
  } else {
    position.z = p.z + (d.z >= 0 ? e.z : -e.z);
    const float dir = std::fabs(d.x) < 0.25f * e.x ? side : (d.x >= 0 ? 1.0f : -1.0f);
    position.x += dir * oz;
  }
}

// Adds up a horizontal push away from each living character whose box overlaps, and returns it
// without moving anything. The caller gets a displacement no longer than maximum.
KRVector CCharacterMgr::AvoidCharacters(const KRVector& position, const KRVector& half, ObjectHandle self,
                                        const KRVector& heading, float maximum) {
  KRVector result;
  for (CharacterList<CCharacter>& list : lists_) {
    for (CCharacter* c : list.Items()) {
      if (!c || c->GetHandle() == self || Dead(c)) continue;
      KRVector d, e;
      if (!Overlap(position, half, c->GetHandle(), d, e)) continue;
      // The push is the smaller of the two penetration depths, capped: depths of 10 and 35 with a
      // maximum of 4 give 4.
      float push = std::fmin(std::fmin(e.x - std::fabs(d.x), e.z - std::fabs(d.z)), maximum);
      const float side = self < c->GetHandle() ? 1.0f : -1.0f;
      float ox = d.x, oz = d.z;
      const float len = std::sqrt(ox * ox + oz * oz);
      if (len > 0.01f) {
        ox /= len;
        oz /= len;
      } else {
        // With centres almost on top of each other there is no direction to normalize. The handle
        // order picks one along x, and the two characters, each asking about the other, get
        // opposite signs.
        ox = side;
        oz = 0;
      }
      result.x += ox * push;
      result.z += oz * push;
      const float hl = std::sqrt(heading.x * heading.x + heading.z * heading.z);
      // A dot product below -0.7 means heading almost straight at the other, within about 45
      // degrees. The push back alone would just hold the mover in place, so a sidestep of the same
      // length at right angles to the heading is added: for heading (1, 0) and side 1, z grows by
      // push.
      if (hl > 0.01f && (heading.x / hl) * ox + (heading.z / hl) * oz < -0.7f) {
        result.z += heading.x / hl * side * push;
        result.x -= heading.z / hl * side * push;
      }
    }
  }
  // Each push is capped on its own, but several characters or a sidestep can add up to more, so
  // the sum is scaled back with its direction kept.
  const float len = std::sqrt(result.x * result.x + result.z * result.z);
  if (len > maximum && len > 0) {
    result.x *= maximum / len;
    result.z *= maximum / len;
  }
  result.y = 0;
  return result;
}

// The candidate must not be null; ScanCharacters has already dropped such entries through Dead.
bool IAISense::DetectCharacter(CCharacter* candidate, float elapsed) { return Detect(candidate->GetHandle(), elapsed); }

// Offers the living characters of one list to the sense, stops at the first it detects and leaves
// the stimulus object set. The walk uses the list's own cursor, so the sense must not start
// another GetFirst walk on the same list while it is being asked.
bool CCharacterMgr::ScanCharacters(ListId id, IAISense* sense, float elapsed, bool needTarget) {
  CharacterList<CCharacter>& list = lists_[id];
  for (CCharacter* c = list.GetFirst(); c; c = list.GetNext()) {
    // The characters lie apart in memory and most are passed over at once: the first lines of
    // one a few places on (its handle) and those of its destructible near its death flag are asked for
    // while this one is tested.
    if (CCharacter* ahead = list.Ahead(4)) {
      __builtin_prefetch(ahead);
      const char* d = reinterpret_cast<const char*>(&ahead->Destructible());
      __builtin_prefetch(d + 64);
      __builtin_prefetch(d + 128);
    }
    if (Dead(c)) continue;
    ObjectHandle stimulus = c->GetHandle();
    // With needTarget the character itself is what must be detected, but the stimulus becomes the
    // target it has. Those without a target are skipped before the sense is asked.
    if (needTarget) {
      stimulus = AIAllyTarget(c->GetHandle());
      if (!stimulus) continue;
    }
    if (sense->DetectCharacter(c, elapsed)) {
      sense->SetStimulusObject(stimulus);
      return true;
    }
  }
  return false;
}

// The counterpart of ScanCharacters for bodies, with the same cursor rule; the body's handle
// serves as both candidate and stimulus.
bool CCharacterMgr::ScanBodies(BodyListId id, IAISense* sense, float elapsed) {
  for (BodyDeathRecord* r = bodies_[id].GetFirst(); r; r = bodies_[id].GetNext()) {
    if (sense->Detect(r->body, elapsed)) {
      sense->SetStimulusObject(r->body);
      return true;
    }
  }
  return false;
}

// Picks the lists that matter for the sense's kind and the AI's alignment, and scans them in the
// order written. That order is a priority, since the first detection ends the search: for kind 0 a
// bad AI that could detect both a player and a good AI gets the player.
bool CCharacterMgr::LookForStimulus(CCharacter* ai, IAISense* sense, float elapsed) {
  if (!ai || !ai->GetHandle() || !sense) return false;
  const int32_t kind = sense->Kind();
  // A new kind needs this range widened as well as a case in the switch.
  if (kind < 0 || kind > 10) return false;
  const int32_t a = ai->GetAlignmentValue();
  auto chars = [&](std::initializer_list<ListId> ids, bool needTarget = false) {
    for (ListId id : ids) {
      if (ScanCharacters(id, sense, elapsed, needTarget)) return true;
    }
    return false;
  };
  auto bodies = [&](std::initializer_list<BodyListId> ids) {
    for (BodyListId id : ids) {
      if (ScanBodies(id, sense, elapsed)) return true;
    }
    return false;
  };
  switch (kind) {
    case 0: case 1: case 2: case 4: case 6: case 7:
      if (a == ALIGN_GOOD) return chars({kBadAIs});
      if (a == ALIGN_BAD) return chars({kPlayers, kGoodAIs});
      if (a == ALIGN_NEUTRAL) return chars({kPlayers, kGoodAIs, kBadAIs});
      // An alignment outside the three is matched against each of the four lists.
      return chars({kPlayers, kGoodAIs, kBadAIs, kNeutralAIs});
    case 3: case 8:
      // A good or bad AI looks for bodies of its own side and neutral ones; others look for them
      // all.
      if (a == ALIGN_GOOD) return bodies({kGoodBodies, kNeutralBodies});
      if (a == ALIGN_BAD) return bodies({kBadBodies, kNeutralBodies});
      return bodies({kGoodBodies, kBadBodies, kNeutralBodies});
    case 5: return a == ALIGN_BAD && chars({kPlayers});
    case 9:
      if (a == ALIGN_GOOD) return chars({kPlayers, kGoodAIs, kNeutralAIs});
      if (a == ALIGN_BAD) return chars({kBadAIs, kNeutralAIs});
      return chars({kPlayers, kGoodAIs, kBadAIs, kNeutralAIs});
    // A bad AI takes over what another bad AI is after: the ally is detected, its target becomes
    // the stimulus.
    case 10: return a == ALIGN_BAD && chars({kBadAIs}, true);
    default: return false;
  }
}

void CCharacterMgr::OnWorldLoading() {
  // Must be read before Term, as OnWorldLoaded needs to know whether music was loaded in the level
  // being left.
  musicWasPlaying_ = music_ && music_->IsLoaded();
  if (music_) music_->Term();
  for (CharacterList<CCharacter>& list : lists_) list.Clear();
  // Room for the level's first bodies, so a kill in play lists its body without growing.
  constexpr size_t kBodiesAhead = 32;
  for (CharacterList<BodyDeathRecord>& list : bodies_) {
    list.Clear();
    list.Reserve(kBodiesAhead);
  }
}

// Expects OnWorldLoading to have run first, since it sets musicWasPlaying_.
void CCharacterMgr::OnWorldLoaded(uint8_t loadKind) {
  // The AI rebuilds its navigation data unless a restore brought it.
  if (IServerAI* ai = ServerAI()) ai->WorldLoaded(loadKind);
  const char* control = ServerVarText("MusicControlFile");
  if (music_ && control && control[0]) music_->Init(control);
  if (music_ && loadKind == 3) {
    // Asked after Init, so the saved intensity is only resent when there is music loaded to
    // receive it.
    if (music_->IsLoaded()) music_->SetResendSavedIntensity();
  } else if (music_ && loadKind == 2 && musicWasPlaying_) {
    music_->SuspendMoodMusic();
  }
  // The flag describes one level change and must not carry over to the next.
  musicWasPlaying_ = false;
}

void CCharacterMgr::Save(IKRMessage* msg, uint32_t) {
  // The navigation block is written only if there is a server AI, so Load needs one present in the
  // same cases to find the music block at the right place.
  if (IServerAI* ai = ServerAI()) ai->SaveNavigation(msg);
  if (music_) music_->Save(msg);
}

void CCharacterMgr::Load(IKRMessage* msg) {
  // A refused navigation block is logged there and leaves the level without navigation;
  // the music block after it is read from where the block ended.
  if (IServerAI* ai = ServerAI()) ai->LoadNavigation(msg);
  if (music_) music_->Load(msg);
}

// Builds the whole listing in memory, one section for each listed character derived from CAIHuman,
// and then writes it in one go. False means that the file could not be written; a null path
// selects the default name.
bool CCharacterMgr::DumpReactions(const char* path) {
  IKRServer* s = g_pKRServer;
  std::string out;
  for (CharacterList<CCharacter>& list : lists_) {
    for (CCharacter* c : list.Items()) {
      if (!c || !DerivesFrom(c->GetHandle(), "CAIHuman")) continue;
      const char* name = s ? s->GetObjectName(c->GetHandle()) : "";
      if (!name) name = "";
      char head[512];
      std::snprintf(head, sizeof head, "[%s___%s]\nName = \"%s\"\n", ClassNameOf(c->GetHandle()), name, name);
      out += head;
      // The AI's own alignment: a CROSSHAIR command changes only what the clients show.
      const bool neutral = c->Alignment() == ALIGN_NEUTRAL;
      for (const ReactionRow& row : kReactions) {
        // Each key gives two lines: for a neutral AI, "ISE1st" is "Nothing" and "ISE" is
        // "Distress".
        const std::string first = std::string(row.key) + "1st";
        WriteReaction(out, first.c_str(), "Nothing");
        WriteReaction(out, row.key, neutral ? row.neutral : row.other);
      }
    }
  }
  const std::string target = path ? path : "AIReactionReset.txt";
  // Written beside the target and renamed at the end, so a failed write leaves an earlier listing
  // as it was.
  const std::string temp = target + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    drev::compat::GameLog(1, "[server] cannot write the reaction listing \"%s\"", temp.c_str());
    return false;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose flushes the buffered data and can fail on its own, so its result counts too. It runs
  // even after a short write, which leaves the file closed before the rename or the removal.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    drev::compat::GameLog(1, "[server] cannot write the reaction listing \"%s\"", target.c_str());
    return false;
  }
  return true;
}
