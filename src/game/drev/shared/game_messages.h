#pragma once
// Game messages between the client shell and the server shell: every id in both directions,
// the kinds of the player-action (119) and player-info (103) messages, and the bodies both
// sides share as writer/reader pairs over IKRMessage. No other header defines a game message
// id; later layouts join this one.
//
// Bodies are built in memory and handed to the message with one write, and read with one
// read of the unread bytes: a field that runs past the end of the body reads as zero, and so
// does every field after it (a short body reads as zeros). Each body's fields are listed once
// (game_messages.cpp, sfx_messages.cpp) and walked by both the writer and the reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ikr_message.h"
#include "kr_types.h"

// Ids of the game messages (8-bit). Some ids travel both ways; where the two directions mean
// different things each has its own name.
enum GameMessageId : uint8_t {
  // Client to server, sent by the client shell.
  MID_DECISION_CLOSED = 50,    // empty
  MID_DECISION_CHOSEN = 52,    // byte choice (1-based), 32-bit string id
  MID_PLAYER_ACTIVATE = 118,   // ActivateBody
  MID_PLAYER_ACTION = 119,     // PlayerActionBody
  MID_WEAPON_SOUND = 131,      // WeaponSoundBody
  MID_WEAPON_FIRE = 132,       // WeaponFireBody
  MID_SKIP_CINEMATIC = 138,    // empty
  MID_LOAD_GAME = 180,         // LoadGameBody
  MID_SAVE_GAME = 181,         // SaveGameBody
  MID_MISSION_DATA = 185,      // CMissionData message form, byte apply-now flag
  MID_CLIENT_IN_WORLD = 201,   // empty
  MID_DIFFICULTY = 240,        // byte difficulty 0..3

  // Client to server, read by the server shell, sent by nothing in this program.
  MID_DECISION_STOP_SOUND = 51,     // empty
  MID_PLAYER_UPDATE = 100,          // the player object's update body
  MID_PLAYER_IDLE = 101,            // empty; no effect
  MID_DEBUG_REQUEST = 107,          // byte request, byte value
  MID_PLAYER_CLIENT_FLAG = 112,     // byte
  MID_RESPAWN_REQUEST = 113,        // empty
  MID_PLAYER_IDENTITY = 114,        // player identity strings
  MID_TEAM_CHANGE = 120,            // byte team
  MID_PLAYER_IDENTITY_UPDATE = 122,  // player identity strings
  MID_PLAYER_STATUS_FLAG = 124,     // byte
  MID_AUDIO_TAUNT = 136,            // 32-bit taunt
  MID_PLAYER_INFO_REQUEST = 137,    // empty
  MID_SERVER_FLAG_SET = 160,        // empty
  MID_SERVER_FLAG_CLEAR = 161,      // empty
  MID_SUICIDE = 213,                // empty
  MID_DEBUG_TRIGGER = 235,          // string target, string message
  MID_DEBUG_COMMAND = 237,          // string command
  MID_FADE_BODIES = 244,            // byte fade bodies

  // Both ways.
  MID_EXIT_LEVEL = 102,       // client: empty request; server: empty (or byte and 32-bit 0), not read
  MID_CHAT = 106,             // string (at most 100 bytes from a client)
  MID_TEAM_CHAT = 121,        // string
  MID_OBSERVER_CHAT = 126,    // string
  MID_MISSION_LIST = 128,     // client: empty; server: string, then a float per option
  MID_HANDSHAKE = 245,        // multiplayer handshake steps

  // Server to client, handled by the client shell or its interface.
  MID_DECISION = 25,          // 32-bit prompt id, string speaker, byte flag, string of decision ids
  MID_PLAYER_INFO = 103,      // PlayerInfoBody
  MID_PLAYER_STATE = 105,     // byte player state (1 alive, 2 dead, 3 dying)
  MID_CLIENT_DATA = 116,      // embedded ClientData (ReadClientDataMessage)
  MID_CREDITS = 127,          // byte mode (0 off, 1 on, 2 intro)
  MID_WEAPON_CHANGE = 130,    // client: byte weapon id; server: byte command, byte 0, float ammo id
  MID_MUSIC = 153,            // string music command
  MID_GEAR_ACQUIRED = 170,    // byte gear id
  MID_SAVE_WRITTEN = 191,     // string: the save file as requested (or the autosave), now whole on disk
  MID_MOVE_PHYSICS = 212,     // MovePhysicsBody
  MID_EFFECT_MESSAGE = 231,   // byte SFX id, object, the effect's fields (sfx_messages.h)
  MID_DISPLAY_TIMER = 242,    // float seconds left, byte paused flag
  MID_DISPLAY_METER = 243,    // byte value

