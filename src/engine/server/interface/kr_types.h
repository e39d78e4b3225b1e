#pragma once
// Value types and records shared by the engine and all game code. Game code sees
// the engine only through the headers of this folder.
#include <cstddef>
#include <cstdint>

// Result of engine interface calls.
using KRRESULT = uint32_t;
constexpr KRRESULT KR_OK = 0;
constexpr KRRESULT KR_ERROR = 1;               // failure or a stale handle
constexpr KRRESULT KR_NODE_NOT_FOUND = 5;      // model node or socket not found
constexpr KRRESULT KR_INVALID_PARAMS = 11;     // bad or missing argument of a sound or model call
constexpr KRRESULT KR_ALREADY_IN_SCENE = 21;
constexpr KRRESULT KR_NOT_IN_SCENE = 22;
constexpr KRRESULT KR_MISSING_OUTPUT = 60;
constexpr KRRESULT KR_NOT_FOUND = 61;
constexpr KRRESULT KR_UNSUPPORTED = 64;
constexpr KRRESULT KR_NOT_HANDLED = 83;        // an editor plug-in offers nothing for the property
constexpr KRRESULT KR_YES = 86;
constexpr KRRESULT KR_NO = 87;

// Low 16 bits: slot index (0 = none); high 16 bits: the slot's generation.
using ObjectHandle = uint32_t;
constexpr uint16_t HandleIndex(ObjectHandle h) { return static_cast<uint16_t>(h & 0xFFFFu); }
constexpr uint16_t HandleGeneration(ObjectHandle h) { return static_cast<uint16_t>(h >> 16); }
constexpr ObjectHandle MakeObjectHandle(uint16_t index, uint16_t generation) {
  return static_cast<ObjectHandle>(index) | (static_cast<ObjectHandle>(generation) << 16);
}

// Polygon value of segment queries: 0x40000000 | surface type, or 0xFFFFFFFF for none.
using HPOLY = uint32_t;
constexpr HPOLY INVALID_HPOLY = 0xFFFFFFFFu;

// Reference-counted engine text handle; see CreateString/FreeString on IKRCSBase.
struct HStringRecord;
using HSTRING = HStringRecord*;

struct KRVector {
  float x = 0, y = 0, z = 0;
  bool operator==(const KRVector&) const = default;
};
// Quaternion x, y, z, w; identity (0, 0, 0, 1).
struct KRRotation {
  float x = 0, y = 0, z = 0, w = 1;
  bool operator==(const KRRotation&) const = default;
};
// Row-major, vectors as columns; right, up, forward axes in the first three columns,
// translation in elements 3, 7 and 11.
struct KRMatrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Node control: called for every node of a posed model (1-based node index) with the
// node's 4x4 row-major matrix (16 floats), which the callback may change in place.
using NodeControlFn = void (*)(ObjectHandle object, uint32_t node, float* matrix, void* userData);

// A position and a rotation.
struct KRTransform {
  KRVector pos;
  KRRotation rot;
};

// Engine object types (the `type` byte of an object).
enum ObjectType : uint8_t {
  OT_DEFAULT = 0,  // in a creation request: the class's default type
  OT_MODEL = 1,
  OT_WORLDMODEL = 2,
  OT_SPRITE = 3,
  OT_PARTICLESYSTEM = 6,
  OT_POLYGRID = 7,
  OT_LINESYSTEM = 8,
  OT_CONTAINER = 9,  // created like a world model
  OT_CANVAS = 10,
};

// Bits of an object's flags word.
enum ObjectFlags : uint32_t {
  FLAG_VISIBLE = 0x1,
  FLAG_SHADOW = 0x2,
  FLAG_ROTATEABLESPRITE = 0x8,
  FLAG_DRAWN_LAST_FRAME = 0x10,  // reported only, never stored
  FLAG_ANIMCROSSFADE = 0x80,
  FLAG_RAYHIT = 0x1000,
  FLAG_SOLID = 0x2000,
  FLAG_TOUCH_NOTIFY = 0x10000,
  FLAG_GRAVITY = 0x20000,
  FLAG_NOCOLLIDEMOVE = 0x200000,
  FLAG_CONTAINER = 0x20000000,
};

