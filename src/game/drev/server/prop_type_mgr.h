#pragma once
// CPropTypeMgr: the prop kinds of "Attributes\PropTypes.txt" ([PropType0], [PropType1] ...
// up to the first gap), each a model, skins, looks, a touch sound, debris and hit points
// that a PropType object takes by its "Type" name. Loaded once by the server's holder of
// the attribute managers and read only on the server.
#include <memory>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

struct PropTypeRecord {
  int32_t id = 0;  // position in the file, from 0
  char type[32] = {};
  char fileName[64] = {};
  char skins[64] = {};  // one or more skin files, split like a command text
  char touchSound[64] = {};
  char debrisType[32] = {};
  KRVector scale;
  KRVector colour;  // 0-255
  float alpha = 0;
  int32_t visible = 0, solid = 0, shadow = 0, gravity = 0, moveToFloor = 0, detailTexture = 0, chrome = 0,
          chromaKey = 0, additive = 0, multiply = 0, rayHit = 0;
  int32_t touchSoundRadius = 0;
  int32_t hitPoints = 0;  // negative: the prop cannot be damaged
};

class CPropTypeMgr : public CGameButeMgr, public ButeMgrInstance<CPropTypeMgr> {
 public:
  CPropTypeMgr() = default;
  ~CPropTypeMgr() override;

  // Fails (changing nothing) while another instance is published, for no file name or a
  // file that cannot be read; then publishes this one and reads the records.
  int Init(IKRCSBase* engine, const char* fileName) override;
  // Unpublishes this instance and frees the records.
  void Term();

  // The first record whose type name equals the text ignoring ASCII case (empty names
  // never match); null for null or no match.
  const PropTypeRecord* GetPropType(const char* type) const;
  int32_t GetNumPropTypes() const { return static_cast<int32_t>(m_records.size()); }

 private:
  std::vector<std::unique_ptr<PropTypeRecord>> m_records;
};