  // Server to client, dropped by the client.
  MID_PLAYER_RESPAWNED = 104,     // empty
  MID_PLAYER_VIEW_ANGLES = 108,   // vector (pitch, yaw, roll)
  MID_PLAYER_ADDED = 109,         // string, float, object, float, three bytes
  MID_PLAYER_REMOVED = 110,       // float client id
  MID_SCORE = 111,                // float victim, float killer, byte spawns
  MID_LEVEL_PROPERTIES = 114,     // two 32-bit values
  MID_PLAYER_BOUND = 115,         // empty
  MID_PLAYER_DAMAGED = 117,       // vector, two bytes
  MID_TRANSMISSION = 123,         // 32-bit id, byte, 32-bit
  MID_POPUP = 125,                // 32-bit popup id, byte count, count x string
  MID_CLIENT_ENTRY = 129,         // string, float, byte, float, float
  MID_TEAM_INTEL_SCORE = 135,     // 32-bit client id, byte team, byte points
  MID_CLIENT_FLAG_TOGGLE = 140,   // byte 12, byte value
  MID_SERVER_FAILURE = 190,       // byte: 1 load failed, 2 save failed
  MID_NEXT_LEVEL = 200,           // string
  MID_OBJECTIVES = 202,           // string, values
  MID_PLAYER_CAMERA = 214,        // byte sequence, vector position
  MID_TIME_OF_DAY = 215,          // six bytes, float
  MID_PING_TIMES = 216,           // 16-bit client id and milliseconds pairs, 0xffff
  MID_SCREEN_SHAKE = 217,         // vector shake amount, or empty
  MID_FOG_CHANGED = 218,          // empty
  MID_SHOW_OBJECT_NAME = 236,     // string
};

// Values of message 190.
enum ServerFailureCode : uint8_t { SERVER_FAILURE_LOAD = 1, SERVER_FAILURE_SAVE = 2 };

// Load types of message 180.
enum LoadGameType : uint8_t { LOAD_NEW_MISSION = 1, LOAD_NEXT_LEVEL = 2, LOAD_RESTORE = 3 };

// Kinds of message 119 (the byte after which the kind's fields follow).
enum PlayerActionKind : uint8_t {
  PA_MOVEMENT = 1,        // byte movement event
  PA_DAMAGE = 2,          // damage fields (fall damage)
  PA_VALUE = 3,           // byte value, stored by the player object
  PA_FLASHLIGHT = 4,      // byte flashlight event, [compressed position for the beam point]
  PA_ZIPCORD = 5,         // byte zip-cord event, [vector target at the start]
  PA_PLAYER_VALUE = 6,    // byte value, passed to a player object operation
  PA_VEHICLE_IMPACT = 7,  // damage fields with a position after the direction
  PA_NEXT_WEAPON = 8,     // no fields
};
enum MovementEvent : uint8_t { MOVE_JUMPED = 1, MOVE_LEFT_GROUND = 2, MOVE_LANDED = 3 };
enum FlashlightEvent : uint8_t { FLASHLIGHT_ON = 0, FLASHLIGHT_OFF = 1, FLASHLIGHT_BEAM_POINT = 2 };
enum ZipCordEvent : uint8_t { ZIPCORD_START = 0, ZIPCORD_END = 1 };

// Kinds of message 103 (PlayerInfoBody: item, subItem, float value).
enum PlayerInfoKind : uint8_t {
  IC_AMMO = 1,
  IC_HEALTH = 2,
  IC_ARMOR = 3,
  IC_WEAPON = 5,
  IC_AIR = 6,
  IC_OBJECTIVE = 9,
  IC_MOD = 10,
  IC_FADE_SCREEN = 11,
  IC_RESET_INVENTORY = 12,
  IC_MISSION_TEXT = 13,
  IC_MISSION_FAILED = 14,
  IC_MAX_HEALTH = 15,
  IC_MAX_ARMOR = 16,
  IC_WEAPON_AMMO = 17,
  IC_INTEL = 18,
};
// First value of IC_OBJECTIVE.
enum ObjectiveAction : uint8_t { OBJECTIVE_ADD = 0, OBJECTIVE_REMOVE = 1, OBJECTIVE_COMPLETE = 2, OBJECTIVE_CLEAR = 3 };

