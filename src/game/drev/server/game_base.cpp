/*
 * Drives shared level-object behaviour from two handlers: engine messages cover naming, link
 * upkeep, saves and string keys, and object messages carry the trigger words. Work not finished in
 * a case goes on to the BaseClass handler. The linked list, remembered flags and saved string pass
 * between these paths, so the save and load cases must keep the same field order. The debug box is
 * a separate attached object, which UpdateDebugBox creates, resizes or removes. The engine is
 * reached through g_pKRServer, which can be null, so methods test it first.
 */
#include "drev/server/game_base.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "drev/server/command_mgr.h"
#include "common_services.h"
#include "drev/shared/game_helpers.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/shared/name_compare.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

DEFINE_CLASS_NOPROPS(GameBase, &BaseClass_ClassRecord, ClassFlagHidden)

namespace {

int32_t g_noname = 0;

// Bound once per engine on first use.
ConsoleVarTracker& DimsAlpha() {
  static ConsoleVarTracker v;
  return v;
}
ConsoleVarTracker& ShowDims() {
  static ConsoleVarTracker v;
  return v;
}
// Returns at once while the tracker is bound to the current engine interface, so it can be called
// on every update. A changed g_pKRServer binds again. With create false, the tracker is
// initialised only if the variable already exists.
void Bind(ConsoleVarTracker& v, const char* name, float def, bool create) {
  static IKRServer* boundAlpha = nullptr;
  static IKRServer* boundShow = nullptr;
  // Chooses the slot by the tracker's address. Anything but DimsAlpha uses boundShow, so a third
  // tracker would need a slot of its own.
  IKRServer*& bound = &v == &DimsAlpha() ? boundAlpha : boundShow;
  if (bound == g_pKRServer && v.IsInitted()) return;
  bound = g_pKRServer;
  if (create) {
    v.Init(g_pKRServer, name, def);
  } else if (g_pKRServer && g_pKRServer->GetConsoleVar(name)) {
    v.Init(g_pKRServer, name, def);
  } else {
    v.Term();
  }
}

}  // namespace

int32_t NextNonameNumber() { return g_noname; }

GameBase::GameBase(uint8_t objectType) : BaseClass(objectType) {}

// Without an engine interface nothing can be given back, so the test comes first. The attachment
// goes before the box object it holds.
GameBase::~GameBase() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (debugBox_) {
    void* token = nullptr;
    if (s->FindAttachment(GetHandle(), debugBox_, &token) == KR_OK) s->RemoveAttachment(token);
    s->RemoveObject(debugBox_);
  }
  ReleaseLinked();
  if (savedString_) s->FreeString(savedString_);
}

// Clears the pointer even when no engine is left to take the list, so AddLinkedObject starts a new
// one.
void GameBase::ReleaseLinked() {
  if (linked_ && g_pKRServer) g_pKRServer->RelinquishList(linked_);
  linked_ = nullptr;
}

// The list is created on the first link and stays null until then. The list records the handle,
// while the inter-object link is a separate engine record.
void GameBase::AddLinkedObject(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  if (!handle || !s) return;
  if (!linked_) linked_ = s->CreateObjectList();
  if (!linked_) return;
  s->AddObjectToList(linked_, handle);
  s->CreateInterObjectLink(GetHandle(), handle);
}

