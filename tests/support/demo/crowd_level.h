#pragma once
// A large level for crowd benchmarks: the collision benchmark's synthetic level of
// rooms x rooms rooms (support/world/crowd_places.h: 512 units each, walls with
// doorways, a pillar and a low crate in every room) as a world file with one plain
// surface look and a start point, packed with an attribute file into one archive, and a
// world-only profile that boots it.
#include <filesystem>
#include <string>

#include "support/world/crowd_places.h"

namespace drev::test {

inline constexpr const char* kCrowdLevelWorldName = "crowd_level";
inline constexpr const char* kCrowdLevelArchiveName = "CROWD.REZ";
inline constexpr const char* kCrowdLevelProfileName = "crowd.profile";
inline constexpr const char* kCrowdLevelAttributeFile = "Attributes\\CrowdLevel.txt";

// Writes the archive and the profile into folder (created when missing). False with a
// message on failure.
bool WriteCrowdLevelData(const std::filesystem::path& folder, int rooms, std::string* error);

}  // namespace drev::test