// Ids an object receives from the engine (data pointer, float argument).
enum EngineMessageId : uint32_t {
  MID_PRECREATE = 0,        // ObjectCreateStruct*, kind 0 game, 1 world file, 2 property string, 3 restore
  MID_INITIALUPDATE = 1,    // ObjectCreateStruct*, kind 0, 1 or 3
  MID_UPDATE = 2,           // null, 0
  MID_TOUCHNOTIFY = 3,      // other object's handle in the data word
  MID_LINKBROKEN = 4,       // removed object's handle in the data word
  MID_MODELSTRINGKEY = 5,   // ArgList*, tracker index
  MID_LOADOBJECT = 7,       // IKRMessage reader, restore parameter
  MID_SAVEOBJECT = 8,       // IKRMessage writer, save parameter
  MID_AFFECTPHYSICS = 9,    // KRVector* displacement
  MID_ACTIVATED = 12,       // null, 0
};

// Creation kinds carried by PreCreate and InitialUpdate.
constexpr float PRECREATE_NORMAL = 0.0f;
constexpr float PRECREATE_WORLDFILE = 1.0f;
constexpr float PRECREATE_STRINGPROP = 2.0f;
constexpr float PRECREATE_SAVEGAME = 3.0f;

// Ids an object receives from other objects.
enum ObjectMessageId : uint32_t {
  MID_TRIGGER = 1000,
  MID_DAMAGE = 1001,
  MID_REPAIR = 1002,
  MID_HEAL = 1003,
  MID_AMMO = 1004,
  MID_WEAPON = 1005,
  MID_PICKEDUP = 1006,
  MID_GEAR = 1007,
  MID_MOD = 1008,
};

// Data of MID_MODELSTRINGKEY: the words of one animation key string.
struct ArgList {
  char** argv = nullptr;
  int32_t argc = 0;
};

// The request that creates an engine object.
struct ObjectCreateStruct {
  uint8_t objectType = 0;
  uint16_t containerCode = 0;
  uint32_t creationWord = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  KRVector pos;
  KRVector scale{1, 1, 1};
  KRRotation rotation;
  uint32_t userFlags = 0;
  char className[64] = {};
  char fileName[128] = {};
  char skinNames[4][128] = {};
  char name[128] = {};
  float nextUpdate = 0;
  uint8_t blendMode = 0;
  uint32_t restartAnimation = 1;  // restart the main animation when the file changes

  void Clear() { *this = ObjectCreateStruct(); }
};

// The typed value of one creation property in every form at once.
struct GenericProp {
  KRVector vec;
  KRVector color;  // channels 0 to 255
  char text[257] = {};
  KRRotation rotation;
  int32_t longVal = 0;
  float realVal = 0;
  uint8_t boolVal = 0;
};

// Property types of class declarations and world-file properties.
enum ClassPropertyType : int16_t {
  PT_STRING = 0,
  PT_VECTOR = 1,
  PT_COLOR = 2,
  PT_REAL = 3,
  PT_INTEGER = 4,
  PT_BOOL = 5,
  PT_LONGINT = 6,
  PT_ROTATION = 7,
};

// One declared property of a game class.
struct ClassPropertyRecord {
  const char* name = nullptr;
  int16_t type = PT_STRING;
  float defaults[3] = {0, 0, 0};  // the second one is the scalar default
  const char* defaultText = "";
  uint32_t flags = 0;
};

// Class flags.
constexpr uint32_t ClassFlagHidden = 0x1;
constexpr uint32_t ClassFlagAlwaysLoad = 0x8;
constexpr uint32_t ClassFlagSkyLoad = ClassFlagAlwaysLoad;

class IObjectPlugin;  // object_plugin.h

