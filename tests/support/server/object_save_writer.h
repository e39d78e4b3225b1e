#pragma once
// Writes object save files ("NSV1") of any version 1 to 14 from plain records, for
// restore tests of old and damaged saves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace drev::test {

struct SaveFixtureAttachment {
  uint32_t child = 0;
  std::string socket;
  float offset[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
};

struct SaveFixtureRecord {
  std::string className;
  uint32_t type = 1;
  std::string name;
  float pos[3] = {0, 0, 0};
  float rot[4] = {0, 0, 0, 1};
  float scale[3] = {1, 1, 1};
  uint32_t flags = 0;
  float nextUpdate = 0;
  std::string fileName;                       // v2+
  std::vector<std::string> skins;             // v13+: any count; v2-12: exactly two written
  uint32_t flags2 = 0, userFlags = 0;         // v2+
  float dims[3] = {0, 0, 0};                  // v2+
  float velocity[3] = {0, 0, 0};              // v2+
  float color[4] = {1, 1, 1, 1};              // v2+
  uint32_t blendMode = 0, animation = 0, looping = 0, playing = 0;  // v2+
  float animTime = 0;                         // v3+
  std::vector<SaveFixtureAttachment> attachments;  // v5+
  uint32_t state = 0;                         // v6+
  std::vector<uint8_t> effect;                // v12+
  std::vector<uint8_t> blob;
};

struct SaveFixture {
  uint32_t version = 14;
  std::string worldName = "Level1";
  uint32_t saveFlags = 1;
  float gameTime = 0;  // v3+
  std::vector<SaveFixtureRecord> records;
  std::vector<uint8_t> shellBlob;                                 // v4+
  std::vector<std::pair<std::string, std::string>> conVars;       // v7+
  // Damage: a declared object count other than the number of records (-1: exact).
  int64_t declaredCount = -1;
  // Close the file with the checksum record the engine writes now ("NSVC", the length
  // before it, its CRC-32C); without it the file is a save of before that record.
  bool checksum = false;
};

// The size of that closing record.
constexpr size_t kSaveFixtureChecksumBytes = 12;

std::vector<uint8_t> BuildSaveFile(const SaveFixture& fixture);

}  // namespace drev::test
