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
// The effects hall: a row of pulsing lights (one of each waveform kind, named
// "<prefix><n>"), a rippling pool surface, a spinning and a bobbing box of rounds and a fire.
inline constexpr const char* kDemoEffectsWorldName = "DemoEffects";
inline constexpr const char* kDemoEffectsLightPrefix = "FxLamp";
inline constexpr const char* kDemoEffectsPoolName = "FxPool";
inline constexpr const char* kDemoEffectsSpinnerName = "FxSpinner";
inline constexpr const char* kDemoEffectsBouncerName = "FxBouncer";
inline constexpr const char* kDemoEffectsFireName = "FxFire";
inline constexpr const char* kDemoEffectsSheenFile = "Tex/DemoSheen.dtx";  // its environment map
inline constexpr const char* kDemoEffectsSnowName = "FxSnow";  // a snowing volume
inline constexpr const char* kDemoEffectsBlastName = "FxBlast";  // set off from the start
inline constexpr const char* kDemoEffectsBlastFX = "FxBlastLook";
inline constexpr const char* kDemoEffectsMusicDirectory = "Music\\DemoFxScore";
inline constexpr const char* kDemoEffectsMusicControlFile = "demoeffects.txt";
inline constexpr int kDemoEffectsLightCount = 13;  // one light of each kind
DemoLevel DemoEffectsLevel();
// The training hall, a world of the name the headset's tutorial signs are placed in (the
// signs are kept per world name by the interface), with nothing else in it.
inline constexpr const char* kDemoTrainingWorldName = "T01S02";
DemoLevel DemoTrainingLevel();

// Every themed level, in the mission's order.
const std::vector<DemoLevel>& DemoLevels();

// The next free number of numbered records "[<prefix><n>]" in an attribute text (0 for none),
// so that levels add weapons, ammunition and effects after the demo's own.
int NextRecordNumber(const ButeBuilder& builder, const std::string& prefix);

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
// A named level object at `at` with more properties.
ObjectSpec DemoObject(const std::string& className, const std::string& name, const KRVector& at,
                      std::vector<PropSpec> props = {});

}  // namespace drev::test
