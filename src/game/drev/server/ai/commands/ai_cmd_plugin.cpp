/*
 * Offers the level editor the choice texts of four command properties from a fixed table; a
 * property outside the table, or a missing argument, is answered with KR_NOT_HANDLED.
 */
#include "drev/server/ai/commands/ai_cmd_plugin.h"

#include <iterator>

#include "drev/server/editor_plugins.h"
#include "engine_services.h"

namespace {

struct ChoiceList {
  const char* property;
  const char* choices[7];  // ended by a null text
};

// Slots left out of a row are null, so a row holds at most six texts; a seventh would leave no
// null to end it.
const ChoiceList kCommandChoices[] = {
    {"Move", {"Run", "Walk", "Swim"}},
    {"Posture", {"Crouch", "Stand"}},
    {"Mood", {"Happy", "Angry", "Sad", "Tense", "Agree", "Disagree"}},
    {"Task", {"Wait", "Clipboard", "Dust", "Sweep", "Wipe", "Ticket"}},
};

}  // namespace

KRRESULT AICmdPlugin::GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                         uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
  if (!propertyName || !strings || !count) return KR_NOT_HANDLED;
  for (const ChoiceList& list : kCommandChoices) {
    if (drev::compat::CompareNoCase(list.property, propertyName) != 0) continue;
    AddPluginChoices(strings, count, maxCount, maxLength, list.choices, std::size(list.choices));
    return KR_OK;
  }
  return KR_NOT_HANDLED;
}
