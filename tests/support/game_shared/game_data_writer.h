#pragma once
// Writes the game's attribute files for tests, the benchmark and the demo data: one small
// file per manager with every family and the cases worth checking (gaps in numbering,
// unknown names, long names, colours over 255), and a scaled set whose families hold many
// complete records.
#include <map>
#include <string>

namespace drev::test {

// File name ("Attributes\\Debris.txt" ...) -> text.
using GameDataFiles = std::map<std::string, std::string>;

std::string MinimalDebrisText();
std::string MinimalFxText();
std::string MinimalSoundFiltersText();
std::string MinimalWeaponsText();
std::string MinimalModelButesText();
std::string MinimalSurfaceText();
std::string MinimalMissionsText();
std::string MinimalAttachmentsText();
std::string MinimalServerOptionsText();
std::string MinimalServerSoundText();

// The seven files the shared holder loads, the attachment, server-option and server sound
// files, and the world file of the first mission's first level.
GameDataFiles MinimalGameData();

// The client shell's attribute file (its "SpecialFX" and "Weather" tags) and sound file
// (with a "Paths" tag).
std::string MinimalClientButesText();
std::string MinimalClientSoundText();
// What a game boot reads before any level: MinimalGameData and the client shell's two files.
GameDataFiles StartUpGameData();

// The seven files with `records` complete records in each family (names resolve).
GameDataFiles ScaledGameData(int records);

// A name of 40 characters: stored as its first 31.
inline constexpr const char* kFortyCharName = "SmokePuffWithAVeryLongNameBeyondTheLimit";

}  // namespace drev::test
