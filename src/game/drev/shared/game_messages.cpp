/*
 * Turns the bodies of game messages into bytes and back. Each body has one field list, a lambda
 * that a writing walker (BodyOut) or a reading walker (BodyIn) goes through, so the order of its
 * statements is the order of the bytes, and a condition may test only fields walked before it.
 * Writing collects the bytes in a GameMessageWriter, which moves from its inline buffer to the
 * heap when they outgrow it, and WriteTo then hands them over. Reading moves a cursor over the
 * message's bytes, and once a field does not fit, the cursor's ended flag makes the later ones
 * read as zero. A walker works on its own copy of the writer's end or the view's cursor, so the
 * writer or view must not be used directly until the walker has handed that copy back.
 */
#include "drev/shared/game_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drev/shared/message_fields.h"
#include "drev/shared/weapon_mgr.h"

// ---- GameMessageWriter ----

void GameMessageWriter::Grow(GameMessageWriter& w, size_t size, const void* bytes, size_t count) {
  // The size comes from the caller because a walker's copy of the end may be ahead of w.end_,
  // which still holds the size from before the walk.
  BodyEnd& end = w.end_;
  end.size = size;
  // Only the first overflow copies the inline bytes; after that the written bytes already live in
  // heap_ and resize keeps them. With 510 bytes written and 4 more to come, heap_ takes the 510
  // and then grows to max(514, 1020) = 1020.
  if (w.heap_.empty()) w.heap_.assign(w.inline_, w.inline_ + size);
  w.heap_.resize(std::max(size + count, w.heap_.size() * 2));
  // Resizing may move the storage, so the pointer and the capacity are taken again before the new
  // bytes are copied in.
  end.data = w.heap_.data();
  end.capacity = w.heap_.size();
  std::memcpy(end.data + size, bytes, count);
  end.size += count;
}

void GameMessageWriter::String(const char* text) {
  if (text) Put(text, std::strlen(text));
  U8(0);
}

void GameMessageWriter::CompPosition(const KRVector& v) {
  uint8_t bytes[kCompPositionBytes];
  EncodeCompPosition(v, bytes);
  Put(bytes, sizeof bytes);
}

size_t GameMessageWriter::BeginEmbedded() {
  // The mark is an offset and not a pointer, because fields appended after it may move the buffer
  // to the heap.
  const size_t mark = end_.size;
  U32(0);
  return mark;
}

void GameMessageWriter::EndEmbedded(size_t mark) {
  // A mark whose four length bytes are not inside the body, as after a Clear, is ignored, so
  // nothing is written outside the bytes in use.
  if (mark + 4 > end_.size) return;
  // The length leaves out its own four bytes: with the mark at 8 and 10 bytes of fields after the
  // header, the size is 22 and the length 22 - 8 - 4 = 10.
  const uint32_t length = static_cast<uint32_t>(end_.size - mark - 4);
  std::memcpy(end_.data + mark, &length, 4);
}

void GameMessageWriter::WriteTo(IKRMessage* msg) const {
  if (msg && end_.size) msg->WriteData(Data(), static_cast<uint32_t>(end_.size));
}

// ---- BodyCursor and GameBodyView ----

void BodyCursor::String(char* buffer, size_t size) {
  // Emptied before any early return, so the caller gets a terminated text even when the body has
  // already ended.
  if (buffer && size) buffer[0] = 0;
  if (ended) return;
  // The test of at against end also keeps memchr from being called with the null pointers of a
  // default cursor.
  const void* nul = at < end ? std::memchr(at, 0, static_cast<size_t>(end - at)) : nullptr;
  if (!nul) {
    ended = true;
    at = end;
    return;
  }
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - at);
  if (buffer && size) {
    const size_t n = std::min(length, size - 1);
    std::memcpy(buffer, at, n);
    buffer[n] = 0;
  }
  // The cursor passes the whole text and its NUL however much was copied, so the next field stays
  // in step. "ABCDE" read into 4 bytes gives "ABC" and still moves 6 bytes; a null buffer just
  // skips the text.
  at += length + 1;
}

