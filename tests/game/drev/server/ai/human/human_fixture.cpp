#include "human_fixture.h"

#include "engine/server/message_buffer.h"

namespace drev::test {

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
  std::vector<uint8_t> out(bytes, bytes + n);
  w->Release();
  return out;
}

}  // namespace drev::test

using drev::test::TestHuman;
DEFINE_CLASS_NOPROPS(TestHuman, &CAIHuman_ClassRecord, 0)
