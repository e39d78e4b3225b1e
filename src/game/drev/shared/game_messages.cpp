#include "game_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "weapon_mgr.h"

// ---- GameMessageWriter ----

void GameMessageWriter::Grow(const void* bytes, size_t count) {
  if (heap_.empty()) heap_.assign(inline_, inline_ + size_);
  heap_.resize(std::max(size_ + count, heap_.size() * 2));
  data_ = heap_.data();
  capacity_ = heap_.size();
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

void GameMessageWriter::String(const char* text) {
  if (text) Put(text, std::strlen(text));
  U8(0);
}

void GameMessageWriter::CompPosition(const KRVector& v) {
  uint8_t bytes[9];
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
  Put(bytes, sizeof bytes);
}

size_t GameMessageWriter::BeginEmbedded() {
  const size_t mark = size_;
  U32(0);
  return mark;
}

void GameMessageWriter::EndEmbedded(size_t mark) {
  if (mark + 4 > size_) return;
  const uint32_t length = static_cast<uint32_t>(size_ - mark - 4);
  std::memcpy(data_ + mark, &length, 4);
}

void GameMessageWriter::WriteTo(IKRMessage* msg) const {
  if (msg && size_) msg->WriteData(Data(), static_cast<uint32_t>(size_));
}

// ---- GameBodyView ----

void GameBodyView::String(char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  if (ended_) return;
  const void* nul = pos_ < size_ ? std::memchr(data_ + pos_, 0, size_ - pos_) : nullptr;
  if (!nul) {
    ended_ = true;
    pos_ = size_;
    return;
  }
  const size_t length = static_cast<const uint8_t*>(nul) - (data_ + pos_);
  if (buffer && size) {
    const size_t n = std::min(length, size - 1);
    std::memcpy(buffer, data_ + pos_, n);
    buffer[n] = 0;
  }
  pos_ += length + 1;
}

KRVector GameBodyView::CompPosition() {
  uint8_t bytes[9];
  if (!TakeBytes(bytes, sizeof bytes)) return KRVector{};
  float out[3];
  for (int i = 0; i < 3; ++i) {
    int16_t whole;
    std::memcpy(&whole, bytes + i * 3, 2);
    out[i] = static_cast<float>(whole) + static_cast<float>(bytes[i * 3 + 2]) * (1.0f / 256.0f);
  }
  return KRVector{out[0], out[1], out[2]};
}

bool GameBodyView::Embedded(GameBodyView* out) {
  *out = GameBodyView();
  const uint32_t length = U32();
  if (ended_ || length == 0 || length > size_ - pos_) return false;
  *out = GameBodyView(data_ + pos_, length);
  pos_ += length;
  return true;
}

void GameBodyView::Skip(size_t count) {
  if (!ended_) pos_ += std::min(count, size_ - pos_);
}

// ---- Client data ----

void WriteClientData(GameMessageWriter& w, const ClientData& data) {
  const size_t mark = w.BeginEmbedded();
  w.U8(data.kind);
  w.U8(data.difficulty);
  w.U8(data.level);
  w.U8(data.mission);
  w.U8(data.flashlight);
  w.Float(data.pitch);
  w.Float(data.yaw);
  const uint8_t objectives = std::min<uint8_t>(data.objectiveCount, ClientData::kMaxObjectives);
  w.U8(objectives);
  w.Bytes(data.objectives, objectives * sizeof(uint32_t));
  const uint8_t completed = std::min<uint8_t>(data.completedCount, ClientData::kMaxObjectives);
  w.U8(completed);
  w.Bytes(data.completed, completed * sizeof(uint32_t));
  w.EndEmbedded(mark);
}

namespace {

// A counted list of string ids: at most kMaxObjectives kept, the rest read and dropped,
// stopping where the block runs out.
uint8_t ReadObjectiveList(GameBodyView& r, uint32_t* ids) {
  const uint8_t count = r.U8();
  uint8_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = r.U32();
    if (r.Ended()) break;
    if (kept < ClientData::kMaxObjectives) ids[kept++] = id;
  }
  return kept;
}

}  // namespace