bool BodyCursor::Embedded(BodyCursor* out) {
  *out = BodyCursor{};
  const uint32_t length = Take<uint32_t>();
  // A length that does not fit leaves ended unset, so the outer body goes on reading right after
  // the length. Only a length that is itself cut short ends the outer body.
  if (ended || length == 0 || length > static_cast<size_t>(end - at)) return false;
  *out = BodyCursor{at, at + length};
  // The outer cursor jumps over the whole block at once, so what the inner reader leaves unread,
  // or its running past the block's end, does not shift the outer fields.
  at += length;
  return true;
}

KRVector GameBodyView::CompPosition() {
  uint8_t bytes[GameMessageWriter::kCompPositionBytes];
  if (!cur_.TakeBytes(bytes, sizeof bytes)) return KRVector{};
  return DecodeCompPosition(bytes);
}

void GameBodyView::Skip(size_t count) {
  // Unlike a field that does not fit, a skip past the end stops at the end and does not set ended.
  if (!cur_.ended) cur_.at += std::min(count, static_cast<size_t>(cur_.end - cur_.at));
}

// ---- The walkers' own fields ----

uint16_t BodyOut::Trunc16(float x) {
  // Toward zero into 32 bits first (saturated, NaN as 0), then the low 16 bits.
  int32_t whole = 0;
  // False only for NaN, which therefore stays 0.
  if (x == x) {
    // Converting a float outside the 32-bit range is undefined, so both limits are caught first.
    // The literal rounds to 2147483648 as a float, hence >= and not >.
    if (x >= 2147483647.0f) whole = INT32_MAX;
    else if (x <= -2147483648.0f) whole = INT32_MIN;
    else whole = static_cast<int32_t>(x);
  }
  // The low bits wrap instead of saturating: 70000.0 gives 70000 - 65536 = 4464, and -1.5 gives
  // -1, which travels as 0xFFFF.
  return static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu);
}

// ---- Field lists ----

