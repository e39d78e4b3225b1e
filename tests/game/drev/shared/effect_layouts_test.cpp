// The effect layouts the characters and weapons write: golden bytes of the character
// effect's create struct and its 231 sub-messages, the weapon, pickup, player-sound and
// player-vehicle effects, each read back through its reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drev/shared/sfx_messages.h"

namespace {

// Copies exactly the bytes written so far, so a comparison catches extra or missing bytes as well
// as wrong ones.
std::vector<uint8_t> Bytes(const GameMessageWriter& w) { return std::vector<uint8_t>(w.Data(), w.Data() + w.Size()); }

// Takes the float's bytes in the order the host stores them, while the integers in the expected
// arrays are spelled out low byte first. On a little-endian machine 0.5 becomes 00 00 00 3F.
std::vector<uint8_t> FloatBytes(float v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  return {b[0], b[1], b[2], b[3]};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(EffectLayoutsTest, CharacterCreateStruct) {
  // The fields are set in the order they are written: six single bytes, the four-byte stealth,
  // then two more bytes, 12 in all.
  CHARCREATESTRUCT cs;
  cs.subclassByte0 = 1;
  cs.effectFlags = 0x12;
  cs.modelId = 3;
  cs.style = 4;
  cs.trackerIdCounter = 2;
  cs.subclassByte1 = 5;
  cs.stealth = 0.5f;
  cs.subclassByte2 = 255;
  cs.alignment = 2;
  GameMessageWriter w;
  WriteCharacterFX(w, cs);
  EXPECT_EQ(Bytes(w), Join({{1, 0x12, 3, 4, 2, 5}, FloatBytes(0.5f), {255, 2}}));
  GameBodyView r(w.Data(), w.Size());
  CHARCREATESTRUCT back;
  ReadCharacterFX(r, &back);
  EXPECT_EQ(back, cs);
  EXPECT_EQ(r.Remaining(), 0u);
  GameBodyView shortBody(w.Data(), 7);  // cut inside the stealth: it and what follows read as zeros
  // back still holds the full values of the read above, so the zeros checked below prove that the
  // reader overwrites fields it has no bytes for. Seven bytes are the six leading fields and one
  // of the four stealth bytes.
  ReadCharacterFX(shortBody, &back);
  EXPECT_EQ(back.trackerIdCounter, 2);
  EXPECT_EQ(back.stealth, 0.0f);
  EXPECT_EQ(back.alignment, 0);
}

TEST(EffectLayoutsTest, CharacterSubMessages) {
  // What each sub-message starts with: the effect id 24, then the object 0x00051234 in eight
  // bytes, low byte first, with the upper four zero.
  const std::vector<uint8_t> head = {24, 0x34, 0x12, 0x05, 0x00, 0, 0, 0, 0};
  struct Row {
    CharacterFXMessage m;
    std::vector<uint8_t> payload;
  };
  CharacterFXMessage lip;
  lip.subId = CFX_LIP_SYNC;
  std::strcpy(lip.sound, "Snd\\Hi.wav");
  lip.radius = 2.0f;
  CharacterFXMessage stealth;
  stealth.subId = CFX_STEALTH;
  stealth.stealth = 0.25f;
  CharacterFXMessage reset;
  reset.subId = CFX_RESET_TRACKER;
  reset.value = 1;
  // The same sub-id has two lengths: with value 0 the point follows, and with value 1, as in
  // released below, the message ends after the value.
  CharacterFXMessage hook;
  hook.subId = CFX_ZIPCORD;
  hook.value = 0;
  hook.point = {1, 2, 3};
  CharacterFXMessage released;
  released.subId = CFX_ZIPCORD;
  released.value = 1;
  CharacterFXMessage heat;
  heat.subId = CFX_HEAT_ON;
  // Only the model is set, so the expected payload also pins the defaults of the create struct:
  // style 255, stealth 1.0, the third subclass byte 255 and the rest 0. Its layout is the one
  // checked in the test above, after the sub-id 20.
  CharacterFXMessage whole;
  whole.subId = CFX_CREATE_STRUCT;
  whole.createStruct.modelId = 9;
  // A count byte is followed by that many script numbers, here 2, 0, 3. The 0 is a real entry and
  // doesn't end the list.
  CharacterFXMessage scripts;
  scripts.subId = CFX_NODE_SCRIPTS;
  scripts.scriptCount = 2;
  scripts.scripts[0] = 0;
  scripts.scripts[1] = 3;
  // The longest payload: the looked-at object in eight bytes, the node name up to and including
  // its zero byte, two floats and the value byte.
  CharacterFXMessage look;
  look.subId = CFX_LOOK_AT_OBJECT;
  look.lookObject = 0x00060002;
  std::strcpy(look.node, "Head_node");
  look.turnRate = 130.0f;
  look.duration = 8.0f;
  look.value = 1;
  const Row rows[] = {
      {lip, Join({{2}, {'S', 'n', 'd', '\\', 'H', 'i', '.', 'w', 'a', 'v', 0}, FloatBytes(2.0f)})},
      {stealth, Join({{6}, FloatBytes(0.25f)})},
      {reset, {7, 1}},
      {hook, Join({{14, 0}, FloatBytes(1), FloatBytes(2), FloatBytes(3)})},
      {released, {14, 1}},
      {heat, {12}},
      {whole, Join({{20, 0, 0, 9, 255, 0, 0}, FloatBytes(1.0f), {255, 0}})},
      {scripts, {5, 2, 0, 3}},
      {look, Join({{3, 0x02, 0x00, 0x06, 0x00, 0, 0, 0, 0}, {'H', 'e', 'a', 'd', '_', 'n', 'o', 'd', 'e', 0},
                   FloatBytes(130.0f), FloatBytes(8.0f), {1}})},
  };
  // Each row is copied because the object is filled in here; all rows share one object, so the
  // same head fits them all.
  for (Row row : rows) {
    SCOPED_TRACE(int(row.m.subId));
    row.m.object = 0x00051234;
    GameMessageWriter w;
    WriteCharacterFXMessage(w, row.m);
    EXPECT_EQ(Bytes(w), Join({head, row.payload}));
    GameBodyView r(w.Data(), w.Size());
    CharacterFXMessage back;
    EXPECT_TRUE(ReadCharacterFXMessage(r, &back));
    // Compares the whole struct, so fields that this sub-message doesn't carry must come back at
    // their defaults.
    EXPECT_EQ(back, row.m);
    EXPECT_EQ(r.Remaining(), 0u);
  }
  // Another effect's message, or one that ends after the object, is no sub-message.
  GameMessageWriter bare;
  // Writes the head alone, with no sub-id after it.
  WriteCharacterFXBare(bare, 0x00051234);
  EXPECT_EQ(Bytes(bare), head);
  GameBodyView r(bare.Data(), bare.Size());
  CharacterFXMessage back;
  EXPECT_FALSE(ReadCharacterFXMessage(r, &back));
  // The object has been read by the time the missing sub-id makes the read fail, so a caller can
  // see a filled-in object along with a false result.
  EXPECT_EQ(back.object, 0x00051234u);
  // Has the same shape as a character message with a sub-id, but starts with 38 instead of 24, so
  // only the effect id can be the reason for refusing it.
  const uint8_t body[] = {38, 1, 0, 0, 0, 0, 0, 0, 0, 2};
  GameBodyView other(body, sizeof body);
  EXPECT_FALSE(ReadCharacterFXMessage(other, &back));
}

TEST(EffectLayoutsTest, WeaponPickupSoundAndVehicleEffects) {
  // Written as the shooter in eight bytes, five small fields and three vectors: 14 + 36 = 50
  // bytes. The flags take two bytes, low byte first, so 0x4F10 appears as 0x10, 0x4F.
  WeaponFX fx;
  fx.shooter = 7;
  fx.weaponId = 1;
  fx.ammoId = 2;
  fx.surfaceType = 110;
  fx.flags = 0x4F10;
  fx.clientId = 3;
  fx.startPos = {1, 2, 3};
  fx.impactPos = {4, 5, 6};
  fx.normal = {0, 0, 1};
  GameMessageWriter w;
  WriteWeaponFX(w, fx);
  EXPECT_EQ(Bytes(w), Join({{7, 0, 0, 0, 0, 0, 0, 0, 1, 2, 110, 0x10, 0x4F, 3}, FloatBytes(1), FloatBytes(2),
                            FloatBytes(3), FloatBytes(4), FloatBytes(5), FloatBytes(6), FloatBytes(0), FloatBytes(0),
                            FloatBytes(1)}));
  GameBodyView r(w.Data(), w.Size());
  WeaponFX fxBack;
  ReadWeaponFX(r, &fxBack);
  EXPECT_EQ(fxBack, fx);

  GameMessageWriter pickup;
  WritePickupItemFX(pickup, PICKUPITEMCREATESTRUCT{1, 0});
  EXPECT_EQ(Bytes(pickup), (std::vector<uint8_t>{1, 0}));
  GameBodyView pr(pickup.Data(), pickup.Size());
  PICKUPITEMCREATESTRUCT pickupBack;
  ReadPickupItemFX(pr, &pickupBack);
  EXPECT_EQ(pickupBack, (PICKUPITEMCREATESTRUCT{1, 0}));

  // The position covers the cases that matter: 10.5 is floor 10 and 0.5 * 256 = 128; -2.25 has
  // floor -3 (0xFFFD) and fraction 0.75, so 192; 300 needs both floor bytes (0x012C) and has
  // fraction 0. Three bytes per component make 9 instead of 12.
  PlayerSoundFX sound{PSND_DRY_FIRE, 4, 0, {10.5f, -2.25f, 300}};
  GameMessageWriter sw;
  WritePlayerSoundFX(sw, sound);
  // Compressed: per component a 16-bit floor and its fraction in 256ths.
  EXPECT_EQ(Bytes(sw), (std::vector<uint8_t>{7, 4, 0, 10, 0, 128, 0xFD, 0xFF, 192, 0x2C, 0x01, 0}));
  GameBodyView sr(sw.Data(), sw.Size());
  PlayerSoundFX soundBack;
  ReadPlayerSoundFX(sr, &soundBack);
  // Exact equality holds because each fraction here is a whole number of 256ths; a value such as
  // 0.1 would come back slightly changed.
  EXPECT_EQ(soundBack, sound);

  GameMessageWriter vw;
  WritePlayerVehicleFX(vw, PVCREATESTRUCT{2});
  EXPECT_EQ(Bytes(vw), (std::vector<uint8_t>{2}));
  GameBodyView vr(vw.Data(), vw.Size());
  PVCREATESTRUCT vehicleBack;
  ReadPlayerVehicleFX(vr, &vehicleBack);
  EXPECT_EQ(vehicleBack.vehicleType, 2);
}

// The effects of combat written here: the projectile (19) and the body's fade (game
// message 231 to effect 38).
TEST(EffectLayoutsTest, CombatEffects) {
  GameMessageWriter pw;
  WriteProjectileFX(pw, ProjectileFX{3, 4, 255});
  EXPECT_EQ(Bytes(pw), (std::vector<uint8_t>{3, 4, 255}));
  GameBodyView pr(pw.Data(), pw.Size());
  ProjectileFX projectileBack;
  ReadProjectileFX(pr, &projectileBack);
  EXPECT_EQ(projectileBack, (ProjectileFX{3, 4, 255}));

  GameMessageWriter fade;
  // The object's bytes go out low first, so 0x01020304 appears as 4, 3, 2, 1, then four zero bytes
  // and the sub-id 2.
  WriteBodyFXMessage(fade, 0x01020304u, BFX_FADE_OUT);
  EXPECT_EQ(Bytes(fade), (std::vector<uint8_t>{38, 4, 3, 2, 1, 0, 0, 0, 0, 2}));
  GameBodyView fr(fade.Data(), fade.Size());
  // Both start at 0, which differs from the expected values, so a read that reports success
  // without storing anything would be noticed.
  ObjectHandle who = 0;
  uint8_t sub = 0;
  ASSERT_TRUE(ReadBodyFXMessage(fr, &who, &sub));
  EXPECT_EQ(who, 0x01020304u);
  EXPECT_EQ(sub, BFX_FADE_OUT);
  // The reverse of the check in the character test: well formed, but with the character effect's
  // id 24 in front, so the body reader must refuse it.
  const uint8_t other[] = {24, 1, 0, 0, 0, 0, 0, 0, 0, 2};
  GameBodyView notBody(other, sizeof other);
  EXPECT_FALSE(ReadBodyFXMessage(notBody, &who, &sub));
}

}  // namespace
