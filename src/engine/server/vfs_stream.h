#pragma once
// A stream over a whole file read once at open; every operation works on memory.
#include <vector>

#include "engine/server/interface/ikr_stream.h"

namespace drev::compat {

class VFSStream final : public IKRStream {
 public:
  explicit VFSStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
  void Release() override { delete this; }
  KRRESULT Read(void* destination, uint32_t length) override;
  KRRESULT ReadString(char* destination, uint32_t size) override;
  KRRESULT SeekTo(uint32_t offset) override;
  KRRESULT GetPos(uint32_t* pos) override;
  KRRESULT GetLen(uint32_t* len) override;

 private:
  std::vector<uint8_t> data_;
  uint64_t position_ = 0;
};

}  // namespace drev::compat
