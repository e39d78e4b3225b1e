#pragma once
// What every level object shares. A level object is a server class of the registry
// (BEGIN_CLASS_PROPS ... END_CLASS_PROPS, the _FLAG entries for a property's editor flags)
// created from a world file, a property string or by code. This header offers:
// - CreateKind: the kind PreCreate and InitialUpdate carry (0 code, 1 world file,
//   2 property string, 3 restored from a save);
// - property reading (ReadPropText ... ReadPropRotation): the object's creation properties
//   first, then the default of the first class table up the chain that declares the name
//   (case-sensitive); vectors, colours and empty texts never fall back, and a read that
//   fails leaves the field as it was;
// - KeptString: a text the object keeps as an HSTRING and frees with itself;
// - trigger text: ForEachTriggerCommand walks the commands of a text (';' between them,
//   at most 64 arguments each, empty commands skipped); words compare without ASCII case
//   and numbers read with atof (a non-number is 0);
// - RunCommandIfValid: a "command" property runs only when the command manager knows it;
// - update scheduling: SetObjectNextUpdate, GameBase::SetNextUpdate's rule for a handle;
// - LevelSaveWriter / LevelSaveReader: the save record's fields (object references map
//   through the save's index, lists are an 8-bit count and the references, a kept message
//   is embedded), and the walk of one field list by both;
// - PlayLevelSound: a positioned sound through the server sound manager;
// - LevelObject<Base>: a class's handling ordered around its base's: PreCreate after a
//   GameBase base's and before a bare BaseClass's; every other engine message before the
//   base's (so save and load write and read the class's fields, then GameBase's, then the
//   aggregates'); AfterPreCreate and AfterLoad once the base has handled those; trigger
//   text (object message 1000) to OnTrigger, then to the base. A class derived from a level
//   object (a prop, a trigger) overrides the hooks and calls its base class's hook where
//   the base's part belongs: the messages are forwarded once, by the lowest level object.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "base_class.h"
#include "common_services.h"
#include "drev/shared/game_helpers.h"
#include "drev/server/game_base.h"
#include "ikr_server.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"

enum CreateKind : int {
  CREATE_BY_CODE = 0,
  CREATE_FROM_WORLD_FILE = 1,
  CREATE_FROM_PROPERTY_STRING = 2,
  CREATE_RESTORED = 3,
};
inline int CreateKindOf(float argument) {
  const int kind = static_cast<int>(argument);
  return kind >= CREATE_BY_CODE && kind <= CREATE_RESTORED ? kind : CREATE_BY_CODE;
}
// Kinds 1 and 2 carry creation properties.
inline bool HasCreationProperties(int kind) {
  return kind == CREATE_FROM_WORLD_FILE || kind == CREATE_FROM_PROPERTY_STRING;
}

// ---- Property reading (PreCreate only: the engine answers for the object being made) ----

// The property in every form; false when neither the object nor a class table answers.
bool ReadPropGeneric(const char* name, GenericProp* out);
// Text of at most maxChars characters.
bool ReadPropText(const char* name, std::string* out, size_t maxChars = 499);
bool ReadPropReal(const char* name, float* out);
bool ReadPropBool(const char* name, bool* out);
bool ReadPropLong(const char* name, int32_t* out);
// Vectors and colours come from the object's own properties only (a property string
// gives them as three numbers).
bool ReadPropVector(const char* name, KRVector* out);
bool ReadPropColor(const char* name, KRVector* out);
// Pitch, yaw and roll in radians.
bool ReadPropRotation(const char* name, float out[3]);

// ---- Kept texts ----

class KeptString {
 public:
  KeptString() = default;
  ~KeptString() { Clear(); }
  KeptString(const KeptString&) = delete;
  KeptString& operator=(const KeptString&) = delete;

  // A new handle holding the text (also for the empty text); null clears.
  void Set(const char* text);
  // Only a non-empty text replaces the kept one.
  void SetIfNotEmpty(const char* text) {
    if (text && text[0]) Set(text);
  }
  // Takes over a handle the caller owned.
  void Adopt(HSTRING handle);
  // Gives the handle to the caller, who frees it; the kept text is then empty.
  HSTRING Release() {
    HSTRING h = handle_;
    handle_ = nullptr;
    return h;
  }
  void Clear();
  HSTRING Get() const { return handle_; }
  // "" without a handle.
  const char* Text() const;
  bool IsSet() const { return handle_ != nullptr; }
  // Set and not the empty text.
  bool HasText() const { return handle_ && Text()[0] != 0; }
  // A non-empty property text becomes the kept text; true when the property was read.
  bool ReadProp(const char* name, size_t maxChars = 499);

