/*
 * Implements the object services that work from a handle or an attached child: flag words,
 * attachment lists and transforms, and file name changes, along with command parsing and message
 * creation. Handles are looked up afresh on each call and a failed lookup ends the call early, so
 * no object pointer is kept between calls. Changes that other parts of the engine must follow go
 * out through optional hooks, each tested before use.
 */
#include "engine/server/engine_common_services.h"

#include <cstring>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_hooks.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/message_buffer.h"
#include "engine/server/server_console.h"

namespace drev::compat {

uint32_t EngineCommonServices::GetObjectFlags(ObjectHandle handle, uint32_t kind) {
  KRObject* o = LookupObject(handle);
  if (!o) return 0;
  switch (kind) {
    // Kind 0 is answered by a helper instead of o->flags, so a read may differ from the word
    // SetObjectFlags stores. An unknown handle or kind reads as 0, just like an object with no
    // flags set.
    case 0: return GetObjectFlagsWithExtra(handle);
    case 1: return o->flags2;
    case 2: return o->clientFlags;
    case 3: return o->userFlags;
    default: return 0;
  }
}

KRRESULT EngineCommonServices::SetObjectFlags(ObjectHandle handle, uint32_t kind, uint32_t value, uint32_t mask) {
  KRObject* o = LookupObject(handle);
  if (!o) return KR_ERROR;
  uint32_t* word = nullptr;
  switch (kind) {
    case 0: word = &o->flags; break;
    case 1: word = &o->flags2; break;
    case 2: word = &o->clientFlags; break;
    case 3: word = &o->userFlags; break;
    default: return KR_ERROR;
  }
  // Only bits in the mask change. With a word of 12, a value of 3 and a mask of 6, this keeps 8,
  // takes 2 and gives 10.
  uint32_t next = (value & mask) | (*word & ~mask);
  // The hook gets both words before the new one is stored, and is called even when they are equal.
  if (kind == 0) {
    if (auto note = GetEngineHooks().flagsChanged) note(*word, next);
  }
  *word = next;
  return KR_OK;
}

KRRESULT EngineCommonServices::GetAttachments(ObjectHandle handle, ObjectHandle* children, uint32_t capacity,
                                              uint32_t* count, uint32_t* total) {
  uint32_t n = 0, t = 0;
  // Both counts are cleared before the lookup, so a failed call leaves zeros and not stale
  // numbers.
  if (count) *count = 0;
  if (total) *total = 0;
  KRObject* o = GetCurrentTable() ? LookupObject(handle) : nullptr;
  if (!o) return KR_ERROR;
  for (const ObjectAttachment& a : o->attachments) {
    if (!a.child) continue;
    ++t;
    // Past the capacity only the total grows: five children and room for three give a count of 3
    // and a total of 5. A null array therefore just measures.
    if (children && n < capacity) children[n++] = HandleOfObject(a.child);
  }
  if (count) *count = n;
  if (total) *total = t;
  return KR_OK;
}

KRRESULT EngineCommonServices::GetAttachmentTransform(void* token, KRTransform* out, bool world) {
  if (out) *out = KRTransform{};
  ObjectTable* table = GetCurrentTable();
  if (!token || !table || !out) return KR_ERROR;
  // The token is only compared with child pointers, never dereferenced, so a stale one simply
  // finds nothing. The search visits the live objects until the first match.
  for (KRObject* parent : table->LiveList()) {
    for (const ObjectAttachment& a : parent->attachments) {
      if (a.child != token) continue;
      if (!world) {
        out->pos = a.offset;
        out->rot = a.offsetRotation;
        return KR_OK;
      }
      // The parent's own transform is the fallback when the socket is unnamed, no hook is
      // installed or the hook cannot resolve it.
      KRTransform base{parent->position, parent->rotation};
      if (!a.socket.empty()) {
        KRTransform socket;
        auto find = GetEngineHooks().socketTransform;
        if (find && find(parent, a.socket.c_str(), socket)) base = socket;
      }
      // The offset is in the base's frame, so it is turned before it is added. An unrotated base
      // at (10, 0, 0) with offset (0, 2, 0) gives (10, 2, 0).
      out->pos = base.pos + QuatRotate(base.rot, a.offset);
      out->rot = QuatMultiply(base.rot, a.offsetRotation);
      return KR_OK;
    }
  }
  return KR_NOT_FOUND;
}

KRRESULT EngineCommonServices::SetObjectFilenames(ObjectHandle handle, const ObjectCreateStruct* ocs) {
  KRObject* o = LookupObject(handle);
  if (!o || !ocs) return KR_ERROR;
  // The bounded length keeps the read inside the array when the name fills it without a
  // terminator.
  std::string file(ocs->fileName, strnlen(ocs->fileName, sizeof ocs->fileName));
  if (file != o->fileName) {
    o->fileName = file;
    // The old model belongs to the old file, so the binding is dropped along with the name; an
    // unchanged name keeps both.
    o->model = nullptr;
    o->modelBound = 0;
    ++o->fileChanges;
    if (auto reset = GetEngineHooks().resetRenderState) reset(handle);
    if (ocs->restartAnimation) {
      // The same animation starts over from time zero at the current game time, with any fade
      // cancelled.
      MainAnimState& a = o->mainAnim;
      a.fadeFromAnimation = a.animation;
      a.fadeFromTime = a.fadeElapsed = a.fadeLengthMs = a.fadeStartTime = 0;
      a.timeMs = 0;
      a.playing = 1;
      a.startTime = GetGameTime();
      a.lastSampled = -1.0f;
      ++a.restartCounter;
    }
  }
  // Skins are applied even when the file name is unchanged, and before the precache loop below,
  // which reads them from the object.
  o->SetSkinsFromCreateStruct(*ocs);
  // A model's new files are warmed up before they are first drawn.
  const EngineHooks& hooks = GetEngineHooks();
  if (o->type != OT_MODEL) return KR_OK;
  if (hooks.precacheModel && !o->fileName.empty()) hooks.precacheModel(o->fileName.c_str());
  if (hooks.precacheTexture) {
    for (const std::string& skin : o->skins) {
      if (!skin.empty()) hooks.precacheTexture(skin.c_str());
    }
  }
  return KR_OK;
}

KRRESULT EngineCommonServices::Parse(CommandParseRecord* record) {
  if (!record || !record->cursor) return KR_ERROR;
  // The end passed is one byte short of the buffer's size, and the cursor goes by address so the
  // tokenizer can move it on.
  record->argc = ParseCommandTokens(&record->cursor, record->buffer, record->buffer + sizeof record->buffer - 1,
                                    record->argv, CommandParseRecord::kMaxArgs);
  if (record->argc == 0) {
    // With no tokens, argv[0] still points at an empty text, so a caller that reads it before
    // checking the result finds a valid string.
    record->buffer[0] = '\0';
    record->argv[0] = record->buffer;
  }
  return record->argc > 0 ? KR_OK : KR_ERROR;
}

KRRESULT EngineCommonServices::CreateMessage(IKRMessage** msg) {
  if (msg) *msg = MessageBuffer::CreateWriter();
  return KR_OK;
}

}  // namespace drev::compat
