#pragma once
// The HUD's numbered slots, shared by the game, which fills them, and the flat and headset
// HUDs, which draw them.

namespace drev::compat {

// The vitals images (PublishVitalImage), drawn as rows from the top in this order.
enum VitalImage : int { kVitalHealthImage = 0, kVitalArmourImage = 1, kVitalAirImage = 2, kVitalTimerImage = 3 };
inline constexpr int kVitalImages = 4;

// The player values the headset's cards show (SetPlayerStat).
enum PlayerStat : int { kStatHealth = 0, kStatMaxHealth = 1, kStatArmour = 2, kStatMaxArmour = 3 };
inline constexpr int kPlayerStats = 4;

}  // namespace drev::compat
