// The game messages as the client shell writes them and the server shell reads them back,
// and the server's messages as the client reads them: byte for byte against golden tables,
// every cut body read as zeros from the cut on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "drev/shared/game_messages.h"
#include "shell_fixture.h"
#include "support/server/hex_bytes.h"

namespace drev::test {
namespace {

using drev::compat::MessageBuffer;

// A text field: its bytes and the NUL.
std::string Text(const char* text) {
  // The result is hex text rather than raw bytes, so it can stand as one entry in a Golden's
  // fields. Text("Warden") gives seven bytes, the six letters and the zero.
  std::vector<uint8_t> bytes(text, text + std::strlen(text));
  bytes.push_back(0);
  return HexBytes(bytes);
}

// Body has to be named at the call, because a lambda is not itself a std::function and gives the
// compiler nothing to deduce the type from. The body is returned by value after the reader is
// released, and the byte vector outlives the reader in either case.
template <class Body>
Body ReadBytes(const std::vector<uint8_t>& bytes, const std::function<Body(IKRMessage*)>& read) {
  MessageBuffer* r = MessageBuffer::CreateReader(bytes.data(), bytes.size());
  Body body = read(r);
  r->Release();
  return body;
}

// One layout: the body, its golden fields (hex, one entry per field), the writer and reader.
template <class Body>
struct Golden {
  std::string name;
  Body body;
  // How the hex is split matters as much as the bytes: the end of each entry is a boundary for the
  // cut check. A vector is one entry of 12 bytes, so a cut anywhere inside it must zero all three
  // components. Spaces within an entry are only for reading.
  std::vector<std::string> fields;
};

// The writer writes the golden bytes, the reader gives the body back, and a body cut at any
// byte reads as the body cut at the field boundary before it with zeros after: no field reads
// leftover bytes, and nothing is read again from the start.
template <class Body>
void CheckGoldens(const std::vector<Golden<Body>>& goldens, const std::function<void(IKRMessage*, const Body&)>& write,
                  const std::function<Body(IKRMessage*)>& read) {
  for (const Golden<Body>& g : goldens) {
    SCOPED_TRACE(g.name);
    std::vector<uint8_t> golden;
    // The leading 0 gives a cut inside the first field a boundary to fall back to.
    std::vector<size_t> boundaries{0};
    for (const std::string& field : g.fields) {
      const std::vector<uint8_t> bytes = BytesFromHex(field);
      golden.insert(golden.end(), bytes.begin(), bytes.end());
      boundaries.push_back(golden.size());
    }
    // Both sides are turned into hex text, so a mismatch prints the bytes themselves. The bodies
    // below are compared with their own operator== inside EXPECT_TRUE, which says no more than
    // that they differ.
    EXPECT_EQ(HexBytes(WrittenBytes([&](IKRMessage* m) { write(m, g.body); })), HexBytes(golden));
    EXPECT_TRUE(ReadBytes<Body>(golden, read) == g.body);
    // The uncut body is already covered by the read above, so the cuts stop one byte short of it.
    // Cut 0 is the empty body.
    for (size_t cut = 0; cut < golden.size(); ++cut) {
      // The boundaries ascend, so the last one not beyond the cut wins. For the fields 01, 00, 0C
      // and a four-byte float they are 0, 1, 2, 3 and 7; a cut at 5 gives 3, and the half-present
      // float must read as zero.
      size_t whole = 0;
      for (size_t b : boundaries) {
        if (b <= cut) whole = b;
      }
      std::vector<uint8_t> padded(golden.begin(), golden.begin() + whole);
      // The padding restores the full length, so this read has real zero bytes where the cut one
      // runs out. A zeroed kind, flag or count may select a shorter layout, but it does so for
      // both reads alike.
      padded.resize(golden.size(), 0);
      const std::vector<uint8_t> cutBytes(golden.begin(), golden.begin() + cut);
      EXPECT_TRUE(ReadBytes<Body>(cutBytes, read) == ReadBytes<Body>(padded, read)) << "cut at " << cut;
    }
  }
}

// The remaining members keep the body's defaults. Kinds without an event byte, such as PA_DAMAGE,
// leave event at 0, which is also what the reader must hand back for them.
PlayerActionBody Action(uint8_t kind, uint8_t event = 0) {
  PlayerActionBody b;
  b.kind = kind;
  b.event = event;
  return b;
}

TEST(GameMessagesTest, PlayerActionEveryKind) {
  PlayerActionBody fall = Action(PA_DAMAGE);
  fall.damageType = 5;
  fall.amount = 12.3f;
  fall.direction = {0, 1, 0};
  // The target takes eight bytes on the wire, low byte first: 07 00 01 00 and then four zeros.
  fall.target = 0x00010007;
  PlayerActionBody timed = Action(PA_DAMAGE);
  timed.damageType = 3;
  timed.amount = 1;
  // The flag decides the layout: with 1 a float follows it, here 1.1 as CD CC 8C 3F, and the
  // target comes after that. In the fall case above the flag is 00 and the target follows
  // directly.
  timed.hasDuration = 1;
  timed.duration = 1.1f;
  timed.target = 3;
  PlayerActionBody impact = Action(PA_VEHICLE_IMPACT);
  impact.damageType = 7;
  impact.amount = 50.7f;
  impact.direction = {1, 0, 0};
  // The impact has the layout of the damage with one more vector, the position, between the
  // direction and the duration flag.
  impact.position = {0, 0, 5};
  impact.target = 0x00020009;
  PlayerActionBody beam = Action(PA_FLASHLIGHT, FLASHLIGHT_BEAM_POINT);
  // The beam point is packed into three bytes per component: a signed 16-bit whole part rounded
  // down, then a fraction in 256ths. 10.5 is 0A 00 80 (10 + 128/256), and -2.25 is FD FF C0 (-3 +
  // 192/256). A value that is no multiple of 1/256 would not come back equal, so keep to such
  // values here.
  beam.point = {10.5f, -2.25f, 3};
  PlayerActionBody zip = Action(PA_ZIPCORD, ZIPCORD_START);
  // Unlike the beam point, the zip-cord point travels as three full floats, and the end event
  // carries no point at all.
  zip.point = {1, 2, 3};
  const std::vector<Golden<PlayerActionBody>> goldens = {
      {"1 jumped", Action(PA_MOVEMENT, MOVE_JUMPED), {"01", "01"}},
      {"1 landed", Action(PA_MOVEMENT, MOVE_LANDED), {"01", "03"}},
      {"2 fall damage",
       fall,
       {"02", "05", "CD CC 44 41", "00 00 00 00 00 00 80 3F 00 00 00 00", "00", "07 00 01 00 00 00 00 00"}},
      {"2 with a duration",
       timed,
       {"02", "03", "00 00 80 3F", "00 00 00 00 00 00 00 00 00 00 00 00", "01", "CD CC 8C 3F",
        "03 00 00 00 00 00 00 00"}},
      {"3 value", Action(PA_VALUE, 9), {"03", "09"}},
      {"4 flashlight on", Action(PA_FLASHLIGHT, FLASHLIGHT_ON), {"04", "00"}},
      {"4 flashlight off", Action(PA_FLASHLIGHT, FLASHLIGHT_OFF), {"04", "01"}},
      {"4 beam point", beam, {"04", "02", "0A 00 80 FD FF C0 03 00 00"}},
      {"5 zip-cord start", zip, {"05", "00", "00 00 80 3F 00 00 00 40 00 00 40 40"}},
      {"5 zip-cord end", Action(PA_ZIPCORD, ZIPCORD_END), {"05", "01"}},
      {"6 value", Action(PA_PLAYER_VALUE, 4), {"06", "04"}},
      {"7 vehicle impact",
       impact,
       {"07", "07", "CD CC 4A 42", "00 00 80 3F 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 A0 40", "00",
        "09 00 02 00 00 00 00 00"}},
      {"8 next weapon", Action(PA_NEXT_WEAPON), {"08"}},
      {"9 is no kind: nothing follows", Action(9), {"09"}},
  };
  CheckGoldens<PlayerActionBody>(
      goldens, [](IKRMessage* m, const PlayerActionBody& b) { WritePlayerAction(m, b); },
      [](IKRMessage* m) {
        // A new body for each read: fields the kind does not carry stay at their defaults, which
        // is what the expected bodies hold there too.
        PlayerActionBody b;
        ReadPlayerAction(m, &b);
        return b;
      });
}

// Ammunition ids 10 to 13 have the types 0 to 3.
int32_t TestAmmoType(uint8_t ammoId) { return ammoId >= 10 && ammoId <= 13 ? ammoId - 10 : -1; }

TEST(GameMessagesTest, WeaponFireForAmmoTypesZeroToThree) {
  std::vector<Golden<WeaponFireBody>> goldens;
  // What follows the time for each type: a throw speed for type 1, an eight-byte target for type
  // 3, nothing for types 0 and 2.
  const char* tails[4] = {nullptr, "CD 4C 7A 43", nullptr, "05 00 02 00 00 00 00 00"};
  for (int type = 0; type < 4; ++type) {
    WeaponFireBody b;
    b.firePosition = {1, 2, 3};
    b.viewPosition = {1, 2, 4};
    b.direction = {0, 0, 1};
    b.randomSeed = 7;
    b.weaponId = 3;
    // Must stay in step with TestAmmoType, which turns 10 to 13 back into 0 to 3. Any other id
    // gives -1.
    b.ammoId = static_cast<uint8_t>(10 + type);
    b.spread = 128;
    // 123456 is 0x1E240, so the four bytes are 40 E2 01 00.
    b.timeMs = 123456;
    if (type == 1) b.throwSpeed = 250.3f;
    if (type == 3) b.gadgetTarget = 0x00020005;
    // Two hex digits and the NUL fit; the values run from 0A to 0D. The Golden copies the text
    // into a string, so reusing the buffer in the next round is harmless.
    char ammo[4];
    std::snprintf(ammo, sizeof ammo, "%02X", 10 + type);
    Golden<WeaponFireBody> g{"ammo type " + std::to_string(type), b,
                             {"00 00 80 3F 00 00 00 40 00 00 40 40", "00 00 80 3F 00 00 00 40 00 00 80 40",
                              "00 00 00 00 00 00 00 00 00 00 80 3F", "07", "03", ammo, "00", "80", "40 E2 01 00"}};
    // The check is needed because a std::string must not be built from a null pointer.
    if (tails[type]) g.fields.push_back(tails[type]);
    goldens.push_back(g);
  }
  // The writer is given the type itself, while the reader is given the function: it learns the
  // ammunition id only partway through the body, and needs the type to know which tail to expect.
  CheckGoldens<WeaponFireBody>(
      goldens, [](IKRMessage* m, const WeaponFireBody& b) { WriteWeaponFire(m, b, TestAmmoType(b.ammoId)); },
      [](IKRMessage* m) {
        WeaponFireBody b;
        ReadWeaponFire(m, &b, TestAmmoType);
        return b;
      });
}

// The two values beside the data travel outside the embedded message: the ammunition as the float
// 00 00 80 40, the music as 03 00 00 00. The kind is not set here and goes out as its default, 02.
// The block is 27 bytes, hence the length 1B: five single bytes, two floats, a count with two ids
// (9) and a count with one id (5).
ClientDataBlock SampleClientData() {
  ClientDataBlock block;
  block.currentAmmo = 4;
  block.musicIntensity = 3;
  block.data.difficulty = 2;
  block.data.level = 1;
  block.data.mission = 0;
  block.data.flashlight = 1;
  block.data.pitch = 0.5f;
  block.data.yaw = -1;
  block.data.objectiveCount = 2;
  block.data.objectives[0] = 1001;
  block.data.objectives[1] = 1002;
  block.data.completedCount = 1;
  block.data.completed[0] = 900;
  return block;
}
// SampleClientData's embedded message as one field (length and block).
const char* kSampleEmbedded =
    "1B 00 00 00  02 02 01 00 01  00 00 00 3F  00 00 80 BF  02 E9 03 00 00 EA 03 00 00  01 84 03 00 00";

TEST(GameMessagesTest, LoadAndSaveRequestsWithClientData) {
  LoadGameBody restore;
  restore.loadType = LOAD_RESTORE;
  restore.difficulty = 2;
  restore.fadeBodies = 1;
  std::snprintf(restore.world, sizeof restore.world, "Worlds\\DemoAnnex");
  // A single space, not an empty name, so the golden is 20 00.
  std::snprintf(restore.dataName, sizeof restore.dataName, " ");
  std::snprintf(restore.saveFile, sizeof restore.saveFile, "Save\\Slot09.sav");
  restore.clientData = SampleClientData();
  LoadGameBody fresh;
  fresh.loadType = LOAD_NEW_MISSION;
  fresh.difficulty = 1;
  std::snprintf(fresh.world, sizeof fresh.world, "Worlds\\DemoRoom");
  std::snprintf(fresh.dataName, sizeof fresh.dataName, " ");
  std::snprintf(fresh.saveFile, sizeof fresh.saveFile, " ");
  // The client data goes out as a bare length of zero. Reading that back must give a block without
  // data and with kind 0, so the expected body has to say both. The ammunition is left unset and
  // goes out as -1.
  fresh.clientData.hasData = false;
  fresh.clientData.data.kind = 0;
  // Names of the longest kind: the body outgrows the writer's inline bytes inside the data
  // name, and the client data's length is filled in after that.
  const std::string longWorld = "Worlds\\" + std::string(LoadGameBody::kNameBytes - 8, 'W');
  // Each of the three names is kNameBytes - 1 characters long, prefix included: 7 + (kNameBytes -
  // 8) for the world, 5 + (kNameBytes - 6) for the save file. The NUL then takes the last byte of
  // the array and snprintf cuts nothing off.
  const std::string longData(LoadGameBody::kNameBytes - 1, 'D');
  const std::string longSave = "Save\\" + std::string(LoadGameBody::kNameBytes - 6, 'S');
  LoadGameBody longNames = restore;
  std::snprintf(longNames.world, sizeof longNames.world, "%s", longWorld.c_str());
  std::snprintf(longNames.dataName, sizeof longNames.dataName, "%s", longData.c_str());
  std::snprintf(longNames.saveFile, sizeof longNames.saveFile, "%s", longSave.c_str());
  CheckGoldens<LoadGameBody>(
      {{"restore",
        restore,
        {"03", "02", "01", Text("Worlds\\DemoAnnex"), "20 00", Text("Save\\Slot09.sav"), "00 00 80 40", "03 00 00 00",
         kSampleEmbedded}},
       {"new mission, no client data",
        fresh,
        {"01", "01", "00", Text("Worlds\\DemoRoom"), "20 00", "20 00", "00 00 80 BF", "00 00 00 00", "00 00 00 00"}},
       {"restore with the longest names",
        longNames,
        {"03", "02", "01", Text(longWorld.c_str()), Text(longData.c_str()), Text(longSave.c_str()), "00 00 80 40",
         "03 00 00 00", kSampleEmbedded}}},
      [](IKRMessage* m, const LoadGameBody& b) { WriteLoadGame(m, b); },
      [](IKRMessage* m) {
        LoadGameBody b;
        ReadLoadGame(m, &b);
        return b;
      });

  // The leading 00 in the golden is a field this body leaves at its default. After the file name
  // the tail is the same as in the load request: ammunition, music, embedded data.
  SaveGameBody quick;
  std::snprintf(quick.saveFile, sizeof quick.saveFile, "Save\\Quick.sav");
  quick.clientData = SampleClientData();
  CheckGoldens<SaveGameBody>(
      {{"quick save", quick, {"00", Text("Save\\Quick.sav"), "00 00 80 40", "03 00 00 00", kSampleEmbedded}}},
      [](IKRMessage* m, const SaveGameBody& b) { WriteSaveGame(m, b); },
      [](IKRMessage* m) {
        SaveGameBody b;
        ReadSaveGame(m, &b);
        return b;
      });
}

TEST(GameMessagesTest, ServerMessagesTheClientReads) {
  // The last field is a float even when it holds an id: objective 1001 goes out as 1001.0, 00 40
  // 7A 44. A float holds whole numbers exactly up to 16777216, so larger ids could change on the
  // way.
  CheckGoldens<PlayerInfoBody>({{"ammo picked up", {IC_AMMO, 0, 12, 30}, {"01", "00", "0C", "00 00 F0 41"}},
                                {"objective added", {IC_OBJECTIVE, OBJECTIVE_ADD, 0, 1001}, {"09", "00", "00", "00 40 7A 44"}}},
                               [](IKRMessage* m, const PlayerInfoBody& b) { WritePlayerInfo(m, b); },
                               [](IKRMessage* m) { return ReadPlayerInfo(m); });

  CheckGoldens<TeamIntelScoreBody>({{"team intel score", {0x01020304, 2, 25}, {"04 03 02 01", "02", "19"}}},
                                   [](IKRMessage* m, const TeamIntelScoreBody& b) { WriteTeamIntelScore(m, b); },
                                   [](IKRMessage* m) { return ReadTeamIntelScore(m); });

  // The same golden as inside the load and save requests, so the data sent alone and the data
  // embedded there have to stay identical, length included.
  CheckGoldens<ClientData>({{"client data", SampleClientData().data, {kSampleEmbedded}}},
                           [](IKRMessage* m, const ClientData& d) { WriteClientDataMessage(m, d); },
                           [](IKRMessage* m) {
                             ClientData d;
                             ReadClientDataMessage(m, &d);
                             return d;
                           });

  MovePhysicsBody all;
  // All five parts together give the flags 1F 00. The parts follow in a fixed order, so a change
  // to one part's size moves everything behind it.
  all.flags = MOVEPHYS_FILES | MOVEPHYS_GRAVITY | MOVEPHYS_CONTAINERS | MOVEPHYS_TUNABLES | MOVEPHYS_MODEL;
  all.containerCount = 1;
  // One container takes 22 bytes: a byte, a vector of 12, two floats and a byte.
  all.containers[0] = {1, {0, 0, 1}, -500, 0.5f, 1};
  all.friction = 5.1f;
  std::snprintf(all.modelFile, sizeof all.modelFile, "M.abc");
  std::snprintf(all.skinFile, sizeof all.skinFile, "S.dtx");
  all.globalForce = {0, -2000, 0};
  // Ten floats, each its own golden entry, so the cut check also falls between them. The memcpy
  // below takes its size from this array, so it must not outgrow the body's.
  const float tunables[10] = {140, 280, 175, 550, 0, 1, 3000, 1, 200, 5};
  std::memcpy(all.tunables, tunables, sizeof tunables);
  all.physicsModel = 2;
  // The flags 0C 00 announce tunables, yet the golden ends at the count: the writer has to stop
  // there as well as the reader.
  MovePhysicsBody abandoned;
  abandoned.flags = MOVEPHYS_CONTAINERS | MOVEPHYS_TUNABLES;
  abandoned.containerCount = 4;
  abandoned.abandoned = true;
  CheckGoldens<MovePhysicsBody>(
      {{"every part",
        all,
        {"1F 00", "01", "01", "00 00 00 00 00 00 00 00 00 00 80 3F", "00 00 FA C3", "00 00 00 3F", "01", "33 33 A3 40",
         Text("M.abc"), Text("S.dtx"), "00", "00 00 00 00 00 00 FA C4 00 00 00 00", "00 00 0C 43", "00 00 8C 43",
         "00 00 2F 43", "00 80 09 44", "00 00 00 00", "00 00 80 3F", "00 80 3B 45", "00 00 80 3F", "00 00 48 43",
         "00 00 A0 40", "02"}},
       // A count of 4 abandons the message: the tunables after it are not read.
       {"count 4 abandons the rest", abandoned, {"0C 00", "04"}}},
      [](IKRMessage* m, const MovePhysicsBody& b) { WriteMovePhysics(m, b); },
      [](IKRMessage* m) {
        MovePhysicsBody b;
        ReadMovePhysics(m, &b);
        return b;
      });
}

// The shorter bodies of both directions: the activation and the weapon sound from the
// client, the one-byte bodies (105, 130 and 240 from the client, 170, 190, 243), the
// server's weapon change by command and the decision.
TEST(GameMessagesTest, ShortBodiesOfBothDirections) {
  CheckGoldens<ActivateBody>(
      {{"activation", {{1, 2, 3}, {0, 0, -1}, 0},
        {"00 00 80 3F 00 00 00 40 00 00 40 40", "00 00 00 00 00 00 00 00 00 00 80 BF", "00"}}},
      [](IKRMessage* m, const ActivateBody& b) { WriteActivate(m, b); },
      [](IKRMessage* m) { return ReadActivate(m); });
  CheckGoldens<WeaponSoundBody>(
      {{"dry fire", {7, 3, 1, {-1, 0, 2.5f}}, {"07", "03", "01", "00 00 80 BF 00 00 00 00 00 00 20 40"}}},
      [](IKRMessage* m, const WeaponSoundBody& b) { WriteWeaponSound(m, b); },
      [](IKRMessage* m) { return ReadWeaponSound(m); });
  CheckGoldens<uint8_t>({{"one byte", 0xC8, {"C8"}}}, [](IKRMessage* m, const uint8_t& b) { WriteByteBody(m, b); },
                        [](IKRMessage* m) { return ReadByteBody(m); });
  // Two values are given but three fields are written: the 00 after the weapon is not set here.
  // The ammunition is a float, which leaves room for -1 as the mark for the weapon's own.
  CheckGoldens<WeaponChangeBody>(
      {{"the weapon's own ammunition", {21, -1.0f}, {"15", "00", "00 00 80 BF"}},
       {"ammunition 2", {20, 2.0f}, {"14", "00", "00 00 00 40"}}},
      [](IKRMessage* m, const WeaponChangeBody& b) { WriteWeaponChange(m, b); },
      [](IKRMessage* m) { return ReadWeaponChange(m); });
  DecisionBody decision;
  decision.promptId = 0x01020304;
  std::snprintf(decision.speaker, sizeof decision.speaker, "Warden");
  decision.windowFlag = 1;
  // The ids travel as one text, not as numbers. The space and the tab between them must arrive
  // unchanged, so the field is nine bytes with its NUL.
  std::snprintf(decision.ids, sizeof decision.ids, "11 12\t13");
  CheckGoldens<DecisionBody>({{"three choices", decision, {"04 03 02 01", Text("Warden"), "01", Text("11 12\t13")}}},
                             [](IKRMessage* m, const DecisionBody& b) { WriteDecision(m, b); },
                             [](IKRMessage* m) {
                               DecisionBody b;
                               ReadDecision(m, &b);
                               return b;
                             });
}

TEST(GameMessagesTest, AbandonedMovePhysicsIgnoresWhatFollowsTheCount) {
  // Four containers, the friction and the tunables written after the count.
  std::vector<uint8_t> bytes = BytesFromHex("0C 00 04");
  // Unlike the golden case, the bytes here go on after the count. Four 0x41 bytes make a float of
  // about 12.08, so a reader that went on would leave values that show in the comparison.
  bytes.resize(bytes.size() + 3 * 22 + 4 + 40, 0x41);
  MovePhysicsBody body;
  // Put in before the read, while the expected body is made new: the read must not leave this
  // value where the comparison can see it.
  body.tunables[0] = 1;
  MessageBuffer* r = MessageBuffer::CreateReader(bytes.data(), bytes.size());
  ReadMovePhysics(r, &body);
  r->Release();
  MovePhysicsBody expected;
  expected.flags = MOVEPHYS_CONTAINERS | MOVEPHYS_TUNABLES;
  expected.containerCount = 4;
  expected.abandoned = true;
  EXPECT_TRUE(body == expected);
}

// Objective lists longer than the 20 the client keeps: the rest are read and dropped, so the
// completed list after them is still found; a list that runs out stops where it ends.
TEST(GameMessagesTest, ClientDataKeepsTwentyObjectivesAndReadsPastTheRest) {
  struct Case {
    const char* name;
    int objectives;
    int completed;
    int blockCut;  // bytes cut from the end of the block (its length stays as written)
    int keptObjectives;
    int keptCompleted;
  } cases[] = {
      {"25 objectives, 3 completed", 25, 3, 0, 20, 3},
      {"255 objectives", 255, 2, 0, 20, 2},
      {"20 and 20", 20, 20, 0, 20, 20},
      {"completed list runs out", 2, 5, 8, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameMessageWriter w;
    // The mark remembers where the four length bytes are; EndEmbedded fills them in once the
    // block's size is known.
    const size_t mark = w.BeginEmbedded();
    // The size is passed because the fifth byte is itself a zero and could not be told from the
    // end of the literal. The bytes are the kind, difficulty, level, mission and flashlight, as in
    // SampleClientData.
    w.Bytes("\x02\x03\x01\x02\x00", 5);
    w.Float(0.25f);
    w.Float(1.5f);
    w.U8(static_cast<uint8_t>(c.objectives));
    // Open ids start at 1000 and completed ones at 2000, so a completed list picked up at the
    // wrong place shows in its values and not just in its count.
    for (int i = 0; i < c.objectives; ++i) w.U32(1000 + i);
    w.U8(static_cast<uint8_t>(c.completed));
    for (int i = 0; i < c.completed; ++i) w.U32(2000 + i);
    w.EndEmbedded(mark);
    std::vector<uint8_t> bytes(w.Data(), w.Data() + w.Size() - c.blockCut);
    // The length is set again to what is left after the cut. In the last case the block is 5 + 8 +
    // 1 + 8 + 1 + 20 = 43 bytes; cutting 8 leaves 35, which holds three of the five completed ids.
    // With no cut the value is the one already there.
    uint32_t length = static_cast<uint32_t>(bytes.size() - 4);
    std::memcpy(bytes.data(), &length, 4);

    ClientData data;
    MessageBuffer* r = MessageBuffer::CreateReader(bytes.data(), bytes.size());
    // The read reports success even when the completed list runs out; the shorter count is the
    // sign of it.
    EXPECT_TRUE(ReadClientDataMessage(r, &data));
    r->Release();
    EXPECT_EQ(data.kind, 2);
    EXPECT_EQ(data.difficulty, 3);
    EXPECT_EQ(data.level, 1);
    EXPECT_EQ(data.mission, 2);
    EXPECT_EQ(data.yaw, 1.5f);
    // The counts are asserted, not just expected, because the loops index the arrays by them.
    ASSERT_EQ(data.objectiveCount, c.keptObjectives);
    for (int i = 0; i < c.keptObjectives; ++i) EXPECT_EQ(data.objectives[i], 1000u + i);
    ASSERT_EQ(data.completedCount, c.keptCompleted);
    for (int i = 0; i < c.keptCompleted; ++i) EXPECT_EQ(data.completed[i], 2000u + i);
  }
}

// The sample holds two objectives and one completed, so the zero counts at the end come from the
// kind. The data passes through both writer and reader, and the test does not tell which of them
// leaves the lists out.
TEST(GameMessagesTest, ClientDataOfKindOneKeepsNoObjectives) {
  ClientData data = SampleClientData().data;
  data.kind = 1;
  const std::vector<uint8_t> bytes = WrittenBytes([&](IKRMessage* m) { WriteClientDataMessage(m, data); });
  ClientData read;
  MessageBuffer* r = MessageBuffer::CreateReader(bytes.data(), bytes.size());
  EXPECT_TRUE(ReadClientDataMessage(r, &read));
  r->Release();
  EXPECT_EQ(read.difficulty, 2);
  EXPECT_EQ(read.pitch, 0.5f);
  EXPECT_EQ(read.objectiveCount, 0);
  EXPECT_EQ(read.completedCount, 0);
}

// The client's requests as the server shell's handlers read them.
class ShellReadsClientMessagesTest : public testing::Test, public ShellFramework {
 protected:
  // The client must be in the world first: the tests look at what arrived through Player().
  void SetUp() override { shell->OnClientEnterWorld(client, nullptr, 0); }
  // Wraps the bytes in a reader, as an arriving message would be, and releases it once the handler
  // returns. Checks made after this can use just what the shell or the player kept.
  void Send(uint8_t id, const std::vector<uint8_t>& bytes) {
    MessageBuffer* r = MessageBuffer::CreateReader(bytes.data(), bytes.size());
    shell->OnMessage(client, id, r);
    r->Release();
  }
};

TEST_F(ShellReadsClientMessagesTest, LoadAndSaveRequests) {
  ClientDataBlock block = SampleClientData();
  std::vector<uint8_t> embedded = BytesFromHex(kSampleEmbedded);
  // The player keeps the block without its four length bytes, so they are taken off the golden
  // before comparing.
  embedded.erase(embedded.begin(), embedded.begin() + 4);

  LoadGameBody load;
  load.loadType = LOAD_RESTORE;
  load.difficulty = 3;
  load.fadeBodies = 0;
  std::snprintf(load.world, sizeof load.world, "demo_room");
  // A restore name the shell refuses: it reads the whole request, then answers 190 without
  // loading, so the player stays.
  std::snprintf(load.saveFile, sizeof load.saveFile, "..\\Slot09.sav");
  load.clientData = block;
  Send(MID_LOAD_GAME, WrittenBytes([&](IKRMessage* m) { WriteLoadGame(m, load); }));
  // The flags and the difficulty are taken from the request even though the load itself is
  // refused.
  EXPECT_EQ(shell->RestoreFlags(), LOAD_RESTORE);
  EXPECT_EQ(shell->Difficulty(), 3);
  ASSERT_TRUE(engine.Last(MID_SERVER_FAILURE));
  ASSERT_TRUE(Player());
  EXPECT_EQ(HexBytes(Player()->clientData), HexBytes(embedded));

  SaveGameBody save;
  std::snprintf(save.saveFile, sizeof save.saveFile, "Save\\Quick.sav");
  save.clientData = block;
  save.clientData.musicIntensity = 5;
  // Emptied because the load request above left the same bytes there; without this the last check
  // would pass even if the save request stored nothing. The music value is changed to 5 for the
  // same reason.
  Player()->clientData.clear();
  Send(MID_SAVE_GAME, WrittenBytes([&](IKRMessage* m) { WriteSaveGame(m, save); }));
  EXPECT_EQ(Player()->saveRequestValue, 4.0f);
  EXPECT_EQ(shell->Music().SavedIntensity(), 5);
  EXPECT_EQ(HexBytes(Player()->clientData), HexBytes(embedded));
}

TEST_F(ShellReadsClientMessagesTest, PlayerMessagesReachThePlayerWhole) {
  ASSERT_TRUE(Player());
  PlayerActionBody fall = Action(PA_DAMAGE);
  fall.damageType = 5;
  fall.amount = 12;
  fall.target = 7;
  Send(MID_PLAYER_ACTION, WrittenBytes([&](IKRMessage* m) { WritePlayerAction(m, fall); }));
  EXPECT_EQ(Player()->stateMessages, 1);
  EXPECT_TRUE(ReadBytes<PlayerActionBody>(Player()->lastBody, [](IKRMessage* m) {
                PlayerActionBody b;
                ReadPlayerAction(m, &b);
                return b;
              }) == fall);

  WeaponFireBody fire;
  fire.ammoId = 13;
  fire.gadgetTarget = 0x00030004;
  fire.timeMs = 99;
  // The type given to the writer must agree with what TestAmmoType answers for id 13 in the read
  // below. Otherwise the gadget target would be missing on one side and the bodies would differ.
  Send(MID_WEAPON_FIRE, WrittenBytes([&](IKRMessage* m) { WriteWeaponFire(m, fire, AMMO_TYPE_GADGET); }));
  EXPECT_EQ(Player()->shots, 1);
  EXPECT_TRUE(ReadBytes<WeaponFireBody>(Player()->lastBody, [](IKRMessage* m) {
                WeaponFireBody b;
                ReadWeaponFire(m, &b, TestAmmoType);
                return b;
              }) == fire);

  ActivateBody activate{{1, 2, 3}, {0, 0, 1}, 0};
  Send(MID_PLAYER_ACTIVATE, WrittenBytes([&](IKRMessage* m) { WriteActivate(m, activate); }));
  EXPECT_EQ(Player()->activations, 1);
  // Compared as bytes: two vectors and the closing byte, 25 in all, so a handler that passed on a
  // shortened body would fail here.
  EXPECT_EQ(HexBytes(Player()->lastBody),
            "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 00 00 00 00 00 00 00 00 80 3F 00");

  WeaponSoundBody sound{7, 3, 0, {1, 2, 3}};
  Send(MID_WEAPON_SOUND, WrittenBytes([&](IKRMessage* m) { WriteWeaponSound(m, sound); }));
  EXPECT_EQ(Player()->weaponSounds, 1);
  EXPECT_TRUE(ReadBytes<WeaponSoundBody>(Player()->lastBody, [](IKRMessage* m) { return ReadWeaponSound(m); }) == sound);

  Send(MID_WEAPON_CHANGE, WrittenBytes([](IKRMessage* m) { WriteByteBody(m, 5); }));
  EXPECT_EQ(Player()->weapon, 5);
  // Keeps whatever is printed while the difficulty changes out of the test's output. The matching
  // GetCapturedStdout must follow even though its text is dropped, as it gives stdout back.
  testing::internal::CaptureStdout();
  Send(MID_DIFFICULTY, WrittenBytes([](IKRMessage* m) { WriteByteBody(m, 2); }));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(shell->Difficulty(), 2);
}

}  // namespace
}  // namespace drev::test

namespace drev::test {
namespace {

// The display timer's two forms, the meter and the shake as the level objects write them.
TEST(GameMessagesTest, DisplayTimerMeterAndShake) {
  // The forms differ in length: five bytes while the timer exists, the float and the paused byte,
  // and four once it is killed. The bool in the body tells them apart, so it must survive the
  // round trip. Cut bodies are not tried here.
  struct Case {
    const char* name;
    DisplayTimerBody body;
    const char* hex;
  } cases[] = {
      {"running", {12.5f, 0, true}, "00 00 48 41 00"},
      {"paused", {3, 1, true}, "00 00 40 40 01"},
      {"killed: the float alone", {0, 0, false}, "00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = WrittenBytes([&](IKRMessage* m) { WriteDisplayTimer(m, c.body); });
    EXPECT_EQ(HexBytes(bytes), c.hex);
    EXPECT_TRUE(ReadBytes<DisplayTimerBody>(bytes, [](IKRMessage* m) {
                  DisplayTimerBody b;
                  ReadDisplayTimer(m, &b);
                  return b;
                }) == c.body);
  }
  CheckGoldens<uint8_t>({{"meter at 30", 30, {"1E"}}, {"hidden", 0, {"00"}}},
                        [](IKRMessage* m, const uint8_t& v) { WriteDisplayMeter(m, v); },
                        [](IKRMessage* m) { return ReadDisplayMeter(m); });
  // The shake is sent as a plain vector of three full floats, so the half comes back exactly.
  CheckGoldens<KRVector>({{"shake", {1, 2, 0.5f}, {"00 00 80 3F 00 00 00 40 00 00 00 3F"}}},
                         [](IKRMessage* m, const KRVector& v) { WriteScreenShake(m, v); },
                         [](IKRMessage* m) { return ReadScreenShake(m); });
}

}  // namespace
}  // namespace drev::test
