/*
 * Fills lines greedily: a word joins the current line while both fit with one space between them;
 * otherwise the line is stored and the word starts the next.
 */
#include "app/base/word_wrap.h"

#include <cstring>

namespace drev::engine {

void WordWrap(const char* text, int max, std::vector<std::string>* lines) {
  lines->clear();
  if (!text || max < 1) return;
  const size_t limit = static_cast<size_t>(max);
  std::string line;
  const char* p = text;
  while (true) {
    const char* end = std::strchr(p, ' ');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length == 0) break;
    std::string word(p, length);
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines->push_back(line);
      line.clear();
    }
    if (word.size() > limit) {
      if (!line.empty()) {
        lines->push_back(line);
        line.clear();
      }
      // With max 5, "abcdefgh" stores "abcde" and leaves "fgh" to start a line, which later words
      // may still join.
      while (word.size() > limit) {
        lines->push_back(word.substr(0, limit));
        word.erase(0, limit);
      }
    }
    if (!line.empty()) line += ' ';
    line += word;
    if (!end) break;
    p = end;
    while (*p == ' ') ++p;
  }
  if (!line.empty()) lines->push_back(line);
}

}  // namespace drev::engine
