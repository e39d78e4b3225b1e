#pragma once
// The chain of every server game class. Each class contributes one static record, its
// property table (behind a placeholder entry) and one link that a static initialiser
// pushes at the front of the chain. The engine reaches the chain only through
// FindServerClass and CountServerClasses, handed over by the game module.
#include <new>

#include "kr_types.h"
#include "object_plugin.h"

struct ServerClassLink {
  const ServerClassRecord* record = nullptr;
  ServerClassLink* next = nullptr;
};

// Head of the chain; null until the first class registers.
ServerClassLink* GetServerClassChain();
void RegisterServerClass(ServerClassLink* link);
// First record whose name matches under ASCII case folding (A-Z only); null for none.
const ServerClassRecord* FindServerClass(const char* name);
uint32_t CountServerClasses();

// Construct and destruct functions of a class: the engine owns the memory.
template <class T>
struct ServerClassOps {
  static void Construct(void* memory) { new (memory) T(); }
  static void Destruct(void* object) { static_cast<T*>(object)->~T(); }
};

// Registers a record during static initialisation.
class ServerClassRegistrar {
 public:
  explicit ServerClassRegistrar(const ServerClassRecord* record) : link_{record, nullptr} {
    RegisterServerClass(&link_);
  }
  ServerClassRegistrar(const ServerClassRegistrar&) = delete;
  ServerClassRegistrar& operator=(const ServerClassRegistrar&) = delete;

 private:
  ServerClassLink link_;
};

// Declaring a class with properties:
//   BEGIN_CLASS_PROPS(Door)
//     ADD_REALPROP(Speed, 100.0f)
//     ADD_STRINGPROP(OpenSound, "door.wav")
//   END_CLASS_PROPS(Door, &GameBase_ClassRecord, 0)
// and without: DEFINE_CLASS_NOPROPS(Door, &GameBase_ClassRecord, 0).
// Either declares `Door_ClassRecord` for other classes to name as their parent.
#define DREV_PLACEHOLDER_PROP {"__NOPROP__!!", PT_STRING, {0, 0, 0}, "", 0},
#define BEGIN_CLASS_PROPS(Class) \
  static const ClassPropertyRecord Class##_Props[] = { DREV_PLACEHOLDER_PROP
#define ADD_STRINGPROP(Name, Default) {#Name, PT_STRING, {0, 0, 0}, Default, 0},
#define ADD_VECTORPROP_VAL(Name, X, Y, Z) {#Name, PT_VECTOR, {X, Y, Z}, "", 0},
#define ADD_COLORPROP(Name, R, G, B) {#Name, PT_COLOR, {R, G, B}, "", 0},
#define ADD_REALPROP(Name, Value) {#Name, PT_REAL, {0, static_cast<float>(Value), 0}, "", 0},
#define ADD_BOOLPROP(Name, Value) {#Name, PT_BOOL, {0, (Value) ? 1.0f : 0.0f, 0}, "", 0},
#define ADD_LONGINTPROP(Name, Value) {#Name, PT_LONGINT, {0, static_cast<float>(Value), 0}, "", 0},
#define ADD_ROTATIONPROP(Name) {#Name, PT_ROTATION, {0, 0, 0}, "", 0},
#define END_CLASS_PROPS_PLUGIN(Class, ParentRecord, Flags, PluginFactory)                                \
  };                                                                                                     \
  const ServerClassRecord Class##_ClassRecord = {                                                        \
      #Class, ParentRecord, Flags, &ServerClassOps<Class>::Construct, &ServerClassOps<Class>::Destruct, \
      PluginFactory, static_cast<int32_t>(sizeof(Class##_Props) / sizeof(Class##_Props[0]) - 1),       \
      Class##_Props + 1, sizeof(Class)};                                                                 \
  static ServerClassRegistrar Class##_Registrar(&Class##_ClassRecord);
#define END_CLASS_PROPS(Class, ParentRecord, Flags) END_CLASS_PROPS_PLUGIN(Class, ParentRecord, Flags, nullptr)
#define DEFINE_CLASS_NOPROPS(Class, ParentRecord, Flags) \
  BEGIN_CLASS_PROPS(Class)                               \
  END_CLASS_PROPS(Class, ParentRecord, Flags)
#define DEFINE_CLASS_NOPROPS_PLUGIN(Class, ParentRecord, Flags, PluginFactory) \
  BEGIN_CLASS_PROPS(Class)                                                     \
  END_CLASS_PROPS_PLUGIN(Class, ParentRecord, Flags, PluginFactory)

// The editor plug-in factory of a class record: `&MakeObjectPlugin<CAIPlugin>`. Null when
// the plug-in cannot be allocated.
template <class Plugin>
IObjectPlugin* MakeObjectPlugin() {
  return new (std::nothrow) Plugin();
}

// The same entries with the property's flags word (declaration data for the level editor:
// 0x1 hidden, 0x20 a group heading, 0x40 << n a member of group n ...), and one for a
// property whose name is not an identifier ("Group00Object00" is, "Phase1" is too, but
// names built at run time are not).
#define ADD_STRINGPROP_FLAG(Name, Default, Flags) {#Name, PT_STRING, {0, 0, 0}, Default, Flags},
#define ADD_VECTORPROP_VAL_FLAG(Name, X, Y, Z, Flags) {#Name, PT_VECTOR, {X, Y, Z}, "", Flags},
#define ADD_COLORPROP_FLAG(Name, R, G, B, Flags) {#Name, PT_COLOR, {R, G, B}, "", Flags},
#define ADD_REALPROP_FLAG(Name, Value, Flags) {#Name, PT_REAL, {0, static_cast<float>(Value), 0}, "", Flags},
#define ADD_BOOLPROP_FLAG(Name, Value, Flags) {#Name, PT_BOOL, {0, (Value) ? 1.0f : 0.0f, 0}, "", Flags},
#define ADD_LONGINTPROP_FLAG(Name, Value, Flags) {#Name, PT_LONGINT, {0, static_cast<float>(Value), 0}, "", Flags},
#define ADD_PROP_NAMED(NameText, Type, D0, D1, D2, DefaultText, Flags) \
  {NameText, Type, {D0, D1, D2}, DefaultText, Flags},

extern const ServerClassRecord BaseClass_ClassRecord;