// The static declaration of one game object class.
struct ServerClassRecord {
  const char* name = nullptr;
  const ServerClassRecord* parent = nullptr;
  uint32_t flags = 0;
  void (*construct)(void* memory) = nullptr;  // builds the instance in engine-owned memory
  void (*destruct)(void* object) = nullptr;   // runs the destructor, never frees
  IObjectPlugin* (*pluginFactory)() = nullptr;  // a new editor plug-in (caller deletes); never called at run time
  int32_t propertyCount = 0;
  const ClassPropertyRecord* properties = nullptr;
  size_t objectSize = 0;
};

// Engine-owned list handed to game code (new links go to the front).
struct ObjectLink {
  ObjectHandle handle = 0;
  ObjectLink* next = nullptr;
};
struct ObjectList {
  ObjectLink* first = nullptr;
  uint32_t count = 0;
};

// Caller-owned handle array filled by FindNamedObjects.
struct ObjectHandleArray {
  ObjectHandle* handles = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;
};

// Collision record of GetStandingOn and GetLastCollision.
struct CollisionInfo {
  KRVector planeNormal;
  float planeDist = 0;
  ObjectHandle object = 0;
  HPOLY poly = INVALID_HPOLY;
  KRVector stopVelocity;
};

using ObjectFilterFn = int (*)(ObjectHandle object, void* userData);

// A segment query.
struct IntersectQuery {
  KRVector from;
  KRVector to;
  KRVector direction;  // CastRay only
  uint32_t flags = 0;  // 0x1 objects too, 0x2 world pass-through
  ObjectFilterFn filter = nullptr;
  ObjectFilterFn unusedFilter = nullptr;
  void* userData = nullptr;
};

// The result of a segment query.
struct IntersectInfo {
  KRVector point;
  KRVector planeNormal;
  float planeDist = 0;
  ObjectHandle object = 0;
  HPOLY poly = INVALID_HPOLY;
  uint32_t traceWord = 0;
};

// The record of one client; the server has one local client.
struct ClientRecord {
  uint32_t id = 0;
};

// Sky box and view box.
struct SkyDef {
  KRVector boxMin;
  KRVector boxMax;
  KRVector viewMin;
  KRVector viewMax;
};

// A sound play request filled by game code.
struct PlaySoundInfo {
  uint32_t flags = 0;
  char fileName[260] = {};
  ObjectHandle object = 0;
  uintptr_t soundHandle = 0;  // written by PlaySound; 0 when nothing started
  uint8_t priority = 0;
  float outerRadius = 0;
  float innerRadius = 0;
  uint8_t volume = 100;
  float pitch = 1.0f;
  KRVector position;
};
using HSOUNDDE = uintptr_t;

// Physics record handed out by GetPhysicsServices; its gravity is read by the physics step.
struct PhysicsServices {
  KRVector gravity{0, -2000, 0};
  uint32_t reserved[2] = {0, 0};
};

// Sub-object returned by GetTransformServices; no operations of its own.
struct TransformServices {};

// Light-animation interface object (IKRServer::GetLightAnimInterface). Its operations
// are plain engine functions over the current world's light animations, which the
// client world load registers; indices are 1-based, frames -1 for none, blend and
// percent 0 to 1.
class IKRLightAnim {
 public:
  virtual ~IKRLightAnim() = default;
  // 0 when the world has no light animation of that name.
  uint32_t FindLightAnim(const char* name);
  // Changes whenever the world's light animations are registered anew.
  uint32_t GetRegistryGeneration();
  // frames: two words. False (outputs untouched) for an index that names nothing.
  bool GetLightAnimInfo(uint32_t index, int32_t* frames, float* blend, float* percent);
  uint32_t GetLightAnimBlockCount(uint32_t index);
  bool SetLightAnimInfo(uint32_t index, const int32_t* frames, float blend, float percent);
};

// Records and services defined by other parts of the engine; game code holds them
// only by pointer.
class ModelManager;
class CommonServices;
class IServerShell;
struct CVar;
struct ConVarHandle;
struct CommandParseRecord; // the record of CommonServices::Parse
struct PerfCounter;
class IKRMessage;
class IKRStream;
class BaseClass;
