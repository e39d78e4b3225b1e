#pragma once
// Level objects that make sound or show something on the players' screens: SoundFX (a
// placed sound source), DisplayTimer (a countdown on every screen, game message 242),
// DisplayMeter (a 0-100 bar, 243), ScreenShake (217 to players in range) and CServerMark
// (an impact mark stuck to the struck object).
#include <cstdint>

#include "base_class.h"
#include "kr_types.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/objects/timers_flares.h"

// Reads its properties after BaseClass's, as its base handler runs first on PreCreate.
class SoundFX : public LevelObject<BaseClass, true> {
 public:
  SoundFX() : LevelObject<BaseClass, true>(0) {}
  ~SoundFX() override;

  uintptr_t PlayingSound() const { return sound_; }
  uint8_t FilterId() const { return filterId_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Play();
  void Stop();
  void Kill();

  uint32_t startOn_ = 1;
  KeptString soundName_;
  uintptr_t sound_ = 0;
  float outerRadius_ = 0, innerRadius_ = 0;
  uint8_t volume_ = 0;
  // Kept and saved; the engine's sound request carries no filter, so it is not sent.
  uint8_t filterId_ = 0;
  float pitchShift_ = 1.0f;
  uint32_t ambient_ = 0, loop_ = 1, playAttached_ = 0;
  uint8_t priority_ = 0;
};

class DisplayTimer : public LevelObject<BaseClass> {
 public:
  DisplayTimer() : LevelObject<BaseClass>(0) {}

  const CTimer& Countdown() const { return timer_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Start(float seconds);
  void Add(float seconds);
  void End();
  void Kill();
  void Display();

  KeptString startCommand_;
  KeptString endCommand_;
  uint32_t removeWhenDone_ = 1;
  CTimer timer_;
  bool killed_ = false;
};

class DisplayMeter : public LevelObject<BaseClass> {
 public:
  static constexpr int kPhases = 5;

  DisplayMeter() : LevelObject<BaseClass>(0) {}

  uint8_t Value() const { return value_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  struct PhaseData {
    int32_t value = 0;
    KeptString command;
  };
  void Show();
  void Display();
  void Hide();
  void TellCharacterMeter(bool show);

  PhaseData phases_[kPhases];
  uint32_t removeWhenEmpty_ = 1;
  uint8_t value_ = 0;
};

class ScreenShake : public LevelObject<BaseClass> {
 public:
  ScreenShake() : LevelObject<BaseClass>(0) {}

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  KeptString sound_;
  float soundRadius_ = 500;
  KRVector amount_{1, 1, 1};
  int32_t shakesLeft_ = -1;
  float areaOfEffect_ = -1;
  float frequency_ = 1.0f;
};

// Where a shot hit: the struck object, the point and the surface normal.
struct MarkImpact {
  ObjectHandle struck = 0;
  KRVector point;
  KRVector normal;
};

class CServerMark : public LevelObject<BaseClass> {
 public:
  CServerMark() : LevelObject<BaseClass>(OT_SPRITE) {}
  // Sticks the mark to the struck object; a mark that cannot be attached removes itself
  // (false).
  bool Setup(const MarkImpact& impact);

 protected:
  void OnEngineMessage(uint32_t id, void* data, float argument) override;
};

extern const ServerClassRecord SoundFX_ClassRecord;
extern const ServerClassRecord DisplayTimer_ClassRecord;
extern const ServerClassRecord DisplayMeter_ClassRecord;
extern const ServerClassRecord ScreenShake_ClassRecord;
extern const ServerClassRecord CServerMark_ClassRecord;
