/*
 * Gathers a list of live objects, the server shell's state and, on request, the console variables
 * into one byte vector, then replaces the save file with it. SaveObjects numbers the objects
 * before writing any, because an attachment is stored as its child's number and the child may come
 * later in the list. Each object gives a fixed-layout record followed by a blob that its game
 * object filled. The checksum is appended last, over the finished bytes, and WriteFileReplacing
 * puts them on disk. The numbers live in saveSlots_, which must be empty again when a save ends.
 */
#include "engine/server/object_save.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "app/base/cache_files.h"
#include "app/base/file_replace.h"
#include "app/base/log.h"
#include "app/base/user_path.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/message_buffer.h"
#include "engine/server/record_bytes.h"
#include "engine/server/server_console.h"

namespace drev::compat {
namespace {

// An object record's fields other than its texts, attachments and effect message, with
// each text's NUL and the effect message's length.
constexpr size_t kRecordFixedBytes = 1 + 4 + 1 + 12 + 16 + 12 + 4 + 4 + 1 + 1 + 4 + 4 + 12 + 12 + 16 + 4 * 4 + 4 + 4 +
                                     4 + 4;

// CRC-32C eight bytes a step: table k gives the remainder of a byte followed by k zero
// bytes, so the eight lookups of a step are independent of each other.
struct Crc32Tables {
  uint32_t t[8][256];
  constexpr Crc32Tables() : t{} {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // The mask 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied without a branch. For i = 0x80 seven plain shifts leave 1 and the
      // eighth gives 0x82F63B78.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      // Feeds one more zero byte into the previous table's remainder, so row k depends on row k -
      // 1 and on a finished t[0].
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    }
  }
};
constexpr Crc32Tables kCrc32;

#if defined(__x86_64__)
// The processor's own CRC-32C instruction, eight bytes at a time (about six times the
// table's speed, which keeps the checksum a small part of a save).
[[gnu::target("sse4.2")]] uint32_t ChecksumByInstruction(const uint8_t* p, size_t n) {
  // The instruction keeps its 32-bit state in the low half of a 64-bit register, so narrowing it
  // after the loop loses nothing. The final complement matches the table version's, and both must
  // give the same value for the same bytes.
  uint64_t c = 0xFFFFFFFFu;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    c = __builtin_ia32_crc32di(c, word);
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  for (; n; --n, ++p) c32 = __builtin_ia32_crc32qi(c32, *p);
  return ~c32;
}
#endif

}  // namespace

uint32_t SaveChecksumPortable(const uint8_t* p, size_t n) {
  const auto& t = kCrc32.t;
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; n -= 8, p += 8) {
    // The first four bytes are put together lowest first whatever the machine's byte order, then
    // mixed with the running state. p[0] has seven bytes after it in the step and so uses t[7];
    // p[7] has none and uses t[0].
    const uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n; --n, ++p) c = (c >> 8) ^ t[0][(c ^ *p) & 0xFFu];
  return ~c;
}

uint32_t SaveChecksum(const uint8_t* p, size_t n) {
#if defined(__x86_64__)
  // A function-local static, so the processor is asked once, on the first call.
  static const bool instruction = __builtin_cpu_supports("sse4.2");
  if (instruction) return ChecksumByInstruction(p, n);
#endif
  return SaveChecksumPortable(p, n);
}

void AppendSaveChecksum(std::vector<uint8_t>& file) {
  // Size and checksum are both taken before the writer adds its first byte, so the record does not
  // cover itself. A file of 1000 bytes records 1000 and ends up 1012 long.
  const uint32_t covered = static_cast<uint32_t>(file.size());
  const uint32_t crc = SaveChecksum(file.data(), file.size());
  ByteWriter w{file};
  w.bytes(kSaveChecksumTag, 4);
  w.u32(covered);
  w.u32(crc);
}

void SetSaveWriteFaultForTest(size_t failAfterBytes) { drev::engine::SetReplaceFaultForTest(failAfterBytes); }

std::string ResolveSavePath(const char* path) {
  std::string p = path ? path : "";
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  p = drev::engine::MakeUserPath(p);
  std::filesystem::path fs(p);
  // Folder errors are not reported here; a folder that could not be made shows up later, when the
  // temporary file cannot be opened.
  std::error_code ec;
  if (fs.has_parent_path() && !fs.parent_path().empty()) {
    std::filesystem::create_directories(fs.parent_path(), ec);
  } else {
    std::filesystem::create_directories("saves", ec);
    fs = std::filesystem::path("saves") / fs;
  }
  std::string ext = fs.extension().string();
  // A name ending in a bare dot counts as having no extension, so "slot." becomes "slot.sav",
  // while "slot.old" keeps its own.
  if (ext.empty() || ext == ".") fs.replace_extension(".sav");
  return fs.string();
}

bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, const char* logPrefix) {
  // The temporary file sits beside its target, so the rename stays within one folder.
  // RemoveStaleSaveTemps looks for this same suffix.
  const std::string tmp = path + ".tmp";
  const drev::engine::ReplaceOutcome out = drev::engine::ReplaceFileWhole(path, tmp, bytes.data(), bytes.size());
  switch (out.failed) {
    case drev::engine::ReplaceStep::kDone:
      return true;
    case drev::engine::ReplaceStep::kOpen:
      LogMessage(2, "%s: cannot open %s", logPrefix, tmp.c_str());
      return false;
    case drev::engine::ReplaceStep::kWrite:
      LogMessage(2, "%s: write failed for %s (disk full?)", logPrefix, tmp.c_str());
      return false;
    case drev::engine::ReplaceStep::kRename:
      LogMessage(2, "%s: rename %s -> %s failed: %s", logPrefix, tmp.c_str(), path.c_str(), std::strerror(out.error));
      return false;
  }
  return false;
}

size_t RemoveStaleSaveTemps() {
  size_t removed = 0;
  for (const char* folder : {"Save", "saves"}) {
    const std::string at = drev::engine::MakeUserPath(folder);
    removed += drev::engine::RemoveStaleCacheTemps(at, ".sav");
    removed += drev::engine::RemoveStaleCacheTemps(at, ".ini");
  }
  if (removed) LogMessage(0, "[save] removed %zu temporary file(s) left by interrupted saves", removed);
  return removed;
}

// Returns the object's number in the save, counted from 1, or 0 when it has none. The whole handle
// is compared, not just its slot, so a handle from an earlier use of the slot does not get the
// present object's number.
uint32_t EngineServer::SaveIndexOf(ObjectHandle handle) const {
  if (!handle) return 0;
  const uint16_t slot = HandleIndex(handle);
  if (slot < saveSlots_.size() && saveSlots_[slot].handle == handle) return saveSlots_[slot].index;
  auto it = saveIndex_.find(handle);
  return it != saveIndex_.end() ? it->second : 0;
}