namespace {

constexpr auto ClientDataFields = [](auto& v, auto& d) {
  v.u8(d.kind);
  v.u8(d.difficulty);
  v.u8(d.level);
  v.u8(d.mission);
  v.u8(d.flashlight);
  v.f32(d.pitch);
  v.f32(d.yaw);
  // A writer always writes both lists; a reader takes them only for a kind above 1.
  if (!v.kReads || d.kind > 1) {
    v.idList(d.objectiveCount, d.objectives, ClientData::kMaxObjectives);
    v.idList(d.completedCount, d.completed, ClientData::kMaxObjectives);
  }
};

// The embedded block: a missing one reads as zeros, its kind included.
constexpr auto EmbeddedClientData = [](auto& v, auto&& present, auto& d) {
  // The clear also empties both objective lists, which the fields below leave alone for a kind of
  // 0 or 1. ClientData's default kind is 2, so a missing block needs the kind set to 0 separately.
  v.readerSets(d, ClientData{});
  if (!v.embedded(present, [&](auto& e) { ClientDataFields(e, d); })) v.readerSets(d.kind, 0);
};

constexpr auto ClientDataBlockFields = [](auto& v, auto& b) {
  // These two fields stand outside the embedded block, so they are read even when the block is
  // missing.
  v.f32(b.currentAmmo);
  v.i32(b.musicIntensity);
  EmbeddedClientData(v, b.hasData, b.data);
};

constexpr auto PlayerInfoFields = [](auto& v, auto& b) {
  v.u8(b.kind);
  v.u8(b.item);
  v.u8(b.subItem);
  v.f32(b.value);
};

constexpr auto ActivateFields = [](auto& v, auto& b) {
  v.vec(b.position);
  v.vec(b.direction);
  v.u8(b.argument);
};

constexpr auto PlayerActionFields = [](auto& v, auto& b) {
  // The kind comes first because the switch tests it: when reading, it is the value just taken
  // from the body.
  v.u8(b.kind);
  switch (b.kind) {
    case PA_MOVEMENT:
    case PA_VALUE:
    case PA_PLAYER_VALUE:
      v.u8(b.event);
      break;
    case PA_DAMAGE:
    case PA_VEHICLE_IMPACT:
      v.u8(b.damageType);
      v.f32(b.amount);
      v.vec(b.direction);
      // The position sits between the direction and the duration switch, so the later fields shift
      // by 12 bytes: counted from the kind byte at 0, hasDuration is at 18 for PA_DAMAGE and at 30
      // for PA_VEHICLE_IMPACT.
      if (b.kind == PA_VEHICLE_IMPACT) v.vec(b.position);
      v.u8(b.hasDuration);
      if (b.hasDuration) v.f32(b.duration);
      v.obj(b.target);
      break;
    case PA_FLASHLIGHT:
      v.u8(b.event);
      // Only this event carries a point; for the others the body stops after the event byte, and
      // the point keeps whatever the body held.
      if (b.event == FLASHLIGHT_BEAM_POINT) v.compPos(b.point);
      break;
    case PA_ZIPCORD:
      v.u8(b.event);
      if (b.event == ZIPCORD_START) v.vec(b.point);
      break;
    // PA_NEXT_WEAPON and unknown kinds carry the kind byte alone.
    default:
      break;
  }
};

constexpr auto WeaponSoundFields = [](auto& v, auto& b) {
  v.u8(b.soundKind);
  v.u8(b.weaponId);
  v.u8(b.clientId);
  v.vec(b.position);
};

// The tail follows the ammunition's type, which typeOf gives for the ammunition id.
constexpr auto WeaponFireFields = [](auto& v, auto& b, auto typeOf) {
  v.vec(b.firePosition);
  v.vec(b.viewPosition);
  v.vec(b.direction);
  v.u8(b.randomSeed);
  v.u8(b.weaponId);
  v.u8(b.ammoId);
  v.u8(b.alternate);
  v.u8(b.spread);
  v.u32(b.timeMs);
  // A body cut short may have left ammoId at 0, which could be the id of real ammunition, so no
  // type is looked up and the tail is left alone.
  if (v.ended()) return;
  const int32_t type = typeOf(b.ammoId);
  // At most one tail is walked. An unknown type (-1) matches neither test and ends the body after
  // timeMs.
  if (type == AMMO_TYPE_GADGET) v.obj(b.gadgetTarget);
  if (type == AMMO_TYPE_PROJECTILE) v.f32(b.throwSpeed);
};

constexpr auto LoadGameFields = [](auto& v, auto& b) {
  v.u8(b.loadType);
  v.u8(b.difficulty);
  v.u8(b.fadeBodies);
  v.str(b.world);
  v.nameOrBlank(b.dataName);
  v.nameOrBlank(b.saveFile);
  ClientDataBlockFields(v, b.clientData);
};

constexpr auto SaveGameFields = [](auto& v, auto& b) {
  v.u8(b.zero);
  v.str(b.saveFile);
  ClientDataBlockFields(v, b.clientData);
};

constexpr auto MovementContainerFields = [](auto& v, auto& c) {
  v.u8(c.code);
  v.vec(c.current);
  v.f32(c.gravity);
  v.f32(c.viscosity);
  v.u8(c.hidden);
};

constexpr auto MovePhysicsFields = [](auto& v, auto& b) {
  // The blocks follow in the order of these tests, not of the flag bits: flags 0x5 put the
  // containers and friction (0x4) before the three file strings (0x1).
  v.u16(b.flags);
  if (b.flags & MOVEPHYS_CONTAINERS) {
    v.u8(b.containerCount);
    // Nothing after a count beyond the containers travels.
    if (b.containerCount > MovePhysicsBody::kMaxContainers) {
      // Returning here keeps the loop below inside containers, which holds three. containerCount
      // keeps the count as received, so check abandoned before using it as a loop bound.
      v.readerSets(b.abandoned, true);
      return;
    }
    for (int i = 0; i < b.containerCount; ++i) MovementContainerFields(v, b.containers[i]);
    // Friction belongs to the flag and not to the containers, so it travels even with a count of
    // 0.
    v.f32(b.friction);
  }
  if (b.flags & MOVEPHYS_FILES) {
    v.str(b.modelFile);
    v.str(b.skinFile);
    v.str(b.headSkin);
  }
  if (b.flags & MOVEPHYS_GRAVITY) v.vec(b.globalForce);
  if (b.flags & MOVEPHYS_TUNABLES) {
    for (auto& t : b.tunables) v.f32(t);
  }
  if (b.flags & MOVEPHYS_MODEL) v.u8(b.physicsModel);
};

// The paused byte travels when the writer asks for it, and is read when bytes are left.
constexpr auto DisplayTimerFields = [](auto& v, auto& b) {
  v.f32(b.secondsLeft);
  // The body is thus 4 or 5 bytes long. Reading the byte unconditionally would run a 4-byte body
  // past its end.
  if (v.more(b.withPaused)) v.u8(b.paused);
};

constexpr auto WeaponChangeFields = [](auto& v, auto& b) {
  // The flag travels before the ammunition, although the struct declares ammo first; the order
  // here is the one that counts.
  v.u8(b.command);
  v.u8(b.flag);
  v.f32(b.ammo);
};

constexpr auto DecisionFields = [](auto& v, auto& b) {
  v.u32(b.promptId);
  v.str(b.speaker);
  v.u8(b.windowFlag);
  v.str(b.ids);
};

constexpr auto LevelPropertiesFields = [](auto& v, auto& b) {
  v.u32(b.missionName);
  v.u32(b.missionBriefing);
};

constexpr auto TransmissionFields = [](auto& v, auto& b) {
  v.u32(b.transmissionId);
  v.u8(b.option);
  v.u32(b.extra);
};

constexpr auto TeamIntelScoreFields = [](auto& v, auto& b) {
  v.u32(b.clientId);
  v.u8(b.team);
  v.u8(b.points);
};

constexpr auto PlayerUpdateFields = [](auto& v, auto& b) {
  // Without the control flag the body is 33 bytes, or 35 with the view bytes; with it, 3 or 5. The
  // fire position flags add no bytes of their own.
  v.u16(b.flags);
  if (b.flags & PLAYERUPDATE_VIEW) {
    v.i8(b.yaw);
    v.i8(b.pitch);
  }
  // The control byte ends the body.
  if (b.flags & PLAYERUPDATE_CONTROL) {
    // Readers must ask HasMovement before using the fields below, since they are not walked in
    // this case.
    v.u8(b.control);
    return;
  }
  v.u8(b.teleportSequence);
  v.vec(b.position);
  v.vec(b.velocity);
  v.u8(b.onGround);
  v.u8(b.footstepSurface);
  // A short report reads its missing fields as 0, the polygon included.
  v.u32(b.standingOnPoly);
};

constexpr auto PlayerIdentityFields = [](auto& v, auto& b) {
  // A string without its NUL ends the body, so the strings after it read as empty too.
  v.str(b.netName);
  v.str(b.modelAndStyle);
  v.str(b.modelString);
  v.str(b.headSkin);
};

constexpr auto PlayerDamagedFields = [](auto& v, auto& b) {
  v.vec(b.direction);
  v.u8(b.damageType);
  v.u8(b.healthHit);
};

constexpr auto ClientFlagToggleFields = [](auto& v, auto& b) {
  v.u8(b.kind);
  v.u8(b.value);
};

constexpr auto PlayerCameraFields = [](auto& v, auto& b) {
  v.u8(b.teleportSequence);
  v.vec(b.position);
};

// Bodies of one vector: 108, 217.
constexpr auto VectorFields = [](auto& v, auto& x) { v.vec(x); };

}  // namespace