 private:
  HSTRING handle_ = nullptr;
};

// ---- Trigger text ----

struct TriggerCommand {
  int argc = 0;
  const char* const* argv = nullptr;

  // The first argument is the word, ignoring ASCII case.
  bool Is(const char* word) const;
  // Argument i, null past the count.
  const char* Arg(int i) const { return i >= 0 && i < argc ? argv[i] : nullptr; }
  bool Has(int i) const { return i >= 0 && i < argc; }
  // Argument i as a number (atof: a non-number reads as 0); 0 when absent.
  float Number(int i) const;
  int32_t Integer(int i) const { return static_cast<int32_t>(Number(i)); }
  // Argument i is "1"/"TRUE" (1), "0"/"FALSE" (0), anything else or absent (-1).
  int Switch(int i) const;
};

// Calls fn(const TriggerCommand&) for each command of the text that has an argument.
template <class Fn>
void ForEachTriggerCommand(const char* text, Fn&& fn) {
  IKRServer* s = g_pKRServer;
  CommonServices* services = s && text ? s->GetCommonServices() : nullptr;
  if (!services) return;
  LentParseRecord parse(text);
  while (services->Parse(parse.get()) == KR_OK) {
    if (parse->argc <= 0) continue;
    TriggerCommand command{parse->argc, parse->argv};
    fn(static_cast<const TriggerCommand&>(command));
  }
}

// ASCII case-insensitive equality; false when either is null.
bool SameWord(const char* a, const char* b);

// Runs the text in the command manager when it is a valid command; false otherwise.
bool RunCommandIfValid(const char* text);

// ---- Update scheduling ----

// The next update in delta seconds (below 0 counts as 0; 0 stops updates). Unless told to
// stay active, a positive delta deactivates the object delta + 1 seconds on, and 0
// deactivates it in 0.001 s with object state 3.
void SetObjectNextUpdate(ObjectHandle handle, float delta, bool stayActive = false);

// ---- Save records ----

class LevelSaveWriter {
 public:
  explicit LevelSaveWriter(IKRMessage* msg) : s_(g_pKRServer), msg_(msg) {}
  void U8(uint8_t v);
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Float(float v);
  void Vector(const KRVector& v);
  void Rotation(const KRRotation& r);
  void String(HSTRING text);
  void String(const KeptString& text) { String(text.Get()); }
  void ObjectRef(ObjectHandle handle);
  // An 8-bit count (at most 255) and the references.
  void ObjectList(const ObjectHandle* handles, uint32_t count);
  // A text held in a character buffer, as a text handle (none for the empty text).
  void Text(const char* text);

  // The field-list walk (the reader has the same calls): a record's fields are listed once,
  // as a class's static `SaveFields(v, self)`, and walked by both. Integers and switches take
  // any integral field.
  static constexpr bool kReads = false;
  template <class T>
  void u8(const T& x) { U8(static_cast<uint8_t>(x)); }
  // A switch as a 0 or 1 byte (the reader takes any byte but 0 as 1).
  template <class T>
  void flag(const T& x) { U8(x ? 1 : 0); }
  template <class T>
  void u16(const T& x) {
    if (s_ && msg_) s_->WriteMsgU16(msg_, static_cast<uint16_t>(x));
  }
  template <class T>
  void u32(const T& x) { U32(static_cast<uint32_t>(x)); }
  template <class T>
  void i32(const T& x) { I32(static_cast<int32_t>(x)); }
  // A switch as a 32-bit 0 or 1 (the reader takes any value but 0 as 1).
  template <class T>
  void flag32(const T& x) { I32(x ? 1 : 0); }
  void f32(float x) { Float(x); }
  // A count written as a float (the reader saturates it, NaN giving nanValue).
  template <class T>
  void floatCount(const T& x, int32_t = 0) { Float(static_cast<float>(x)); }
  // An id or index written as a float (the reader gives 0 for one the field cannot hold).
  template <class T>
  void floatId(const T& x) { Float(static_cast<float>(x)); }
  // A character buffer's text (the reader cuts it to the buffer).
  template <size_t N>
  void text(const char (&x)[N]) { Text(x); }
  // A character buffer's text in the record itself, no text handle (the reader cuts it to
  // the buffer).
  template <size_t N>
  void rawText(const char (&x)[N]) {
    if (msg_) msg_->WriteString(x);
  }
  // A handle as the message's own object word, not a save reference.
  void rawObj(ObjectHandle x) {
    if (msg_) msg_->WriteObject(x);
  }
  void vec(const KRVector& x) { Vector(x); }
  void rot(const KRRotation& x) { Rotation(x); }
  void str(const KeptString& x) { String(x); }
  // A text handle the record owns.
  void handle(HSTRING x) { String(x); }
  void obj(ObjectHandle x) { ObjectRef(x); }
  // A message the record keeps, embedded (a 32-bit length and its bytes; none, or an empty
  // one, writes a 0 length).
  void message(IKRMessage* x) {
    if (s_ && msg_) s_->WriteMsgMessage(msg_, x);
  }
  bool PastEnd() const { return false; }

