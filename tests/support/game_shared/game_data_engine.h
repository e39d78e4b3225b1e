#pragma once
// The real engine server over files held in memory, for game-data tests: paths match the
// way the program's file system matches them (either slash, any case), and every console
// line the game prints is kept.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/engine_server.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::test {

class GameDataEngine : public drev::compat::EngineServer {
 public:
  explicit GameDataEngine(const GameDataFiles& files = {});

  void SetFile(const std::string& path, const std::string& text);
  void RemoveFile(const std::string& path);

  void PrintToConsole(const char* format, ...) override;
  std::vector<std::string> ConsoleLines() const;
  void ClearConsoleLines();
  // Console lines that contain the text.
  int CountLines(const std::string& text) const;
  // Off: printed lines are dropped, so a test can count what the code under it allocates.
  void SetKeepConsoleLines(bool keep) { keep_lines_ = keep; }

 private:
  static std::string Key(const std::string& path);

  mutable std::mutex lock_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> lines_;
  std::atomic<bool> keep_lines_{true};
};

}  // namespace drev::test
