// EngineServer: binding, object creation, creation properties, removal and teardown.
#include "engine/server/engine_server.h"
#include "engine/server/interface/world_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_hooks.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/server_console.h"
#include "engine/server/server_tick.h"
#include "engine/server/text_copy.h"
#include "engine/server/world_load.h"

namespace drev::compat {
namespace {

FindClassFn g_handOverFind = nullptr;
CountClassesFn g_handOverCount = nullptr;
EngineServer* g_installed = nullptr;
bool g_tearingDown = false;

// The text of a number as printf's "%g" writes it (the shortest of fixed and exponent form,
// six significant digits) and of an integer as "%ld" does; property reads make many of them,
// so without printf's cost.
void FormatGeneral(char* out, size_t capacity, float value) {
  const std::to_chars_result r =
      std::to_chars(out, out + capacity - 1, static_cast<double>(value), std::chars_format::general, 6);
  *(r.ec == std::errc() ? r.ptr : out) = 0;
}
void FormatInteger(char* out, size_t capacity, int32_t value) {
  const std::to_chars_result r = std::to_chars(out, out + capacity - 1, static_cast<long>(value));
  *(r.ec == std::errc() ? r.ptr : out) = 0;
}

// The default that a class declaration gives a read: a real, bool or long entry, or a string
// entry with a non-empty text; any other first declaration answers nothing.
const ClassPropertyRecord* DefaultOf(const ClassPropertyRecord* p) {
  if (!p) return nullptr;
  switch (p->type) {
    case PT_STRING: return p->defaultText && p->defaultText[0] ? p : nullptr;
    case PT_REAL:
    case PT_BOOL:
    case PT_LONGINT: return p;
    default: return nullptr;
  }
}

// The scalar default of a real, bool or long class property (never a text default).
bool NumericDefault(const ClassPropertyRecord* d, float* value) {
  if (!d || d->type == PT_STRING) return false;
  *value = d->defaults[1];
  return true;
}

bool ClassPropertyTruth(const ClassPropertyRecord& p) {
  if (p.type != PT_STRING) return p.defaults[1] != 0;
  return p.defaultText && std::atoi(p.defaultText) != 0;
}

// CompareNoCase(a, b) == 0 without the call: most names differ in their first letter.
bool SameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

bool ClassChainMatches(const ServerClassRecord* cls, const char* name) {
  for (; cls; cls = cls->parent) {
    if (cls->name && SameNoCase(cls->name, name)) return true;
  }
  return false;
}

}  // namespace

void SetServerClassHandOver(FindClassFn find, CountClassesFn count) {
  g_handOverFind = find;
  g_handOverCount = count;
}
FindClassFn GetServerClassFinder() { return g_handOverFind; }
namespace {
ServerShellFactoryFn g_shellFactory = nullptr;
}
void SetServerShellFactoryHandOver(ServerShellFactoryFn factory) { g_shellFactory = factory; }
ServerShellFactoryFn GetServerShellFactoryHandOver() { return g_shellFactory; }
CountClassesFn GetServerClassCounter() { return g_handOverCount; }

// ---- Class defaults ----

// The first declaration of each name along a class's chain (the class's own table, then each
// parent's): an open-addressed table of the names' hashes that property reads probe instead
// of walking the tables. An index remembers the tables it was built from and is built again
// when a record at that address names others.
namespace {
uint32_t NameHash(const char* name) {
  // The length and three letters tell a class's names apart well enough: names that share
  // them are told apart by the comparison. Mixed so that every input bit reaches the low bits
  // the table indexes with.
  const size_t n = std::strlen(name);
  if (n == 0) return 0;
  const auto at = [name](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(name[i])); };
  uint32_t h = static_cast<uint32_t>(n);
  h = h * 31u + at(0);
  h = h * 31u + at(n - 1);
  h = h * 31u + at(n / 2);
  h *= 2654435761u;
  return h ^ (h >> 16);
}
}  // namespace

struct ClassDefaultSlot {
  const ClassPropertyRecord* record = nullptr;
  // What a read of the default gives besides the record: its number as text (a number
  // entry) or its text as numbers (a string entry), worked out once.
  char numberText[16] = {};
  float textReal = 0;
  int32_t textLong = 0;
};

