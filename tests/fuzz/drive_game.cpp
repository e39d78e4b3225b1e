// Drivers of the game's data: the attribute files, the mission-data message and saves
// (restored into a fresh engine server).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/iserver_shell.h"
#include "fuzz/fuzz_readers.h"
#include "game/drev/server/animation/animation_mgr.h"
#include "game/drev/server/server_class_registry.h"
#include "game/drev/server/prop_type_mgr.h"
#include "game/drev/server/server_globals.h"
#include "drev/client/interface/layout_mgr.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_fuzz.h"
#include "support/server/object_save_writer.h"

namespace drev::fuzz {

namespace {

// Feeds bytes to the readers of the game's attribute texts, mission data, animation scripts and
// saves, then queries what they loaded so that damaged records are used as well as parsed.
// Attribute input carries no kind and is tried as each file in turn, counting as read when one
// reader takes it. A save is restored into a new server that finds its classes, shell and object
// table through hooks and globals, which have to be set before the restore and cleared after it.
// The seed builders pair sound data with copies damaged at one chosen place.
const char* const kAttributeFiles[] = {"debris",   "fx",          "filters", "weapons", "models",
                                       "surface",  "missions",    "attachments", "options", "aibutes"};

// The server's prop kinds, as a level's PropType objects look them up.
constexpr const char* kPropTypesFile = "Attributes\\PropTypes.txt";

// Takes the array by reference so that its size comes from the type; the search for the terminator
// then cannot leave the field.
template <size_t N>
bool Ended(const char (&text)[N]) {
  return std::memchr(text, 0, N) != nullptr;
}

bool FeedPropTypes(const uint8_t* data, size_t size) {
  // The engine is kept between inputs and only its file is replaced, while the manager below is
  // new each time, so no record of an earlier input can answer a lookup.
  static test::GameDataEngine engine;
  engine.SetFile(kPropTypesFile, std::string(reinterpret_cast<const char*>(data), size));
  CPropTypeMgr mgr;
  const bool loaded = mgr.Init(&engine, kPropTypesFile) != 0;
  // The names try two spellings of one type, an empty name and a section header in place of a
  // type. The lookups run even when loading failed, and a null answer is accepted.
  for (const char* type : {"Crate", "crate", "Lantern", "", "PropType0"}) {
    if (const PropTypeRecord* r = mgr.GetPropType(type)) {
      Check(Ended(r->type) && Ended(r->fileName) && Ended(r->skins) && Ended(r->touchSound) && Ended(r->debrisType),
            "prop-type texts end within their fields");
      Check(r->id >= 0 && r->id < mgr.GetNumPropTypes(), "a prop type's id is its place in the file");
    }
  }
  mgr.Term();
  // The static engine would otherwise gather console lines from all inputs.
  engine.ClearConsoleLines();
  return loaded;
}

// A prop-type file as a person types one: carriage returns, tabs, both kinds of comments.
std::string PropTypesSeed() {
  // The second record leaves out the skin, scale, colour and the other optional keys, so a reader
  // has to cope with their absence.
  return "// Prop kinds\r\n[PropType0]\r\n\tType = \"Crate\"\r\n\tFilename = \"Props\\Models\\Crate.abc\"\r\n"
         "\tSkin = \"Props\\Skins\\Crate.dtx;Props\\Skins\\Lid.dtx\"  /* two skins */\r\n"
         "\tScale = <1.0, 1.0, 1.0>\r\n\tObjectColor = <255, 200, 160>\r\n\tAlpha = 1\r\n\tVisible = 1\r\n"
         "\tSolid = 1\r\n\tHitPoints = 25\r\n\tDebrisType = \"Wood\"\r\n[PropType1]\r\nType = \"Lantern\"\r\n"
         "Filename = \"Props\\Models\\Lantern.abc\"\r\nHitPoints = -1\r\n";
}

// The interface's layout file, read by its manager and asked every value of every folder.
bool FeedLayout(const uint8_t* data, size_t size) {
  static test::GameDataEngine engine;
  engine.SetFile("Attributes\\Layout.txt", std::string(reinterpret_cast<const char*>(data), size));
  CLayoutMgr layout;
  const bool loaded = layout.Init(&engine, "Attributes\\Layout.txt") != 0;
  char text[128];
  // The range starts one below zero, so the getters also meet a folder number that cannot be an
  // index.
  for (int32_t folder = -1; folder <= 55; ++folder) {
    layout.GetPageRect(folder);
    layout.GetItemSpace(folder);
    layout.GetTitlePos(folder);
    layout.GetListRect(folder);
    layout.GetFolderInt(folder, "FontSize", -1);
    // The count comes from the input, and each name is written into the same 128-byte buffer,
    // whose size is passed along.
    for (int32_t i = 0; i < layout.GetNumScaleFX(folder); ++i) layout.GetScaleName(folder, i, text, sizeof text);
    for (int32_t i = 0; i < layout.GetNumAttachments(folder); ++i) layout.GetAttachment(folder, i, text, sizeof text);
    if (const LayoutCharacter* c = layout.GetCharacter(folder))
      Check(Ended(c->name) && Ended(c->model) && Ended(c->style), "character texts end within their fields");
  }
  Check(layout.CharacterCount() <= CLayoutMgr::kMaxCharacters, "at most 32 characters");
  layout.GetHelpRect();
  layout.GetShadeColor();
  layout.GetMsgForeFont(text, sizeof text);
  Check(Ended(text), "the message font name ends within its buffer");
  layout.Term();
  engine.ClearConsoleLines();
  return loaded;
}

// The red value of 300 lies above a byte's 255. The folder names its character "Guide" while the
// record says "guide", so only a lookup that ignores case joins the two.
constexpr const char* kLayoutSeed =
    "[Basic]\r\nTopShadeHeight = 40\r\nShadeColor = <300, 20, 5>\r\n[BasicLayout]\r\nHelpRect = (40, 400, 600)\r\n"
    "[GenericFolder]\r\nPageRect = (80, 90, 560, 390)\r\nItemSpace = 6\r\n[FolderMain]\r\nScaleName0 = \"Fog\"\r\n"
    "Character = \"Guide\"\r\nAttachment0 = \"Pistol;RightHand\"\r\n[Miscellaneous]\r\n"
    "MsgForeFont = \"Fonts\\\\Msg.pcx\"\r\n[Character0]\r\nName = \"guide\"\r\nModel = \"Agent\"\r\nPos = <0, -40, 120>\r\n";

}  // namespace

// The input in place of each attribute file in turn (the others minimal), as the server's
// prop-type file and as the interface's layout file.
Outcome DriveAttributes(const uint8_t* data, size_t size) {
  bool read = false;
  // The feed stands to the left of ||, so it runs for each file even after one was read. With the
  // operands swapped, the first success would skip the rest.
  for (const char* file : kAttributeFiles) read = test::FeedGameData(file, data, size) || read;
  read = FeedPropTypes(data, size) || read;
  read = FeedLayout(data, size) || read;
  return read ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> AttributesSeeds() {
  std::vector<Seed> seeds;
  for (const char* file : kAttributeFiles)
    for (const std::string& s : test::GameDataFuzzSeeds(file)) seeds.push_back({std::string(file) + ".txt", s});
  seeds.push_back({"proptypes.txt", PropTypesSeed()});
  seeds.push_back({"layout.txt", kLayoutSeed});
  // Damaged forms that once loaded as no records without a word: a record cut, a header
  // zeroed.
  for (const char* file : {"weapons", "models", "missions", "surface"})
    for (const std::string& s : test::GameDataFuzzSeeds(file)) {
      // The cut is made at half the length whatever stands there: of 1001 bytes the first 500
      // stay.
      seeds.push_back({std::string(file) + "-cut-in-a-record.txt", s.substr(0, s.size() / 2), true});
      std::string zeroed = s;
      // Up to 16 bytes are overwritten in place, so the length is unchanged and a shorter text
      // becomes all zeros.
      zeroed.replace(0, std::min<size_t>(16, zeroed.size()), std::min<size_t>(16, zeroed.size()), '\0');
      seeds.push_back({std::string(file) + "-zeroed-header.txt", zeroed, true});
    }
  // Damaged forms that once loaded without a word: a file cut before its models, values
  // that are text or past their type, a file of comments only.
  for (const std::string& s : test::GameDataFuzzSeeds("models")) {
    const size_t models = s.find("[Model0]");
    if (models != std::string::npos) seeds.push_back({"models-cut-before-the-models.txt", s.substr(0, models), true});
    std::string bad = s;
    // The replacements gather in one text, so the seed holds all the wrong values whose keys were
    // found.
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"Mass = ", "\"heavy\""},
                                     {"HitPoints = ", "1e300"},
                                     {"Type = ", "99999999999"},
                                     {"EnvironmentMap = ", "yes"},
                                     {"Pt1PosOffset = ", "0 1 0"}}) {
      // This is a plain substring search: it takes the first match only, which may be the tail of
      // a longer key.
      const size_t at = bad.find(key);
      if (at == std::string::npos) continue;
      const size_t from = at + std::strlen(key);
      // Replaces up to the end of the line. On a last line without a newline, find gives npos and
      // replace stops at the end of the text.
      bad.replace(from, bad.find('\n', from) - from, value);
    }
    seeds.push_back({"models-values-of-the-wrong-kind.txt", bad, true});
    // A damaged value far longer than any note shows, with control bytes in it.
    std::string longValue = s;
    const size_t mass = longValue.find("Mass = ");
    if (mass != std::string::npos) {
      const size_t from = mass + std::strlen("Mass = ");
      // The new value is 304 characters long: two quotes, 300 letters and two control bytes.
      longValue.replace(from, longValue.find('\n', from) - from, "\"" + std::string(300, 'h') + "\x01\x7f\"");
      seeds.push_back({"models-long-damaged-value.txt", longValue, true});
    }
  }
  seeds.push_back({"comments-only.txt", "// nothing but a note\n/* and a block */\n", true});
  return seeds;
}