uint32_t GameBase::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  switch (id) {
    case MID_PRECREATE: {
      const uint32_t result = BaseClass::HandleEngineMessage(id, data, argument);
      const int kind = static_cast<int>(argument);
      auto* ocs = static_cast<ObjectCreateStruct*>(data);
      // Only kinds 0 to 2 with an empty name get one: the first such object becomes noname0, the
      // next noname1. The base class has run by now, so a name it filled in is kept.
      if (ocs && kind >= 0 && kind <= 2 && !ocs->name[0]) {
        std::snprintf(ocs->name, sizeof ocs->name, "noname%d", g_noname++);
      }
      return result;
    }
    case MID_LINKBROKEN: {
      // The handle travels in the pointer value itself; data must not be dereferenced here.
      const auto gone = static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(data));
      if (linked_ && s) {
        for (ObjectLink* l = linked_->first; l; l = l->next) {
          if (l->handle != gone) continue;
          s->RemoveObjectFromList(linked_, gone);
          // Stops at once, because the node just removed must not be used to reach the next one.
          break;
        }
        if (linked_->count == 0) ReleaseLinked();
      }
      break;
    }
    case MID_MODELSTRINGKEY: {
      const uint32_t result = BaseClass::HandleEngineMessage(id, data, argument);
      RunModelStringKey(static_cast<const ArgList*>(data));
      return result;
    }
    case MID_LOADOBJECT: {
      auto* msg = static_cast<IKRMessage*>(data);
      if (s && msg) {
        // Reads in the order MID_SAVEOBJECT writes: flags, count byte, references, value, string.
        // The base handler then gets the same message, so a new field must go at the same place in
        // both cases.
        rememberedFlags_ = s->ReadMsgU32(msg);
        const uint8_t count = s->ReadMsgU8(msg);
        if (count > 0) {
          ReleaseLinked();
          linked_ = s->CreateObjectList();
          // The list grows at its head: add in reverse to keep the saved order.
          ObjectHandle handles[256];
          // Every reference is read before any is used, so the message position stays right even
          // if the list can't be created. The count is a byte, so 256 slots are enough.
          for (int i = 0; i < count; ++i) s->ReadMsgObjectRefInto(msg, &handles[i]);
          // With A, B, C saved, adding C, B, then A leaves A at the head again.
          for (int i = count - 1; linked_ && i >= 0; --i) {
            if (!handles[i]) continue;
            s->AddObjectToList(linked_, handles[i]);
            s->CreateInterObjectLink(GetHandle(), handles[i]);
          }
          if (linked_ && linked_->count == 0) ReleaseLinked();
        }
        savedValue_ = static_cast<int32_t>(s->ReadMsgU32(msg));
        if (savedString_) s->FreeString(savedString_);
        savedString_ = s->ReadMsgString(msg);
      }
      break;
    }
    case MID_SAVEOBJECT: {
      auto* msg = static_cast<IKRMessage*>(data);
      if (s && msg) {
        s->WriteMsgU32(msg, rememberedFlags_);
        // The count is written as one byte, so it is capped: 300 links save the first 255, where a
        // plain cast would write 44. The loop below stops at the same number.
        const uint32_t count = linked_ ? (linked_->count > 255 ? 255 : linked_->count) : 0;
        s->WriteMsgU8(msg, static_cast<uint8_t>(count));
        uint32_t written = 0;
        for (ObjectLink* l = linked_ ? linked_->first : nullptr; l && written < count; l = l->next, ++written) {
          s->WriteMsgObjectRef(msg, l->handle);
        }
        s->WriteMsgU32(msg, static_cast<uint32_t>(savedValue_));
        s->WriteMsgString(msg, savedString_);
      }
      break;
    }
    case MID_ACTIVATED:
    case 13:
      if (s && IsCharacter(GetHandle())) {
        uint32_t flags = s->GetObjectUserFlags(GetHandle());
        // Bit 0x800000 is set on activation and cleared by message 13, for characters only; the
        // other user flags are written back as read.
        flags = id == MID_ACTIVATED ? (flags | 0x800000u) : (flags & ~0x800000u);
        s->SetObjectUserFlags(GetHandle(), flags);
      }
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

// Joins the arguments with single spaces into one command line, stopping at a null argument: "a",
// "b", "c" becomes "a b c". Longer text is cut at 255 characters, which leaves room for the
// terminator.
void GameBase::RunModelStringKey(const ArgList* args) {
  if (!args || !args->argv) return;
  char text[256];
  size_t used = 0;
  for (int i = 0; i < args->argc && args->argv[i]; ++i) {
    for (const char* p = args->argv[i]; *p && used < sizeof text - 1; ++p) text[used++] = *p;
    if (used < sizeof text - 1) text[used++] = ' ';
  }
  if (used > 0 && text[used - 1] == ' ') --used;
  text[used] = 0;
  if (CCommandMgr* commands = CCommandMgr::Instance()) commands->ProcessCmd(text, -1);
}

uint32_t GameBase::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s) return 0;
  if (id == MID_TRIGGER) {
    HandleTriggerMsg(sender, ReadTriggerText(msg));
    s->FreeReadMessage(msg);
  }
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

// Handles one parsed command per turn and reads the flags afresh each time, so later commands
// build on earlier ones. Unknown words or values write the flags back unchanged.
void GameBase::HandleTriggerMsg(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!text || !s) return;
  CommonServices* services = s->GetCommonServices();
  if (!services) return;
  LentParseRecord parse(text);
  while (services->Parse(parse.get()) == KR_OK) {
    uint32_t flags = s->GetObjectFlags(GetHandle());
    // Keeps the flags from before the first trigger changes them; 0 stands for not stored yet.
    if (rememberedFlags_ == 0) rememberedFlags_ = flags;
    const char* word = parse->argv[0];
    if (parse->argc >= 2) {
      const char* value = parse->argv[1];
      const bool on = SameNoCase(value, "1") || SameNoCase(value, "TRUE");
      const bool off = SameNoCase(value, "0") || SameNoCase(value, "FALSE");
      if (SameNoCase(word, "VISIBLE")) {
        if (on) flags |= FLAG_VISIBLE;
        if (off) flags &= ~static_cast<uint32_t>(FLAG_VISIBLE);
      } else if (SameNoCase(word, "SOLID")) {
        // SOLID off clears both bits, so the remembered flags decide whether FLAG_RAYHIT comes
        // back with SOLID on. An object that began without it does not gain it.
        if (on) flags |= (rememberedFlags_ & FLAG_RAYHIT) ? (FLAG_SOLID | FLAG_RAYHIT) : FLAG_SOLID;
        if (off) flags &= ~static_cast<uint32_t>(FLAG_SOLID | FLAG_RAYHIT);
      }
    }
    s->SetObjectFlags(GetHandle(), flags);
  }
}

