#pragma once
// Splits text at spaces into lines of at most `max` characters, for the panels and overlays
// that draw text in the pixel font: runs of spaces collapse to one, a word longer than a
// line is cut into pieces of exactly `max` characters. A text that begins with a space
// gives no lines (its first word is empty).
#include <string>
#include <vector>

namespace drev::engine {

void WordWrap(const char* text, int max, std::vector<std::string>* lines);

}  // namespace drev::engine