// ---- Client data ----

void WriteClientData(GameMessageWriter& w, const ClientData& data) {
  BodyOut out(w);
  // The block is always present here, so a literal true is passed; ReadClientData passes a
  // variable in the same place, which the walk fills in.
  EmbeddedClientData(out, true, data);
}

bool ReadClientData(GameBodyView& r, ClientData* out) {
  bool present = false;
  BodyIn in(r);
  EmbeddedClientData(in, present, *out);
  return present;
}

void WriteClientDataBlock(GameMessageWriter& w, const ClientDataBlock& block) {
  PutFields(w, block, ClientDataBlockFields);
}

void ReadClientDataBlock(GameBodyView& r, ClientDataBlock* out) { TakeFields(r, out, ClientDataBlockFields); }

void WriteClientDataMessage(IKRMessage* msg, const ClientData& data) {
  GameMessageWriter w;
  // The body is the embedded block with its 32-bit length in front, which is why
  // ReadClientDataMessage can hand the message straight to ReadClientData.
  WriteClientData(w, data);
  w.WriteTo(msg);
}

bool ReadClientDataMessage(IKRMessage* msg, ClientData* out) {
  GameMessageReader r(msg);
  return ReadClientData(r, out);
}

// ---- 103, 118, 119, 131 ----

void WritePlayerInfo(IKRMessage* msg, const PlayerInfoBody& body) { SendFields(msg, body, PlayerInfoFields); }
PlayerInfoBody ReadPlayerInfo(IKRMessage* msg) { return ReceiveFields<PlayerInfoBody>(msg, PlayerInfoFields); }