struct ClassChainIndex {
  // The probe table holds each name's hash and its entry (1-based, 0 empty): small, so that a
  // level's many reads find it in the cache; the entries sit apart.
  struct Probe {
    uint32_t hash = 0;
    uint32_t entry = 0;
  };
  // The last names asked for, by their address, with their texts and what they found (also
  // nothing): game code reads with the same literal texts again and again, and a matching
  // address still has its text compared, since a buffer's address comes back with others.
  struct Recent {
    const char* name = nullptr;
    const ClassDefaultSlot* slot = nullptr;
    char text[32] = {};
  };
  static constexpr size_t kRecent = 64;

  std::vector<std::pair<const ClassPropertyRecord*, int32_t>> tables;
  std::vector<Probe> probes;  // a power of two, at most half full
  std::vector<ClassDefaultSlot> entries;
  mutable Recent recent[kRecent];

  bool SameTables(const ServerClassRecord* cls) const {
    size_t i = 0;
    for (; cls; cls = cls->parent, ++i) {
      if (i >= tables.size() || tables[i].first != cls->properties || tables[i].second != cls->propertyCount)
        return false;
    }
    return i == tables.size();
  }
  void Build(const ServerClassRecord* cls) {
    tables.clear();
    probes.clear();
    entries.clear();
    for (Recent& r : recent) r = Recent{};
    size_t names = 0;
    for (const ServerClassRecord* c = cls; c; c = c->parent) {
      tables.emplace_back(c->properties, c->propertyCount);
      if (c->properties && c->propertyCount > 0) names += static_cast<size_t>(c->propertyCount);
    }
    size_t size = 8;
    while (size < names * 2) size *= 2;
    probes.resize(size);
    entries.reserve(names);  // entries are never moved once made
    for (const ServerClassRecord* c = cls; c; c = c->parent) {
      for (int32_t i = 0; i < c->propertyCount && c->properties; ++i) {
        if (c->properties[i].name) Add(&c->properties[i]);
      }
    }
  }
  void Add(const ClassPropertyRecord* record) {
    const uint32_t h = NameHash(record->name);
    const size_t mask = probes.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Probe& probe = probes[i];
      if (!probe.entry) {
        ClassDefaultSlot slot;
        slot.record = record;
        if (record->type != PT_STRING) {
          FormatGeneral(slot.numberText, sizeof slot.numberText, record->defaults[1]);
        } else if (record->defaultText) {
          slot.textReal = static_cast<float>(std::atof(record->defaultText));
          slot.textLong = std::atoi(record->defaultText);
        }
        entries.push_back(slot);
        probe = Probe{h, static_cast<uint32_t>(entries.size())};
        return;
      }
      const ClassDefaultSlot& held = entries[probe.entry - 1];
      if (probe.hash == h && std::strcmp(held.record->name, record->name) == 0) return;  // keeps the first
    }
  }
  const ClassDefaultSlot* Find(const char* name) const {
    if (probes.empty()) return nullptr;
    Recent& r = recent[(reinterpret_cast<uintptr_t>(name) >> 3) & (kRecent - 1)];
    if (r.name == name && std::strcmp(r.text, name) == 0) return r.slot;
    const ClassDefaultSlot* found = Search(name);
    const size_t length = std::strlen(name);
    if (length < sizeof r.text) {
      r.name = name;
      r.slot = found;
      std::memcpy(r.text, name, length + 1);
    }
    return found;
  }
  const ClassDefaultSlot* Search(const char* name) const {
    const uint32_t h = NameHash(name);
    const size_t mask = probes.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Probe& probe = probes[i];
      if (!probe.entry) return nullptr;
      if (probe.hash != h) continue;
      const ClassDefaultSlot& slot = entries[probe.entry - 1];
      if (slot.record->name == name || std::strcmp(slot.record->name, name) == 0) return &slot;
    }
  }
};

struct ClassDefaultIndexes {
  std::unordered_map<const ServerClassRecord*, ClassChainIndex> byClass;
};

const ClassDefaultSlot* EngineServer::FindClassDefaultSlot(const char* name) {
  const ServerClassRecord* cls = propSource_.classDefaults;
  if (!cls || !name) return nullptr;
  // The index is looked up (and checked against the class's tables) once per creation.
  if (!creationIndex_) {
    if (!classDefaultIndexes_) classDefaultIndexes_ = std::make_unique<ClassDefaultIndexes>();
    ClassChainIndex& index = classDefaultIndexes_->byClass[cls];
    if (!index.SameTables(cls)) index.Build(cls);
    creationIndex_ = &index;
  }
  const ClassDefaultSlot* slot = creationIndex_->Find(name);
  return slot && DefaultOf(slot->record) ? slot : nullptr;
}

