#pragma once
// Attribute files for the tests of characters, weapons and attachments: the minimal game
// data with made-up weapons, ammunition, effects, character models and attachments that
// exercise firing (a clip pistol with a tracer every third round, an eight-vector scatter
// gun whose tracer has no frequency, a projectile launcher, a silenced pistol, a melee
// weapon, the invisible "Sunglasses"), pickups and the weapon order.
#include <string>

#include "support/game_shared/game_data_writer.h"

namespace drev::test {

// Record ids, in file order.
namespace combat {
// Weapons, in order: their command numbers follow the weapon order ("Fisty Cuffs", the
// player's bare hands, Sidearm, Scatter, Tube, Hushed; Sunglasses and Spare are not in it).
enum Weapon : int { kFists = 0, kSidearm = 1, kScatter = 2, kTube = 3, kHushed = 4, kSunglasses = 5, kSpare = 6 };
enum Ammo : int { kKnuckles = 0, kRounds = 1, kBuckshot = 2, kShells = 3, kDarts = 4 };
enum Mod : int { kHush = 0, kScope = 1 };
enum Gear : int { kCloak = 0 };  // stealth 0.5
// The projectile class the launcher's shells name.
inline constexpr const char* kShellClass = "TestShell";
// Character models: "Runner" (hit points 100 of 120, armour 10 of 50) and "Hollow"
// (every value 0).
enum Model : int { kRunner = 0, kHollow = 1 };
// Skeleton 1 names the figure model's nodes: "upper" (damage x2, priority 2, a head) and
// "lower" (x0.5, priority 1, a leg), radius 12.5 each; its default hit node is "lower".
inline constexpr int kFigureSkeleton = 1;
// Skeleton 2 names the same nodes without radii: "upper" gives none (the default applies),
// "lower" gives 0.
inline constexpr int kBareFigureSkeleton = 2;
}  // namespace combat

std::string CombatWeaponsText();
std::string CombatFxText();
std::string CombatModelButesText();
std::string CombatAttachmentsText();
// Surfaces: "Granite" (5), "Plank" (30: shoot-through 8, damage and range dampen 0.5 and
// 0.75, hardness 0.6), "Crate" (31: shoot-through 16), "Veil" (202, invisible), "Heaven"
// (110, sky).
std::string CombatSurfaceText();

// MinimalGameData() with the four files above in place of theirs.
GameDataFiles CombatGameData();

}  // namespace drev::test
