#pragma once
// CCharacterMgr: every active character and every dead body of the level, in lists by
// alignment, so that senses, scanners, AI movement and level objects find the ones that
// concern them without walking all objects; and the services that start and stop with
// a world (the AI navigation data through the AI library, server_ai.h; the level music). The
// server shell owns the one instance; it is reachable process-wide through Instance().
#include <cstdint>
#include <functional>
#include <vector>

#include "ikr_message.h"
#include "kr_types.h"
#include "drev/server/server_player.h"

class CCharacter;
class CMusicMgr;

// The part of a dead body the manager lists and the AI senses read.
struct BodyDeathRecord {
  int32_t subclassFlag = 0;
  int32_t alignment = 0;
  ObjectHandle body = 0;
  float fallNoise = 0;
  float fallNoiseEnd = 0;
  float damageWeight = 0;
  float lastDamageTime = -2147483648.0f;
  // Who dealt the killing blow (the character's last damager), 0 when unknown.
  ObjectHandle killer = 0;
};

// An ordered list of pointers with one walk position. Removing the element under the
// walk moves the position to the next element first, so a walk may remove as it goes.
template <class T>
class CharacterList {
 public:
  T* GetFirst() {
    walking_ = true;
    cursor_ = 0;
    return Current();
  }
  T* GetNext() {
    if (!walking_) return nullptr;
    ++cursor_;
    return Current();
  }
  void Add(T* item) { items_.push_back(item); }
  bool Contains(const T* item) const {
    for (const T* i : items_) {
      if (i == item) return true;
    }
    return false;
  }
  bool Remove(T* item) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] != item) continue;
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      // Its successor now sits at the removed place: step back so GetNext lands on it.
      if (walking_ && static_cast<int64_t>(i) <= cursor_) --cursor_;
      return true;
    }
    return false;
  }
  void Clear() {
    items_.clear();
    walking_ = false;
    cursor_ = 0;
  }
  size_t Size() const { return items_.size(); }
  void Reserve(size_t n) { items_.reserve(n); }
  T* At(size_t i) const { return i < items_.size() ? items_[i] : nullptr; }
  // The element n places after the walk's position (null past the end or when not walking).
  T* Ahead(size_t n) const {
    if (!walking_ || cursor_ < 0) return nullptr;
    const size_t i = static_cast<size_t>(cursor_) + n;
    return i < items_.size() ? items_[i] : nullptr;
  }
  const std::vector<T*>& Items() const { return items_; }

 private:
  T* Current() {
    if (cursor_ >= 0 && cursor_ < static_cast<int64_t>(items_.size())) return items_[static_cast<size_t>(cursor_)];
    walking_ = false;
    return nullptr;
  }
  std::vector<T*> items_;
  int64_t cursor_ = 0;
  bool walking_ = false;
};

// A sense of an AI as LookForStimulus polls it.
class IAISense {
 public:
  virtual ~IAISense() = default;
  // AISenseType 0..10.
  virtual int32_t Kind() const = 0;
  // Whether the sense perceives the object now.
  virtual bool Detect(ObjectHandle candidate, float elapsed) = 0;
  // The same for a character of the manager's lists (by default through its handle).
  virtual bool DetectCharacter(CCharacter* candidate, float elapsed);
  virtual void SetStimulusObject(ObjectHandle object) = 0;
};

// What a scanner offers the scanner searches: whether it can see an object now.
class IScannerView {
 public:
  virtual ~IScannerView() = default;
  virtual bool CanSeeObject(ObjectHandle object) = 0;
  // Whether it sees the point (nothing in the way).
  virtual bool CanSeePos(const KRVector& position) { return false; }
};

class CCharacterMgr {
 public:
  enum ListId { kPlayers, kGoodAIs, kBadAIs, kNeutralAIs, kCharacterLists };
  enum BodyListId { kGoodBodies, kBadBodies, kNeutralBodies, kBodyLists };

  explicit CCharacterMgr(CMusicMgr* music);
  ~CCharacterMgr();
  CCharacterMgr(const CCharacterMgr&) = delete;
  CCharacterMgr& operator=(const CCharacterMgr&) = delete;

  // The instance the server shell made (the last constructed one still alive), or null.
  static CCharacterMgr* Instance();

  void Add(CCharacter* character);
  void Remove(CCharacter* character);
  void AddBody(BodyDeathRecord* record);
  void RemoveBody(BodyDeathRecord* record);

  // The first live player object, or null.
  IServerPlayer* GetFirstPlayer() const;
  BodyDeathRecord* FindBody(ObjectHandle body);
  CCharacter* FindByDamageTriggerMessage(const char* text);
  // The first AI (bad, then good, then neutral list) whose object name contains the text;
  // null for an empty text or when none does.
  CCharacter* FindByNameSubstring(const char* text);
  void CollectDogs(std::vector<ObjectHandle>& out);
  CCharacter* FindPlayerSeenByScanner(IScannerView* scanner);
  BodyDeathRecord* FindBodySeenByScanner(IScannerView* scanner);

  // Moves a proposed position out of the first player's box (y never changes).
  void PushOutOfPlayers(KRVector& position, const KRVector& halfDims, ObjectHandle self);
  // A horizontal push away from the characters overlapping the box, at most `maximum` long.
  KRVector AvoidCharacters(const KRVector& position, const KRVector& halfDims, ObjectHandle self,
                           const KRVector& heading, float maximum);
  // Whether a character or body of the lists the sense and the AI's alignment choose
  // stimulated the sense (the first that did becomes its stimulus).
  bool LookForStimulus(CCharacter* ai, IAISense* sense, float elapsed);

  void OnWorldLoading();
  // Builds the navigation data and starts the level's music ("MusicControlFile").
  void OnWorldLoaded(uint8_t loadKind);
  // The AI navigation data, then the music manager block.
  void Save(IKRMessage* msg, uint32_t flags);
  void Load(IKRMessage* msg);
  // Writes "AIReactionReset.txt" (through a temporary file) in the working folder, or
  // into `path` when given; false when it cannot be written.
  bool DumpReactions(const char* path = nullptr);

  CharacterList<CCharacter>& List(ListId id) { return lists_[id]; }
  // Counts every change to any manager's character lists (and every manager made or
  // ended): scans that keep what they read of the lists know when to read them again.
  static uint64_t ListChanges() { return listChanges_; }
  CharacterList<BodyDeathRecord>& Bodies(BodyListId id) { return bodies_[id]; }

 private:
  CharacterList<CCharacter>* ListOf(CCharacter* character);
  bool ScanCharacters(ListId id, IAISense* sense, float elapsed, bool needTarget);
  bool ScanBodies(BodyListId id, IAISense* sense, float elapsed);

  CMusicMgr* music_;
  CharacterList<CCharacter> lists_[kCharacterLists];
  CharacterList<BodyDeathRecord> bodies_[kBodyLists];
  bool musicWasPlaying_ = false;
  static inline uint64_t listChanges_ = 0;
  CCharacterMgr* previous_ = nullptr;
};
