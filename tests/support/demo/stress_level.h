#pragma once
// A busy level for measuring the game as a whole: an open floor of 4 x 4 cells (512 units
// each), one AI volume a cell (neighbours meet along their shared sides), in every cell a
// patrol loop of four nodes, a cover node and a vantage node; 20 sliding doors that the AIs
// may open standing on the sides between cells, 10 lifts on looping keyframers overhead,
// 200 crates (every fourth destructible), 8 panning security cameras, and `humans` human AIs
// of the demo's kinds spread over the cells: winter guards of both sides (three bad to one
// good) patrolling their cell's loop and fighting whom their side allows, and now and then
// an unarmed bystander. Frozen, the same humans stand where they were placed with no command
// and every reaction "Nothing": they keep sensing, they never move or fight.
#include <string>
#include <utility>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "support/world/model_writer.h"

namespace drev::test {

inline constexpr const char* kStressWorldName = "stress_level";
inline constexpr int kStressCells = 4;
inline constexpr float kStressCellSize = 512;
inline constexpr int kStressDoors = 20;
inline constexpr int kStressLifts = 10;
inline constexpr int kStressProps = 200;
inline constexpr int kStressCameras = 8;
// Where the player stands: the middle of the floor.
inline constexpr KRVector kStressPlayer{1024, 40, 1024};

// The name of human i ("StressHuman<i>") and whether it fights (a guard: armed).
std::string StressHumanName(int i);
bool StressHumanArmed(int i);

// The world file (version 66).
std::string StressLevelBytes(int humans, bool frozen);
// The game's attribute files for it: the demo's, with a good winter guard's template added
// to the AI data.
std::vector<std::pair<std::string, std::string>> StressAttributeFiles();
// The models it names (path, spec): the humans', the pistol in hand, the crates', the cameras'.
std::vector<std::pair<std::string, ModelFileSpec>> StressModelFiles();

}  // namespace drev::test
