#pragma once
// What combat, bodies and the character manager ask of the AI foundation and navigation.
// Two seams, each installed by the AI when it is built: "the AI senses" (a sense polled
// by the character manager, an ally's target) and "the AI volumes" (the navigation data
// built and saved with a world, the volume a point lies in and whether it has stairs or
// a ledge). Without an installed service each use logs once "[server] <what> is not
// available in this build" and answers neutrally (no target, no volumes, no data).
#include <cstdint>

#include "ikr_message.h"
#include "kr_types.h"

class CCharacter;

// A sense of an AI as CCharacterMgr::LookForStimulus polls it.
class IAISense {
 public:
  virtual ~IAISense() = default;
  // AISenseType 0..10.
  virtual int32_t Kind() const = 0;
  // Whether the sense perceives the object now.
  virtual bool Detect(ObjectHandle candidate, float elapsed) = 0;
  virtual void SetStimulusObject(ObjectHandle object) = 0;
};

class IAISenses {
 public:
  virtual ~IAISenses() = default;
  // The ally AI's valid target object, 0 when it has none (CAI::HasTarget/GetTarget).
  virtual ObjectHandle TargetOf(CCharacter* ai) = 0;
};

class IAIVolumes {
 public:
  virtual ~IAIVolumes() = default;
  // The navigation data of a world (CAIPathMgr): built when a world has loaded, dropped
  // when the next one loads, saved and restored with the character manager's block.
  virtual void InitNavigation() = 0;
  virtual void TermNavigation() = 0;
  virtual bool NavigationReady() = 0;
  virtual void SaveNavigation(IKRMessage* msg) = 0;
  virtual void LoadNavigation(IKRMessage* msg) = 0;
  // The volume manager and its volumes.
  virtual bool VolumesBuilt() = 0;
  // The volume holding the point within margin, tried first at `start` (a hint, -1 none),
  // then, with searchAll, among all volumes; -1 for none.
  virtual int32_t FindContainingVolume(const KRVector& point, float margin, int32_t start, bool searchAll) = 0;
  virtual const char* VolumeName(int32_t volume) = 0;
  // Whether the volume has stairs / a ledge, with its direction.
  virtual bool VolumeStairs(int32_t volume, KRVector* direction) = 0;
  virtual bool VolumeLedge(int32_t volume, KRVector* direction) = 0;
  // The volume's box; false for an unknown volume.
  virtual bool VolumeBox(int32_t volume, KRVector* minimum, KRVector* maximum) = 0;
};

// The installed services (null: the seams), process-wide, server thread only.
void SetAISenses(IAISenses* senses);
void SetAIVolumes(IAIVolumes* volumes);
IAISenses* GetAISenses();
IAIVolumes* GetAIVolumes();

// Through the seams: log once when the service is missing.
ObjectHandle AIAllyTarget(CCharacter* ai);
bool AIVolumeStairs(int32_t volume, KRVector* direction);
bool AIVolumeLedge(int32_t volume, KRVector* direction);
bool AIVolumeBox(int32_t volume, KRVector* minimum, KRVector* maximum);
// The volume holding the point (margin; start as the hint; searching all when `full`).
int32_t AIFindVolume(const KRVector& point, float margin, int32_t start, bool full);