Outcome DriveMissionData(const uint8_t* data, size_t size) {
  return test::FeedGameData("missiondata", data, size) ? Outcome::kRead : Outcome::kRefused;
}

// The animation property script: read into a manager's tables, then matched the way the
// drivers match it.
Outcome DriveAnimationScript(const uint8_t* data, size_t size) {
  CAnimationMgr mgr;
  if (!mgr.InitFromText(reinterpret_cast<const char*>(data), size)) return Outcome::kRefused;
  Check(mgr.Animations().size() <= 512 && mgr.Transitions().size() <= 512, "table sizes within the limits");
  Check(mgr.PropertyCount() <= CAnimationMgr::kMaxProperties, "property count within the table");
  // The stored index must equal the position in the table, which the range check on a found
  // animation below relies on.
  for (size_t i = 0; i < mgr.Animations().size(); ++i) Check(mgr.Animations()[i].index == i, "animation index");
  CAnimationProps request;
  for (const AnimationRecord& r : mgr.Animations()) {
    // The request is filled from a record's own slots, so the search asks for a combination the
    // table is known to hold.
    for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) request.Set(r.props[k]);
    // The result is a reference, so a miss cannot show as null. The check is on its index and not
    // on getting r back, since two animations may have the same properties.
    const AnimationRecord& found = mgr.FindAnimation(request);
    Check(found.index < mgr.Animations().size() || found.index == 0, "found index in the table");
    mgr.FindTransition(r.props, request);
    // The request is reused, and without this the properties of one animation would leak into the
    // next search.
    request.Clear();
  }
  return Outcome::kRead;
}

