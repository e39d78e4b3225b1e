#pragma once
// The level editor's plug-ins of the AI classes. An AI plug-in answers a property from its
// kind's attachment positions first, then "ModelStyle" (nothing offered), then its reaction
// choice table. Nothing in the running game asks them.
#include <cstdint>

#include "drev/server/characters/attachments_plugin.h"
#include "drev/server/editor_plugins.h"
#include "object_plugin.h"

class CAIButeMgr;

// One reaction property of CAI and the texts the editor offers for it, ended by the first
// null text.
struct AIReactionChoiceRow {
  static constexpr int kMaxChoices = 64;
  const char* property;
  const char* choices[kMaxChoices];
};

class CAIPlugin : public IObjectPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
  // The attachments plug-in of the kind (the base one offers no positions).
  virtual CAttachmentsPlugin* GetAttachmentsPlugin() { return &attachments_; }
  // The kind's 56 reaction rows (the 28 individual, then the 28 group properties).
  virtual const AIReactionChoiceRow* GetReactionChoices(int32_t* rowCount) const;

  // Every attribute template name of the data, appended as the editor's choices: KR_OK,
  // or KR_NOT_HANDLED without data.
  static KRRESULT GetTemplateList(const CAIButeMgr* butes, char** strings, uint32_t* count, uint32_t maxCount,
                                  uint32_t maxLength);

 private:
  CAttachmentsPlugin attachments_;
  CModelButeMgrPlugin model_;
};

class CAIVehiclePlugin : public CAIPlugin {
 public:
  CAttachmentsPlugin* GetAttachmentsPlugin() override { return &vehicle_; }

 private:
  CVehicleAttachmentsPlugin vehicle_;
};

class CAIHelicopterPlugin : public CAIVehiclePlugin {
 public:
  CAttachmentsPlugin* GetAttachmentsPlugin() override { return &helicopter_; }

 private:
  CHelicopterAttachmentsPlugin helicopter_;
};

class CAIAnimalPlugin : public CAIPlugin {
 public:
  CAttachmentsPlugin* GetAttachmentsPlugin() override { return &animal_; }

 private:
  CAnimalAttachmentsPlugin animal_;
};

class CAISharkPlugin : public CAIAnimalPlugin {
 public:
  CAttachmentsPlugin* GetAttachmentsPlugin() override { return &shark_; }

 private:
  CSharkAttachmentsPlugin shark_;
};

// The dog offers "Nothing" and "Bark" for every reaction.
class CAIDogPlugin : public CAIPlugin {
 public:
  CAttachmentsPlugin* GetAttachmentsPlugin() override { return &animal_; }
  const AIReactionChoiceRow* GetReactionChoices(int32_t* rowCount) const override;

 private:
  CAnimalAttachmentsPlugin animal_;
};

// The AI goal objects' plug-in: nothing offered.
class AIGoalPlugin : public IObjectPlugin {};
