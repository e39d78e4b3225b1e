/*
 * Reads the server options into records and looks them up by number. Init walks the "Option" tags,
 * lets each record read itself, gives it the tag's number and publishes the manager once the list
 * is complete; Term undoes this under the same lock.
 */
#include "drev/shared/server_option_mgr.h"

#include <cmath>
#include <cstdlib>

int ServerOptionRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  in.Text("Variable", szVariable);
  in.Text("ServVariable", szServVariable);
  if (!szServVariable[0]) in.Text("Variable", szServVariable);
  nNameId = in.Int("NameId");
  nHelpId = in.Int("HelpId");
  eType = in.Int("Type", 5);
  eGameType = in.Int("GameType");
  std::string ids = in.Text("StringIds");
  if (ids.size() > 127) ids.resize(127);
  nNumStrings = 0;
  size_t start = 0;
  // Splits the list at commas, keeping at most five ids. Empty pieces are skipped, so "12,,7"
  // gives 12 and 7.
  while (start < ids.size() && nNumStrings < 5) {
    size_t comma = ids.find(',', start);
    if (comma == std::string::npos) comma = ids.size();
    if (comma > start) nStringId[nNumStrings++] = std::atoi(ids.substr(start, comma - start).c_str());
    start = comma + 1;
  }
  if (in.Has("SliderRange")) {
    const drev::assets::ButeRange range = in.Range("SliderRange");
    auto whole = [](double v) {
      // Converting a double that does not fit an int32_t is undefined, so NaN, infinities and
      // outsized values become 0; 2.9 becomes 2.
      return std::isfinite(v) && v > -2147483648.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : 0;
    };
    nSliderMin = whole(range.min);
    nSliderMax = whole(range.max);
  }
  nSliderInc = in.Int("SliderInc");
  fSliderScale = in.Float("SliderScale", 1.0f);
  // Needs the scale read just above: a default of 5 with a scale of 0.5 is kept as 2.5.
  fValue = in.Float("Default") * fSliderScale;
  return 1;
}

CServerOptionMgr::~CServerOptionMgr() { Term(); }

int CServerOptionMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  // Unlike CModelButeMgr::Init, an existing instance counts as failure.
  if (Instance()) return 0;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  ForEachButeTag(*this, "Option", [this](const char* tag, int n) {
    auto option = std::make_unique<ServerOptionRecord>();
    option->Read(m_buteMgr, tag);
    option->nNumber = n;
    m_options.push_back(std::move(option));
    return true;
  });
  Publish(this);
  return 1;
}

void CServerOptionMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  if (!IsInstance(this)) return;
  Publish(nullptr);
  m_options.clear();
  m_buteMgr.Clear();
}

const ServerOptionRecord* CServerOptionMgr::GetOption(int32_t number) const {
  // A number equal to the count passes on to the search, so numbering may start at 0 or 1.
  if (number < 0 || number > GetNumOptions()) return nullptr;
  for (const auto& o : m_options)
    if (o->nNumber == number) return o.get();
  return nullptr;
}

const char* GetGameTypeName(int32_t type) {
  static const char* const kNames[] = {"Single", "Z.A.Z.I. vs. ZIRIR", "Deathmatch"};
  return type >= 0 && type <= 2 ? kNames[type] : nullptr;
}