std::vector<Seed> AnimationScriptSeeds() {
  // The first script uses all three sections, and its transition has two empty lists, which count
  // as sound. The others each break one rule: a list too long, a missing section, an open brace or
  // an unknown name.
  return {{"two-groups.txt",
           "[properties]\nPosture { Stand Crouch }\nAction { Aim Fire }\n[animations]\nIdle { Stand }\n"
           "CrouchAim { Crouch Aim }\n[transitions]\nDown { Stand } + { Crouch } ~ { } = { } ! { Fire }\n"},
          {"brace-list-past-limit.txt",
           "[properties] G { a } [animations] A { a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a }"
           " [transitions]",
           true},
          // Damaged scripts that were once refused or read without a word.
          {"cut-before-the-transitions.txt", "[properties]\nG { a }\n[animations]\nA { a }\n", true},
          {"brace-list-left-open.txt", "[properties]\nG { a\n[animations]\n[transitions]\n", true},
          {"reference-to-nothing.txt", "[properties]\nG { a }\n[animations]\nA { a nothing }\n[transitions]\n", true}};
}

std::vector<Seed> MissionDataSeeds() {
  std::vector<Seed> seeds;
  for (const std::string& s : test::GameDataFuzzSeeds("missiondata")) seeds.push_back({"first-mission-loadout.bin", s});
  // Mission and level, then a weapon count far beyond what the message holds.
  std::string huge(12, '\0');
  const uint32_t count = 0xFFFFFFFFu;
  // The count fills bytes 8 to 11, and the first eight stay zero for the mission and level. Three
  // floats follow, so 4,294,967,295 weapons are announced in a message of 24 bytes.
  std::memcpy(&huge[8], &count, 4);
  const float one = 1;
  for (int i = 0; i < 3; ++i) huge.append(reinterpret_cast<const char*>(&one), 4);
  seeds.push_back({"weapon-count-past-message.bin", huge, true});
  return seeds;
}