// Ammunition types that change the tail of message 132.
enum FireAmmoType : int32_t { AMMO_TYPE_VECTOR = 0, AMMO_TYPE_PROJECTILE = 1, AMMO_TYPE_GADGET = 3 };

// ---------------------------------------------------------------------------------------
// Body building and reading.

// Where a body's next bytes go: the buffer, the bytes written and the room in it. A small
// value: the writer holds one, and the field lists' writer (message_fields.h) a copy that it
// hands back, so an inlined walk keeps it in registers; both append through
// GameMessageWriter::Append.
struct BodyEnd {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

// Builds one body in memory (no allocation up to kInlineBytes) and hands it to a message
// with one write.
class GameMessageWriter {
 public:
  static constexpr size_t kInlineBytes = 512;

  GameMessageWriter() = default;
  GameMessageWriter(const GameMessageWriter&) = delete;
  GameMessageWriter& operator=(const GameMessageWriter&) = delete;

  void U8(uint8_t value) { Put(&value, 1); }
  void U16(uint16_t value) { Put(&value, 2); }
  void U32(uint32_t value) { Put(&value, 4); }
  void Float(float value) { Put(&value, 4); }
  void Vector(const KRVector& v) {
    const float xyz[3] = {v.x, v.y, v.z};
    Put(xyz, sizeof xyz);
  }
  // The handle, then a 32-bit 0.
  void Object(ObjectHandle handle) {
    const uint32_t words[2] = {handle, 0};
    Put(words, sizeof words);
  }
  // The text and its NUL (a null text writes the NUL alone).
  void String(const char* text);
  // Three pairs of a signed 16-bit floor and an 8-bit fraction x 256.
  void CompPosition(const KRVector& v);
  static constexpr size_t kCompPositionBytes = 9;
  static void EncodeCompPosition(const KRVector& v, uint8_t* bytes);
  void Bytes(const void* bytes, size_t count) { Put(bytes, count); }
  // A 32-bit length to fill in later with EndEmbedded (an embedded message's header).
  size_t BeginEmbedded();
  void EndEmbedded(size_t mark);

  const uint8_t* Data() const { return end_.data; }
  size_t Size() const { return end_.size; }
  void Clear() { end_.size = 0; }
  // Appends the body to the message (nothing for a null message).
  void WriteTo(IKRMessage* msg) const;

 private:
  // Appends at end, the writer's own or a walker's copy of it. Bytes that do not fit grow
  // the writer's buffer out of line (end's address never leaves the inlined append), and
  // end then holds the grown buffer. Always inlined: left to the inliner's estimate, every
  // field costs more and a field list walked from two places is then left out of line.
  [[gnu::always_inline]] static void Append(GameMessageWriter& w, BodyEnd& end, const void* bytes, size_t count) {
    if (count <= end.capacity - end.size) {
      std::memcpy(end.data + end.size, bytes, count);
      end.size += count;
      return;
    }
    Grow(w, end.size, bytes, count);
    // Field by field: a copy of the whole place is made through memory.
    end.data = w.end_.data;
    end.size = w.end_.size;
    end.capacity = w.end_.capacity;
  }
  void Put(const void* bytes, size_t count) { Append(*this, end_, bytes, count); }
  // The bytes written up to size are the writer's; the buffer grows and takes the bytes.
  static void Grow(GameMessageWriter& w, size_t size, const void* bytes, size_t count);

  friend class BodyOut;  // writes through its own copy of the end and hands it back

  uint8_t inline_[kInlineBytes];
  std::vector<uint8_t> heap_;  // used once the body outgrows the inline bytes
  BodyEnd end_{inline_, 0, kInlineBytes};
};

// A reading place in a body in memory: the next byte, the end, and whether a field has run
// past the end. A field that does not fit in what is left reads as zero and ends the body, so
// every later field reads as zero too. A small value: the view and the field lists' reader
// (message_fields.h) each hold one by value and hand it back, so a walk inlined into one
// function keeps it in registers.
struct BodyCursor {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;
  bool ended = false;

