/*
 * Answers the level editor when it asks which values an attachment property may take.
 * GetPropertyChoices matches the property against the names PositionNames gives for the kind, then
 * fills the caller's table from one attachment manager that these plug-ins share. The subclasses
 * differ just in the position list they return.
 */
#include "drev/server/characters/attachments_plugin.h"

#include "drev/shared/attach_bute_mgr.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/editor_plugins.h"
#include "engine_services.h"

namespace {
// Constructed at program start, destroyed at exit; filled the first time it is needed.
EditorButeCopy<CAttachButeMgr> g_pluginAttachButes("Attributes\\Attachments.txt");
}  // namespace

const CAttachButeMgr* CAttachmentsPlugin::AttachButes(const char* worldName) {
  return g_pluginAttachButes.Get(worldName);
}

void CAttachmentsPlugin::ResetDataForTest() { g_pluginAttachButes.ResetForTest(); }

// A property that is none of the kind's positions gives KR_NOT_HANDLED, as do null pointers and
// attachment data that could not be read; the table is untouched then.
KRRESULT CAttachmentsPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                                uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!propertyName || !strings || !count) return KR_NOT_HANDLED;
  bool position = false;
  for (const char* name : PositionNames()) position = position || drev::compat::CompareNoCase(name, propertyName) == 0;
  if (!position) return KR_NOT_HANDLED;
  const CAttachButeMgr* butes = AttachButes(worldName);
  if (!butes) return KR_NOT_HANDLED;
  // A refused first entry ends the list, yet the property still counts as handled.
  if (!AddPluginChoice(strings, count, maxCount, maxLength, "<none>")) return KR_OK;
  for (int32_t i = 0; i < butes->GetNumAttachments(); ++i) {
    const char* name = butes->GetAttachmentName(i);
    // Nameless attachments are skipped; the first refused entry stops the loop and the ones added
    // before it stay.
    if (name[0] && !AddPluginChoice(strings, count, maxCount, maxLength, name)) break;
  }
  return KR_OK;
}

std::span<const char* const> CHumanAttachmentsPlugin::PositionNames() const {
  return AttachmentPositionNames(CAttachments::kHuman);
}
std::span<const char* const> CVehicleAttachmentsPlugin::PositionNames() const {
  return AttachmentPositionNames(CAttachments::kVehicle);
}
std::span<const char* const> CHelicopterAttachmentsPlugin::PositionNames() const {
  return AttachmentPositionNames(CAttachments::kHelicopter);
}
std::span<const char* const> CSharkAttachmentsPlugin::PositionNames() const {
  return AttachmentPositionNames(CAttachments::kShark);
}
