#pragma once
// CServerOptionMgr: the server options of "Attributes\ServerOptions.txt" (variable names,
// text ids, kind, slider range and scale, value), which the server shell sends by game
// type; and the names of the three game types.
#include <memory>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

struct ServerOptionRecord {
  int32_t nNumber = -1;
  char szVariable[25] = {};
  char szServVariable[25] = {};  // "ServVariable", else "Variable"
  int32_t nNameId = 0;
  int32_t nHelpId = 0;
  int32_t eType = 5;
  int32_t eGameType = 0;  // 0 every game type
  int32_t nNumStrings = 0;
  int32_t nStringId[5] = {};
  int32_t nSliderMin = 0, nSliderMax = 0;
  int32_t nSliderInc = 0;
  float fSliderScale = 1.0f;
  float fValue = 0;  // "Default" times the slider scale

  int Read(const ButeFile& file, const char* tag);
  float GetValue() const { return fValue; }
};

class CServerOptionMgr : public CGameButeMgr, public ButeMgrInstance<CServerOptionMgr> {
 public:
  CServerOptionMgr() = default;
  ~CServerOptionMgr() override;

  // 0 when an instance exists already, for a null name or a file that cannot be read.
  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  int32_t GetNumOptions() const { return static_cast<int32_t>(m_options.size()); }
  // Null below 0, above the count, or when no option has that number.
  const ServerOptionRecord* GetOption(int32_t number) const;

 private:
  std::vector<std::unique_ptr<ServerOptionRecord>> m_options;
};

// 0 "Single", 1 "Z.A.Z.I. vs. ZIRIR", 2 "Deathmatch"; null for any other index.
const char* GetGameTypeName(int32_t type);