  size_t Left() const { return ended ? 0 : static_cast<size_t>(end - at); }
  bool TakeBytes(void* out, size_t count) {
    if (ended || static_cast<size_t>(end - at) < count) {
      ended = true;
      std::memset(out, 0, count);
      return false;
    }
    std::memcpy(out, at, count);
    at += count;
    return true;
  }
  template <typename T>
  T Take() {
    T value;
    TakeBytes(&value, sizeof value);
    return value;
  }
  // Out of line: a walker calls them on a copy of its cursor, whose address they then hold.
  void String(char* buffer, size_t size);
  bool Embedded(BodyCursor* out);
};

// Fields of a body in memory, read in order through its cursor.
class GameBodyView {
 public:
  GameBodyView() = default;
  GameBodyView(const uint8_t* data, size_t size) : data_(data), cur_{data, data + size} {}

  uint8_t U8() { return cur_.Take<uint8_t>(); }
  uint16_t U16() { return cur_.Take<uint16_t>(); }
  uint32_t U32() { return cur_.Take<uint32_t>(); }
  float Float() { return cur_.Take<float>(); }
  // Vectors, objects and compressed positions are one field each: all of it or zeros.
  KRVector Vector() {
    float xyz[3];
    cur_.TakeBytes(xyz, sizeof xyz);
    return KRVector{xyz[0], xyz[1], xyz[2]};
  }
  ObjectHandle Object() {
    uint32_t words[2];
    cur_.TakeBytes(words, sizeof words);
    return words[0];
  }
  // Copies the text into buffer (at most size - 1 characters, the rest cut); a text with no
  // NUL before the end reads as empty and ends the body.
  void String(char* buffer, size_t size) { cur_.String(buffer, size); }
  KRVector CompPosition();
  static KRVector DecodeCompPosition(const uint8_t* bytes);
  // An embedded message: a 32-bit length and that many bytes. A length of 0 or one longer
  // than what is left gives an empty view and false (only the length is taken).
  bool Embedded(GameBodyView* out) {
    BodyCursor inner;
    const bool present = cur_.Embedded(&inner);
    *out = GameBodyView(inner);
    return present;
  }
  // Skips up to count bytes (never past the end).
  void Skip(size_t count);

  bool Ended() const { return cur_.ended; }
  size_t Remaining() const { return cur_.Left(); }
  size_t Position() const { return static_cast<size_t>(cur_.at - data_); }

 private:
  // A view that starts at the cursor's place.
  explicit GameBodyView(const BodyCursor& at) : data_(at.at), cur_(at) {}

  friend class BodyIn;  // reads through its own copy of the cursor and hands it back

  const uint8_t* data_ = nullptr;  // where the body starts
  BodyCursor cur_;
};

// A GameBodyView over the unread bytes of a message (at most a limit), taken in one step;
// the view reads them in place while the message lives.
class GameMessageReader : public GameBodyView {
 public:
  static constexpr uint32_t kWholeBody = 0xFFFFFFFFu;

  explicit GameMessageReader(IKRMessage* msg, uint32_t limit = kWholeBody) {
    uint32_t count = 0;
    const uint8_t* bytes = msg ? msg->TakeUnreadBytes(limit, &count) : nullptr;
    if (bytes) static_cast<GameBodyView&>(*this) = GameBodyView(bytes, count);
  }
};

// The compressed position's bytes, inline for the walkers of the field lists.
inline void GameMessageWriter::EncodeCompPosition(const KRVector& v, uint8_t* bytes) {
  const float xyz[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    // The floor (toward minus infinity) and the fraction above it in 1/256 steps; a value
    // beyond any position (or not a number) travels as 0.
    const float c = std::fabs(xyz[i]) < 1.0e9f ? xyz[i] : 0.0f;
    auto whole = static_cast<int32_t>(c);
    if (static_cast<float>(whole) > c) --whole;
    const auto floor16 = static_cast<uint16_t>(whole);
    std::memcpy(bytes + i * 3, &floor16, 2);
    bytes[i * 3 + 2] = static_cast<uint8_t>(static_cast<int32_t>((c - static_cast<float>(whole)) * 256.0f));
  }
}

inline KRVector GameBodyView::DecodeCompPosition(const uint8_t* bytes) {
  float out[3];
  for (int i = 0; i < 3; ++i) {
    int16_t whole;
    std::memcpy(&whole, bytes + i * 3, 2);
    out[i] = static_cast<float>(whole) + static_cast<float>(bytes[i * 3 + 2]) * (1.0f / 256.0f);
  }
  return KRVector{out[0], out[1], out[2]};
}

// ---------------------------------------------------------------------------------------
// Layouts.

// The client's own block inside ClientDataBlock, also the body of message 116.
struct ClientData {
  static constexpr int kMaxObjectives = 20;