void WriteActivate(IKRMessage* msg, const ActivateBody& body) { SendFields(msg, body, ActivateFields); }
ActivateBody ReadActivate(IKRMessage* msg) { return ReceiveFields<ActivateBody>(msg, ActivateFields); }

void WritePlayerAction(GameMessageWriter& w, const PlayerActionBody& body) {
  PutFields(w, body, PlayerActionFields);
}
// Through the writer form, so the list is walked from one place and inlined there.
void WritePlayerAction(IKRMessage* msg, const PlayerActionBody& body) {
  GameMessageWriter w;
  WritePlayerAction(w, body);
  w.WriteTo(msg);
}
void ReadPlayerAction(GameBodyView& r, PlayerActionBody* out) { TakeFields(r, out, PlayerActionFields); }
void ReadPlayerAction(IKRMessage* msg, PlayerActionBody* out) {
  // The view reads the message's bytes in place, so the message must outlive it. A null message
  // gives an empty view, and the fields read as zeros.
  GameMessageReader r(msg);
  ReadPlayerAction(r, out);
}

void WriteWeaponSound(IKRMessage* msg, const WeaponSoundBody& body) { SendFields(msg, body, WeaponSoundFields); }
WeaponSoundBody ReadWeaponSound(IKRMessage* msg) { return ReceiveFields<WeaponSoundBody>(msg, WeaponSoundFields); }

// ---- 132 ----

int32_t AmmoTypeFromWeaponData(uint8_t ammoId) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const AmmoRecord* ammo = weapons ? weapons->GetAmmo(ammoId) : nullptr;
  // The -1 covers both missing weapon data and an unknown id, and selects no tail in
  // WeaponFireFields.
  return ammo ? ammo->eType : -1;
}

void WriteWeaponFire(GameMessageWriter& w, const WeaponFireBody& body, int32_t ammoType) {
  BodyOut out(w);
  // The writer takes the type from its caller and ignores the id. The type must match what the
  // reader's lookup gives for the same ammoId, because the message does not carry it and the two
  // sides would otherwise disagree about the tail.
  WeaponFireFields(out, body, [ammoType](uint8_t) { return ammoType; });
}

void WriteWeaponFire(IKRMessage* msg, const WeaponFireBody& body, int32_t ammoType) {
  GameMessageWriter w;
  WriteWeaponFire(w, body, ammoType);
  w.WriteTo(msg);
}

// The body is cleared first because at most one of gadgetTarget and throwSpeed is walked, and the
// other must read as 0.
void ReadWeaponFire(GameBodyView& r, WeaponFireBody* out, AmmoTypeLookup ammoType) {
  *out = WeaponFireBody();
  BodyIn in(r);
  // A null lookup counts as an unknown type, so no tail is read.
  WeaponFireFields(in, *out, [ammoType](uint8_t id) { return ammoType ? ammoType(id) : -1; });
}