namespace {

using namespace drev::compat;

// A game object that keeps a number and a reference to another object in its record.
class Restored : public BaseClass {
 public:
  Restored() : BaseClass(OT_MODEL) {}
  // Loading must read in the order saving wrote, the number and then the reference. Both
  // references go through g_pKRServer, which therefore has to be set while objects are saved or
  // restored. The base class receives the message afterwards in either case.
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    auto* msg = static_cast<IKRMessage*>(data);
    if (id == MID_SAVEOBJECT) {
      msg->WriteU32(value);
      g_pKRServer->WriteMsgObjectRef(msg, target);
    } else if (id == MID_LOADOBJECT) {
      value = msg->ReadU32();
      target = g_pKRServer->ReadMsgObjectRef(msg);
    }
    return BaseClass::HandleEngineMessage(id, data, argument);
  }
  uint32_t value = 0;
  ObjectHandle target = 0;
};

// The three records differ only in name: all of them construct a Restored, so saves that name
// these classes can be restored without the real ones.
const ServerClassRecord kRestored = {"Restored", &BaseClass_ClassRecord, 0, &ServerClassOps<Restored>::Construct,
                                     &ServerClassOps<Restored>::Destruct, nullptr, 0, nullptr, sizeof(Restored)};
const ServerClassRecord kCAI = {"CAI", &BaseClass_ClassRecord, 0, &ServerClassOps<Restored>::Construct,
                                &ServerClassOps<Restored>::Destruct, nullptr, 0, nullptr, sizeof(Restored)};
const ServerClassRecord kHitBox = {"CCharacterHitBox", &BaseClass_ClassRecord, 0,
                                   &ServerClassOps<Restored>::Construct, &ServerClassOps<Restored>::Destruct,
                                   nullptr, 0, nullptr, sizeof(Restored)};

// The comparison ignores case, and a name outside the three gives null, as "NoSuchClass" does in
// the seeds.
const ServerClassRecord* FindClass(const char* name) {
  for (const ServerClassRecord* r : {&kRestored, &kCAI, &kHitBox})
    if (CompareNoCase(r->name, name) == 0) return r;
  return nullptr;
}
// Must be kept equal to the number of records FindClass looks through.
uint32_t CountClasses() { return 3; }

// Keeps one 32-bit number as the shell's part of a save. The four-byte shell blob of the seeds,
// {1, 2, 3, 4}, gives 0x04030201 in little-endian order.
class StateShell : public IServerShell {
 public:
  BaseClass* OnClientEnterWorld(ClientRecord*, void*, uint32_t) override { return nullptr; }
  void SaveState(IKRMessage* msg, uint32_t) override { msg->WriteU32(state); }
  void LoadState(IKRMessage* msg, uint32_t) override { state = msg->ReadU32(); }
  uint32_t state = 0;
};

