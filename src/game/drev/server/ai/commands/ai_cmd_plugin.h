#pragma once
// The level editor's plug-in of the AI command objects: the choices of "Move", "Posture",
// "Mood" and "Task" (names ignoring case). Nothing in the running game asks it.
#include "object_plugin.h"

class AICmdPlugin : public IObjectPlugin {
 public:
  KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                              uint32_t maxCount, uint32_t maxLength) override;
};
