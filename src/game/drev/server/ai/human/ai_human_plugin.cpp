/*
 * Answers the editor's property queries for human AIs: the "Brain" choices are built here from one
 * process-wide attribute copy, and other property names go on to the base class.
 */
#include "drev/server/ai/human/ai_human_plugin.h"

#include "drev/shared/ai_bute_mgr.h"
#include "engine_services.h"

namespace {
// Constructed at program start, destroyed at exit; filled on the first query.
EditorButeCopy<CAIButeMgr> g_pluginAIButes("Attributes\\AIButes.txt");
}  // namespace

const CAIButeMgr* CAIHumanPlugin::AIButes(const char* worldName) { return g_pluginAIButes.Get(worldName); }

void CAIHumanPlugin::ResetDataForTest() { g_pluginAIButes.ResetForTest(); }

KRRESULT CAIHumanPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                            uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!propertyName || !strings || !count) return KR_NOT_HANDLED;
  const CAIButeMgr* butes = AIButes(worldName);
  if (drev::compat::CompareNoCase(propertyName, "Brain") == 0) {
    if (!butes) return KR_NOT_HANDLED;
    for (int32_t i = 0; i < butes->GetNumBrains(); ++i) {
      const char* name = butes->GetBrain(i)->name;
      // Brains with an empty name are skipped. The first choice that AddPluginChoice refuses ends
      // the loop, and the query still returns KR_OK with what was added before it.
      if (name[0] && !AddPluginChoice(strings, count, maxCount, maxLength, name)) break;
    }
    return KR_OK;
  }
  return CAIPlugin::GetPropertyChoices(worldName, propertyName, strings, count, maxCount, maxLength);
}
