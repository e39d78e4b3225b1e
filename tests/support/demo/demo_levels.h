#pragma once
// The demo's themed levels beyond the mission's room and annex. Each is a small room of its own
// ("WORLDS/<world>.dat") that places the game classes of one theme; all of them are the levels
// of the demo's second mission (kDemoProvingMission, "Proving Grounds"), so the menus' mission
// list reaches them, and a played test starts each one directly (VORLEN_AUTOSTART=<world>).
// A level adds its files to the archive, its records to the game's attribute files and its texts
// to the string table; string ids are given out per level (DemoLevel::first_string_id).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "support/assets/bute_builder.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/ai_data_writer.h"

namespace drev::test {

inline constexpr int kDemoProvingMission = 1;
// The mission's name, description and briefing in the string table.
inline constexpr int32_t kDemoProvingNameId = 4900;
inline constexpr int32_t kDemoProvingDescriptionId = 4901;
inline constexpr int32_t kDemoProvingBriefingId = 4902;

// The game's attribute files as the demo writes them, for a level to add its records to. The
// AI attributes are one text (see DemoAIButesText); a level appends whole records to it.
struct DemoButes {
  ButeBuilder &debris, &fx, &filters, &weapons, &models, &surfaces, &missions, &attachments, &options, &sounds,
      &butes, &music, &clientButes, &clientSounds, &props, &intel;
  std::string& aiButes;
};

struct DemoLevel {
  const char* world;  // its file is "WORLDS/<world>.dat"; the mission lists "Worlds\<world>"
  const char* theme;  // a few words: what it places
  int32_t first_string_id;  // its texts take ids from here on (a block of 100)
  std::string (*world_bytes)();
  // The files it adds to the archive (path, bytes); may be null.
  std::vector<std::pair<std::string, std::string>> (*files)();
  // The records it adds to the game's attribute files; may be null.
  void (*butes)(DemoButes&);
  // Its texts for the string table (id, text); may be null.
  std::vector<std::pair<int32_t, std::u16string>> (*strings)();
};

// The themed levels (each in its own level_<theme>.cpp).
inline constexpr const char* kDemoWorksWorldName = "DemoWorks";
DemoLevel DemoWorksLevel();
// The kennel: a second dog, the poodle and its lure node, a shark in a sunk pool and what it mauls.
inline constexpr const char* kDemoKennelWorldName = "DemoKennel";
inline constexpr const char* kDemoKennelDogName = "Dog02";
inline constexpr const char* kDemoKennelPoodleName = "Poodle01";
inline constexpr const char* kDemoKennelSharkName = "Shark01";
inline constexpr const char* kDemoKennelCrateName = "FloatingCrate01";
inline constexpr const char* kDemoKennelPoolName = "KennelPool";
DemoLevel DemoKennelLevel();
// The kennel's yard: the helicopter with its gunner, door, search light and staged death.
inline constexpr const char* kDemoKennelYardWorldName = "DemoKennelYard";
inline constexpr const char* kDemoYardHelicopterName = "Heli01";
DemoLevel DemoKennelYardLevel();
// The arenas: the boxer boss in its ring, the singer boss on its stage.
inline constexpr const char* kDemoArenaWorldName = "DemoArena";
inline constexpr const char* kDemoArenaStageWorldName = "DemoArenaStage";
inline constexpr const char* kDemoArenaBoxerName = "Boxer01";
inline constexpr const char* kDemoArenaSingerName = "Singer01";
DemoLevel DemoArenaLevel();
DemoLevel DemoArenaStageLevel();

// Every themed level, in the mission's order.
const std::vector<DemoLevel>& DemoLevels();

// The next free number of numbered records "[<prefix><n>]" in an attribute text (0 for none),
// so that levels add weapons, ammunition and effects after the demo's own.
int NextRecordNumber(const ButeBuilder& builder, const std::string& prefix);
// Appends AI attribute templates (for a level's own AI classes) after the demo's.
void AddDemoAITemplates(DemoButes& butes, const std::vector<AITemplateSpec>& templates);

// A plain hall to build a level in: floor, ceiling and four walls 32 thick around the inside
// `min`..`max` (in the world model "PhysicsBSP", with one leaf round it all), an ambient light,
// a lamp in the middle of the ceiling, the start point at `start` facing +z (yaw in radians),
// and the world's extents. Brushes added to `main` before DemoHallFinish go into the same
// world model; objects may be added to `w` at any time.
// The floor, ceiling and four walls, 32 thick, round the inside a..b.
void AddDemoHallShell(WorldModelBuilder& m, const DemoLooks& looks, KRVector a, KRVector b);
struct DemoHall {
  RenderModelSpec main;
  KRVector min, max;
};
DemoHall DemoHallStart(RenderWorldBuilder& w, const DemoLooks& looks, KRVector min, KRVector max, KRVector start,
                       float start_yaw = 0);
void DemoHallFinish(RenderWorldBuilder& w, DemoHall& hall);
// A skin of one colour for a model ("chars/skins/<name>.dtx"), for a level's files.
std::pair<std::string, std::string> DemoSkinFile(const std::string& name, uint8_t r, uint8_t g, uint8_t b);
// A named level object at `at` with more properties.
ObjectSpec DemoObject(const std::string& className, const std::string& name, const KRVector& at,
                      std::vector<PropSpec> props = {});

}  // namespace drev::test