bool ReadClientData(GameBodyView& r, ClientData* out) {
  *out = ClientData();
  out->kind = 0;
  GameBodyView block;
  if (!r.Embedded(&block)) return false;
  out->kind = block.U8();
  out->difficulty = block.U8();
  out->level = block.U8();
  out->mission = block.U8();
  out->flashlight = block.U8();
  out->pitch = block.Float();
  out->yaw = block.Float();
  if (out->kind > 1) {
    out->objectiveCount = ReadObjectiveList(block, out->objectives);
    out->completedCount = ReadObjectiveList(block, out->completed);
  }
  return true;
}

void WriteClientDataBlock(GameMessageWriter& w, const ClientDataBlock& block) {
  w.Float(block.currentAmmo);
  w.U32(static_cast<uint32_t>(block.musicIntensity));
  if (block.hasData) {
    WriteClientData(w, block.data);
  } else {
    w.U32(0);
  }
}

void ReadClientDataBlock(GameBodyView& r, ClientDataBlock* out) {
  out->currentAmmo = r.Float();
  out->musicIntensity = static_cast<int32_t>(r.U32());
  out->hasData = ReadClientData(r, &out->data);
}

void WriteClientDataMessage(IKRMessage* msg, const ClientData& data) {
  GameMessageWriter w;
  WriteClientData(w, data);
  w.WriteTo(msg);
}

bool ReadClientDataMessage(IKRMessage* msg, ClientData* out) {
  GameMessageReader r(msg);
  return ReadClientData(r, out);
}

// ---- 103 ----

void WritePlayerInfo(IKRMessage* msg, const PlayerInfoBody& body) {
  GameMessageWriter w;
  w.U8(body.kind);
  w.U8(body.a);
  w.U8(body.b);
  w.Float(body.value);
  w.WriteTo(msg);
}

PlayerInfoBody ReadPlayerInfo(IKRMessage* msg) {
  GameMessageReader r(msg);
  PlayerInfoBody body;
  body.kind = r.U8();
  body.a = r.U8();
  body.b = r.U8();
  body.value = r.Float();
  return body;
}

// ---- 118 ----

void WriteActivate(IKRMessage* msg, const ActivateBody& body) {
  GameMessageWriter w;
  w.Vector(body.position);
  w.Vector(body.direction);
  w.U8(body.argument);
  w.WriteTo(msg);
}

ActivateBody ReadActivate(IKRMessage* msg) {
  GameMessageReader r(msg);
  ActivateBody body;
  body.position = r.Vector();
  body.direction = r.Vector();
  body.argument = r.U8();
  return body;
}

// ---- 119 ----

void WritePlayerAction(GameMessageWriter& w, const PlayerActionBody& body) {
  w.U8(body.kind);
  switch (body.kind) {
    case PA_MOVEMENT:
    case PA_VALUE:
    case PA_PLAYER_VALUE:
      w.U8(body.event);
      break;
    case PA_DAMAGE:
    case PA_VEHICLE_IMPACT:
      w.U8(body.damageType);
      w.Float(body.amount);
      w.Vector(body.direction);
      if (body.kind == PA_VEHICLE_IMPACT) w.Vector(body.position);
      w.U8(body.hasDuration);
      if (body.hasDuration) w.Float(body.duration);
      w.Object(body.target);
      break;
    case PA_FLASHLIGHT:
      w.U8(body.event);
      if (body.event == FLASHLIGHT_BEAM_POINT) w.CompPosition(body.point);
      break;
    case PA_ZIPCORD:
      w.U8(body.event);
      if (body.event == ZIPCORD_START) w.Vector(body.point);
      break;
    default:
      break;
  }
}

void WritePlayerAction(IKRMessage* msg, const PlayerActionBody& body) {
  GameMessageWriter w;
  WritePlayerAction(w, body);
  w.WriteTo(msg);
}