  uint8_t kind = 2;
  uint8_t difficulty = 0;
  uint8_t level = 0;
  uint8_t mission = 0;
  uint8_t flashlight = 0;
  float pitch = 0;
  float yaw = 0;
  // String ids of the current and the completed objectives. A reader keeps at most 20 of
  // each (the rest of a longer list is read and dropped); a writer writes at most 20.
  uint8_t objectiveCount = 0;
  uint32_t objectives[kMaxObjectives] = {};
  uint8_t completedCount = 0;
  uint32_t completed[kMaxObjectives] = {};

  bool operator==(const ClientData&) const = default;
};

// What messages 180 and 181 carry after their own fields.
struct ClientDataBlock {
  float currentAmmo = -1.0f;  // id of the current ammunition, -1 when none
  int32_t musicIntensity = 0;
  bool hasData = true;  // false: an empty embedded message
  ClientData data;

  bool operator==(const ClientDataBlock&) const = default;
};

void WriteClientDataBlock(GameMessageWriter& w, const ClientDataBlock& block);
void ReadClientDataBlock(GameBodyView& r, ClientDataBlock* out);
// The embedded block alone (its 32-bit length and fields), as message 116 carries it.
void WriteClientData(GameMessageWriter& w, const ClientData& data);
// False (out cleared to zeros) when the embedded message is missing. Objectives are read only
// for a kind above 1.
bool ReadClientData(GameBodyView& r, ClientData* out);

// Message 103. What the two bytes carry goes with the kind: item is the weapon (IC_WEAPON,
// IC_WEAPON_AMMO), the objective action (IC_OBJECTIVE), 1 for a fade in (IC_FADE_SCREEN) or
// the keep-gear switch (IC_RESET_INVENTORY); subItem is the ammunition (IC_AMMO, IC_WEAPON,
// IC_WEAPON_AMMO), the team (IC_OBJECTIVE), the mod (IC_MOD) or, not 0, leaving the level
// after the fade (IC_FADE_SCREEN).
// The item of an IC_WEAPON that carries ammunition alone (an ammunition pickup).
inline constexpr uint8_t kAmmoAloneWeapon = 255;
struct PlayerInfoBody {
  uint8_t kind = 0;
  uint8_t item = 0;
  uint8_t subItem = 0;
  float value = 0;
  bool operator==(const PlayerInfoBody&) const = default;
};
void WritePlayerInfo(IKRMessage* msg, const PlayerInfoBody& body);
PlayerInfoBody ReadPlayerInfo(IKRMessage* msg);

// Message 116.
void WriteClientDataMessage(IKRMessage* msg, const ClientData& data);
bool ReadClientDataMessage(IKRMessage* msg, ClientData* out);

// Message 118.
struct ActivateBody {
  KRVector position;
  KRVector direction;
  uint8_t argument = 0;
  bool operator==(const ActivateBody&) const = default;
};
void WriteActivate(IKRMessage* msg, const ActivateBody& body);
ActivateBody ReadActivate(IKRMessage* msg);

// Message 119: the kind decides which fields travel.
struct PlayerActionBody {
  uint8_t kind = 0;
  uint8_t event = 0;  // kinds 1, 3, 4, 5 and 6: the byte after the kind
  // Kinds 2 and 7.
  uint8_t damageType = 0;
  float amount = 0;
  KRVector direction;
  KRVector position;  // kind 7 only
  uint8_t hasDuration = 0;
  float duration = 0;  // only when hasDuration is not 0
  ObjectHandle target = 0;
  // Kind 4 with event 2: the beam end point (compressed, 1/256 steps); kind 5 with event 0:
  // the zip-cord target.
  KRVector point;
  bool operator==(const PlayerActionBody&) const = default;
};
void WritePlayerAction(GameMessageWriter& w, const PlayerActionBody& body);
void WritePlayerAction(IKRMessage* msg, const PlayerActionBody& body);
void ReadPlayerAction(GameBodyView& r, PlayerActionBody* out);
void ReadPlayerAction(IKRMessage* msg, PlayerActionBody* out);

// Message 131.
struct WeaponSoundBody {
  uint8_t soundKind = 0;  // 7 dry fire
  uint8_t weaponId = 0;
  uint8_t clientId = 0;
  KRVector position;
  bool operator==(const WeaponSoundBody&) const = default;
};
void WriteWeaponSound(IKRMessage* msg, const WeaponSoundBody& body);
WeaponSoundBody ReadWeaponSound(IKRMessage* msg);

// Message 132. The ammunition's type decides the tail: a gadget target for type 3, a throw
// speed for type 1, nothing otherwise.
struct WeaponFireBody {
  KRVector firePosition;
  KRVector viewPosition;
  KRVector direction;
  uint8_t randomSeed = 0;  // 2..255
  uint8_t weaponId = 0;
  uint8_t ammoId = 0;
  uint8_t alternate = 0;
  uint8_t spread = 0;  // 0..255 for a perturbation of 0..1
  uint32_t timeMs = 0;
  ObjectHandle gadgetTarget = 0;
  float throwSpeed = 0;
  bool operator==(const WeaponFireBody&) const = default;
};
// The type of an ammunition id (-1 when unknown); the default asks the weapon data.
using AmmoTypeLookup = int32_t (*)(uint8_t ammoId);
int32_t AmmoTypeFromWeaponData(uint8_t ammoId);
void WriteWeaponFire(GameMessageWriter& w, const WeaponFireBody& body, int32_t ammoType);
void WriteWeaponFire(IKRMessage* msg, const WeaponFireBody& body, int32_t ammoType);
void ReadWeaponFire(GameBodyView& r, WeaponFireBody* out, AmmoTypeLookup ammoType = AmmoTypeFromWeaponData);
void ReadWeaponFire(IKRMessage* msg, WeaponFireBody* out, AmmoTypeLookup ammoType = AmmoTypeFromWeaponData);

// Message 180.
struct LoadGameBody {
  static constexpr size_t kNameBytes = 256;

