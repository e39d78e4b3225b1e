// Restoring object save files of versions 1 to 14 into a freshly loaded world, with
// the repairs of older saves, the check of the closing checksum record, and the header
// peek that names a save's world.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/iclient_shell.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/message_buffer.h"
#include "engine/server/text_copy.h"
#include "engine/server/obj_rep.h"
#include "engine/server/object_save.h"
#include "engine/server/record_bytes.h"
#include "engine/server/save_restore.h"
#include "engine/server/server_console.h"

namespace drev::compat {

using drev::assets::ByteReader;
using drev::assets::WorldFile;
using drev::assets::WorldFileObject;
using drev::assets::WorldFileProperty;

namespace {

// The bytes of a regular file (at most `limit`), read in one piece: its size is asked
// first, and the buffer grows only if the file grew meanwhile.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit = SIZE_MAX) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Directories, pipes and devices are refused, because the size asked below means something for a
  // regular file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const size_t asked = std::min(limit, static_cast<size_t>(st.st_size));
  // Room for the read at the end that finds no more, so it does not move the bytes.
  out.reserve(std::min(limit, asked + 4096));
  out.resize(asked);
  size_t got = 0;
  bool ok = true;
  for (;;) {
    // A full buffer does not prove the end of the file; a read that returns 0 does. For a file of
    // 1000 bytes the first read fills the buffer, it grows to 5096 within the reserved room, the
    // second read finds nothing, and the final resize goes back to 1000.
    if (got == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min(limit, out.size() + 4096));  // grown since it was asked
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    // A signal that arrives before data was read is no failure, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return ok;
}

// Parent and child are record numbers counted from 1, as the file stores them, not handles. They
// become objects through restoreTable_ once the records have been created.
struct SavedAttachment {
  uint32_t parent = 0;
  uint32_t child = 0;
  std::string socket;
  KRVector offset;
  KRRotation rotation;
};

// Texts are views into the file's bytes, each followed there by its NUL.
struct SavedRecord {
  // The views and spans hold no storage of their own, so the file buffer must stay unchanged while
  // a record or its blob is in use.
  std::string_view className;
  uint32_t type = 0;
  std::string_view name;
  KRVector pos;
  KRRotation rot;
  KRVector scale;
  uint32_t flags = 0;
  float nextUpdate = 0;
  std::string_view fileName;
  std::string_view skins[4];  // the first four; the rest are read and not used
  size_t skinCount = 0;
  uint32_t flags2 = 0, userFlags = 0;
  KRVector dims, velocity;
  float color[4] = {};
  uint32_t blendMode = 0, animation = 0, looping = 0, playing = 0;
  float animTime = 0;
  std::vector<SavedAttachment> attachments;
  uint32_t state = 0;
  std::span<const uint8_t> effect;
  std::span<const uint8_t> blob;
};

// A NUL-terminated text as a view of the reader's bytes; fails the reader when no NUL
// comes before the end.
std::string_view TextView(ByteReader& r) {
  // A reader that has failed gives an empty view without a data pointer, so callers test ok()
  // before they hand data() on as a C string.
  if (!r.ok()) return {};
  const void* nul = std::memchr(r.current(), 0, r.remaining());
  if (!nul) {
    r.fail();
    return {};
  }
  std::string_view text(reinterpret_cast<const char*>(r.current()),
                        static_cast<size_t>(static_cast<const uint8_t*>(nul) - r.current()));
  // Steps over the NUL as well, which leaves the reader at the next field.
  r.skip(text.size() + 1);
  return text;
}

// Accepts "hitbox" in lower case followed by at least one digit and nothing else: "hitbox12"
// passes, "hitbox" and "hitbox1a" do not.
bool IsHitBoxName(std::string_view name) {
  if (name.size() <= 6 || name.compare(0, 6, "hitbox") != 0) return false;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// The comparison gets no length for the tail, so the text must be followed by a NUL, as the views
// made by TextView are.
bool EndsWithNoCase(std::string_view text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && CompareNoCase(text.data() + text.size() - n, suffix) == 0;
}

// The returned pointer is into storage and holds until that string changes. Null means the
// property is absent or is not a string; an empty string is a different answer, which callers test
// for themselves.
const char* PropText(const WorldFileObject& o, const char* name, std::string& storage) {
  const WorldFileProperty* p = o.FindProperty(name);
  if (!p || p->type != drev::assets::kPropString) return nullptr;
  storage = p->GetString();
  return storage.c_str();
}

bool Finite(const KRVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What of a record's place, turn, size or motion no saved object can carry (a NaN or an
// infinity); null when all of it is finite. Such an object would meet every box it is
// tested against.
const char* ImpossibleGeometry(const SavedRecord& r) {
  if (!Finite(r.pos)) return "position";
  if (!std::isfinite(r.rot.x) || !std::isfinite(r.rot.y) || !std::isfinite(r.rot.z) || !std::isfinite(r.rot.w))
    return "rotation";
  if (!Finite(r.scale)) return "scale";
  if (!Finite(r.dims)) return "box";
  if (!Finite(r.velocity)) return "velocity";
  return nullptr;
}

// Resets the restore state on every way out, so an aborted restore never leaves a
// stale version, table or flag behind.
class RestoreStateGuard {
 public:
  explicit RestoreStateGuard(EngineServer& s) : s_(s) {}
  // The destructor covers the returns after the guard is made, so code between them need not undo
  // the version, the flag or the table itself.
  ~RestoreStateGuard() {
    s_.SetRestoring(false);
    s_.SetRestoreVersion(0);
    s_.ClearRestoreTable();
  }

 private:
  EngineServer& s_;
};

// The most file bytes a restore keeps room for after it (see restoreBytes_).
constexpr size_t kKeptRestoreBytes = size_t(64) << 20;

// Built from shifts, so neither the host's byte order nor the alignment of p matters.
uint32_t ReadLittle32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The three answers steer the restore: kNone reads the file to its last byte, kWhole cuts the
// closing record off first, and kBroken refuses the save.
enum class SaveSeal { kNone, kWhole, kBroken };

// How the closing checksum record of a save stands. A save written before the record
// existed has none and is read as it always was. A record whose tag, length or CRC no
// longer agree with the bytes is damage; so is one of which only the tag was hit (length
// and CRC still fit). An old save whose last bytes happen to look like the length of a
// record, with no tag and no matching CRC, stays unchecked.
SaveSeal ReadSaveSeal(const std::vector<uint8_t>& data, uint32_t& stored, uint32_t& computed) {
  if (data.size() < 4 + kSaveChecksumBytes) return SaveSeal::kNone;
  const size_t body = data.size() - kSaveChecksumBytes;
  const uint8_t* seal = data.data() + body;
  const bool tagged = std::memcmp(seal, kSaveChecksumTag, 4) == 0;
  const uint32_t covered = ReadLittle32(seal + 4);
  // Both sums stay as the caller set them on this way out, because no record was found to compare.
  if (!tagged && covered != body) return SaveSeal::kNone;
  stored = ReadLittle32(seal + 8);
  computed = SaveChecksum(data.data(), body);
  // The record holds the tag, the length of the bytes before it, then their checksum. With 1000
  // bytes before it, a tagged record of length 1000 and a matching sum is whole; the same record
  // with length 990 is broken.
  if (tagged) return covered == body && stored == computed ? SaveSeal::kWhole : SaveSeal::kBroken;
  return stored == computed ? SaveSeal::kBroken : SaveSeal::kNone;
}

}  // namespace

// A lower bound for one record, with empty texts, no attachments and empty payloads. It must
// follow the fields RestoreObjects reads: a sum too large would refuse good saves. Version 1 needs
// 58 bytes, version 2 needs 125, version 12 needs 141 and version 13 needs 140.
uint32_t MinSaveRecordBytes(uint32_t version) {
  uint32_t n = 1 + 4 + 1 + 12 + 16 + 12 + 4 + 4 + 4;  // version 1 with an empty blob
  // From version 13 the skins are one count byte; before that they are two texts, at least a NUL
  // each.
  if (version >= 2) n += 1 + (version >= 13 ? 1 : 2) + 4 + 4 + 12 + 12 + 16 + 16;
  if (version >= 3) n += 4;
  if (version >= 5) n += 4;
  if (version >= 6) n += 4;
  if (version >= 12) n += 4;
  return n;
}

// Guesses the clock from the update times objects were waiting for. The smallest positive time of
// a class outside the CAI family wins; if there is none, the largest CAI time is taken, and -1
// means no estimate. Times 12.5 and 14 beside a CAI time of 900 give 12.5; CAI times 3 and 7 alone
// give 7. The reader is a copy, so the caller's position does not move.
float EstimatePreV3GameClock(ByteReader reader, uint32_t version, uint32_t count, FindClassFn findClass) {
  if (count == 0) return -1.0f;
  float m = 3.4028235e38f;
  float n = -1.0f;
  bool anyNonAI = false;
  for (uint32_t i = 0; i < count && reader.ok(); ++i) {
    std::string cls = reader.cString();
    reader.skip(4);
    reader.cString();
    // Position, rotation and scale take 12, 16 and 12 bytes; the flags follow in the next skip.
    reader.skip(40);
    reader.skip(4);
    float t = reader.f32();
    if (version == 2) {
      reader.cString();
      reader.cString();
      reader.cString();
      // Two flag words, then box, velocity and colour (12, 12 and 16 bytes), then four 32-bit
      // blend and animation fields.
      reader.skip(4 + 4 + 40 + 16);
    }
    uint32_t blob = reader.u32();
    reader.skip(blob);
    // A record cut short ends the scan before its time is counted.
    if (!reader.ok()) break;
    if (t > 0) {
      bool isAI = false;
      const ServerClassRecord* rec = findClass ? findClass(cls.c_str()) : nullptr;
      // The parents are walked too, so a class derived from CAI counts as one. A class that is not
      // found has no chain and falls to the other side.
      for (const ServerClassRecord* c = rec; c; c = c->parent) {
        if (c->name && CompareNoCase(c->name, "CAI") == 0) {
          isAI = true;
          break;
        }
      }
      if (isAI) {
        n = std::max(n, t);
      } else {
        m = std::min(m, t);
        anyNonAI = true;
      }
    }
  }
  return anyNonAI ? m : n;
}

int ReapplyWorldPropertiesConVars(const WorldFile* world, const std::function<void(const char*, const char*)>& set) {
  if (!world) return 0;
  const WorldFileObject* props = nullptr;
  // The first matching object supplies the values; later ones of that class are ignored.
  for (const WorldFileObject& o : world->objects) {
    if (CompareNoCase(o.class_name.c_str(), "WorldProperties") == 0) {
      props = &o;
      break;
    }
  }
  if (!props) return 0;
  int count = 0;
  char text[64];
  for (const WorldFileProperty& p : props->properties) {
    switch (p.type) {
      case drev::assets::kPropString:
        set(p.name.c_str(), p.GetString().c_str());
        break;
      case drev::assets::kPropReal:
        std::snprintf(text, sizeof text, "%g", p.GetReal());
        set(p.name.c_str(), text);
        break;
      case drev::assets::kPropInteger:
        std::snprintf(text, sizeof text, "%d", p.GetLong());
        set(p.name.c_str(), text);
        break;
      case drev::assets::kPropBool:
        set(p.name.c_str(), p.GetBool() ? "1" : "0");
        break;
      default:
        // Continues the property loop, so a type without a text form is neither set nor counted.
        continue;
    }
    ++count;
  }
  std::string music;
  // The loop above has passed the full path under this name, so the split has to come after it.
  // "music/act1/theme.txt" becomes the file "theme.txt" and the directory "music/act1"; a name
  // without a separator stays as the loop set it.
  if (const char* m = PropText(*props, "MusicControlFile", music); m && *m) {
    size_t sep = music.find_last_of("/\\");
    if (sep != std::string::npos) {
      set("MusicControlFile", music.substr(sep + 1).c_str());
      set("MusicDirectory", music.substr(0, sep).c_str());
    }
  }
  // Vectors are handed on as three numbers: a Wind of (10, 0, -5) sets WindX to 10.000000, WindY
  // to 0.000000 and WindZ to -5.000000. These calls are not part of the returned count.
  const char* const pairs[2][4] = {{"Wind", "WindX", "WindY", "WindZ"}, {"FogColor", "FogR", "FogG", "FogB"}};
  for (const auto& pair : pairs) {
    const WorldFileProperty* p = props->FindProperty(pair[0]);
    drev::assets::WorldVector v;
    if (!p || !p->GetVector(&v)) continue;
    float c[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
      std::snprintf(text, sizeof text, "%f", c[i]);
      set(pair[i + 1], text);
    }
  }
  LogMessage(0, "RestoreObjects: pre-v7 save — re-applied %d authored WorldProperties convars", count);
  return count;
}

KRRESULT EngineServer::GetSaveFileWorldName(const char* path, char* out, int32_t size) {
  if (!path || !out || size <= 0) return KR_ERROR;
  // Emptied before the file is touched, so a later failure leaves the caller a terminated empty
  // text.
  out[0] = '\0';
  std::vector<uint8_t> head;
  // The name stands near the start, so 512 bytes are read and not the whole save. The checksum is
  // therefore not tested: a save with damage further on can still name its world.
  if (!ReadWholeFile(ResolveSavePath(path), head, 512)) return KR_ERROR;
  if (head.size() < 12 || std::memcmp(head.data(), kSaveFileMagic, 4) != 0) return KR_ERROR;
  ByteReader r(head.data(), head.size());
  r.skip(8);
  std::string name = r.cString();
  if (!r.ok() || name.empty()) return KR_ERROR;
  CopyTextInto(out, static_cast<size_t>(size), name);
  return KR_OK;
}

// Works in passes over one buffer: check the file, create an object per usable record, let the
// objects load their state, then join attachments, replay effects, and load the shell state and
// console variables. The order matters because later passes turn record numbers into objects
// created earlier. An error met in a later record returns with the objects created so far still in
// the world.
KRRESULT EngineServer::RestoreObjects(const char* path, uint32_t param, uint32_t) {
  if (!path) return KR_ERROR;
  awakeReset_ = true;
  auto started = std::chrono::steady_clock::now();
  std::string resolved = ResolveSavePath(path);
  std::vector<uint8_t>& data = restoreBytes_;
  // A save far larger than most does not keep its room once read.
  struct Trim {
    std::vector<uint8_t>& bytes;
    ~Trim() {
      // Swapped with an empty vector because clear() would keep the capacity. Smaller buffers stay
      // for the next restore.
      if (bytes.capacity() > kKeptRestoreBytes) std::vector<uint8_t>().swap(bytes);
    }
  } trim{data};
  if (!ReadWholeFile(resolved, data)) {
    LogMessage(2, "RestoreObjects: cannot open %s", resolved.c_str());
    return KR_ERROR;
  }
  if (data.size() < 4 || std::memcmp(data.data(), kSaveFileMagic, 4) != 0) {
    LogMessage(2, "RestoreObjects: bad magic in %s", resolved.c_str());
    return KR_ERROR;
  }
  uint32_t storedSum = 0, computedSum = 0;
  const SaveSeal seal = ReadSaveSeal(data, storedSum, computedSum);
  // Refused before the clock, the restore table or the objects are touched.
  if (seal == SaveSeal::kBroken) {
    LogMessage(2, "RestoreObjects: %s fails its checksum (stored %08x, computed %08x) — corrupt save",
               resolved.c_str(), storedSum, computedSum);
    return KR_ERROR;
  }
  RestoreStateGuard guard(*this);
  // A whole checksum record is left out of the reader, so the test for leftover bytes at the end
  // sees just the save's own data.
  ByteReader r(data.data(), data.size() - (seal == SaveSeal::kWhole ? kSaveChecksumBytes : 0));
  r.skip(4);
  uint32_t version = r.u32();
  if (!r.ok() || version < 1 || version > kSaveFileVersion) {
    LogMessage(2, "RestoreObjects: unsupported save version %u in %s", version, resolved.c_str());
    return KR_ERROR;
  }
  restoreVersion_ = version;
  r.cString();
  r.u32();
  uint32_t count = 0;
  if (version >= 3) {
    float t = r.f32();
    count = r.u32();
    // The clock is set before the objects are made, because the start times of model animations
    // are worked out from it below.
    if (r.ok()) SetGameTime(t);
  } else {
    count = r.u32();
    if (r.ok() && count) {
      // Runs on a copy of the reader, so the records are read again from the first one below.
      float t = EstimatePreV3GameClock(r, version, count, findClass_);
      if (t > 0) {
        SetGameTime(t);
        LogMessage(0, "RestoreObjects: pre-v3 save (v%u) — healed game clock to %.3fs from armed nextUpdate", version,
                   t);
      }
    }
  }
  if (!r.ok()) {
    LogMessage(2, "RestoreObjects: %s ends inside its header — corrupt save", resolved.c_str());
    return KR_ERROR;
  }
  // Dividing avoids the overflow that count times size could have. With 1400 bytes left, a version
  // 14 save can hold at most 10 records, so a damaged count is caught before it sizes the tables.
  if (count > r.remaining() / MinSaveRecordBytes(version)) {
    LogMessage(2, "RestoreObjects: object count %u cannot fit in the %zu bytes left — corrupt save", count,
               r.remaining());
    return KR_ERROR;
  }
  // Entry i belongs to record i and entry 0 is unused. A zero means that no object came from the
  // record, and the later passes skip it.
  restoreTable_.assign(static_cast<size_t>(count) + 1, 0);

  struct Authored {
    KRVector scale{1, 1, 1};
    std::string className;
  };
  // Objects of the loaded world by name, to tell a record that belongs to one from a stray. The
  // first object of a name is kept, and std::less<> lets a string_view be looked up without
  // building a string.
  std::map<std::string, Authored, std::less<>> authored;
  if (world_) {
    for (const WorldFileObject& wo : world_->objects) {
      std::string name;
      if (!PropText(wo, "Name", name) || name.empty() || authored.count(name)) continue;
      Authored a;
      a.className = wo.class_name;
      drev::assets::WorldVector v;
      if (const WorldFileProperty* s = wo.FindProperty("Scale"); s && s->type == drev::assets::kPropVector && s->GetVector(&v)) {
        a.scale = KRVector{v.x, v.y, v.z};
      }
      authored.emplace(name, std::move(a));
    }
  }

  // The spans point into the file buffer and are meant for this call alone; the vector is a member
  // so that its room is used again.
  std::vector<std::span<const uint8_t>>& blobs = restoreBlobs_;
  blobs.assign(static_cast<size_t>(count) + 1, {});
  std::vector<SavedAttachment> attachments;
  SavedRecord rec;
  for (uint32_t i = 1; i <= count; ++i) {
    // Cleared for each record, so skins and attachments do not carry over and fields an older
    // version lacks read as zero or empty.
    rec = SavedRecord{};
    rec.className = TextView(r);
    rec.type = r.u32();
    rec.name = TextView(r);
    rec.pos = ReadVector(r);
    rec.rot = ReadRotation(r);
    rec.scale = ReadVector(r);
    rec.flags = r.u32();
    rec.nextUpdate = r.f32();
    if (version >= 2) {
      rec.fileName = TextView(r);
      if (version >= 13) {
        uint8_t n = r.u8();
        for (uint8_t k = 0; k < n && r.ok(); ++k) {
          std::string_view skin = TextView(r);
          // Skins past the fourth are still read, to keep the reader in step, but not stored: a
          // record with six leaves skinCount at 4.
          if (k < 4) rec.skins[rec.skinCount++] = skin;
        }
      } else {
        rec.skins[0] = TextView(r);
        rec.skins[1] = TextView(r);
        // Trailing empty names are dropped, but an empty first name before a used second one keeps
        // its place: ("a", "") counts 1 and ("", "b") counts 2.
        rec.skinCount = 2;
        while (rec.skinCount && rec.skins[rec.skinCount - 1].empty()) --rec.skinCount;
      }
      rec.flags2 = r.u32();
      rec.userFlags = r.u32();
      rec.dims = ReadVector(r);
      rec.velocity = ReadVector(r);
      for (float& c : rec.color) c = r.f32();
      rec.blendMode = r.u32();
      rec.animation = r.u32();
      rec.looping = r.u32();
      rec.playing = r.u32();
    }
    if (version >= 3) rec.animTime = r.f32();
    if (version >= 5) {
      uint32_t n = r.u32();
      // Smallest entry: index, empty socket, offset and rotation.
      if (!r.needItems(n, 4 + 1 + 12 + 16)) {
        LogMessage(2, "RestoreObjects: attachment count %u of record %u exceeds the file — corrupt save", n, i);
        return KR_ERROR;
      }
      for (uint32_t k = 0; k < n && r.ok(); ++k) {
        SavedAttachment a;
        a.parent = i;
        a.child = r.u32();
        a.socket = TextView(r);
        a.offset = ReadVector(r);
        a.rotation = ReadRotation(r);
        rec.attachments.push_back(std::move(a));
      }
    }
    if (version >= 6) rec.state = r.u32();
    if (version >= 12) {
      uint32_t len = r.u32();
      if (r.ok() && len > r.remaining()) {
        LogMessage(2, "RestoreObjects: SFX payload len %u exceeds %zu remaining — corrupt save", len, r.remaining());
        return KR_ERROR;
      }
      rec.effect = r.view(len);
    }
    uint32_t blobLen = r.u32();
    if (r.ok() && blobLen > r.remaining()) {
      LogMessage(2, "RestoreObjects: object blob len %u of record %u exceeds %zu remaining — corrupt save", blobLen, i,
                 r.remaining());
      return KR_ERROR;
    }
    rec.blob = r.view(blobLen);
    // One test covers the fields read above, so nothing of a record cut short is used.
    if (!r.ok()) {
      LogMessage(2, "RestoreObjects: %s is cut short in record %u of %u — corrupt save", resolved.c_str(), i, count);
      return KR_ERROR;
    }
    blobs[i] = rec.blob;

    // The skips from here on come after the record has been read to its end, so the next one
    // starts at the right byte.
    if (rec.className.empty()) continue;
    const ServerClassRecord* cls = findClass_ ? findClass_(rec.className.data()) : nullptr;
    if (!cls) {
      LogMessage(1, "RestoreObjects: unknown class '%s'", rec.className.data());
      continue;
    }
    if (cls->flags & ClassFlagSkyLoad) continue;
    auto am = authored.find(rec.name);
    bool authoredMatch = am != authored.end() && CompareNoCase(am->second.className.c_str(), rec.className.data()) == 0;
    bool hitBox = IsHitBoxName(rec.name);
    // A numbered hitbox name with either of these flag bits set belongs to CCharacterHitBox.
    // Another class under such a name is dropped unless the loaded world has an object of that
    // name and class.
    if (!authoredMatch && hitBox && (rec.flags & 0x3000u) && rec.className != "CCharacterHitBox") {
      LogMessage(1, "RestoreObjects: quarantined stitched record '%s' (class '%s', solid engine-hitbox name)",
                 rec.name.data(), rec.className.data());
      continue;
    }
    // Tested after the skips, so bad numbers in a record that is not restored do not refuse the
    // whole save.
    if (const char* bad = ImpossibleGeometry(rec)) {
      LogMessage(2, "RestoreObjects: record %u ('%s', class '%s') has a non-finite %s in %s — corrupt save", i,
                 rec.name.data(), rec.className.data(), bad, resolved.c_str());
      return KR_ERROR;
    }
    float l = std::sqrt(rec.rot.x * rec.rot.x + rec.rot.y * rec.rot.y + rec.rot.z * rec.rot.z + rec.rot.w * rec.rot.w);
    // Brings a rotation back to unit length: (0, 0, 0, 2) becomes (0, 0, 0, 1). One within 0.001
    // of unit length keeps its exact saved values, and one near zero is left alone because
    // dividing by its length would be meaningless.
    if (l > 1e-6f && std::fabs(l - 1.0f) > 0.001f) rec.rot = {rec.rot.x / l, rec.rot.y / l, rec.rot.z / l, rec.rot.w / l};

    ObjectCreateStruct ocs;
    ocs.objectType = static_cast<uint8_t>(rec.type);
    ocs.flags = rec.flags;
    ocs.pos = rec.pos;
    ocs.rotation = rec.rot;
    ocs.scale = rec.scale;
    CopyTextInto(ocs.name, sizeof ocs.name, rec.name);
    CopyTextInto(ocs.className, sizeof ocs.className, rec.className);
    ocs.nextUpdate = rec.nextUpdate;
    if (version >= 2) {
      ocs.flags2 = rec.flags2;
      CopyTextInto(ocs.fileName, sizeof ocs.fileName, rec.fileName);
      // skinCount is at most 4 here, whichever way the skins were read.
      for (size_t k = 0; k < rec.skinCount; ++k) CopyTextInto(ocs.skinNames[k], 128, rec.skins[k]);
    }
    restoring_ = true;
    BaseClass* game = CreateObjectFromClass(cls, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME);
    restoring_ = false;
    // Without an object the table entry stays 0, so the record's blob and attachments are passed
    // over as well.
    if (!game) continue;
    ObjectHandle h = game->GetHandle();
    restoreTable_[i] = h;
    KRObject* o = LookupObject(h);
    if (o) {
      // Written straight into the object after creation, so the saved values stand over what
      // creation code set.
      o->nextUpdate = rec.nextUpdate;
      o->state = version >= 6 ? rec.state : 0;
      if (version >= 2) {
        o->userFlags = rec.userFlags;
        o->dims = rec.dims;
        NotePlaceWrite();
        // The separator in the suffix keeps out names such as "old1x1_square.abc"; the third test
        // takes the bare file name. A unit box of (1, 1, 1) with an authored scale of (64, 8, 64)
        // gives dims of (64, 8, 64).
        if (authoredMatch && hitBox && (EndsWithNoCase(rec.fileName, "/1x1_square.abc") ||
                                        EndsWithNoCase(rec.fileName, "\\1x1_square.abc") ||
                                        CompareNoCase(rec.fileName.data(), "1x1_square.abc") == 0)) {
          // The placeholder answers its unit box with a failure result (it has no model
          // of its own); that box is exactly the one to scale, so the result is not checked.
          KRVector box;
          GetModelAnimDims(h, &box, rec.animation);
          const KRVector& s = am->second.scale;
          KRVector healed{box.x * s.x, box.y * s.y, box.z * s.z};
          LogMessage(1, "RestoreObjects: healed inflated fallback dims on '%s' (%.0f,%.0f,%.0f) -> (%.1f,%.1f,%.1f)",
                     rec.name.data(), rec.dims.x, rec.dims.y, rec.dims.z, healed.x, healed.y, healed.z);
          o->dims = healed;
        }
        o->velocity = rec.velocity;
        std::memcpy(o->color, rec.color, sizeof o->color);
        o->blendMode = static_cast<uint8_t>(rec.blendMode);
        o->requestedAnimation = rec.animation;
        o->mainAnim.animation = rec.animation;
        // The switch and the main animation get the same 0 or 1, whatever nonzero value the file
        // holds.
        o->animSwitchA = rec.looping ? 1 : 0;
        o->mainAnim.looping = rec.looping ? 1 : 0;
        o->animSwitchB = rec.playing ? 1 : 0;
        o->mainAnim.playing = rec.playing ? 1 : 0;
        o->mainAnim.timeMs = rec.animTime;
        // Only a model's main animation runs on: a started clock on a world model, a sprite
        // or a particle system has the tick look for a model file of that object's name.
        if (o->type == OT_MODEL) {
          // Dates the start back by the time already played: at clock 100 with 2500 ms saved, the
          // animation started at 97.5.
          o->mainAnim.startTime = GetGameTime() - rec.animTime / 1000.0f;
          ++o->mainAnim.restartCounter;
        }
      }
      if (!rec.effect.empty()) o->effectMessage.assign(rec.effect.begin(), rec.effect.end());
    }
    // Gathered and not joined yet, since a child may belong to a record further on in the file.
    for (SavedAttachment& a : rec.attachments) attachments.push_back(std::move(a));
  }

  // Every object exists before the first one reads its state, so references resolve.
  // One reader serves every object, refilled with each one's record.
  MessageBuffer* reader = nullptr;
  for (uint32_t i = 1; i <= count; ++i) {
    if (!restoreTable_[i]) continue;
    // The handle is resolved afresh, because creation and load handlers of other objects have run
    // since it was stored.
    BaseClass* game = HandleToObject(restoreTable_[i]);
    if (!game) continue;
    if (reader) {
      reader->ResetReader(blobs[i].data(), blobs[i].size());
    } else {
      reader = MessageBuffer::CreateReader(blobs[i].data(), blobs[i].size());
    }
    restoring_ = true;
    game->HandleEngineMessage(MID_LOADOBJECT, reader, static_cast<float>(param));
    restoring_ = false;
  }
  if (reader) reader->Release();

  for (const SavedAttachment& a : attachments) {
    // The child number comes from the file and may be anything. With 10 records the table has 11
    // entries, so 10 is accepted and 11 is dropped.
    if (a.parent >= restoreTable_.size() || a.child >= restoreTable_.size()) continue;
    KRObject* parent = LookupObject(restoreTable_[a.parent]);
    KRObject* child = LookupObject(restoreTable_[a.child]);
    // Drops the link when either side was not restored; the rest of the restore goes on.
    if (!parent || !child) continue;
    parent->attachments.push_back(ObjectAttachment{child, a.socket, a.offset, a.rotation});
    parent->PlaceAttachments(0);
  }

  if (clientShell_) {
    for (size_t i = 1; i < restoreTable_.size(); ++i) {
      ObjectHandle h = restoreTable_[i];
      KRObject* o = LookupObject(h);
      // Objects already on their way out are left without an effect.
      if (!o || o->effectMessage.empty() || o->removePending || o->freeQueued) continue;
      effectMessageSet_.insert(h);
      // With split worlds the effect is queued as a record; otherwise the client shell is called
      // at once, with the client's table as the current one.
      if (GetEngineWorlds().Split()) {
        QueueSpecialEffectRecord(h, o->effectMessage.data(), o->effectMessage.size());
      } else {
        MessageBuffer* reader = MessageBuffer::CreateReader(o->effectMessage.data(), o->effectMessage.size());
        CurrentTableScope scope(GetEngineWorlds().clientTable);
        clientShell_->OnSpecialEffectMessage(h, reader);
        reader->Release();
      }
    }
  }

  // A save that ends here simply has no shell state; a length larger than the rest of the file is
  // an error.
  if (version >= 4 && r.remaining() >= 4) {
    uint32_t len = r.u32();
    if (len > r.remaining()) {
      LogMessage(2, "RestoreObjects: server shell blob len %u exceeds %zu remaining — corrupt save", len,
                 r.remaining());
      return KR_ERROR;
    }
    // Taken even when no server shell is there to load it, so the reader stands at the console
    // variables afterwards.
    std::span<const uint8_t> shell = r.view(len);
    if (len && serverShell_) {
      MessageBuffer* reader = MessageBuffer::CreateReader(shell.data(), shell.size());
      restoring_ = true;
      serverShell_->LoadState(reader, param);
      restoring_ = false;
      reader->Release();
    }
  }

  if (version >= 7) {
    if (r.remaining() >= 4) {
      uint32_t n = r.u32();
      // The smallest pair is two empty texts, a NUL each, hence two bytes per variable.
      if (!r.needItems(n, 2)) {
        LogMessage(2, "RestoreObjects: console variable count %u exceeds the file — corrupt save", n);
        return KR_ERROR;
      }
      // The pairs are collected first and set after the last check, so a damaged list changes no
      // variable.
      std::vector<std::pair<std::string_view, std::string_view>> vars;
      vars.reserve(n);
      for (uint32_t k = 0; k < n; ++k) {
        std::string_view name = TextView(r);
        std::string_view value = TextView(r);
        if (!r.ok()) {
          LogMessage(2, "RestoreObjects: console variables of %s are cut short — corrupt save", resolved.c_str());
          return KR_ERROR;
        }
        vars.emplace_back(name, value);
      }
      // The console variables close every save of this age (the checksum record is
      // already set apart): bytes after them mean the file was damaged, a checksum
      // record hit so hard that it no longer reads as one among them.
      if (r.remaining()) {
        LogMessage(2, "RestoreObjects: %zu unread bytes after the console variables of %s — corrupt save",
                   r.remaining(), resolved.c_str());
        return KR_ERROR;
      }
      for (const auto& [name, value] : vars) SetConsoleVar(name.data(), value.data());
    }
  } else {
    // Saves before version 7 carry no console variables, so the values authored in the world take
    // their place.
    ReapplyWorldPropertiesConVars(world_.get(), [this](const char* n, const char* v) { SetConsoleVar(n, v); });
  }
  ServerConVarStore::Instance().FlushThreadValues();
  SeedGameConVars([this](const char* n, const char* v) { SetConsoleVar(n, v); });

  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  LogMessage(0, "RestoreObjects: restored %u objects from %s, %.0f ms", count, resolved.c_str(), ms);
  RebuildWorldModelBlockers();
  // The repair is left out when the environment variable is present.
  if (world_ && !drev::engine::EnvPresent("VORLEN_NO_SETTLE_HEAL")) HealSpawnDrops();
  if (version < 10) {
    LogMessage(1,
               "[save] restoring a pre-v10 save — positions may predate the Terrain collision fix (objects saved "
               "fallen stay fallen); prefer replaying from a level transition");
  }
  return KR_OK;
}

namespace {
struct SolidFilterData {
  ObjectHandle self;
};
int AcceptSolidOther(ObjectHandle object, void* user) {
  auto* d = static_cast<SolidFilterData*>(user);
  // The character itself is turned down, or the ray through its own place could stop on it and not
  // on the floor.
  if (object == d->self) return 0;
  KRObject* o = LookupObject(object);
  return o && (o->flags & FLAG_SOLID) ? 1 : 0;
}
}  // namespace

// Lifts characters that were saved below the floor they should have settled on. The floor is
// looked for under the authored position, and the character is put on it with its saved x and z
// unchanged.
void EngineServer::HealSpawnDrops() {
  if (!world_) return;
  for (const ActiveObject& e : active_) {
    if (!e.isCharacter) continue;
    KRObject* o = LookupObject(e.handle);
    if (!o || o->name.empty() || o->type == OT_WORLDMODEL) continue;
    const WorldFileObject* match = nullptr;
    int matches = 0;
    std::string name;
    for (const WorldFileObject& wo : world_->objects) {
      if (PropText(wo, "Name", name) && CompareNoCase(name.c_str(), o->name.c_str()) == 0) {
        match = &wo;
        ++matches;
      }
    }
    // The name must fit exactly one world object, ignoring case; with two it is unclear which
    // authored position counts, so the character stays where it is.
    if (matches != 1) continue;
    const WorldFileProperty* mtf = match->FindProperty("MoveToFloor");
    const WorldFileProperty* posProp = match->FindProperty("Pos");
    drev::assets::WorldVector a;
    if (!mtf || !mtf->GetBool() || !posProp || !posProp->GetVector(&a)) continue;
    KRVector p = o->position;
    // 2304 is 48 squared, and height is left out. A character 30 and 40 units off along x and z
    // gives 2500 and is taken to have moved away by itself.
    if ((p.x - a.x) * (p.x - a.x) + (p.z - a.z) * (p.z - a.z) > 2304.0f) continue;
    // Within 8 units below the authored height there is no drop to repair.
    if (p.y >= a.y - 8) continue;
    IntersectQuery q;
    q.from = KRVector{a.x, a.y, a.z};
    q.to = KRVector{a.x, a.y - 10000.0f, a.z};
    q.flags = 7;
    SolidFilterData filter{e.handle};
    q.filter = &AcceptSolidOther;
    q.userData = &filter;
    IntersectInfo hit;
    if (!IntersectSegment(&q, &hit)) continue;
    float s = hit.point.y;
    float h = o->dims.y;
    // The position is the middle of the box and h half its height, so this rests the box on the
    // surface with a gap of 0.1.
    float settled = s + h + 0.1f;
    // Moves the character if it gains more than 8 units, ends no more than 8 above the authored
    // height, and now lies wholly below the surface. With authored height 100, surface 40 and h
    // 50, settled is 90.1: a saved y of -20 has its top at 30 and is lifted, while a y of 0
    // reaches 50 and is left.
    if (p.y + 8 >= settled || settled > a.y + 8 || p.y + h > s) continue;
    KRVector to{p.x, settled, p.z};
    SetObjectPos(e.handle, &to);
    LogMessage(0, "  F1322r2 healed saved spawn-drop '%s' y %.1f -> %.1f (authored %.1f, surface %.1f)", o->name.c_str(),
               p.y, settled, a.y, s);
  }
}

}  // namespace drev::compat