void ReadPlayerAction(GameBodyView& r, PlayerActionBody* out) {
  *out = PlayerActionBody();
  PlayerActionBody& body = *out;
  body.kind = r.U8();
  switch (body.kind) {
    case PA_MOVEMENT:
    case PA_VALUE:
    case PA_PLAYER_VALUE:
      body.event = r.U8();
      break;
    case PA_DAMAGE:
    case PA_VEHICLE_IMPACT:
      body.damageType = r.U8();
      body.amount = r.Float();
      body.direction = r.Vector();
      if (body.kind == PA_VEHICLE_IMPACT) body.position = r.Vector();
      body.hasDuration = r.U8();
      if (body.hasDuration) body.duration = r.Float();
      body.target = r.Object();
      break;
    case PA_FLASHLIGHT:
      body.event = r.U8();
      if (body.event == FLASHLIGHT_BEAM_POINT) body.point = r.CompPosition();
      break;
    case PA_ZIPCORD:
      body.event = r.U8();
      if (body.event == ZIPCORD_START) body.point = r.Vector();
      break;
    default:
      break;
  }
}

void ReadPlayerAction(IKRMessage* msg, PlayerActionBody* out) {
  GameMessageReader r(msg);
  ReadPlayerAction(r, out);
}

// ---- 131 ----

void WriteWeaponSound(IKRMessage* msg, const WeaponSoundBody& body) {
  GameMessageWriter w;
  w.U8(body.soundKind);
  w.U8(body.weaponId);
  w.U8(body.clientId);
  w.Vector(body.position);
  w.WriteTo(msg);
}

WeaponSoundBody ReadWeaponSound(IKRMessage* msg) {
  GameMessageReader r(msg);
  WeaponSoundBody body;
  body.soundKind = r.U8();
  body.weaponId = r.U8();
  body.clientId = r.U8();
  body.position = r.Vector();
  return body;
}

// ---- 132 ----

int32_t AmmoTypeFromWeaponData(uint8_t ammoId) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const AmmoRecord* ammo = weapons ? weapons->GetAmmo(ammoId) : nullptr;
  return ammo ? ammo->eType : -1;
}

void WriteWeaponFire(GameMessageWriter& w, const WeaponFireBody& body, int32_t ammoType) {
  w.Vector(body.firePosition);
  w.Vector(body.viewPosition);
  w.Vector(body.direction);
  const uint8_t bytes[5] = {body.randomSeed, body.weaponId, body.ammoId, body.alternate, body.spread};
  w.Bytes(bytes, sizeof bytes);
  w.U32(body.timeMs);
  if (ammoType == AMMO_TYPE_GADGET) w.Object(body.gadgetTarget);
  if (ammoType == AMMO_TYPE_PROJECTILE) w.Float(body.throwSpeed);
}

void WriteWeaponFire(IKRMessage* msg, const WeaponFireBody& body, int32_t ammoType) {
  GameMessageWriter w;
  WriteWeaponFire(w, body, ammoType);
  w.WriteTo(msg);
}

void ReadWeaponFire(GameBodyView& r, WeaponFireBody* out, AmmoTypeLookup ammoType) {
  *out = WeaponFireBody();
  WeaponFireBody& body = *out;
  body.firePosition = r.Vector();
  body.viewPosition = r.Vector();
  body.direction = r.Vector();
  body.randomSeed = r.U8();
  body.weaponId = r.U8();
  body.ammoId = r.U8();
  body.alternate = r.U8();
  body.spread = r.U8();
  body.timeMs = r.U32();
  if (r.Ended()) return;
  const int32_t type = ammoType ? ammoType(body.ammoId) : -1;
  if (type == AMMO_TYPE_GADGET) body.gadgetTarget = r.Object();
  if (type == AMMO_TYPE_PROJECTILE) body.throwSpeed = r.Float();
}

void ReadWeaponFire(IKRMessage* msg, WeaponFireBody* out, AmmoTypeLookup ammoType) {
  GameMessageReader r(msg);
  ReadWeaponFire(r, out, ammoType);
}

// ---- 180 and 181 ----