  uint8_t loadType = 0;  // LoadGameType
  uint8_t difficulty = 0;
  uint8_t fadeBodies = 0;
  char world[kNameBytes] = {};
  char dataName[kNameBytes] = {};  // " " when none
  char saveFile[kNameBytes] = {};  // " " when none
  ClientDataBlock clientData;
  bool operator==(const LoadGameBody&) const = default;
};
void WriteLoadGame(GameMessageWriter& w, const LoadGameBody& body);
void WriteLoadGame(IKRMessage* msg, const LoadGameBody& body);
void ReadLoadGame(GameBodyView& r, LoadGameBody* out);
void ReadLoadGame(IKRMessage* msg, LoadGameBody* out);

// Message 181.
struct SaveGameBody {
  uint8_t zero = 0;
  char saveFile[LoadGameBody::kNameBytes] = {};
  ClientDataBlock clientData;
  bool operator==(const SaveGameBody&) const = default;
};
void WriteSaveGame(IKRMessage* msg, const SaveGameBody& body);
void ReadSaveGame(IKRMessage* msg, SaveGameBody* out);

// Message 191: the name of a save the server has written whole (the name of a save request,
// or the level's autosave), into a buffer of LoadGameBody::kNameBytes.
void WriteSaveWritten(IKRMessage* msg, const char* file);
void ReadSaveWritten(IKRMessage* msg, char* file, size_t size);

// Message 212. A container count of 4 or more abandons the rest of the message: nothing after
// the count is read (abandoned is set and every later field stays zero).
enum MovePhysicsFlags : uint16_t {
  MOVEPHYS_FILES = 0x1,        // three strings: model file, skin file, head skin
  MOVEPHYS_GRAVITY = 0x2,      // vector global force
  MOVEPHYS_CONTAINERS = 0x4,   // byte count, count x container, float friction
  MOVEPHYS_TUNABLES = 0x8,     // ten floats
  MOVEPHYS_MODEL = 0x10,       // byte physics model
};
struct MovementContainerBody {
  uint8_t code = 0;
  KRVector current;
  float gravity = 0;
  float viscosity = 0;
  uint8_t hidden = 0;
  bool operator==(const MovementContainerBody&) const = default;
};
struct MovePhysicsBody {
  static constexpr int kMaxContainers = 3;
  static constexpr size_t kFileBytes = 128;

