#pragma once
// Objects that describe the world rather than act in it: WorldProperties (the level's one
// settings object: fog, sky panning, wind, far clip, music, time of day, volumetric fog and
// lightmap animation published as server console variables; the time-of-day points; team
// objectives and messages; its save record carries the server shell's own save state),
// DemoSkyWorldModel and SkyPointer (the sky box and the objects in it) and KeyframerLight
// (a named marker owning the light animation of a keyframed light).
#include <cstdint>

#include "drev/server/objects/level_object.h"

struct ObjectiveList;

class WorldProperties : public LevelObject<BaseClass> {
 public:
  WorldProperties();
  ~WorldProperties() override;

  // The level's instance: the newest one constructed, until it is destroyed.
  static WorldProperties* Instance();

  float WorldTimeSpeed() const { return worldTimeSpeed_; }
  uint32_t MissionName() const { return mpMissionName_; }
  uint32_t MissionBriefing() const { return mpMissionBriefing_; }
  const int32_t* TeamVictory() const { return teamVictory_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnTrigger(ObjectHandle sender, const char* text) override;
  // A door the AI volumes watch through this object went away.
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  void Objective(const char* action, uint32_t id, int32_t team);

  float worldTimeSpeed_ = 600;
  uint32_t mpMissionName_ = 0;
  uint32_t mpMissionBriefing_ = 0;
  int32_t teamVictory_[2] = {0, 0};
  int32_t savedValue_ = 4;  // only saved and restored
  KeptString savedString_;  // only saved and restored
};

// A world model drawn in the sky box; its world model is the one of its own name.
class DemoSkyWorldModel : public LevelObject<BaseClass> {
 public:
  KRVector dims;
  float innerPercent[3] = {0.1f, 0.1f, 0.1f};
  uint32_t index = 0;

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  // Sets the sky box from the object's place when every dimension is non-zero.
  void SetSkyBox();
  void ReadSkyProperties(int kind);
};

// Puts the object named by SkyObjectName into the sky on its one update, then removes itself.
class SkyPointer : public DemoSkyWorldModel {
 public:
  char skyObjectName[100] = {};

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
};

class KeyframerLight : public LevelObject<BaseClass> {
 public:
  // The light animation "<name>_KL" (0: none). The client's world load registers the
  // world's animations after the server made its objects, so the lookup is made again
  // whenever they were registered anew since the last one.
  uint32_t GetLightAnim();

  uint32_t lightAnim = 0;
  KRVector innerColour{255, 255, 0};
  float lightRadius = 300;

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;

 private:
  uint32_t lookedUpIn_ = 0;  // the registrations' generation of the last lookup
};

// Removes the first entry equal to id, shifting the later ones down; false when absent.
bool ObjectiveListRemove(ObjectiveList* list, uint32_t id);
// The object's class is KeyframerLight or derives from it.
bool IsKeyframerLight(ObjectHandle handle);

extern const ServerClassRecord WorldProperties_ClassRecord;
extern const ServerClassRecord DemoSkyWorldModel_ClassRecord;
extern const ServerClassRecord SkyPointer_ClassRecord;
extern const ServerClassRecord KeyframerLight_ClassRecord;
