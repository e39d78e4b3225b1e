#pragma once
// Helpers of the save-file restore that tests and tools use on their own.
#include <cstdint>
#include <functional>

#include "engine/assets/byte_reader.h"
#include "engine/server/engine_server.h"

namespace drev::compat {

// The fewest bytes one object record of that version can take (every text empty).
uint32_t MinSaveRecordBytes(uint32_t version);
// The game clock of a save older than version 3 from its armed next-update times:
// the earliest non-AI time, else the latest AI time, else -1.
float EstimatePreV3GameClock(drev::assets::ByteReader reader, uint32_t version, uint32_t count, FindClassFn findClass);
// Sets the properties of the world's first WorldProperties record as console variables
// (saves below version 7 did not store them). Returns how many plain properties were set.
int ReapplyWorldPropertiesConVars(const drev::assets::WorldFile* world,
                                  const std::function<void(const char*, const char*)>& set);

}  // namespace drev::compat
