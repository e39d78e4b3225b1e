#pragma once
// CAIState: the interface every AI behaviour state implements (idle, patrol, attack ...),
// with the part all kinds share: the owning AI, the elapsed time, the first-update flags,
// the alert flag, and the follow-up commands given as NAME=VALUE arguments (RETURN, NEXT,
// FIRST, FIRSTSOUND, NOCINEMATICS). A state kind is a pooled class: AIPooled<Kind> first,
// then CAIState, with DREV_AI_POOLED(Kind) naming the pool's operations.
#include <cstdint>
#include <string>

#include "drev/server/ai/ai_pooled.h"
#include "ikr_server.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/object_messages.h"

class CAI;

class CAIState {
 public:
  static constexpr int kMaxNext = 8;

  virtual ~CAIState() = default;

  // ---- Operations in slot order ----
  // The base part's defaults; kinds call it from their own Construct.
  virtual void Construct();
  // The base part: resets the AI's senses and frees the texts.
  virtual void Destruct();
  virtual void Release() = 0;
  // False when the record is refused (a next-command count beyond its eight slots).
  virtual bool Load(IKRMessage* msg);
  virtual void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, float& nextCount);
  virtual void PreUpdate();
  virtual void Update() {}
  virtual void PostUpdate();
  virtual void UpdateAnimation() {}
  virtual void UpdateSenses() {}
  virtual void UpdateMusicMood();
  virtual void HandleNameValuePair(const char* name, const char* value);
  virtual void HandleDamage(const DamageRecord&) {}
  virtual void HandleBrokenLink(ObjectHandle) {}
  virtual void HandleModelString(const ArgList*) {}
  virtual void HandleTouch(ObjectHandle) {}
  virtual bool HandleCommand(const char* const*, int32_t) { return false; }
  virtual void Reserved17() {}
  virtual bool CanActivate() { return true; }
  virtual bool IsReturnable() { return false; }
  virtual const char* GetReturnCommand() { return nullptr; }
  virtual int32_t GetDeathAnimation() { return -1; }
  virtual int32_t GetBodyState() { return 0; }
  virtual int32_t GetMusicMood() { return 0; }
  virtual bool QueuesCommands() { return false; }
  virtual bool RejectsCommands() { return false; }
  virtual bool CanTakeDamage() { return true; }
  virtual bool Reserved27() { return true; }
  virtual const char* GetName() { return "AIState"; }
  virtual bool Init(CAI* ai);
  virtual int32_t GetType() = 0;

  // A finished state queues its next commands joined by ";", or the default command
  // when it has none.
  void RunNext(const char* defaultCommand);
  // Queues the return command, or the default command.
  void Return(const char* defaultCommand);

  CAI* GetAI() const { return ai_; }
  bool IsAlert() const { return alert_ != 0; }
  void SetAlert(bool on) { alert_ = on ? 1 : 0; }
  float Elapsed() const { return elapsed_; }
  bool IsFirstUpdate() const { return firstUpdate_ != 0; }
  bool PlaysFirstSound() const { return firstSound_ != 0; }
  bool NoCinematics() const { return noCinematics_ != 0; }
  int32_t NextCount() const { return nextCount_; }
  const char* NextCommand(int i) const { return i >= 0 && i < nextCount_ ? next_[i].Text() : ""; }
  const char* ReturnCommand() const { return return_.Text(); }
  const char* FirstCommand() const { return first_.Text(); }

 protected:
  CAI* ai_ = nullptr;
  int32_t alert_ = 0;
  int32_t noCinematics_ = 1;
  float elapsed_ = 0;
  int32_t firstUpdate_ = 1;
  int32_t firstSound_ = 0;
  KeptString return_;
  int32_t nextCount_ = 0;
  KeptString next_[kMaxNext];
  KeptString first_;
};

// "T", "t", "Y", "y" or "1" as the first character.
bool AIBoolText(const char* text);