const ClassPropertyRecord* EngineServer::ClassDefault(const char* name) {
  const ClassDefaultSlot* slot = FindClassDefaultSlot(name);
  return slot ? slot->record : nullptr;
}

EngineServer::EngineServer()
    : findClass_(g_handOverFind), countClasses_(g_handOverCount), dormancy_(IsAIDormancyEnabled()) {
  // Room for the first creations from a text and one nested inside, so the first spawn in
  // play (a body's weapon at a kill) parses into storage made now.
  constexpr size_t kPropTextLevels = 2, kPropValuesAhead = 16, kPropBytesAhead = 64;
  for (size_t level = 0; level < kPropTextLevels; ++level) {
    auto kept = std::make_unique<KeptPropertyText>();
    kept->record.properties.reserve(kPropValuesAhead);
    kept->spare.resize(kPropValuesAhead);
    for (PropertyValue& v : kept->spare) v.bytes.reserve(kPropBytesAhead);
    propTexts_.push_back(std::move(kept));
  }
  // The first links of play (a shot's target, a pickup touched) find nodes and owner lists.
  constexpr size_t kLinksAhead = 32, kOwnersAhead = 4;
  drev::engine::KeepRoomFor(links_, kLinksAhead);
  spareLinkOwners_.resize(kLinksAhead);
  for (std::vector<ObjectHandle>& owners : spareLinkOwners_) owners.reserve(kOwnersAhead);
  // A camera's client-list flag reaches the client world as a replication record.
  clientListFlag_ = [](ObjectHandle h, bool on) {
    if (GetEngineWorlds().Split()) QueueClientListFlag(h, on);
  };
}

EngineServer::~EngineServer() {
  TeardownWorld();
  if (g_installed == this) g_installed = nullptr;
  for (ObjectList* list : freeLists_) delete list;
  while (ObjectLink* link = freeLinks_) {
    freeLinks_ = link->next;
    delete link;
  }
}

void EngineServer::SetClassLookup(FindClassFn find, CountClassesFn count) {
  findClass_ = find;
  countClasses_ = count;
}

void EngineServer::SetFileReader(FileReaderFn reader) { fileReader_ = std::move(reader); }

void EngineServer::InstallGlobal() {
  g_installed = this;
  SeedGameConVars([this](const char* name, const char* value) { SetConsoleVar(name, value); });
}
EngineServer* EngineServer::Installed() { return g_installed; }
bool EngineServer::IsWorldTearingDown() { return g_tearingDown; }
bool IsWorldTearingDown() { return g_tearingDown; }

void EngineServer::OnClientEnteredWorld() {
  clientEntered_ = true;
  updateHold_ = false;
  if (auto entered = GetEngineHooks().clientEnteredWorld) entered();
}

// ---- Creation ----

BaseClass* EngineServer::CreateObject(const ServerClassRecord* cls, ObjectCreateStruct* ocs) {
  if (!ocs) return nullptr;
  return CreateObjectFromClass(cls, ocs, PRECREATE_NORMAL, PRECREATE_NORMAL);
}

BaseClass* EngineServer::CreateObjectProps(const ServerClassRecord* cls, ObjectCreateStruct* ocs, const char* props) {
  if (!ocs) return nullptr;
  // One kept record a nesting level (a PreCreate handler may create from a text too), so a
  // spawn at a kill or a pickup parses into storage the earlier ones made.
  if (propTexts_.size() == propTextsInUse_) propTexts_.push_back(std::make_unique<KeptPropertyText>());
  KeptPropertyText& kept = *propTexts_[propTextsInUse_];
  ParsePropertyString(props, kept.record, kept.spare);
  struct InUse {
    size_t& n;
    explicit InUse(size_t& count) : n(count) { ++n; }
    ~InUse() { --n; }
  } inUse(propTextsInUse_);
  return CreateWithSource(cls, ocs, PropertySource{&kept.record, nullptr}, PRECREATE_STRINGPROP, PRECREATE_NORMAL);
}

