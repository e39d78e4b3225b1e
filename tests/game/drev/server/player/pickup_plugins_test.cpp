// The level editor's plug-ins of the pickups, the player vehicle, the intelligence items and
// the explosion, made by the class records' factories over the editor's own copies of the
// attribute files in a temporary resource folder: the choices, the refusal of names that do
// not fit, and missing files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "drev/server/intel_mgr.h"
#include "drev/server/objects/keys_intel_plugin.h"
#include "drev/server/pickups/pickup_plugins.h"
#include "drev/server/server_class_registry.h"
#include "support/assets/bute_builder.h"
#include "support/temp_dir.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::test::ButeBuilder;
using drev::test::TempDir;
using Texts = std::vector<std::string>;

// Asks the editor plug-ins for the choices of a property through fixed text buffers and checks the
// result code, the texts and the bytes that must stay untouched. Ask finds the plug-in through the
// class registry and creates a new one for each question, while the data read from the attribute
// files is static and outlives it. EditorFolder therefore clears that data on both ends of a test
// and supplies the temporary folder. It must exist before the first question, and its files are
// there only after WriteData.
constexpr uint32_t kSlots = 16;
constexpr uint32_t kWidth = 32;
// A character that none of the offered names contains, so a changed byte is noticed.
constexpr char kMark = '#';

struct Answer {
  KRRESULT code = 0;
  Texts texts;
  bool beyondUntouched = true;  // nothing written past the count or an entry's width
};

// The two limits are what the plug-in is told. They may be smaller than the real buffers but must
// not exceed kSlots and kWidth.
Answer Ask(const char* className, const std::string& world, const char* property, uint32_t maxCount = kSlots,
           uint32_t maxLength = kWidth) {
  Answer a;
  const ServerClassRecord* record = FindServerClass(className);
  if (!record || !record->pluginFactory) {
    // Fails the test without ending it; the caller gets an empty answer with code 0.
    ADD_FAILURE() << className << " has no plug-in";
    return a;
  }
  std::unique_ptr<IObjectPlugin> plugin(record->pluginFactory());
  char bytes[kSlots][kWidth];
  char* entries[kSlots];
  std::memset(bytes, kMark, sizeof bytes);
  for (uint32_t i = 0; i < kSlots; ++i) entries[i] = bytes[i];
  uint32_t count = 0;
  a.code = plugin->GetPropertyChoices(world.c_str(), property, entries, &count, maxCount, maxLength);
  // The second bound keeps the reads inside the buffer if the plug-in reports too many entries.
  for (uint32_t i = 0; i < count && i < kSlots; ++i) a.texts.emplace_back(bytes[i]);
  // Used entries are checked from maxLength on, the others from their first byte. A refused list
  // must report no entries, so every byte must still be the mark: when "Pea Shooter" does not fit,
  // "Slingshot" may not be left in the buffer either.
  for (uint32_t i = 0; i < kSlots; ++i)
    for (uint32_t b = i < count ? maxLength : 0; b < kWidth; ++b) a.beyondUntouched &= bytes[i][b] == kMark;
  a.beyondUntouched &= count <= maxCount;
  return a;
}

