#pragma once
// What the game-data tests share: the real engine server over the minimal attribute files,
// and a holder that records its init reports.
#include <string>
#include <vector>

#include "drev/shared/global_mgr.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::test {

class RecordingHolder : public CGlobalMgr {
 public:
  void ReportInitError(const char* manager, const char* file) override {
    reports.push_back(std::string(manager) + " " + file);
  }
  std::vector<std::string> reports;
};

// The seven shared managers loaded from the minimal files for the test's lifetime.
struct LoadedGameData {
  GameDataEngine engine{MinimalGameData()};
  RecordingHolder holder;
  int loaded = holder.Init(&engine);
};

}  // namespace drev::test