void ReadWeaponFire(IKRMessage* msg, WeaponFireBody* out, AmmoTypeLookup ammoType) {
  GameMessageReader r(msg);
  ReadWeaponFire(r, out, ammoType);
}

// ---- 180, 181, 191 ----

void WriteLoadGame(GameMessageWriter& w, const LoadGameBody& body) { PutFields(w, body, LoadGameFields); }
void WriteLoadGame(IKRMessage* msg, const LoadGameBody& body) { SendFields(msg, body, LoadGameFields); }
// Every field of the body is read (the names and the block in full), so the large body is
// not cleared first.
void ReadLoadGame(GameBodyView& r, LoadGameBody* out) {
  // A field made conditional in LoadGameFields would keep the caller's old value here unless the
  // list clears it, as EmbeddedClientData does for its lists.
  BodyIn in(r);
  LoadGameFields(in, *out);
}
void ReadLoadGame(IKRMessage* msg, LoadGameBody* out) {
  GameMessageReader r(msg);
  ReadLoadGame(r, out);
}

void WriteSaveGame(IKRMessage* msg, const SaveGameBody& body) { SendFields(msg, body, SaveGameFields); }
void ReadSaveGame(IKRMessage* msg, SaveGameBody* out) {
  GameMessageReader r(msg);
  TakeFields(r, out, SaveGameFields);
}

void WriteSaveWritten(IKRMessage* msg, const char* file) {
  GameMessageWriter w;
  // The temporary walker ends with this statement and so hands its end back before WriteTo looks
  // at the size. A named BodyOut still alive at that point could leave the writer looking empty.
  BodyOut(w).str(file);
  w.WriteTo(msg);
}

void ReadSaveWritten(IKRMessage* msg, char* file, size_t size) {
  GameMessageReader r(msg);
  // A name longer than size - 1 characters is cut, and a body without a NUL gives an empty name.
  BodyIn(r).str(file, size);
}

// ---- 212 ----

void WriteMovePhysics(IKRMessage* msg, const MovePhysicsBody& body) { SendFields(msg, body, MovePhysicsFields); }
void ReadMovePhysics(IKRMessage* msg, MovePhysicsBody* out) {
  GameMessageReader r(msg);
  TakeFields(r, out, MovePhysicsFields);
}

// ---- 217, 242, 243 ----

void WriteScreenShake(IKRMessage* msg, const KRVector& amount) { SendFields(msg, amount, VectorFields); }
// The message may also come empty, which reads as a zero vector and so cannot be told from a shake
// of zero.
KRVector ReadScreenShake(IKRMessage* msg) { return ReceiveFields<KRVector>(msg, VectorFields); }

void WriteDisplayTimer(GameMessageWriter& w, const DisplayTimerBody& body) { PutFields(w, body, DisplayTimerFields); }
void WriteDisplayTimer(IKRMessage* msg, const DisplayTimerBody& body) { SendFields(msg, body, DisplayTimerFields); }
void ReadDisplayTimer(GameBodyView& r, DisplayTimerBody* out) { TakeFields(r, out, DisplayTimerFields); }
void ReadDisplayTimer(IKRMessage* msg, DisplayTimerBody* out) {
  GameMessageReader r(msg);
  ReadDisplayTimer(r, out);
}

void WriteDisplayMeter(IKRMessage* msg, uint8_t value) { WriteByteBody(msg, value); }

uint8_t ReadDisplayMeter(IKRMessage* msg) {
  GameMessageReader r(msg);
  // An empty body reads as 0, the same value that hides the bar.
  return r.U8();
}

// ---- 130, 25 ----

void WriteWeaponChange(IKRMessage* msg, const WeaponChangeBody& body) { SendFields(msg, body, WeaponChangeFields); }
// A body too short for the ammunition gives 0 and not the struct's default of -1, so it does not
// mean the weapon's default.
WeaponChangeBody ReadWeaponChange(IKRMessage* msg) { return ReceiveFields<WeaponChangeBody>(msg, WeaponChangeFields); }

