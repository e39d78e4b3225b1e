/*
 * Passes an object's engine and object messages to the aggregates attached to it, then fills in
 * the creation record of an object about to be made. Aggregates hang on an intrusive list through
 * their own next pointer, so one aggregate can belong to one object at a time. On MID_PRECREATE
 * the object type is defaulted and, for objects that come from a world file or a property string,
 * the server's current properties overwrite the record's fields.
 */
#include "base_class.h"

#include <cstdio>
#include <cstring>

#include "common_services.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"

// BaseClass is the root: no parent, no placeholder, no property table.
const ServerClassRecord BaseClass_ClassRecord = {
    "BaseClass", nullptr, 0, &ServerClassOps<BaseClass>::Construct, &ServerClassOps<BaseClass>::Destruct,
    nullptr, 0, nullptr, sizeof(BaseClass)};
static ServerClassRegistrar BaseClass_Registrar(&BaseClass_ClassRecord);

namespace {

// The cut is the smaller of maxChars and fieldSize - 1: with maxChars 126, a 64-byte field keeps
// 63 characters. fieldSize must not be 0, or the subtraction wraps.
void CopyField(char* out, size_t fieldSize, const char* text, size_t maxChars) {
  size_t n = strnlen(text, maxChars);
  if (n >= fieldSize) n = fieldSize - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

struct FlagProperty {
  const char* name;
  uint32_t bit;
};
constexpr FlagProperty kFlagProperties[] = {
    {"Visible", FLAG_VISIBLE},   {"Shadow", FLAG_SHADOW},   {"RotateableSprite", FLAG_ROTATEABLESPRITE},
    {"Solid", FLAG_SOLID},       {"Gravity", FLAG_GRAVITY}, {"TouchNotify", FLAG_TOUCH_NOTIFY},
    {"Rayhit", FLAG_RAYHIT},
};

}  // namespace

BaseClass::~BaseClass() = default;

void BaseClass::AddAggregate(IAggregate* aggregate) {
  if (!aggregate) return;
  // Linking an aggregate a second time would make the list loop back on itself, so a repeat is
  // ignored.
  for (IAggregate* a = aggregates_; a; a = a->next) {
    if (a == aggregate) return;
  }
  aggregate->next = aggregates_;
  aggregates_ = aggregate;
}

uint32_t BaseClass::RemoveAggregate(IAggregate* aggregate) {
  for (IAggregate** p = &aggregates_; *p; p = &(*p)->next) {
    if (*p == aggregate) {
      *p = aggregate->next;
      // Cleared so that the detached aggregate carries no link into this list.
      aggregate->next = nullptr;
      return 1;
    }
  }
  return 0;
}

uint32_t BaseClass::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  for (IAggregate* a = aggregates_; a;) {
    IAggregate* next = a->next;  // an aggregate may detach itself
    a->HandleEngineMessage(this, messageId, data, argument);
    a = next;
  }
  if (messageId != MID_PRECREATE || !data) return 1;
  auto* ocs = static_cast<ObjectCreateStruct*>(data);
  // A type already set by the creator or by an aggregate wins over the object's own.
  if (ocs->objectType == 0) ocs->objectType = objectType_;
  if (argument == PRECREATE_WORLDFILE || argument == PRECREATE_STRINGPROP) ReadCreationProperties(*ocs);
  return 1;
}

uint32_t BaseClass::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  for (IAggregate* a = aggregates_; a;) {
    IAggregate* next = a->next;
    a->HandleObjectMessage(this, sender, messageId, msg);
    a = next;
  }
  return 1;
}

void BaseClass::ReadCreationProperties(ObjectCreateStruct& ocs) {
  IKRServer* server = g_pKRServer;
  if (!server) return;
  GenericProp prop;
  auto read = [&](const char* name) { return server->GetPropGeneric(name, &prop) == KR_OK; };

  if (read("Name")) CopyField(ocs.name, sizeof ocs.name, prop.text, 126);
  // A property that is missing leaves its field as it was; prop is shared by the reads, so each
  // value must be used before the next one.
  if (read("Pos")) ocs.pos = prop.vec;
  if (read("Rotation")) ocs.rotation = prop.rotation;
  if (read("Flags")) ocs.flags = static_cast<uint32_t>(prop.longVal);
  // Must come after "Flags", which replaces the whole word; these change single bits, so "Solid"
  // set to false clears FLAG_SOLID even if "Flags" had it.
  for (const FlagProperty& f : kFlagProperties) {
    if (!read(f.name)) continue;
    if (prop.boolVal) ocs.flags |= f.bit;
    else ocs.flags &= ~f.bit;
  }
  if (read("Chromakey")) {
    if (prop.boolVal) ocs.flags2 |= 0x2;
    else ocs.flags2 &= ~0x2u;
  }
  if (read("Filename")) CopyField(ocs.fileName, sizeof ocs.fileName, prop.text, 126);
  if (read("Skin")) {
    // A skin list is split like a command text: the first argument of each command.
    CommonServices* services = server->GetCommonServices();
    CommandParseRecord parse(prop.text);
    // The slot test comes before Parse, so a list of six commands fills four slots and the fifth
    // is not parsed.
    for (size_t slot = 0; services && slot < 4 && services->Parse(&parse) == KR_OK;) {
      CopyField(ocs.skinNames[slot++], sizeof ocs.skinNames[0], parse.argv[0], 126);
    }
  }
  // Read after "Skin", so "Skin2" replaces the third name of the list and leaves the others.
  for (int i = 0; i < 4; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "Skin%d", i);
    if (read(name)) CopyField(ocs.skinNames[i], sizeof ocs.skinNames[0], prop.text, 126);
  }
}