namespace {

// An empty name travels as " ".
const char* NameOrBlank(const char* name) { return name && name[0] ? name : " "; }

}  // namespace

void WriteLoadGame(GameMessageWriter& w, const LoadGameBody& body) {
  const uint8_t bytes[3] = {body.loadType, body.difficulty, body.fadeBodies};
  w.Bytes(bytes, sizeof bytes);
  w.String(body.world);
  w.String(NameOrBlank(body.dataName));
  w.String(NameOrBlank(body.saveFile));
  WriteClientDataBlock(w, body.clientData);
}

void WriteLoadGame(IKRMessage* msg, const LoadGameBody& body) {
  GameMessageWriter w;
  WriteLoadGame(w, body);
  w.WriteTo(msg);
}

void ReadLoadGame(GameBodyView& r, LoadGameBody* out) {
  out->loadType = r.U8();
  out->difficulty = r.U8();
  out->fadeBodies = r.U8();
  r.String(out->world, sizeof out->world);
  r.String(out->dataName, sizeof out->dataName);
  r.String(out->saveFile, sizeof out->saveFile);
  ReadClientDataBlock(r, &out->clientData);
}

void ReadLoadGame(IKRMessage* msg, LoadGameBody* out) {
  GameMessageReader r(msg);
  ReadLoadGame(r, out);
}

void WriteSaveGame(IKRMessage* msg, const SaveGameBody& body) {
  GameMessageWriter w;
  w.U8(body.zero);
  w.String(body.saveFile);
  WriteClientDataBlock(w, body.clientData);
  w.WriteTo(msg);
}

void ReadSaveGame(IKRMessage* msg, SaveGameBody* out) {
  GameMessageReader r(msg);
  out->zero = r.U8();
  r.String(out->saveFile, sizeof out->saveFile);
  ReadClientDataBlock(r, &out->clientData);
}

void WriteSaveWritten(IKRMessage* msg, const char* file) {
  GameMessageWriter w;
  w.String(file);
  w.WriteTo(msg);
}

void ReadSaveWritten(IKRMessage* msg, char* file, size_t size) {
  GameMessageReader r(msg);
  r.String(file, size);
}

// ---- 212 ----

void WriteMovePhysics(IKRMessage* msg, const MovePhysicsBody& body) {
  GameMessageWriter w;
  w.U16(body.flags);
  if (body.flags & MOVEPHYS_CONTAINERS) {
    w.U8(body.containerCount);
    if (body.containerCount > MovePhysicsBody::kMaxContainers) {
      w.WriteTo(msg);
      return;
    }
    for (int i = 0; i < body.containerCount; ++i) {
      const MovementContainerBody& c = body.containers[i];
      w.U8(c.code);
      w.Vector(c.current);
      w.Float(c.gravity);
      w.Float(c.viscosity);
      w.U8(c.hidden);
    }
    w.Float(body.friction);
  }
  if (body.flags & MOVEPHYS_FILES) {
    w.String(body.modelFile);
    w.String(body.skinFile);
    w.String(body.headSkin);
  }
  if (body.flags & MOVEPHYS_GRAVITY) w.Vector(body.globalForce);
  if (body.flags & MOVEPHYS_TUNABLES) w.Bytes(body.tunables, sizeof body.tunables);
  if (body.flags & MOVEPHYS_MODEL) w.U8(body.physicsModel);
  w.WriteTo(msg);
}

