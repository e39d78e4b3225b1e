#pragma once
// CIntelMgr: the intelligence items of "Attributes\IntelItems.txt" ([Intel0], [Intel1] ...
// up to the first gap), each a name, a model and skins, the default text shown when it is
// picked up and up to three popup names. The level's Intelligence objects take their model
// by "Type" name and their popup from the record.
#include <memory>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

struct IntelItemRecord {
  int32_t id = 0;  // position in the file, from 0
  int32_t defaultTextId = 0;
  int32_t chrome = 0;
  int32_t chromaKey = 0;
  char name[32] = {};
  char fileName[64] = {};
  char skins[64] = {};  // one or more skin files, split like a command text
  uint8_t popupCount = 0;  // non-empty ScaleName keys
  char popupNames[3][64] = {};  // each in the slot of its number
};

class CIntelMgr : public CGameButeMgr, public ButeMgrInstance<CIntelMgr> {
 public:
  CIntelMgr() = default;
  ~CIntelMgr() override;

  // Fails (changing nothing) while another instance is published, for no file name or a
  // file that cannot be read; then publishes this one and reads the records.
  int Init(IKRCSBase* engine, const char* fileName) override;
  // Reads the file into this manager without making it the process-wide instance (the
  // editor plug-in's copy); 0 for the instance, a second load, no name or an unreadable file.
  int Load(IKRCSBase* engine, const char* fileName);
  // Unpublishes this instance and frees the records.
  void Term();

  const IntelItemRecord* GetIntelItem(int32_t id) const;
  // The first record whose name equals the text ignoring ASCII case (empty names never
  // match); null for null or no match.
  const IntelItemRecord* GetIntelItemByName(const char* name) const;
  int32_t GetNumIntelItems() const { return static_cast<int32_t>(m_records.size()); }

 private:
  int ReadRecords(IKRCSBase* engine, const char* fileName);

  std::vector<std::unique_ptr<IntelItemRecord>> m_records;
};