BaseClass* EngineServer::CreateObjectFromRecord(const ServerClassRecord* cls, ObjectCreateStruct* ocs,
                                                const PropertyRecord& record, float kind, float initialUpdateKind) {
  if (!ocs) return nullptr;
  return CreateWithSource(cls, ocs, PropertySource{&record, cls}, kind, initialUpdateKind);
}

BaseClass* EngineServer::CreateWithSource(const ServerClassRecord* cls, ObjectCreateStruct* ocs,
                                          const PropertySource& source, float kind, float initialUpdateKind) {
  // Nested creations inside a PreCreate handler see their own properties.
  PropertySource saved = propSource_;
  const ClassChainIndex* savedIndex = creationIndex_;
  propSource_ = source;
  creationIndex_ = nullptr;
  BaseClass* obj = CreateObjectFromClass(cls, ocs, kind, initialUpdateKind);
  propSource_ = saved;
  creationIndex_ = savedIndex;
  return obj;
}

BaseClass* EngineServer::CreateObjectFromClass(const ServerClassRecord* cls, ObjectCreateStruct* ocs, float kind,
                                               float initialUpdateKind) {
  if (!cls || !cls->construct || !ocs) return nullptr;
  size_t size = cls->objectSize < sizeof(BaseClass) ? sizeof(BaseClass) : cls->objectSize;
  void* memory = std::malloc(size);
  if (!memory) return nullptr;
  std::memset(memory, 0, size);
  cls->construct(memory);
  auto* game = static_cast<BaseClass*>(memory);
  auto destroy = [&]() {
    if (cls->destruct) cls->destruct(game);
    std::free(memory);
  };

  game->HandleEngineMessage(MID_PRECREATE, ocs, kind);

  uint8_t type = ocs->objectType ? ocs->objectType : game->GetDefaultObjectType();
  std::string name(ocs->name, strnlen(ocs->name, sizeof ocs->name));
  ObjectHandle handle = AllocateObject(type, name.c_str(), &ocs->pos, &ocs->rotation);
  KRObject* rec = handle ? LookupObject(handle) : nullptr;
  if (!rec) {
    destroy();
    return nullptr;
  }
  rec->gameObject = game;
  rec->flags = ocs->flags;
  rec->flags2 = ocs->flags2;
  rec->userFlags = ocs->userFlags;
  rec->containerCode = ocs->containerCode;
  rec->scale = ocs->scale;
  if (ocs->fileName[0]) rec->fileName.assign(ocs->fileName, strnlen(ocs->fileName, sizeof ocs->fileName));
  rec->SetSkinsFromCreateStruct(*ocs);
  PrecacheObjectFiles(rec);

  if ((type == OT_WORLDMODEL || type == OT_CONTAINER) && ocs->fileName[0] && worldModelLookup_) {
    KRVector mn, mx, authored;
    if (worldModelLookup_(rec->fileName.c_str(), mn, mx, authored)) {
      rec->dims = (mx - mn) * 0.5f;
      if (!restoring_) rec->position = authored;
      NotePlaceWrite();
    }
  }

  game->SetHandle(handle);
  rec->classRecord = cls;
  rec->isTerrain = cls->name && SameNoCase(cls->name, "Terrain");

  ActiveObject entry;
  entry.object = game;
  entry.classRecord = cls;
  entry.handle = handle;
  entry.awake = 1;
  // As MatchesClassOrName, with the record at hand.
  auto is = [&](const char* kind) {
    return ClassChainMatches(cls, kind) || (!rec->name.empty() && SameNoCase(rec->name.c_str(), kind));
  };
  entry.isAI = is("CAI");
  entry.isPlayer = is("CPlayerObj");
  entry.isCharacter = is("CCharacter");
  entry.isBody = is("Body");
  entry.isCamera = is("Camera");
  active_.Append(entry);

  game->HandleEngineMessage(MID_INITIALUPDATE, ocs, initialUpdateKind);
  game->HandleEngineMessage(MID_ACTIVATED, nullptr, 0.0f);
  return game;
}

void EngineServer::PrecacheObjectFiles(const KRObject* obj) {
  if (obj->type != OT_MODEL || obj->fileName.empty()) return;
  const EngineHooks& hooks = GetEngineHooks();
  if (hooks.precacheModel) hooks.precacheModel(obj->fileName.c_str());
  if (hooks.precacheTexture) {
    for (const std::string& skin : obj->skins) {
      if (!skin.empty()) hooks.precacheTexture(skin.c_str());
    }
  }
}