void ReadMovePhysics(IKRMessage* msg, MovePhysicsBody* out) {
  *out = MovePhysicsBody();
  GameMessageReader r(msg);
  out->flags = r.U16();
  if (out->flags & MOVEPHYS_CONTAINERS) {
    out->containerCount = r.U8();
    if (out->containerCount > MovePhysicsBody::kMaxContainers) {
      out->abandoned = true;
      return;
    }
    for (int i = 0; i < out->containerCount; ++i) {
      MovementContainerBody& c = out->containers[i];
      c.code = r.U8();
      c.current = r.Vector();
      c.gravity = r.Float();
      c.viscosity = r.Float();
      c.hidden = r.U8();
    }
    out->friction = r.Float();
  }
  if (out->flags & MOVEPHYS_FILES) {
    r.String(out->modelFile, sizeof out->modelFile);
    r.String(out->skinFile, sizeof out->skinFile);
    r.String(out->headSkin, sizeof out->headSkin);
  }
  if (out->flags & MOVEPHYS_GRAVITY) out->globalForce = r.Vector();
  if (out->flags & MOVEPHYS_TUNABLES) {
    for (float& t : out->tunables) t = r.Float();
  }
  if (out->flags & MOVEPHYS_MODEL) out->physicsModel = r.U8();
}

// ---- 217, 242, 243 ----

void WriteScreenShake(IKRMessage* msg, const KRVector& amount) {
  GameMessageWriter w;
  w.Vector(amount);
  w.WriteTo(msg);
}

KRVector ReadScreenShake(IKRMessage* msg) {
  GameMessageReader r(msg);
  return r.Vector();
}

void WriteDisplayTimer(GameMessageWriter& w, const DisplayTimerBody& body) {
  w.Float(body.secondsLeft);
  if (body.withPaused) w.U8(body.paused);
}

void WriteDisplayTimer(IKRMessage* msg, const DisplayTimerBody& body) {
  GameMessageWriter w;
  WriteDisplayTimer(w, body);
  w.WriteTo(msg);
}

void ReadDisplayTimer(GameBodyView& r, DisplayTimerBody* out) {
  *out = DisplayTimerBody{};
  out->secondsLeft = r.Float();
  out->withPaused = r.Remaining() > 0;
  out->paused = out->withPaused ? r.U8() : 0;
}

void ReadDisplayTimer(IKRMessage* msg, DisplayTimerBody* out) {
  GameMessageReader r(msg);
  ReadDisplayTimer(r, out);
}

void WriteDisplayMeter(IKRMessage* msg, uint8_t value) {
  GameMessageWriter w;
  w.U8(value);
  w.WriteTo(msg);
}

uint8_t ReadDisplayMeter(IKRMessage* msg) {
  GameMessageReader r(msg);
  return r.U8();
}

// ---- 114 ----

void WriteLevelProperties(IKRMessage* msg, const LevelPropertiesBody& body) {
  GameMessageWriter w;
  w.U32(body.missionName);
  w.U32(body.missionBriefing);
  w.WriteTo(msg);
}

LevelPropertiesBody ReadLevelProperties(IKRMessage* msg) {
  GameMessageReader r(msg);
  LevelPropertiesBody body;
  body.missionName = r.U32();
  body.missionBriefing = r.U32();
  return body;
}

// ---- 123 ----

void WriteTransmission(GameMessageWriter& w, const TransmissionBody& body) {
  w.U32(body.a);
  w.U8(body.b);
  w.U32(body.c);
}

TransmissionBody ReadTransmission(IKRMessage* msg) {
  GameMessageReader r(msg);
  TransmissionBody body;
  body.a = r.U32();
  body.b = r.U8();
  body.c = r.U32();
  return body;
}

// ---- 135 ----

void WriteTeamIntelScore(IKRMessage* msg, const TeamIntelScoreBody& body) {
  GameMessageWriter w;
  w.U32(body.clientId);
  w.U8(body.team);
  w.U8(body.points);
  w.WriteTo(msg);
}

TeamIntelScoreBody ReadTeamIntelScore(IKRMessage* msg) {
  GameMessageReader r(msg);
  TeamIntelScoreBody body;
  body.clientId = r.U32();
  body.team = r.U8();
  body.points = r.U8();
  return body;
}

// ---- The player object and its client ----