 private:
  IKRServer* s_;
  IKRMessage* msg_;
};

class LevelSaveReader {
 public:
  explicit LevelSaveReader(IKRMessage* msg) : s_(g_pKRServer), msg_(msg) {}
  uint8_t U8();
  bool Bool() { return U8() != 0; }
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float Float();
  // A count written as a float: out-of-range values saturate, NaN gives the fallback.
  int32_t FloatCount(int32_t nanValue = 0);
  KRVector Vector();
  KRRotation Rotation();
  // A new handle the caller owns (null for an empty text).
  HSTRING String();
  void String(KeptString* out) { out->Adopt(String()); }
  ObjectHandle ObjectRef();
  // Fills at most capacity handles (the rest of the list is read and dropped); the count read.
  uint32_t ObjectList(ObjectHandle* handles, uint32_t capacity);
  // A text into a buffer of size bytes, cut to fit and ended with a 0 (empty without one).
  void Text(char* out, size_t size);
  // A read ran past the end of the record (a damaged save).
  bool PastEnd() const { return msg_ && msg_->HasReadPastEnd(); }

  // The field-list walk, as LevelSaveWriter's.
  static constexpr bool kReads = true;
  template <class T>
  void u8(T& x) { x = static_cast<T>(U8()); }
  template <class T>
  void flag(T& x) { x = static_cast<T>(U8() ? 1 : 0); }
  template <class T>
  void u16(T& x) { x = static_cast<T>(s_ && msg_ ? s_->ReadMsgU16(msg_) : 0); }
  template <class T>
  void u32(T& x) { x = static_cast<T>(U32()); }
  template <class T>
  void i32(T& x) { x = static_cast<T>(I32()); }
  template <class T>
  void flag32(T& x) { x = static_cast<T>(I32() ? 1 : 0); }
  void f32(float& x) { x = Float(); }
  template <class T>
  void floatCount(T& x, int32_t nanValue = 0) { x = static_cast<T>(FloatCount(nanValue)); }
  template <class T>
  void floatId(T& x) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "an id of at most 32 bits");
    const double f = Float();
    constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double kEnd = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    // NaN fails both tests; a signed id's lowest value is no id either.
    const bool fits = (std::is_signed_v<T> ? f > kLow : f >= 0) && f < kEnd;
    x = fits ? static_cast<T>(f) : T{0};
  }
  template <size_t N>
  void text(char (&x)[N]) { Text(x, N); }
  template <size_t N>
  void rawText(char (&x)[N]) {
    if (msg_) msg_->ReadStringInto(x, N);
  }
  void rawObj(ObjectHandle& x) { x = msg_ ? msg_->ReadObject() : 0; }
  void vec(KRVector& x) { x = Vector(); }
  void rot(KRRotation& x) { x = Rotation(); }
  void str(KeptString& x) { String(&x); }
  // Frees the handle held, then takes the one read.
  void handle(HSTRING& x) {
    if (x && s_) s_->FreeString(x);
    x = String();
  }
  void obj(ObjectHandle& x) { x = ObjectRef(); }
  // A message read replaces the one held (freeing it unless it is the same); a 0 length
  // leaves the held one.
  void message(IKRMessage*& x) {
    IKRMessage* read = s_ && msg_ ? s_->ReadMsgMessage(msg_) : nullptr;
    if (!read) return;
    if (x && x != read) s_->FreeMessage(x);
    x = read;
  }

 private:
  IKRServer* s_;
  IKRMessage* msg_;
};