test::SaveFixtureRecord Record(const char* name, const char* cls = "Restored") {
  test::SaveFixtureRecord r;
  r.className = cls;
  r.name = name;
  r.pos[0] = 5;
  r.fileName = "m.abc";
  r.userFlags = 0x80;
  r.dims[1] = 7;
  r.state = 3;
  r.animTime = 250;
  // Matches what Restored reads: the first four bytes give the value 42, and the other four are
  // left for the object reference, here zero.
  r.blob = {42, 0, 0, 0, 0, 0, 0, 0};
  return r;
}

}  // namespace

// The input restored into a fresh engine server with three game classes.
Outcome DriveSave(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath("save", ".sav");
  if (!WriteScratch(path, data, size)) return Outcome::kRefused;
  ObjectTable table;
  // The table is made current before the server exists and is withdrawn only after the inner block
  // has destroyed the server, so the server has a table for its whole life.
  SetCurrentTable(&table);
  StateShell shell;
  KRRESULT result;
  {
    // The server is declared inside a block of its own so that it is destroyed before the shell
    // and the table it was given.
    EngineServer server;
    server.SetClassLookup(&FindClass, &CountClasses);
    server.SetServerShell(&shell);
    // Has to be set before RestoreObjects, since Restored reads its reference through this pointer
    // while it loads.
    g_pKRServer = &server;
    SetGameTime(0);
    result = server.RestoreObjects(path.c_str(), 9, 0);
    if (result != KR_OK) {
      // A refusal has to leave the server as if no restore had begun: version 0, an empty table
      // and the restoring flag off.
      Check(server.GetRestoreVersion() == 0 && server.RestoreTable().empty() && !server.IsRestoring(),
            "a refused save left restore state behind");
    }
    // Runs after a refusal too, and before the global pointer is cleared, so objects can still
    // reach the server while they are removed.
    server.TeardownWorld();
    g_pKRServer = nullptr;
  }
  SetCurrentTable(nullptr);
  return result == KR_OK ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> SaveSeeds() {
  using test::BuildSaveFile;
  using test::SaveFixture;
  std::vector<Seed> seeds;
  for (uint32_t version : {1u, 5u, 12u, 14u}) {
    SaveFixture f;
    f.version = version;
    test::SaveFixtureRecord first = Record("hitbox12", "CCharacterHitBox");
    first.skins = {"crate.dtx", "", "lid.dtx"};
    first.effect = {1, 2, 3};
    test::SaveFixtureRecord second = Record("two", "CAI");
    second.nextUpdate = 1;
    second.attachments.push_back({1, "hand", {1, 2, 3}, {0, 0, 0, 1}});
    // The record of the unknown class stands before another one, so the reader has to get past its
    // data correctly to reach "four".
    f.records = {first, second, Record("three", "NoSuchClass"), Record("four")};
    f.shellBlob = {1, 2, 3, 4};
    f.conVars = {{"gravity", "1"}, {"speed", "2"}};
    seeds.push_back({"version" + std::to_string(version) + ".sav", AsString(BuildSaveFile(f))});
  }
  SaveFixture good;
  good.records = {Record("one"), Record("two")};
  {
    SaveFixture f = good;
    // The count announces 2,147,483,647 objects, but only two records follow.
    f.declaredCount = 0x7FFFFFFF;
    seeds.push_back({"huge-object-count.sav", AsString(BuildSaveFile(f)), true});
    f = good;
    // One above the highest version among the sound seeds.
    f.version = 15;
    seeds.push_back({"future-version.sav", AsString(BuildSaveFile(f)), true});
  }
  {
    SaveFixture f = good;
    f.records[1].effect = std::vector<uint8_t>(4, 1);
    std::vector<uint8_t> bytes = BuildSaveFile(f);
    // Counting from the end: 8 bytes after the records, then the blob's length and 8 bytes, then
    // the effect's length and 4 bytes. The length field starts at size - 28, and + 3 is its top
    // byte, so 4 becomes 0x7F000004. The sum must follow the layout and the blob size in Record.
    bytes[bytes.size() - 8 - (4 + 8) - (4 + 4) + 3] = 0x7F;  // the second record's effect length
    seeds.push_back({"effect-length-past-end.sav", AsString(bytes), true});
  }
  {
    std::vector<uint8_t> bytes = BuildSaveFile(good);
    // The same count without the effect: the field starts at size - 20, and its value of 8 becomes
    // 0x7F000008.
    bytes[bytes.size() - 8 - (4 + 8) + 3] = 0x7F;  // the second record's blob length
    seeds.push_back({"blob-length-past-end.sav", AsString(bytes), true});
    bytes = BuildSaveFile(good);
    // The last byte is the top one of a little-endian count, so 0 variables become 0x7F000000.
    bytes.back() = 0x7F;  // the console variable count
    seeds.push_back({"console-variable-count-past-end.sav", AsString(bytes), true});
    bytes = BuildSaveFile(good);
    bytes.insert(bytes.end(), {'x', 'y', 'z'});
    seeds.push_back({"bytes-after-console-variables.sav", AsString(bytes), true});
  }
  {
    // Objects whose place, turn, size or motion is no number or infinite: each refused with
    // its record named rather than restored to meet every box.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Impossible {
      const char* name;
      // Picks the field to spoil in whichever record it is given. The lambdas below capture
      // nothing, so they convert to this plain function pointer.
      float* (*field)(test::SaveFixtureRecord&);
      float value;
    };
    for (const Impossible& d :
         {Impossible{"position-not-a-number.sav", [](test::SaveFixtureRecord& r) { return &r.pos[1]; }, nan},
          Impossible{"rotation-infinite.sav", [](test::SaveFixtureRecord& r) { return &r.rot[2]; }, inf},
          Impossible{"scale-not-a-number.sav", [](test::SaveFixtureRecord& r) { return &r.scale[0]; }, nan},
          Impossible{"box-infinite.sav", [](test::SaveFixtureRecord& r) { return &r.dims[2]; }, -inf},
          Impossible{"velocity-not-a-number.sav", [](test::SaveFixtureRecord& r) { return &r.velocity[0]; }, nan}}) {
      // Starts from the sound save each time and spoils its second record only, so a seed has a
      // single bad value and a good object comes before it.
      SaveFixture f = good;
      *d.field(f.records[1]) = d.value;
      seeds.push_back({d.name, AsString(BuildSaveFile(f)), true});
    }
  }
  {
    // Saves closed by the checksum record, and damage to them anywhere.
    SaveFixture f = good;
    f.checksum = true;
    f.shellBlob = {1, 2, 3, 4};
    f.conVars = {{"gravity", "1"}};
    const std::vector<uint8_t> checked = BuildSaveFile(f);
    seeds.push_back({"checked.sav", AsString(checked)});
    // The offset where the checksum record begins: the damage below flips its tag at seal, its
    // length at seal + 4 and its sum at seal + 8.
    const size_t seal = checked.size() - test::kSaveFixtureChecksumBytes;
    struct Damage {
      const char* name;
      size_t at, length;
      uint8_t flip;  // 0: the bytes become 0xFF
    };
    for (const Damage& d : {Damage{"checked-position-flipped.sav", 46, 1, 0x04},
                            Damage{"checked-block-of-ff.sav", 24, 64, 0},
                            Damage{"checked-last-byte-before-sum-flipped.sav", seal - 1, 1, 0x01},
                            Damage{"checked-tag-flipped.sav", seal, 1, 0x20},
                            Damage{"checked-length-flipped.sav", seal + 4, 1, 0x01},
                            Damage{"checked-sum-flipped.sav", seal + 8, 1, 0x80},
                            Damage{"checked-last-byte-flipped.sav", checked.size() - 1, 1, 0xFF},
                            Damage{"checked-end-block-of-ff.sav", checked.size() - 64, 64, 0}}) {
      std::vector<uint8_t> bytes = checked;
      // Flipping with a mask other than zero always changes the byte, whereas 0xFF is written over
      // whatever was there. The second bound stops a block that would run past the end of the
      // file.
      for (size_t k = d.at; k < d.at + d.length && k < bytes.size(); ++k) bytes[k] = d.flip ? bytes[k] ^ d.flip : 0xFF;
      seeds.push_back({d.name, AsString(bytes), true});
    }
  }
  return seeds;
}

}  // namespace drev::fuzz