void WritePlayerUpdate(IKRMessage* msg, const PlayerUpdateBody& body) {
  GameMessageWriter w;
  w.U16(body.flags);
  if (body.flags & PLAYERUPDATE_VIEW) {
    w.U8(static_cast<uint8_t>(body.yaw));
    w.U8(static_cast<uint8_t>(body.pitch));
  }
  if (body.flags & PLAYERUPDATE_CONTROL) {
    w.U8(body.control);
  } else {
    w.U8(body.teleportSequence);
    w.Vector(body.position);
    w.Vector(body.velocity);
    w.U8(body.onGround);
    w.U8(body.footstepSurface);
    w.U32(body.standingOnPoly);
  }
  w.WriteTo(msg);
}

void ReadPlayerUpdate(IKRMessage* msg, PlayerUpdateBody* out) {
  *out = PlayerUpdateBody();
  GameMessageReader r(msg);
  out->flags = r.U16();
  if (out->flags & PLAYERUPDATE_VIEW) {
    out->yaw = static_cast<int8_t>(r.U8());
    out->pitch = static_cast<int8_t>(r.U8());
  }
  if (out->flags & PLAYERUPDATE_CONTROL) {
    out->control = r.U8();
    return;
  }
  out->teleportSequence = r.U8();
  out->position = r.Vector();
  out->velocity = r.Vector();
  out->onGround = r.U8();
  out->footstepSurface = r.U8();
  // A short report reads its missing fields as 0, the polygon included.
  out->standingOnPoly = r.U32();
}

void WritePlayerIdentity(IKRMessage* msg, const PlayerIdentityBody& body) {
  GameMessageWriter w;
  w.String(body.netName);
  w.String(body.modelAndStyle);
  w.String(body.modelString);
  w.String(body.headSkin);
  w.WriteTo(msg);
}

void ReadPlayerIdentity(IKRMessage* msg, PlayerIdentityBody* out) {
  *out = PlayerIdentityBody();
  GameMessageReader r(msg);
  r.String(out->netName, sizeof out->netName);
  r.String(out->modelAndStyle, sizeof out->modelAndStyle);
  r.String(out->modelString, sizeof out->modelString);
  r.String(out->headSkin, sizeof out->headSkin);
}

void WriteViewAngles(IKRMessage* msg, const KRVector& pitchYawRoll) {
  GameMessageWriter w;
  w.Vector(pitchYawRoll);
  w.WriteTo(msg);
}

KRVector ReadViewAngles(IKRMessage* msg) { return GameMessageReader(msg).Vector(); }

void WritePlayerDamaged(IKRMessage* msg, const PlayerDamagedBody& body) {
  GameMessageWriter w;
  w.Vector(body.direction);
  w.U8(body.damageType);
  w.U8(body.healthHit);
  w.WriteTo(msg);
}

PlayerDamagedBody ReadPlayerDamaged(IKRMessage* msg) {
  GameMessageReader r(msg);
  PlayerDamagedBody body;
  body.direction = r.Vector();
  body.damageType = r.U8();
  body.healthHit = r.U8();
  return body;
}

void WriteClientFlagToggle(IKRMessage* msg, const ClientFlagToggleBody& body) {
  GameMessageWriter w;
  w.U8(body.kind);
  w.U8(body.value);
  w.WriteTo(msg);
}

ClientFlagToggleBody ReadClientFlagToggle(IKRMessage* msg) {
  GameMessageReader r(msg);
  ClientFlagToggleBody body;
  body.kind = r.U8();
  body.value = r.U8();
  return body;
}

void WritePlayerCamera(IKRMessage* msg, const PlayerCameraBody& body) {
  GameMessageWriter w;
  w.U8(body.teleportSequence);
  w.Vector(body.position);
  w.WriteTo(msg);
}

PlayerCameraBody ReadPlayerCamera(IKRMessage* msg) {
  GameMessageReader r(msg);
  PlayerCameraBody body;
  body.teleportSequence = r.U8();
  body.position = r.Vector();
  return body;
}

void WriteShowObjectName(IKRMessage* msg, const char* name) {
  GameMessageWriter w;
  w.String(name);
  w.WriteTo(msg);
}

void ReadShowObjectName(IKRMessage* msg, char* buffer, size_t size) {
  GameMessageReader r(msg);
  r.String(buffer, size);
}