// ---- Sounds ----

// A positioned sound through the server sound manager; its handle, 0 when none started.
uintptr_t PlayLevelSound(const KRVector& pos, const char* file, float radius, uint8_t priority, uint32_t flags = 0,
                         uint8_t volume = 100, float pitch = 1.0f);

// The handle as engine messages 3 and 4 carry it in their data word.
inline ObjectHandle HandleFromMessageData(void* data) {
  return static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(data));
}

// ---- The common base ----

// True for LevelObject<...> and the classes derived from one.
template <class T>
inline constexpr bool kIsLevelObject = requires { T::kLevelObjectForwards; };

// BaseFirst: the base's PreCreate runs before the class's own (the rule for a GameBase
// base; a class on BaseClass whose properties are read after its base's passes true).
template <class Base, bool BaseFirst = std::is_base_of_v<GameBase, Base>>
class LevelObject : public Base {
  static_assert(std::is_base_of_v<BaseClass, Base>, "a level object is a BaseClass");
  // A second layer would forward every message to the hooks twice (a record written
  // twice): a class on a level object overrides its hooks instead.
  static_assert(!kIsLevelObject<Base>, "derive from the level object and override its hooks");

 public:
  using Base::Base;

  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    switch (id) {
      case MID_PRECREATE: {
        auto* ocs = static_cast<ObjectCreateStruct*>(data);
        const int kind = CreateKindOf(argument);
        uint32_t result = 0;
        if constexpr (kBaseFirstOnPreCreate) {
          result = Base::HandleEngineMessage(id, data, argument);
          OnPreCreate(ocs, kind);
        } else {
          OnPreCreate(ocs, kind);
          result = Base::HandleEngineMessage(id, data, argument);
        }
        AfterPreCreate(ocs, kind);
        return result;
      }
      case MID_INITIALUPDATE: OnInitialUpdate(static_cast<ObjectCreateStruct*>(data), CreateKindOf(argument)); break;
      case MID_UPDATE: OnUpdate(); break;
      case MID_TOUCHNOTIFY: OnTouch(HandleFromMessageData(data)); break;
      case MID_LINKBROKEN: OnLinkBroken(HandleFromMessageData(data)); break;
      case MID_SAVEOBJECT: OnSave(static_cast<IKRMessage*>(data), static_cast<uint32_t>(argument)); break;
      case MID_LOADOBJECT: {
        auto* msg = static_cast<IKRMessage*>(data);
        const auto flags = static_cast<uint32_t>(argument);
        OnLoad(msg, flags);
        const uint32_t result = Base::HandleEngineMessage(id, data, argument);
        AfterLoad(msg, flags);
        return result;
      }
      default: OnEngineMessage(id, data, argument); break;
    }
    return Base::HandleEngineMessage(id, data, argument);
  }

  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override {
    if (id == MID_TRIGGER) OnTrigger(sender, ReadTriggerText(msg));
    return Base::HandleObjectMessage(sender, id, msg);
  }

  // A GameBase base runs its PreCreate (name, position, flags from the base properties)
  // before the class's own; a bare BaseClass base runs it after.
  static constexpr bool kBaseFirstOnPreCreate = BaseFirst;
  // Marks the layer that forwards the engine and trigger messages to the hooks.
  static constexpr bool kLevelObjectForwards = true;

 protected:
  // ocs may be null (a creation without a request).
  virtual void OnPreCreate(ObjectCreateStruct* ocs, int kind) {}
  // After the base's PreCreate (and, with the base first, after OnPreCreate).
  virtual void AfterPreCreate(ObjectCreateStruct* ocs, int kind) {}
  virtual void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {}
  virtual void OnUpdate() {}
  virtual void OnTouch(ObjectHandle other) {}
  virtual void OnLinkBroken(ObjectHandle gone) {}
  virtual void OnSave(IKRMessage* msg, uint32_t flags) {}
  virtual void OnLoad(IKRMessage* msg, uint32_t flags) {}
  // After the base has read its fields and the aggregates theirs.
  virtual void AfterLoad(IKRMessage* msg, uint32_t flags) {}
  virtual void OnEngineMessage(uint32_t id, void* data, float argument) {}
  virtual void OnTrigger(ObjectHandle sender, const char* text) {}

  ObjectHandle Self() const { return this->GetHandle(); }
};
