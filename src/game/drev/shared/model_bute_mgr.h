#pragma once
// CModelButeMgr: the character models of "Attributes\ModelButes.txt" with their skeletons
// (hit nodes), node scripts and styles, held in arrays addressed by index in file order.
// Skeleton and node indexes travel as bytes; 255 is none. File names built from a model
// and a style are returned as owned strings, so both game threads may ask at once.
#include <string>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

struct ModelRecord {
  char szName[32] = {};
  char szSex[32] = {};
  char szNationality[32] = {};
  int32_t nSkeleton = 0;  // low 8 bits of the value
  int32_t nType = 0;      // low 8 bits of the value
  bool bEnvironmentMap = false;
  float fMass = 0, fHitPoints = 0, fMaxHitPoints = 0, fArmor = 0, fMaxArmor = 0;
};

struct SkeletonNodeRecord {
  char szName[32] = {};
  char szFrontDeathAni[32] = {};
  char szBackDeathAni[32] = {};
  char szFrontLongRecoilAni[32] = {};
  char szBackLongRecoilAni[32] = {};
  char szFrontShortRecoilAni[32] = {};
  char szBackShortRecoilAni[32] = {};
  int32_t nFlags = 0;  // 0x1 a critical hit node
  float fDamageFactor = 0;
  int32_t nParent = 0;        // low 8 bits (node index)
  int32_t nRecoilParent = 0;  // low 8 bits (node index)
  int32_t nLocation = 0;      // low 8 bits
  float fRadius = 0;
  float fPriority = 0;
  bool bRadiusGiven = false;  // the record has "Node<n>Radius" (the hit box's default is 10 without it)
};

struct SkeletonRecord {
  std::vector<SkeletonNodeRecord> aNodes;  // one per consecutive "Node<n>Name" from 0
  char szDefaultFrontDeathAni[32] = {};
  char szDefaultBackDeathAni[32] = {};
  char szDefaultFrontLongRecoilAni[32] = {};
  char szDefaultBackLongRecoilAni[32] = {};
  char szDefaultFrontShortRecoilAni[32] = {};
  char szDefaultBackShortRecoilAni[32] = {};
  int32_t nDefaultHitNode = 255;
};

struct NodeScriptPoint {
  float fTime = 0;
  KRVector vPosOffset;
  KRVector vRotOffset;  // radians (degrees in the file)
};

struct NodeScriptRecord {
  std::vector<NodeScriptPoint> aPoints;  // one per consecutive "Pt<n>Time" from 0
  char szNodeName[32] = {};
  int32_t nFlags = 0;
};

class CModelButeMgr : public CGameButeMgr, public ButeMgrInstance<CModelButeMgr> {
 public:
  CModelButeMgr() = default;
  ~CModelButeMgr() override;

  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  int32_t GetNumModels() const { return static_cast<int32_t>(m_models.size()); }
  int32_t GetNumStyles() const { return static_cast<int32_t>(m_styles.size()); }
  int32_t GetNumSkeletons() const { return static_cast<int32_t>(m_skeletons.size()); }
  int32_t GetNumNodeScripts() const { return static_cast<int32_t>(m_nodeScripts.size()); }

  // Models: an index outside 0..count-1 gives the empty text, 255 or 0.
  int32_t FindModel(const char* name) const;  // the model count when absent
  const char* GetModelName(int32_t m) const;
  const char* GetModelSex(int32_t m) const;
  const char* GetModelNationality(int32_t m) const;
  int32_t GetModelSkeleton(int32_t m) const;
  int32_t GetModelType(int32_t m) const;
  bool GetModelEnvironmentMap(int32_t m) const;
  float GetModelMass(int32_t m) const;
  float GetModelHitPoints(int32_t m) const;
  float GetModelMaxHitPoints(int32_t m) const;
  float GetModelArmor(int32_t m) const;
  float GetModelMaxArmor(int32_t m) const;
  const ModelRecord* GetModel(int32_t m) const;

  // "chars\models\<model>_<style><suffix>.abc" and the skins; a null suffix is empty ("_head"
  // for the head skin). Empty unless both indexes are in range.
  std::string GetModelFile(int32_t m, int32_t s, const char* suffix = nullptr) const;
  std::string GetSkinFile(int32_t m, int32_t s, const char* suffix = nullptr) const;
  std::string GetHeadSkinFile(int32_t m, int32_t s, const char* suffix = nullptr) const;
  std::string GetMultiplayerModelFile(int32_t m, int32_t s) const;
  std::string GetHandsSkinFile(int32_t s) const;

  int32_t FindStyle(const char* name) const;  // the style count when absent
  const char* GetStyleName(int32_t s) const;

  // Skeletons: 255 and any index outside the range give 0, 255 or null; so does a node
  // index outside the skeleton's nodes.
  int32_t GetSkeletonNodeCount(int32_t k) const;
  int32_t FindSkeletonNode(int32_t k, const char* name) const;
  const char* GetSkeletonDefaultFrontDeathAni(int32_t k) const;
  const char* GetSkeletonDefaultBackDeathAni(int32_t k) const;
  int32_t GetSkeletonDefaultHitNode(int32_t k) const;
  const char* GetSkeletonNodeName(int32_t k, int32_t n) const;
  const char* GetSkeletonNodeFrontDeathAni(int32_t k, int32_t n) const;
  const char* GetSkeletonNodeBackDeathAni(int32_t k, int32_t n) const;
  const char* GetSkeletonNodeFrontShortRecoilAni(int32_t k, int32_t n) const;
  const char* GetSkeletonNodeBackShortRecoilAni(int32_t k, int32_t n) const;
  int32_t GetSkeletonNodeFlags(int32_t k, int32_t n) const;
  int32_t GetSkeletonNodeLocation(int32_t k, int32_t n) const;
  float GetSkeletonNodeRadius(int32_t k, int32_t n) const;
  float GetSkeletonNodePriority(int32_t k, int32_t n) const;
  const SkeletonRecord* GetSkeleton(int32_t k) const;
  const SkeletonNodeRecord* GetSkeletonNode(int32_t k, int32_t n) const;

  // Node scripts.
  const char* GetNodeScriptNodeName(int32_t i) const;
  int32_t GetNodeScriptPointCount(int32_t i) const;
  float GetNodeScriptTime(int32_t i, int32_t j) const;
  KRVector GetNodeScriptPosOffset(int32_t i, int32_t j) const;
  KRVector GetNodeScriptRotOffset(int32_t i, int32_t j) const;

 private:
  const NodeScriptPoint* GetPoint(int32_t i, int32_t j) const;

  std::vector<ModelRecord> m_models;
  std::vector<std::string> m_styles;  // at most 31 characters each
  std::vector<SkeletonRecord> m_skeletons;
  std::vector<NodeScriptRecord> m_nodeScripts;
};
