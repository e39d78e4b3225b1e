#pragma once
// An object's save record written by engine message 8 with the given save indices, and
// read back into an object by message 7 with the given restore table, for the server
// fixtures whose test engines take those maps.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base_class.h"
#include "engine/server/message_buffer.h"

namespace drev::test {

// The bytes that write(IKRMessage*) leaves in a new engine message.
template <class Write>
std::vector<uint8_t> WrittenBytes(Write&& write) {
  auto* writer = drev::compat::MessageBuffer::CreateWriter();
  write(static_cast<IKRMessage*>(writer));
  uint64_t count = 0;
  const uint8_t* bytes = writer->GetWrittenBytes(&count);
  std::vector<uint8_t> out(bytes, bytes + count);
  writer->Release();
  return out;
}

template <class Engine>
std::vector<uint8_t> SaveObjectRecord(Engine& engine, BaseClass* object,
                                      std::unordered_map<ObjectHandle, uint32_t> indices) {
  engine.SetSaveIndexMap(std::move(indices));
  std::vector<uint8_t> out = WrittenBytes([&](IKRMessage* m) { object->HandleEngineMessage(MID_SAVEOBJECT, m, 0); });
  engine.SetSaveIndexMap({});
  return out;
}

// kind is the restore's creation kind as message 7 carries it (0, or PRECREATE_SAVEGAME).
template <class Engine>
void LoadObjectRecord(Engine& engine, BaseClass* object, const std::vector<uint8_t>& blob,
                      std::vector<ObjectHandle> table, uint32_t kind = 0) {
  engine.SetRestoreTable(std::move(table));
  auto* reader = drev::compat::MessageBuffer::CreateReader(blob.data(), blob.size());
  object->HandleEngineMessage(MID_LOADOBJECT, reader, kind);
  reader->Release();
  engine.SetRestoreTable({});
}

}  // namespace drev::test