bool EngineServer::MatchesClassOrName(const ActiveObject& entry, const char* name) {
  if (!name) return false;
  if (ClassChainMatches(entry.classRecord, name)) return true;
  KRObject* rec = LookupObject(entry.handle);
  return rec && !rec->name.empty() && SameNoCase(rec->name.c_str(), name);
}

// ---- Creation properties ----

const PropertyValue* EngineServer::FindProperty(const char* name) const {
  return propSource_.record ? propSource_.record->FindProperty(name) : nullptr;
}

KRRESULT EngineServer::GetPropString(const char* name, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return KR_NOT_FOUND;
  buffer[0] = 0;
  if (!propSource_.record || !name) return KR_NOT_FOUND;
  if (const PropertyValue* p = FindProperty(name)) {
    CopyTextInto(buffer, static_cast<size_t>(size), p->StringView());
    return KR_OK;
  }
  const ClassPropertyRecord* d = ClassDefault(name);
  if (d && d->type == PT_STRING && d->defaultText) {
    CopyTextInto(buffer, static_cast<size_t>(size), d->defaultText);
    return KR_OK;
  }
  return KR_NOT_FOUND;
}

KRRESULT EngineServer::GetPropVector(const char* name, KRVector* v) {
  if (!v || !name || !propSource_.record) return KR_NOT_FOUND;
  const PropertyValue* p = FindProperty(name);
  if (!p || !p->GetVector(*v)) {
    *v = KRVector{};
    return KR_NOT_FOUND;
  }
  return KR_OK;
}

KRRESULT EngineServer::GetPropColor(const char* name, KRVector* v) { return GetPropVector(name, v); }

KRRESULT EngineServer::GetPropReal(const char* name, float* value) {
  if (!value || !name || !propSource_.record) return KR_NOT_FOUND;
  if (const PropertyValue* p = FindProperty(name)) {
    *value = p->GetReal();
    return KR_OK;
  }
  return NumericDefault(ClassDefault(name), value) ? KR_OK : KR_NOT_FOUND;
}

KRRESULT EngineServer::GetPropBool(const char* name, uint32_t* value) {
  if (!value || !name || !propSource_.record) return KR_NOT_FOUND;
  if (const PropertyValue* p = FindProperty(name)) {
    *value = p->GetBool() ? 1 : 0;
    return KR_OK;
  }
  if (const ClassPropertyRecord* d = ClassDefault(name)) {
    *value = ClassPropertyTruth(*d) ? 1 : 0;
    return KR_OK;
  }
  return KR_NOT_FOUND;
}

KRRESULT EngineServer::GetPropLongInt(const char* name, int32_t* value) {
  if (!value || !name || !propSource_.record) return KR_NOT_FOUND;
  if (const PropertyValue* p = FindProperty(name)) {
    *value = p->GetLong();
    return KR_OK;
  }
  float scalar = 0;
  if (!NumericDefault(ClassDefault(name), &scalar)) return KR_NOT_FOUND;
  *value = static_cast<int32_t>(scalar);
  return KR_OK;
}

KRRESULT EngineServer::GetPropRotationEuler(const char* name, float* euler) {
  if (!euler || !name || !propSource_.record) return KR_NOT_FOUND;
  const PropertyValue* p = FindProperty(name);
  return p && p->GetEuler(euler) ? KR_OK : KR_NOT_FOUND;
}

