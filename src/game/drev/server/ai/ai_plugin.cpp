/*
 * Tells the level editor which texts a property of an AI object may take. A request goes through
 * the attachments plug-in, the model style and the reaction table in turn, and the first to handle
 * it ends the lookup. Derived plug-ins change the answers through the two virtual getters, while
 * the lookup itself is shared.
 */
#include "drev/server/ai/ai_plugin.h"

#include <cstring>

#include "drev/shared/ai_bute_mgr.h"
#include "engine_services.h"

namespace {

// The reaction properties of CAI in declaration order.
#define DREV_AI_REACTION_PROPERTIES(X) \
  X("ISE1st") \
  X("ISE") \
  X("ISEFalse1st") \
  X("ISEFalse") \
  X("ISEFlashlight1st") \
  X("ISEFlashlight") \
  X("ISEFlashlightFalse1st") \
  X("ISEFlashlightFalse") \
  X("ISEFootprint1st") \
  X("ISEFootprint") \
  X("ISADeath1st") \
  X("ISADeath") \
  X("IHEFootstep1st") \
  X("IHEFootstep") \
  X("IHEFootstepFalse1st") \
  X("IHEFootstepFalse") \
  X("IHEWeaponFire1st") \
  X("IHEWeaponFire") \
  X("IHEWeaponImpact1st") \
  X("IHEWeaponImpact") \
  X("IHEDisturbance1st") \
  X("IHEDisturbance") \
  X("IHAPain1st") \
  X("IHAPain") \
  X("IHADeath1st") \
  X("IHADeath") \
  X("IHAWeaponFire1st") \
  X("IHAWeaponFire") \
  X("GSE1st") \
  X("GSE") \
  X("GSEFalse1st") \
  X("GSEFalse") \
  X("GSEFlashlight1st") \
  X("GSEFlashlight") \
  X("GSEFlashlightFalse1st") \
  X("GSEFlashlightFalse") \
  X("GSEFootprint1st") \
  X("GSEFootprint") \
  X("GSADeath1st") \
  X("GSADeath") \
  X("GHEFootstep1st") \
  X("GHEFootstep") \
  X("GHEFootstepFalse1st") \
  X("GHEFootstepFalse") \
  X("GHEWeaponFire1st") \
  X("GHEWeaponFire") \
  X("GHEWeaponImpact1st") \
  X("GHEWeaponImpact") \
  X("GHEDisturbance1st") \
  X("GHEDisturbance") \
  X("GHAPain1st") \
  X("GHAPain") \
  X("GHADeath1st") \
  X("GHADeath") \
  X("GHAWeaponFire1st") \
  X("GHAWeaponFire")

// The braces set only the first of the 64 choice pointers. The rest become null, and the first
// null ends the row.
#define DREV_GENERIC_ROW(Name) {Name, {"Nothing"}},
#define DREV_DOG_ROW(Name) {Name, {"Nothing", "Bark"}},
// Both tables expand the same property list, so a property added there appears in each of them, in
// the same order.
const AIReactionChoiceRow kGenericReactions[] = {DREV_AI_REACTION_PROPERTIES(DREV_GENERIC_ROW)};
const AIReactionChoiceRow kDogReactions[] = {DREV_AI_REACTION_PROPERTIES(DREV_DOG_ROW)};
#undef DREV_GENERIC_ROW
#undef DREV_DOG_ROW

template <size_t N>
const AIReactionChoiceRow* Rows(const AIReactionChoiceRow (&rows)[N], int32_t* rowCount) {
  // N is deduced from the array, so the reported count follows the table; a caller that does not
  // need it may pass null.
  if (rowCount) *rowCount = static_cast<int32_t>(N);
  return rows;
}

}  // namespace

KRRESULT CAIPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                       uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!propertyName || !strings || !count) return KR_NOT_HANDLED;
  // Any result other than KR_OK means the property is not an attachment position, and the lookup
  // goes on.
  if (CAttachmentsPlugin* attachments = GetAttachmentsPlugin();
      attachments && attachments->GetPropertyChoices(worldName, propertyName, strings, count, maxCount, maxLength) ==
                         KR_OK)
    return KR_OK;
  if (drev::compat::CompareNoCase(propertyName, "ModelStyle") == 0) {
    model_.PreHookModelChoices(worldName, propertyName, strings, count, maxCount, maxLength);
    model_.GetModelChoices(worldName, propertyName, strings, count, maxCount, maxLength);
    return KR_OK;
  }
  int32_t rows = 0;
  const AIReactionChoiceRow* table = GetReactionChoices(&rows);
  for (int32_t r = 0; table && r < rows; ++r) {
    // Reaction names must match in case, unlike ModelStyle above.
    if (!table[r].property || std::strcmp(table[r].property, propertyName) != 0) continue;
    AddPluginChoices(strings, count, maxCount, maxLength, table[r].choices, AIReactionChoiceRow::kMaxChoices);
    return KR_OK;
  }
  return KR_NOT_HANDLED;
}

const AIReactionChoiceRow* CAIPlugin::GetReactionChoices(int32_t* rowCount) const {
  return Rows(kGenericReactions, rowCount);
}

const AIReactionChoiceRow* CAIDogPlugin::GetReactionChoices(int32_t* rowCount) const {
  return Rows(kDogReactions, rowCount);
}

KRRESULT CAIPlugin::GetTemplateList(const CAIButeMgr* butes, char** strings, uint32_t* count, uint32_t maxCount,
                                    uint32_t maxLength) {
  if (!butes || !strings || !count) return KR_NOT_HANDLED;
  for (int32_t i = 0; i < butes->GetNumTemplates(); ++i) {
    const char* name = butes->GetTemplate(i)->name;
    // Blank names are passed over. The loop ends at the first name AddPluginChoice turns down, and
    // the result is still KR_OK, with the names added so far.
    if (name[0] && !AddPluginChoice(strings, count, maxCount, maxLength, name)) break;
  }
  return KR_OK;
}
