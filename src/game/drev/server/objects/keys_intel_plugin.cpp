/*
 * Offers the editor the item names in table order for one property and declines other requests
 * with KR_NOT_HANDLED. The table sits in a single file-wide holder, so requests share one load
 * until it is reset.
 */
#include "drev/server/objects/keys_intel_plugin.h"

#include "drev/server/editor_plugins.h"
#include "engine_services.h"
#include "drev/server/intel_mgr.h"

namespace {
// Constructed at program start, destroyed at exit; filled the first time it is needed.
EditorButeCopy<CIntelMgr> g_pluginIntel("Attributes\\IntelItems.txt");
}  // namespace

const CIntelMgr* CIntelMgrPlugin::IntelData(const char* worldName) { return g_pluginIntel.Get(worldName); }

void CIntelMgrPlugin::ResetDataForTest() { g_pluginIntel.ResetForTest(); }

KRRESULT CIntelMgrPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                             uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!propertyName || !strings || !count || drev::compat::CompareNoCase(propertyName, "Type") != 0)
    return KR_NOT_HANDLED;
  const CIntelMgr* data = IntelData(worldName);
  if (!data) return KR_NOT_HANDLED;
  for (int32_t i = 0; i < data->GetNumIntelItems(); ++i) {
    const IntelItemRecord* item = data->GetIntelItem(i);
    // An empty name is skipped and the walk goes on, while a name AddPluginChoice turns down ends
    // it; the result is KR_OK either way.
    if (item && item->name[0] && !AddPluginChoice(strings, count, maxCount, maxLength, item->name)) break;
  }
  return KR_OK;
}