KRRESULT EngineServer::GetPropGeneric(const char* name, GenericProp* out) {
  if (!out || !name || !propSource_.record) return KR_NOT_FOUND;
  if (const PropertyValue* p = FindProperty(name)) {
    switch (p->type) {
      case PT_VECTOR: p->GetVector(out->vec); break;
      case PT_COLOR:
        p->GetVector(out->vec);
        out->color = out->vec;
        break;
      case PT_REAL: {
        float r = p->GetReal();
        out->realVal = r;
        out->longVal = std::isfinite(r) && std::fabs(r) < 2.1e9f ? static_cast<int32_t>(r) : 0;
        out->boolVal = r != 0;
        FormatGeneral(out->text, sizeof out->text, r);
        break;
      }
      case PT_INTEGER:
      case PT_LONGINT: {
        int32_t l = p->GetLong();
        out->longVal = l;
        out->boolVal = l != 0;
        out->realVal = static_cast<float>(l);
        FormatInteger(out->text, sizeof out->text, l);
        break;
      }
      case PT_BOOL: {
        bool b = p->GetBool();
        out->boolVal = b;
        out->longVal = b ? 1 : 0;
        out->realVal = b ? 1.0f : 0.0f;
        out->text[0] = b ? '1' : '0';
        out->text[1] = 0;
        break;
      }
      case PT_ROTATION: {
        KRRotation q;
        if (p->GetRotation(q)) out->rotation = q;
        break;
      }
      default: {
        CopyTextInto(out->text, sizeof out->text, p->StringView());
        out->realVal = static_cast<float>(std::atof(out->text));
        out->longVal = std::atoi(out->text);
        out->boolVal = out->longVal != 0;
        float x, y, z;
        if (std::sscanf(out->text, "%f %f %f", &x, &y, &z) == 3) out->vec = {x, y, z};
        break;
      }
    }
    return KR_OK;
  }
  if (const ClassDefaultSlot* slot = FindClassDefaultSlot(name)) {
    const ClassPropertyRecord* d = slot->record;
    out->vec = KRVector{};
    out->color = KRVector{};
    out->longVal = 0;
    out->realVal = 0;
    out->text[0] = 0;
    if (d->type != PT_STRING) {
      out->realVal = d->defaults[1];
      out->longVal = static_cast<int32_t>(d->defaults[1]);
      std::memcpy(out->text, slot->numberText, sizeof slot->numberText);
    } else {
      CopyTextInto(out->text, sizeof out->text, d->defaultText ? d->defaultText : "");
      // The numbers of a text as long as the field holds it (longer texts are cut first).
      const bool whole = std::strlen(d->defaultText ? d->defaultText : "") < sizeof out->text;
      out->realVal = whole ? slot->textReal : static_cast<float>(std::atof(out->text));
      out->longVal = whole ? slot->textLong : std::atoi(out->text);
    }
    out->boolVal = ClassPropertyTruth(*d);
    return KR_OK;
  }
  return KR_NOT_FOUND;
}

// ---- Removal ----

void EngineServer::NotifyRemoved(ObjectHandle handle) {
  if (removedNotice_ && !GetEngineWorlds().Split()) removedNotice_(handle);
}

void EngineServer::RemoveObject(ObjectHandle handle) {
  RemoveObjectFromSky(handle);
  BreakLinksOf(handle);
  if (KRObject* rec = LookupObject(handle)) {
    // Only an object with a blocker has one to forget: forgetting copies the blocker list, and
    // a pickup taken or a projectile spent has none.
    const auto hasBlocker = GetServerWorldHooks().hasWorldModelBlocker;
    if (auto forget = GetEngineHooks().forgetWorldModelBlocker; forget && (!hasBlocker || hasBlocker(handle)))
      forget(rec);
    rec->removePending = 1;
  }
  ActiveObject entry;
  if (!active_.Remove(handle, &entry)) return;
  pendingFree_.push_back(entry);
  effectMessageSet_.erase(handle);
  NotifyRemoved(handle);
}

void EngineServer::FlushPendingFrees() {
  // Removals made while a batch is freed join the next batch; a flush asked for meanwhile
  // (a destructor's) leaves them to it.
  if (flushing_) return;
  flushing_ = true;
  while (!pendingFree_.empty()) {
    std::vector<ActiveObject>& batch = freeing_;
    batch.assign(pendingFree_.begin(), pendingFree_.end());
    pendingFree_.clear();
    for (const ActiveObject& e : batch) {
      if (e.object && e.classRecord && e.classRecord->destruct) e.classRecord->destruct(e.object);
      if (auto forget = GetEngineHooks().forgetObjectModel) forget(e.handle);
      NotifyRemoved(e.handle);
      if (KRObject* rec = LookupObject(e.handle)) rec->gameObject = nullptr;
      RemoveObjectDeferred(e.handle);
      std::free(e.object);
    }
    batch.clear();
  }
  flushing_ = false;
}