void WriteDecision(IKRMessage* msg, const DecisionBody& body) { SendFields(msg, body, DecisionFields); }
void ReadDecision(IKRMessage* msg, DecisionBody* out) {
  GameMessageReader r(msg);
  // The speaker is cut to 127 characters and the ids to 511, but the cursor passes each full text,
  // so a long speaker does not disturb the fields after it.
  TakeFields(r, out, DecisionFields);
}

// ---- 114, 123, 135 ----

void WriteLevelProperties(IKRMessage* msg, const LevelPropertiesBody& body) {
  SendFields(msg, body, LevelPropertiesFields);
}
LevelPropertiesBody ReadLevelProperties(IKRMessage* msg) {
  return ReceiveFields<LevelPropertiesBody>(msg, LevelPropertiesFields);
}

void WriteTransmission(GameMessageWriter& w, const TransmissionBody& body) { PutFields(w, body, TransmissionFields); }
TransmissionBody ReadTransmission(IKRMessage* msg) { return ReceiveFields<TransmissionBody>(msg, TransmissionFields); }

void WriteTeamIntelScore(IKRMessage* msg, const TeamIntelScoreBody& body) {
  SendFields(msg, body, TeamIntelScoreFields);
}
TeamIntelScoreBody ReadTeamIntelScore(IKRMessage* msg) {
  return ReceiveFields<TeamIntelScoreBody>(msg, TeamIntelScoreFields);
}

// ---- The player object and its client ----

void WritePlayerUpdate(IKRMessage* msg, const PlayerUpdateBody& body) { SendFields(msg, body, PlayerUpdateFields); }
void ReadPlayerUpdate(IKRMessage* msg, PlayerUpdateBody* out) {
  GameMessageReader r(msg);
  TakeFields(r, out, PlayerUpdateFields);
}

void WritePlayerIdentity(IKRMessage* msg, const PlayerIdentityBody& body) {
  SendFields(msg, body, PlayerIdentityFields);
}
void ReadPlayerIdentity(IKRMessage* msg, PlayerIdentityBody* out) {
  GameMessageReader r(msg);
  TakeFields(r, out, PlayerIdentityFields);
}

// The vector is used as three plain numbers, x for pitch, y for yaw and z for roll; the shared
// vector list knows nothing of this, so both sides must keep to it.
void WriteViewAngles(IKRMessage* msg, const KRVector& pitchYawRoll) { SendFields(msg, pitchYawRoll, VectorFields); }
KRVector ReadViewAngles(IKRMessage* msg) { return ReceiveFields<KRVector>(msg, VectorFields); }

void WritePlayerDamaged(IKRMessage* msg, const PlayerDamagedBody& body) { SendFields(msg, body, PlayerDamagedFields); }
PlayerDamagedBody ReadPlayerDamaged(IKRMessage* msg) {
  return ReceiveFields<PlayerDamagedBody>(msg, PlayerDamagedFields);
}

void WriteClientFlagToggle(IKRMessage* msg, const ClientFlagToggleBody& body) {
  SendFields(msg, body, ClientFlagToggleFields);
}
// An empty body gives kind 0 and not the struct's default of 12, so it is not taken for a run lock
// change.
ClientFlagToggleBody ReadClientFlagToggle(IKRMessage* msg) {
  return ReceiveFields<ClientFlagToggleBody>(msg, ClientFlagToggleFields);
}

void WritePlayerCamera(IKRMessage* msg, const PlayerCameraBody& body) { SendFields(msg, body, PlayerCameraFields); }
PlayerCameraBody ReadPlayerCamera(IKRMessage* msg) { return ReceiveFields<PlayerCameraBody>(msg, PlayerCameraFields); }

void WriteShowObjectName(IKRMessage* msg, const char* name) {
  GameMessageWriter w;
  BodyOut(w).str(name);
  w.WriteTo(msg);
}

void ReadShowObjectName(IKRMessage* msg, char* buffer, size_t size) {
  GameMessageReader r(msg);
  // Size is the full room in buffer, the NUL included, so at most size - 1 characters of the name
  // are kept.
  BodyIn(r).str(buffer, size);
}