KRRESULT EngineServer::SaveObjects(const char* path, ObjectList* list, uint32_t param, uint32_t flags) {
  if (!path || !list) return KR_ERROR;
  auto started = std::chrono::steady_clock::now();
  // Emptied so that numbers left in the map cannot answer for objects that are not part of this
  // save.
  saveIndex_.clear();
  saveSlots_.resize(ObjectTable::kSlotCount);
  std::vector<ObjectHandle> order;
  order.reserve(std::min<uint32_t>(list->count, ObjectTable::kSlotCount));
  for (ObjectLink* link = list->first; link; link = link->next) {
    ObjectHandle h = link->handle;
    // Skips null handles, objects that no longer exist and repeats. A repeat shows as a slot
    // already holding the same handle, which is why the slots must start out empty.
    if (!h || !LookupObject(h) || saveSlots_[HandleIndex(h)].handle == h) continue;
    order.push_back(h);
    // The number is taken after the push, so the first object gets 1 and 0 stays free to mean "not
    // saved".
    saveSlots_[HandleIndex(h)] = SaveSlot{h, static_cast<uint32_t>(order.size())};
  }

  std::vector<uint8_t> file;
  file.reserve(4096 + order.size() * 192);  // a typical record and its blob
  {
    ByteWriter w{file};
    w.bytes(kSaveFileMagic, 4);
    w.u32(kSaveFileVersion);
    w.text(worldName_);
    w.u32(flags);
    w.f32(GetGameTime());
    w.u32(static_cast<uint32_t>(order.size()));
  }

  // One writer serves every object's own record; it keeps its storage between objects.
  MessageBuffer* blob = MessageBuffer::CreateWriter();
  // Records are read from scattered objects: the slot and the active entry of each are
  // asked for eight objects ahead, the object and its game object four ahead.
  constexpr size_t kFar = 8, kNear = 4;
  const ObjectTable* table = GetCurrentTable();
  auto prefetchFar = [&](size_t k) {
    if (k >= order.size()) return;
    if (table) table->PrefetchSlot(order[k]);
    active_.Prefetch(order[k]);
  };
  auto prefetchNear = [&](size_t k) {
    if (k >= order.size()) return;
    PrefetchRecord(LookupObject(order[k]));
    if (const ActiveObject* e = active_.Find(order[k]); e && e->object) __builtin_prefetch(e->object);
  };
  // The lead-in covers what the main loop never asks for: at k = 0 that loop requests entry 8 far
  // ahead and entry 4 near, so 0 to 7 and 0 to 3 are requested here. Far comes before near because
  // the near step reads the slot and active entry that the far step fetched.
  for (size_t k = 0; k < kFar; ++k) prefetchFar(k);
  for (size_t k = 0; k < kNear; ++k) prefetchNear(k);
  for (size_t k = 0; k < order.size(); ++k) {
    const ObjectHandle h = order[k];
    prefetchFar(k + kFar);
    prefetchNear(k + kNear);
    KRObject* o = LookupObject(h);
    if (!o) continue;
    const ActiveObject* entry = active_.Find(h);
    BaseClass* owner = nullptr;
    const char* className = "";
    if (entry && !o->removePending) {
      // The game object must exist, report this very handle, and that handle must lead back to
      // this record. Otherwise the class name stays empty and no save message is sent, but the
      // record itself is still written.
      if (!entry->object || entry->object->GetHandle() != h || LookupObject(entry->object->GetHandle()) != o) {
        LogMessage(1, "SaveObjects: '%s' fails record identity (class '%s') — saved unclassed", o->name.c_str(),
                   entry->classRecord && entry->classRecord->name ? entry->classRecord->name : "?");
      } else {
        owner = entry->object;
        if (entry->classRecord && entry->classRecord->name) className = entry->classRecord->name;
      }
    }
    const size_t classLength = std::strlen(className);
    // The count is stored in one byte, so skins past the 255th are dropped.
    const size_t skinCount = std::min<size_t>(o->skins.size(), 255);
    uint32_t attachments = 0;
    size_t attachmentBytes = 0;
    for (const ObjectAttachment& a : o->attachments) {
      // Counted ahead because the number precedes the list. The writing loop below must skip
      // exactly the same attachments, those with no child or a child outside this save, or the
      // count would be wrong.
      if (a.child && SaveIndexOf(HandleOfObject(a.child))) {
        ++attachments;
        // Child number, socket text with its NUL, offset and rotation: a socket named "hand" makes
        // 4 + 4 + 1 + 12 + 16 = 37 bytes.
        attachmentBytes += 4 + a.socket.size() + 1 + 12 + 16;
      }
    }
    // Everything up to the object's own record, its size known before it is written.
    size_t bound = kRecordFixedBytes + classLength + o->name.size() + o->fileName.size() + attachmentBytes +
                   o->effectMessage.size();
    for (size_t i = 0; i < skinCount; ++i) bound += o->skins[i].size() + 1;
    RecordWriter w(file, bound);
    w.text(className, classLength);
    w.u32(o->type);
    w.text(o->name);
    w.vec(o->position);
    w.rot(o->rotation);
    w.vec(o->scale);
    w.u32(o->flags);
    w.f32(o->nextUpdate);
    w.text(o->fileName);
    w.u8(static_cast<uint8_t>(skinCount));
    for (size_t i = 0; i < skinCount; ++i) w.text(o->skins[i]);
    w.u32(o->flags2);
    w.u32(o->userFlags);
    w.vec(o->dims);
    w.vec(o->velocity);
    for (float c : o->color) w.f32(c);
    w.u32(o->blendMode);
    w.u32(o->mainAnim.animation);
    w.u32(o->mainAnim.looping ? 1 : 0);
    w.u32(o->mainAnim.playing ? 1 : 0);
    w.f32(o->mainAnim.timeMs);
    w.u32(attachments);
    for (const ObjectAttachment& a : o->attachments) {
      const uint32_t child = a.child ? SaveIndexOf(HandleOfObject(a.child)) : 0;
      if (!child) continue;
      w.u32(child);
      w.text(a.socket);
      w.vec(a.offset);
      w.rot(a.offsetRotation);
    }
    w.u32(o->state);
    w.blob(o->effectMessage.data(), o->effectMessage.size());
    // The record is finished before the blob is appended, as both writers work on the same vector.
    w.Finish();

    blob->ResetWriter();
    // Without an owner the freshly reset writer stays empty, and a blob of length zero still
    // follows the record, so the layout is the same for classed and unclassed objects.
    if (owner) owner->HandleEngineMessage(MID_SAVEOBJECT, blob, static_cast<float>(param));
    uint64_t n = 0;
    const uint8_t* bytes = blob->GetWrittenBytes(&n);
    ByteWriter{file}.blob(bytes, n);
  }
  blob->Release();

  MessageBuffer* shellBlob = MessageBuffer::CreateWriter();
  if (serverShell_) serverShell_->SaveState(shellBlob, param);
  uint64_t shellBytes = 0;
  const uint8_t* shellData = shellBlob->GetWrittenBytes(&shellBytes);
  ByteWriter w{file};
  w.blob(shellData, shellBytes);
  shellBlob->Release();

  ServerConVarStore::Instance().FlushThreadValues();
  std::vector<std::pair<std::string, std::string>> vars;
  // Bit 0 of flags decides whether variables are saved. They are collected first because their
  // count goes before the pairs; without the bit the count is written as 0.
  if (flags & 1u) {
    ServerConVarStore::Instance().ForEach(
        [&](const std::string& name, const std::string& value) { vars.emplace_back(name, value); });
  }
  w.u32(static_cast<uint32_t>(vars.size()));
  for (const auto& [name, value] : vars) {
    w.text(name);
    w.text(value);
  }
  // Clears just the slots this save used. A handle left behind would look like a repeat to the
  // next save, and its object would be left out.
  for (ObjectHandle h : order) saveSlots_[HandleIndex(h)] = SaveSlot{};
  AppendSaveChecksum(file);

  std::string finalPath = ResolveSavePath(path);
  if (!WriteFileReplacing(finalPath, file, "SaveObjects")) return KR_ERROR;
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  LogMessage(0, "SaveObjects: wrote %zu objects (%zu bytes) -> %s, %.0f ms", order.size(), file.size(),
             finalPath.c_str(), ms);
  return KR_OK;
}

}  // namespace drev::compat