void EngineServer::TeardownWorld() {
  // Records must lose their game objects before those are freed: work in the server
  // table even when the caller has no current table (destruction at shutdown).
  CurrentTableScope scope(GetCurrentTable() ? nullptr : GetEngineWorlds().serverTable);
  touchPlaces_.clear();
  if (auto torn = GetEngineHooks().worldTornDown) torn();
  const ServerWorldHooks& world = GetServerWorldHooks();
  if (world_ && GetEngineGlobals().worldRecord == world_.get()) GetEngineGlobals().worldRecord = nullptr;
  // A world torn down before its first tick is never reported as loaded: the next tick's
  // world-loaded call belongs to the load that follows, and only when it succeeds.
  worldLoadPending_ = false;
  worldName_.clear();
  if (world.worldNameChanged) world.worldNameChanged(worldName_);
  if (sound_.stopAll) sound_.stopAll();
  ClearSky();
  effectMessageSet_.clear();
  for (auto& [linked, owners] : links_) {
    owners.clear();
    spareLinkOwners_.push_back(std::move(owners));
  }
  links_.clear();
  FlushPendingFrees();

  std::vector<ActiveObject> moved = active_.TakeAll();
  g_tearingDown = true;
  for (const ActiveObject& e : moved) {
    if (e.object && e.classRecord && e.classRecord->destruct) e.classRecord->destruct(e.object);
    if (e.handle) {
      if (KRObject* rec = LookupObject(e.handle)) rec->gameObject = nullptr;
      RemoveObjectDeferred(e.handle);
    }
    std::free(e.object);
  }
  g_tearingDown = false;
  // Destructors may have removed further objects.
  FlushPendingFrees();
  if (ModelServiceSeam* models = GetModelServiceSeam()) models->ClearTrackers();
  ServerConVarStore::Instance().FlushThreadValues();
  driftWarned_.clear();
  if (world.clearWorldModelBlockers) world.clearWorldModelBlockers();
  ReleaseTrees();
  world_.reset();
  if (ObjectTable* table = GetCurrentTable()) table->FlushRemovals();
  clientUserData_ = nullptr;
}

// ---- Links ----

size_t EngineServer::LinkOwnerCount(ObjectHandle linked) const {
  auto it = links_.find(linked);
  return it == links_.end() ? 0 : it->second.size();
}

KRRESULT EngineServer::CreateInterObjectLink(ObjectHandle owner, ObjectHandle linked) {
  if (!owner || !linked) return KR_ERROR;
  auto it = links_.find(linked);
  if (it == links_.end()) {
    // A new entry takes a node and an owner list let go by an earlier one.
    std::vector<ObjectHandle> storage;
    if (!spareLinkOwners_.empty()) {
      storage = std::move(spareLinkOwners_.back());
      spareLinkOwners_.pop_back();
    }
    it = links_.try_emplace(linked, std::move(storage)).first;
  }
  std::vector<ObjectHandle>& owners = it->second;
  for (ObjectHandle o : owners) {
    if (o == owner) return KR_OK;
  }
  owners.push_back(owner);
  return KR_OK;
}

void EngineServer::BreakInterObjectLink(ObjectHandle owner, ObjectHandle linked) {
  auto it = links_.find(linked);
  if (it == links_.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), owner), v.end());
  // An emptied entry stays, with its storage, until the next removal's sweep: a shooter's
  // fire record moves its one link from target to target shot after shot.
}

void EngineServer::BreakLinksOf(ObjectHandle handle) {
  if (links_.empty()) return;
  auto it = links_.find(handle);
  if (it != links_.end()) {
    // The owners are told from the entry's own list, taken out (a handler may link or
    // remove again); the list then waits, with its storage, for a new entry.
    std::vector<ObjectHandle> owners = std::move(it->second);
    links_.erase(it);
    for (ObjectHandle owner : owners) {
      BaseClass* game = HandleToObject(owner);
      if (game) game->HandleEngineMessage(MID_LINKBROKEN, reinterpret_cast<void*>(static_cast<uintptr_t>(handle)), 0.0f);
    }
    owners.clear();
    spareLinkOwners_.push_back(std::move(owners));
  }
  for (auto li = links_.begin(); li != links_.end();) {
    auto& v = li->second;
    v.erase(std::remove(v.begin(), v.end(), handle), v.end());
    if (v.empty()) {
      spareLinkOwners_.push_back(std::move(v));
      li = links_.erase(li);
    } else {
      ++li;
    }
  }
}

}  // namespace drev::compat
