#pragma once
// The start-up merge that lets lower-priority archives add bonus missions to the
// highest-priority "Attributes\Missions.txt".
#include <string>
#include <vector>

// The highest n in 0..255 for which "[Mission<n>]" occurs in the text, or -1.
int FindLastMissionSection(const std::string& text);

// The first text, followed by each "[Mission<n>]" section (to the next line starting with
// "[") for n = its highest number + 1, + 2, ... taken from the first lower text holding
// it, each after "\n\n"; stops at the first n no text holds. A first text without mission
// sections gets nothing appended.
std::string GraftBonusMissions(const std::vector<std::string>& textsHighFirst, int* added);
