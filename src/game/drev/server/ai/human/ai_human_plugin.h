#pragma once
// The level editor's plug-in of the human AIs: the human attachment positions, "Brain"
// with every brain of the editor's "Attributes\AIButes.txt", then what every AI plug-in
// offers. Nothing in the running game asks it.
#include "drev/server/ai/ai_plugin.h"

class CAIHumanPlugin : public CAIPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
  CAttachmentsPlugin* GetAttachmentsPlugin() override { return &human_; }

  // The plug-ins' own AI data, read below the world's folder on first use; null (logged)
  // when it cannot be read. Never the AI attribute manager of the game.
  static const CAIButeMgr* AIButes(const char* worldName);
  static void ResetDataForTest();

 private:
  CHumanAttachmentsPlugin human_;
};