// Counts matching lines among those the log ring still holds; a line with several matches counts
// once.
int LogLinesWith(const std::string& text) {
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

struct EditorFolder {
  // Clears what an earlier test may have loaded, as static data would otherwise answer for this
  // folder.
  EditorFolder() { Reset(); }
  // Runs before the dir member is destroyed, so the data is dropped while the folder still exists.
  ~EditorFolder() { Reset(); }
  static void Reset() {
    CPickupPlugin::ResetDataForTest();
    CIntelMgrPlugin::ResetDataForTest();
  }
  void WriteData() {
    ButeBuilder w;
    w.Tag("Mod0").Str("Name", "Hush");
    w.Tag("Mod1").Str("Name", "Glint");
    w.Tag("Gear0").Str("Name", "Cloak");
    w.Tag("Ammo0").Str("Name", "Pebbles").Num("Type", 0);
    w.Tag("Ammo1").Str("Name", "Sparks").Num("Type", 0);
    // Weapons name their ammunition, and WeaponOrder names the weapons, so these texts must agree
    // with the Name entries.
    w.Tag("Weapon0").Str("Name", "Slingshot").Str("AmmoName0", "Pebbles");
    w.Tag("Weapon1").Str("Name", "Pea Shooter").Str("AmmoName0", "Sparks");
    w.Tag("WeaponOrder").Str("Weapon0", "Slingshot").Str("Weapon1", "Pea Shooter");
    dir.write("Attributes/Weapons.txt", w.Text());
    ButeBuilder i;
    i.Tag("Intel0").Str("Name", "Memo_Test").Str("Filename", "Props\\Memo.abc");
    i.Tag("Intel1").Str("Name", "Photo_Test");
    dir.write("Attributes/IntelItems.txt", i.Text());
  }
  std::string World() const { return dir.path().string(); }
  TempDir dir;
};

// The table covers three limits: too few places shorten the list and still succeed, while a width
// too small refuses the whole weapon or ammunition list, and an unknown property is not handled.
TEST(PickupPluginTest, EachClassOffersItsNamesAndRefusesNamesThatDoNotFit) {
  EditorFolder folder;
  folder.WriteData();
  const std::string world = folder.World();
  const Texts ammo = {"<none>", "Pebbles", "Sparks"};
  const Texts vehicles = {"Normal", "Motorcycle", "Snowmobile"};

  // Intelligence names are cut instead of refused: a width of 6 keeps five characters and the
  // closing zero, so "Memo_Test" becomes "Memo_". Property names match in either case, and
  // AmmoType is accepted with the numbers 1 to 10.
  struct Case {
    const char* className;
    const char* property;
    uint32_t maxCount, maxLength;
    KRRESULT code;
    Texts texts;
  } cases[] = {
      {"PlayerVehicle", "VehicleType", kSlots, kWidth, KR_OK, vehicles},
      {"PlayerVehicle", "vehicletype", kSlots, kWidth, KR_OK, vehicles},
      {"PlayerVehicle", "VehicleType", 2, kWidth, KR_OK, {"Normal", "Motorcycle"}},
      {"PlayerVehicle", "Skin", kSlots, kWidth, KR_NOT_HANDLED, {}},
      {"WeaponItem", "WeaponType", kSlots, kWidth, KR_OK, {"Slingshot", "Pea Shooter"}},
      {"WeaponItem", "WeaponType", 1, kWidth, KR_OK, {"Slingshot"}},
      {"WeaponItem", "WeaponType", kSlots, 11, KR_NOT_HANDLED, {}},  // "Pea Shooter" needs 12 bytes
      {"WeaponItem", "WeaponType", kSlots, 12, KR_OK, {"Slingshot", "Pea Shooter"}},
      {"WeaponItem", "ModType", kSlots, kWidth, KR_NOT_HANDLED, {}},
      {"ModItem", "ModType", kSlots, kWidth, KR_OK, {"Hush", "Glint"}},
      {"GearItem", "geartype", kSlots, kWidth, KR_OK, {"Cloak"}},
      {"GearItem", "ModType", kSlots, kWidth, KR_NOT_HANDLED, {}},
      {"AmmoBox", "AmmoType1", kSlots, kWidth, KR_OK, ammo},
      {"AmmoBox", "AmmoType10", kSlots, kWidth, KR_OK, ammo},
      {"AmmoBox", "AmmoType11", kSlots, kWidth, KR_NOT_HANDLED, {}},
      {"AmmoBox", "AmmoCount1", kSlots, kWidth, KR_NOT_HANDLED, {}},
      {"AmmoBox", "AmmoType4", kSlots, 6, KR_NOT_HANDLED, {}},  // "<none>" needs 7 bytes
      {"AmmoBox", "AmmoType4", 0, kWidth, KR_OK, {}},
      {"Intelligence", "Type", kSlots, kWidth, KR_OK, {"Memo_Test", "Photo_Test"}},
      {"Intelligence", "Type", kSlots, 6, KR_OK, {"Memo_", "Photo"}},
      {"Intelligence", "Filename", kSlots, kWidth, KR_NOT_HANDLED, {}},
      {"Explosion", "ImpactFXName", kSlots, kWidth, KR_NOT_HANDLED, {}},
      {"KeyFramer", "ObjectName", kSlots, kWidth, KR_NOT_HANDLED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className) + " " + c.property + " " + std::to_string(c.maxCount) + "x" +
                 std::to_string(c.maxLength));
    const Answer a = Ask(c.className, world, c.property, c.maxCount, c.maxLength);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.texts, c.texts);
    EXPECT_TRUE(a.beyondUntouched);
  }
  // The copies are the plug-ins' own: the game's managers stay unset.
  EXPECT_EQ(CWeaponMgr::Instance(), nullptr);
  EXPECT_EQ(CIntelMgr::Instance(), nullptr);
}

TEST(PickupPluginTest, MissingFilesAreLoggedOnceAndTriedAgain) {
  EditorFolder folder;
  const std::string world = folder.World();
  // Empties the ring, so that lines from other tests are not counted.
  LogRing::Instance().ResetForTest();
  // The second round shows that a failed read is reported only the first time. The weapons file is
  // asked for four times, by two classes in two rounds, and leaves one line.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Ask("AmmoBox", world, "AmmoType1").code, KR_NOT_HANDLED);
    EXPECT_EQ(Ask("ModItem", world, "ModType").code, KR_NOT_HANDLED);
    EXPECT_EQ(Ask("Intelligence", world, "Type").code, KR_NOT_HANDLED);
    EXPECT_EQ(Ask("PlayerVehicle", world, "VehicleType").texts.size(), 3u);  // needs no file
  }
  EXPECT_EQ(LogLinesWith("could not read \"" + world + "\\Attributes\\Weapons.txt\""), 1);
  EXPECT_EQ(LogLinesWith("could not read \"" + world + "\\Attributes\\IntelItems.txt\""), 1);
  // Nothing is reset here: the files are found because a failed read is tried again at the next
  // question.
  folder.WriteData();
  EXPECT_EQ(Ask("GearItem", world, "GearType").texts, Texts{"Cloak"});
  EXPECT_EQ(Ask("Intelligence", world, "Type").texts, (Texts{"Memo_Test", "Photo_Test"}));
}

}  // namespace