  uint16_t flags = 0;
  uint8_t containerCount = 0;
  MovementContainerBody containers[kMaxContainers];
  float friction = 0;
  bool abandoned = false;
  char modelFile[kFileBytes] = {};
  char skinFile[kFileBytes] = {};
  char headSkin[kFileBytes] = {};
  KRVector globalForce;
  // Walk, run, swim, jump, zip, speed multiplier, acceleration, jump multiplier, ladder,
  // then the object's friction (not used by the client).
  float tunables[10] = {};
  uint8_t physicsModel = 0;
  bool operator==(const MovePhysicsBody&) const = default;
};
// A count of 4 or more ends the body after the count, as the reader stops there.
void WriteMovePhysics(IKRMessage* msg, const MovePhysicsBody& body);
void ReadMovePhysics(IKRMessage* msg, MovePhysicsBody* out);

// Message 217: the shake amount to one player's client.
void WriteScreenShake(IKRMessage* msg, const KRVector& amount);
KRVector ReadScreenShake(IKRMessage* msg);

// Message 242: the seconds left (0 or less hides the timer), then the paused byte. The
// hiding message of a killed timer carries the float alone (withPaused false).
struct DisplayTimerBody {
  float secondsLeft = 0;
  uint8_t paused = 0;
  bool withPaused = true;
  bool operator==(const DisplayTimerBody&) const = default;
};
void WriteDisplayTimer(GameMessageWriter& w, const DisplayTimerBody& body);
void WriteDisplayTimer(IKRMessage* msg, const DisplayTimerBody& body);
void ReadDisplayTimer(GameBodyView& r, DisplayTimerBody* out);
void ReadDisplayTimer(IKRMessage* msg, DisplayTimerBody* out);

// Message 243: the meter's value 0 to 100 (0 hides the bar).
void WriteDisplayMeter(IKRMessage* msg, uint8_t value);
uint8_t ReadDisplayMeter(IKRMessage* msg);

// ---------------------------------------------------------------------------------------
// The client shell's other bodies.

// Bodies of one byte: 105 (player state), 130 from the client (weapon id), 170 (gear id),
// 190 (failure code), 240 (difficulty), 243 (meter value). An empty body reads as 0.
inline void WriteByteBody(IKRMessage* msg, uint8_t value) {
  GameMessageWriter w;
  w.U8(value);
  w.WriteTo(msg);
}
inline uint8_t ReadByteBody(IKRMessage* msg) { return GameMessageReader(msg, 1).U8(); }

// Message 130 from the server: the weapon command (20 + index in the weapon order), a 0 byte
// and the ammunition id as a float (-1: the weapon's default).
struct WeaponChangeBody {
  uint8_t command = 0;
  float ammo = -1.0f;
  uint8_t flag = 0;  // the byte between them; the player object always sends 0
  bool operator==(const WeaponChangeBody&) const = default;
};
void WriteWeaponChange(IKRMessage* msg, const WeaponChangeBody& body);
WeaponChangeBody ReadWeaponChange(IKRMessage* msg);

// Message 25: the prompt's string id, the speaker's name (kept to 127 characters, not used),
// a window flag (not used) and the decision string ids as text separated by blanks or tabs.
struct DecisionBody {
  uint32_t promptId = 0;
  char speaker[128] = {};
  uint8_t windowFlag = 0;
  char ids[512] = {};
  bool operator==(const DecisionBody&) const = default;
};
void WriteDecision(IKRMessage* msg, const DecisionBody& body);
void ReadDecision(IKRMessage* msg, DecisionBody* out);

// Message 114: the level's multiplayer mission name and briefing ids.
struct LevelPropertiesBody {
  uint32_t missionName = 0;
  uint32_t missionBriefing = 0;
  bool operator==(const LevelPropertiesBody&) const = default;
};
void WriteLevelProperties(IKRMessage* msg, const LevelPropertiesBody& body);
LevelPropertiesBody ReadLevelProperties(IKRMessage* msg);

// Message 123: a transmission: its string id, then a byte and a 32-bit value that level
// texts may give (missing numbers are 0; the player's own transmissions send 0 for both).
struct TransmissionBody {
  uint32_t transmissionId = 0;
  uint8_t option = 0;
  uint32_t extra = 0;
  bool operator==(const TransmissionBody&) const = default;
};
void WriteTransmission(GameMessageWriter& w, const TransmissionBody& body);
TransmissionBody ReadTransmission(IKRMessage* msg);

// Message 135: a team-mode intelligence pick-up, to every client: the picker's client id,
// its team and the points scored (missing numbers are 0).
struct TeamIntelScoreBody {
  uint32_t clientId = 0;
  uint8_t team = 0;
  uint8_t points = 0;
  bool operator==(const TeamIntelScoreBody&) const = default;
};
void WriteTeamIntelScore(IKRMessage* msg, const TeamIntelScoreBody& body);
TeamIntelScoreBody ReadTeamIntelScore(IKRMessage* msg);

// ---------------------------------------------------------------------------------------
// The player object and its client.

// Message 100 from the client: the update flags, then per flag the view bytes, the control
// byte (which ends the body) or the movement block.
enum PlayerUpdateFlags : uint16_t {
  PLAYERUPDATE_VIEW = 0x01,            // signed yaw and pitch bytes follow
  PLAYERUPDATE_FIRE_POSITION = 0x04,   // bit 0x08 carries the server-fire-position switch
  PLAYERUPDATE_FIRE_POSITION_ON = 0x08,
  PLAYERUPDATE_CONTROL = 0x10,         // the control byte follows and no movement block
};
struct PlayerUpdateBody {
  uint16_t flags = 0;
  int8_t yaw = 0;    // 127 is pi
  int8_t pitch = 0;  // tenths of a radian
  uint8_t control = 0;
  // The movement block (absent with PLAYERUPDATE_CONTROL).
  uint8_t teleportSequence = 0;
  KRVector position;
  KRVector velocity;
  uint8_t onGround = 0;
  uint8_t footstepSurface = 0;
  uint32_t standingOnPoly = 0xFFFFFFFFu;
  bool HasMovement() const { return (flags & PLAYERUPDATE_CONTROL) == 0; }
  bool operator==(const PlayerUpdateBody&) const = default;
};
void WritePlayerUpdate(IKRMessage* msg, const PlayerUpdateBody& body);
void ReadPlayerUpdate(IKRMessage* msg, PlayerUpdateBody* out);

// Messages 114 and 122 from the client: the player's identity, four strings.
struct PlayerIdentityBody {
  static constexpr size_t kBytes = 128;
  char netName[kBytes] = {};
  char modelAndStyle[kBytes] = {};  // "<model>,<style>"
  char modelString[kBytes] = {};
  char headSkin[kBytes] = {};
  bool operator==(const PlayerIdentityBody&) const = default;
};
void WritePlayerIdentity(IKRMessage* msg, const PlayerIdentityBody& body);
void ReadPlayerIdentity(IKRMessage* msg, PlayerIdentityBody* out);

// Message 108: the view angles the client takes (pitch, yaw, roll).
void WriteViewAngles(IKRMessage* msg, const KRVector& pitchYawRoll);
KRVector ReadViewAngles(IKRMessage* msg);

// Message 117: the damage indicator.
struct PlayerDamagedBody {
  KRVector direction;  // the hit direction scaled by the damage fraction
  uint8_t damageType = 0;
  uint8_t healthHit = 0;  // 1 when hit points were lost, 0 when only armour
  bool operator==(const PlayerDamagedBody&) const = default;
};
void WritePlayerDamaged(IKRMessage* msg, const PlayerDamagedBody& body);
PlayerDamagedBody ReadPlayerDamaged(IKRMessage* msg);

// Message 140: a client switch the server toggled (kind 12: the run lock).
struct ClientFlagToggleBody {
  uint8_t kind = 12;
  uint8_t value = 0;
  bool operator==(const ClientFlagToggleBody&) const = default;
};
void WriteClientFlagToggle(IKRMessage* msg, const ClientFlagToggleBody& body);
ClientFlagToggleBody ReadClientFlagToggle(IKRMessage* msg);

// Message 214: the player's position after a forced move, with its teleport sequence.
struct PlayerCameraBody {
  uint8_t teleportSequence = 0;
  KRVector position;
  bool operator==(const PlayerCameraBody&) const = default;
};
void WritePlayerCamera(IKRMessage* msg, const PlayerCameraBody& body);
PlayerCameraBody ReadPlayerCamera(IKRMessage* msg);

// Message 236: the name of the object whose properties the client shows.
void WriteShowObjectName(IKRMessage* msg, const char* name);
void ReadShowObjectName(IKRMessage* msg, char* buffer, size_t size);