void GameBase::SetNextUpdate(float delta, bool keepActive) {
  IKRServer* s = g_pKRServer;
  if (!s || !GetHandle()) return;
  if (delta < 0) delta = 0;
  s->SetNextUpdate(GetHandle(), delta);
  if (keepActive) return;
  if (delta > 0) {
    // Deactivation falls one second after the update, so the update comes first: a delta of 2
    // gives 3.
    s->SetDeactivationTime(GetHandle(), delta + 1.0f);
  } else {
    s->SetDeactivationTime(GetHandle(), 0.001f);
    s->SetObjectState(GetHandle(), 3);
  }
}

KRVector GameBase::GetDebugBoxColor() {
  const uint8_t type = g_pKRServer ? g_pKRServer->GetObjectType(GetHandle()) : 0;
  if (type == OT_MODEL) return KRVector{1, 0, 0};
  if (type == OT_WORLDMODEL) return KRVector{0, 0, 1};
  return KRVector{1, 1, 1};
}

// Does nothing when a box exists, so UpdateDebugBox can call it every time. If attaching fails,
// the box is removed and the handle zeroed, which lets the next call try again.
void GameBase::CreateDebugBox() {
  IKRServer* s = g_pKRServer;
  if (debugBox_ || !s) return;
  Bind(DimsAlpha(), "DimsAlpha", 1.0f, true);
  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ocs.flags = 0x200201;
  s->GetObjectPos(GetHandle(), &ocs.pos);
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", "Models\\1x1_square.abc");
  std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", "Models\\1x1_square.dtx");
  BaseClass* box = s->CreateObject(s->GetClass("BaseClass"), &ocs);
  if (!box) return;
  debugBox_ = box->GetHandle();
  KRVector dims;
  s->GetObjectDims(GetHandle(), &dims);
  // Twice the dims on each axis: 16, 32, 16 becomes 32, 64, 32.
  const KRVector scale{dims.x * 2, dims.y * 2, dims.z * 2};
  s->SetObjectScale(debugBox_, &scale);
  const KRVector offset{};
  const KRRotation identity{};
  void* token = nullptr;
  if (s->CreateAttachment(GetHandle(), debugBox_, nullptr, &offset, &identity, &token) != KR_OK) {
    s->RemoveObject(debugBox_);
    debugBox_ = 0;
    return;
  }
  const KRVector c = GetDebugBoxColor();
  // Colour and alpha are set only at creation, so a later change of DimsAlpha shows on new boxes
  // only.
  s->SetObjectColor(debugBox_, c.x, c.y, c.z, DimsAlpha().GetFloat());
}

void GameBase::RemoveDebugBox() {
  IKRServer* s = g_pKRServer;
  if (!debugBox_ || !s) return;
  void* token = nullptr;
  if (s->FindAttachment(GetHandle(), debugBox_, &token) == KR_OK) s->RemoveAttachment(token);
  s->RemoveObject(debugBox_);
  debugBox_ = 0;
}

void GameBase::UpdateDebugBox() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  Bind(ShowDims(), "ShowDims", 0.0f, false);
  const int v = static_cast<int>(ShowDims().GetFloat());
  bool show;
  // ShowDims is cut to a whole number: 1 shows world models, 2 models, 3 type 0, and 4 or more
  // everything. Other types are shown at any value.
  if (v >= 4) {
    show = true;
  } else {
    switch (s->GetObjectType(GetHandle())) {
      case 0: show = v == 3; break;
      case OT_MODEL: show = v == 2; break;
      case OT_WORLDMODEL: show = v == 1; break;
      default: show = true; break;
    }
  }
  if (!show) {
    RemoveDebugBox();
    return;
  }
  CreateDebugBox();
  // Creation can fail, so the handle is tested again. An existing box is rescaled here to follow
  // changed dims.
  if (debugBox_) {
    KRVector dims;
    s->GetObjectDims(GetHandle(), &dims);
    const KRVector scale{dims.x * 2, dims.y * 2, dims.z * 2};
    s->SetObjectScale(debugBox_, &scale);
  }
}
