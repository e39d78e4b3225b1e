#pragma once
// The level editor's plug-ins of the attachment positions: for a property named like one of
// the kind's positions they offer "<none>" and every attachment of the editor's
// "Attributes\Attachments.txt". Nothing in the running game asks them.
#include <span>

#include "object_plugin.h"

class CAttachButeMgr;

class CAttachmentsPlugin : public IObjectPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;

  // The plug-ins' own attachment data, read below the world's folder on first use; null
  // (logged) when it cannot be read. Never the manager the game runs with.
  static const CAttachButeMgr* AttachButes(const char* worldName);
  static void ResetDataForTest();

 protected:
  // The kind's positions (the base kind has none).
  virtual std::span<const char* const> PositionNames() const { return {}; }
};

class CHumanAttachmentsPlugin : public CAttachmentsPlugin {
 protected:
  std::span<const char* const> PositionNames() const override;
};

class CVehicleAttachmentsPlugin : public CAttachmentsPlugin {
 protected:
  std::span<const char* const> PositionNames() const override;
};

class CHelicopterAttachmentsPlugin : public CVehicleAttachmentsPlugin {
 protected:
  std::span<const char* const> PositionNames() const override;
};

class CAnimalAttachmentsPlugin : public CAttachmentsPlugin {};

class CSharkAttachmentsPlugin : public CAnimalAttachmentsPlugin {
 protected:
  std::span<const char* const> PositionNames() const override;
};
