/*
 * Builds the game data, blank humans and save bytes that the human AI tests work on, and defines
 * the class record through which the engine creates a TestHuman.
 */
#include "human_fixture.h"

#include "engine/server/message_buffer.h"
#include "support/demo/demo_data.h"

namespace drev::test {

GameDataFiles HumanFixture::DemoGameData() {
  GameDataFiles files = AIGameData();
  for (const auto& [name, text] : DemoGameAttributeFiles()) {
    std::string key = name;
    // Keys are spelt with backslashes ("a/b" becomes "a\b"), so a demo file replaces the AI tests'
    // file of the same key.
    for (char& c : key) c = c == '/' ? '\\' : c;
    files[key] = text;
  }
  files["Attributes\\AnimationsHuman.txt"] = DemoHumanAnimationScript();
  return files;
}

TestHuman* HumanFixture::Fresh(const char* name) {
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
  return dynamic_cast<TestHuman*>(
      engine.CreateObjectFromClass(&TestHuman_ClassRecord, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
}

std::vector<uint8_t> HumanFixture::Written(const std::function<void(IKRMessage*)>& write) {
  auto* w = drev::compat::MessageBuffer::CreateWriter();
  write(w);
  uint64_t n = 0;
  const uint8_t* bytes = w->GetWrittenBytes(&n);
  // Copied out before the release, as the bytes belong to the writer.
  std::vector<uint8_t> out(bytes, bytes + n);
  w->Release();
  return out;
}

}  // namespace drev::test

using drev::test::TestHuman;
DEFINE_CLASS_NOPROPS(TestHuman, &CAIHuman_ClassRecord, 0)
