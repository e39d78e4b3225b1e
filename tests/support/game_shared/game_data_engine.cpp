/*
 * Serves game files from memory and records what the game prints. Every path passes through Key
 * before it touches the map, so stored and requested names meet in one folded form. One mutex
 * guards both the files and the printed lines.
 */
#include "support/game_shared/game_data_engine.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace drev::test {

GameDataEngine::GameDataEngine(const GameDataFiles& files) {
  for (const auto& [path, text] : files) files_[Key(path)] = text;
  SetFileReader([this](const std::string& path, std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = files_.find(Key(path));
    if (it == files_.end()) return false;
    out.assign(it->second.begin(), it->second.end());
    return true;
  });
}

// "Worlds/M01.dat" becomes "worlds\m01.dat". The unsigned char cast matters because tolower is
// undefined for negative values.
std::string GameDataEngine::Key(const std::string& path) {
  std::string key;
  for (char c : path) key.push_back(c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return key;
}

void GameDataEngine::SetFile(const std::string& path, const std::string& text) {
  std::lock_guard<std::mutex> lock(lock_);
  files_[Key(path)] = text;
}

void GameDataEngine::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(lock_);
  files_.erase(Key(path));
}

void GameDataEngine::PrintToConsole(const char* format, ...) {
  if (!keep_lines_) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(lock_);
  lines_.emplace_back(text);
}

std::vector<std::string> GameDataEngine::ConsoleLines() const {
  std::lock_guard<std::mutex> lock(lock_);
  return lines_;
}

void GameDataEngine::ClearConsoleLines() {
  std::lock_guard<std::mutex> lock(lock_);
  lines_.clear();
}

// Works on the copy ConsoleLines returns and must not hold lock_ itself, since that call takes the
// same non-recursive mutex. A line counts once, however often it contains the text.
int GameDataEngine::CountLines(const std::string& text) const {
  int n = 0;
  for (const std::string& line : ConsoleLines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace drev::test
