#pragma once
// The engine's CommonServices: object flag words, attachments, file names and new
// messages, resolved in the calling thread's current table, and command parsing.
#include "engine/server/interface/common_services.h"

namespace drev::compat {

class EngineCommonServices final : public CommonServices {
 public:
  uint32_t GetObjectFlags(ObjectHandle handle, uint32_t kind) override;
  KRRESULT SetObjectFlags(ObjectHandle handle, uint32_t kind, uint32_t value, uint32_t mask) override;
  KRRESULT GetAttachments(ObjectHandle handle, ObjectHandle* children, uint32_t capacity, uint32_t* count,
                          uint32_t* total) override;
  KRRESULT GetAttachmentTransform(void* token, KRTransform* out, bool world) override;
  KRRESULT SetObjectFilenames(ObjectHandle handle, const ObjectCreateStruct* ocs) override;
  KRRESULT CreateMessage(IKRMessage** msg) override;
  // The engine's command tokenizer (ParseCommandTokens).
  KRRESULT Parse(CommandParseRecord* record) override;
};

}  // namespace drev::compat
