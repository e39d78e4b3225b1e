#pragma once
// The level editor's plug-in of the intelligence items: the item names of the editor's
// "Attributes\IntelItems.txt" for "Type". Nothing in the running game asks it.
#include "object_plugin.h"

class CIntelMgr;

class CIntelMgrPlugin : public IObjectPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
  // The plug-in's own item data, read below the world's folder on first use; null (logged)
  // when it cannot be read. Never the manager the game runs with.
  static const CIntelMgr* IntelData(const char* worldName);
  static void ResetDataForTest();
};
