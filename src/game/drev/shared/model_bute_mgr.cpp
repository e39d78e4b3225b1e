/*
 * Loads character models, styles, skeletons and node scripts from one attribute file into vectors
 * and answers lookups by index. Init reads the file, has ReadArray count and fill the four
 * families, clears the parsed file and publishes the object as the shared instance; Term withdraws
 * it and empties the vectors. The getters read only those vectors and turn a bad index into a
 * neutral value. The Find functions turn names into indexes, and the file-name builders join a
 * model's name with a style's.
 */
#include "drev/shared/model_bute_mgr.h"

#include <cstdio>

namespace {

// The callback does nothing but return true for each tag; the value ForEachButeTag hands back
// serves as the count.
int32_t CountTags(const ButeFile& file, const char* family) {
  return ForEachButeTag(file, family, [](const char*, int) { return true; });
}

// Consecutive keys "<prefix><n><suffix>" from 0.
int32_t CountKeys(const ButeTagReader& in, const char* prefix, const char* suffix) {
  char key[64];
  // Counting stops at the first missing number: with keys 0, 1 and 3 present the result is 2, and
  // key 3 is not looked at.
  int32_t n = 0;
  while (in.Has(FormatButeTag(key, prefix, n, suffix))) ++n;
  return n;
}

// The key "<prefix><n><field>".
struct NodeKey {
  // The text is stored in the object itself, so a NodeKey written inside a reader call lives until
  // that statement ends. A pointer taken from it and kept longer would dangle. NodeKey("Node", 2,
  // "Flags") stands for "Node2Flags".
  char text[64];
  NodeKey(const char* prefix, int32_t n, const char* field) { FormatButeTag(text, prefix, n, field); }
  operator const char*() const { return text; }
};

void ReadSkeleton(const ButeTagReader& in, SkeletonRecord& k) {
  in.Text("DefaultFrontDeathAni", k.szDefaultFrontDeathAni);
  in.Text("DefaultBackDeathAni", k.szDefaultBackDeathAni);
  in.Text("DefaultFrontLongRecoilAni", k.szDefaultFrontLongRecoilAni);
  in.Text("DefaultBackLongRecoilAni", k.szDefaultBackLongRecoilAni);
  in.Text("DefaultFrontShortRecoilAni", k.szDefaultFrontShortRecoilAni);
  in.Text("DefaultBackShortRecoilAni", k.szDefaultBackShortRecoilAni);
  // Only the low byte is kept, so -1 in the file becomes 255, the value that means no node.
  k.nDefaultHitNode = in.Int("DefaultHitNode") & 0xFF;
  // The name keys decide how many nodes there are: a node without a name ends the list and hides
  // those numbered after it.
  k.aNodes.resize(static_cast<size_t>(CountKeys(in, "Node", "Name")));
  for (size_t i = 0; i < k.aNodes.size(); ++i) {
    SkeletonNodeRecord& node = k.aNodes[i];
    const int32_t n = static_cast<int32_t>(i);
    in.Text(NodeKey("Node", n, "Name"), node.szName);
    in.Text(NodeKey("Node", n, "FrontDeathAni"), node.szFrontDeathAni);
    in.Text(NodeKey("Node", n, "BackDeathAni"), node.szBackDeathAni);
    in.Text(NodeKey("Node", n, "FrontLongRecoilAni"), node.szFrontLongRecoilAni);
    in.Text(NodeKey("Node", n, "BackLongRecoilAni"), node.szBackLongRecoilAni);
    in.Text(NodeKey("Node", n, "FrontShortRecoilAni"), node.szFrontShortRecoilAni);
    in.Text(NodeKey("Node", n, "BackShortRecoilAni"), node.szBackShortRecoilAni);
    node.nFlags = in.Int(NodeKey("Node", n, "Flags"));
    node.fDamageFactor = in.Float(NodeKey("Node", n, "DamageFactor"));
    // Both parents are indexes into this same node list, cut to a byte; -1 is stored as 255, so
    // test for that before using one as an index.
    node.nParent = in.Int(NodeKey("Node", n, "Parent")) & 0xFF;
    node.nRecoilParent = in.Int(NodeKey("Node", n, "RecoilParent")) & 0xFF;
    node.nLocation = in.Int(NodeKey("Node", n, "Location")) & 0xFF;
    node.fRadius = in.Float(NodeKey("Node", n, "Radius"));
    // Kept apart from fRadius because the number alone cannot tell a missing key from one written
    // with the same value as the default.
    node.bRadiusGiven = in.Has(NodeKey("Node", n, "Radius"));
    node.fPriority = in.Float(NodeKey("Node", n, "Priority"));
  }
}

void ReadNodeScript(const ButeTagReader& in, NodeScriptRecord& s) {
  in.Text("NodeName", s.szNodeName);
  s.nFlags = in.Int("Flags");
  // The Time keys set the number of points, so a point that has offsets but no time ends the
  // script.
  s.aPoints.resize(static_cast<size_t>(CountKeys(in, "Pt", "Time")));
  constexpr float kDegToRad = 3.1415927f / 180.0f;
  for (size_t j = 0; j < s.aPoints.size(); ++j) {
    NodeScriptPoint& p = s.aPoints[j];
    const int32_t n = static_cast<int32_t>(j);
    p.fTime = in.Float(NodeKey("Pt", n, "Time"));
    p.vPosOffset = in.Vector(NodeKey("Pt", n, "PosOffset"));
    // Only the rotation is scaled: 90 degrees in the file is stored as about 1.5708, while the
    // position offset stays as written.
    p.vRotOffset = in.Vector(NodeKey("Pt", n, "RotOffset")) * kDegToRad;
  }
}

void ReadModel(const ButeTagReader& in, ModelRecord& m) {
  in.Text("Name", m.szName);
  in.Text("Sex", m.szSex);
  in.Text("Nationality", m.szNationality);
  // Skeleton and type are cut to a byte: 256 reads as 0 and -1 as 255. The skeleton number is not
  // checked against the loaded skeletons here; GetSkeleton does that on lookup.
  m.nSkeleton = in.Int("Skeleton") & 0xFF;
  m.nType = in.Int("Type") & 0xFF;
  m.bEnvironmentMap = in.Bool("EnvironmentMap");
  m.fMass = in.Float("Mass");
  m.fHitPoints = in.Float("HitPoints");
  m.fMaxHitPoints = in.Float("MaxHitPoints");
  m.fArmor = in.Float("Armor");
  m.fMaxArmor = in.Float("MaxArmor");
}

// Counted first, then read: each array holds exactly the counted records.
template <typename T, typename ReadFn>
void ReadArray(CGameButeMgr& mgr, const char* family, std::vector<T>& out, ReadFn read) {
  const ButeFile& file = mgr.GetButeFile();
  const int32_t count = CountTags(file, family);
  mgr.NoteFamilyEnd(family, count);
  // Sized once before the loop, so the vector does not move its records while read is filling them
  // through a reference.
  out.resize(static_cast<size_t>(count));
  char tag[64];
  // The number in the tag becomes the array index, so reordering records in the file changes what
  // stored indexes refer to.
  for (size_t i = 0; i < out.size(); ++i)
    read(ButeTagReader(file, FormatButeTag(tag, family, static_cast<int>(i))), out[i]);
}

// Shared bounds test for the getters. An empty vector refuses every index, and 255 is refused as
// long as the vector holds no more than 255 items.
template <typename T>
bool InRange(const std::vector<T>& v, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < v.size();
}

}  // namespace

// Term does nothing unless this object is the published one, so destroying an object that never
// loaded leaves the live instance alone.
CModelButeMgr::~CModelButeMgr() { Term(); }

// Returns 1 after a load and also when an instance already exists; in that second case nothing is
// read, and an object other than the instance stays empty. Returns 0 for a null name or a file
// that cannot be read.
int CModelButeMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  // Held until Init returns, and taken by Term as well, so the check for an instance, the load and
  // the publishing cannot interleave with another thread's.
  std::lock_guard<std::mutex> lock(LoadLock());
  if (Instance()) return 1;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  ReadArray(*this, "Skeleton", m_skeletons, ReadSkeleton);
  ReadArray(*this, "NodeScript", m_nodeScripts, ReadNodeScript);
  // A style is just a name. It passes through a 32-byte buffer, which limits it to 31 characters.
  ReadArray(*this, "Style", m_styles, [](const ButeTagReader& in, std::string& style) {
    char name[32] = {};
    in.Text("Name", name);
    style = name;
  });
  ReadArray(*this, "Model", m_models, ReadModel);
  // These calls do not stop the load: with no models at all Init still publishes and returns 1.
  // Node scripts are not listed, so their absence is not noted here.
  NoteFamilyNeeded("Model", GetNumModels(), "the game has no character models");
  NoteFamilyNeeded("Skeleton", static_cast<int>(m_skeletons.size()), "characters have no hit nodes");
  NoteFamilyNeeded("Style", GetNumStyles(), "no character model or skin file can be named");
  // The records hold their own copies by now and the getters do not go back to the parsed file.
  m_buteMgr.Clear();
  // Published last, so that Instance() does not hand out the object before its vectors are filled.
  Publish(this);
  return 1;
}

void CModelButeMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // A second Term, or one on an object that was not published, ends here. The lock is a plain
  // std::mutex, so the caller must not already hold it.
  if (!IsInstance(this)) return;
  // Withdrawn before the vectors are emptied, so a new lookup through the instance does not meet
  // half-cleared data. Pointers that getters returned earlier are invalid after this.
  Publish(nullptr);
  m_models.clear();
  m_styles.clear();
  m_skeletons.clear();
  m_nodeScripts.clear();
}

const ModelRecord* CModelButeMgr::GetModel(int32_t m) const { return InRange(m_models, m) ? &m_models[m] : nullptr; }

// The first match in file order wins when two models share a name. The count returned on a miss is
// itself out of range, so passing it to the model getters yields their neutral values.
int32_t CModelButeMgr::FindModel(const char* name) const {
  for (size_t i = 0; i < m_models.size(); ++i)
    if (ButeNamesEqual(m_models[i].szName, name)) return static_cast<int32_t>(i);
  return GetNumModels();
}

// The model texts give an empty string for a bad index, not null, so they can be used without a
// test.
const char* CModelButeMgr::GetModelName(int32_t m) const { return GetModel(m) ? GetModel(m)->szName : ""; }
const char* CModelButeMgr::GetModelSex(int32_t m) const { return GetModel(m) ? GetModel(m)->szSex : ""; }
const char* CModelButeMgr::GetModelNationality(int32_t m) const {
  return GetModel(m) ? GetModel(m)->szNationality : "";
}
// 255 can also be a stored value, so it does not prove that the model index was bad; GetModel
// returning null does.
int32_t CModelButeMgr::GetModelSkeleton(int32_t m) const { return GetModel(m) ? GetModel(m)->nSkeleton : 255; }
int32_t CModelButeMgr::GetModelType(int32_t m) const { return GetModel(m) ? GetModel(m)->nType : 255; }
bool CModelButeMgr::GetModelEnvironmentMap(int32_t m) const { return GetModel(m) && GetModel(m)->bEnvironmentMap; }
float CModelButeMgr::GetModelMass(int32_t m) const { return GetModel(m) ? GetModel(m)->fMass : 0.0f; }
float CModelButeMgr::GetModelHitPoints(int32_t m) const { return GetModel(m) ? GetModel(m)->fHitPoints : 0.0f; }
float CModelButeMgr::GetModelMaxHitPoints(int32_t m) const { return GetModel(m) ? GetModel(m)->fMaxHitPoints : 0.0f; }
float CModelButeMgr::GetModelArmor(int32_t m) const { return GetModel(m) ? GetModel(m)->fArmor : 0.0f; }
float CModelButeMgr::GetModelMaxArmor(int32_t m) const { return GetModel(m) ? GetModel(m)->fMaxArmor : 0.0f; }

// Model "Guard" with style "Snow" and suffix "_x" gives "chars\models\Guard_Snow_x.abc". Whether
// such a file exists is not checked.
std::string CModelButeMgr::GetModelFile(int32_t m, int32_t s, const char* suffix) const {
  if (!InRange(m_models, m) || !InRange(m_styles, s)) return {};
  return std::string("chars\\models\\") + m_models[m].szName + "_" + m_styles[s] + (suffix ? suffix : "") + ".abc";
}

std::string CModelButeMgr::GetSkinFile(int32_t m, int32_t s, const char* suffix) const {
  if (!InRange(m_models, m) || !InRange(m_styles, s)) return {};
  return std::string("chars\\skins\\") + m_models[m].szName + "_" + m_styles[s] + (suffix ? suffix : "") + ".dtx";
}

std::string CModelButeMgr::GetHeadSkinFile(int32_t m, int32_t s, const char* suffix) const {
  if (!InRange(m_models, m) || !InRange(m_styles, s)) return {};
  // A null suffix means "_head" here; pass an empty string to get the name with no suffix, as
  // GetSkinFile does for null.
  return std::string("chars\\skins\\") + m_models[m].szName + "_" + m_styles[s] + (suffix ? suffix : "_head") + ".dtx";
}

std::string CModelButeMgr::GetMultiplayerModelFile(int32_t m, int32_t s) const {
  if (!InRange(m_models, m) || !InRange(m_styles, s)) return {};
  return std::string("chars\\models\\multi\\") + m_models[m].szName + "_" + m_styles[s] + "_multi.abc";
}

// Depends on the style alone, with no underscore before Hands: "Snow" gives
// "guns\skins_pv\SnowHands_pv.dtx".
std::string CModelButeMgr::GetHandsSkinFile(int32_t s) const {
  if (!InRange(m_styles, s)) return {};
  return "guns\\skins_pv\\" + m_styles[s] + "Hands_pv.dtx";
}

// Like FindModel, a miss returns the count, which makes the file-name builders return an empty
// string.
int32_t CModelButeMgr::FindStyle(const char* name) const {
  for (size_t i = 0; i < m_styles.size(); ++i)
    if (ButeNamesEqual(m_styles[i].c_str(), name)) return static_cast<int32_t>(i);
  return GetNumStyles();
}

const char* CModelButeMgr::GetStyleName(int32_t s) const { return InRange(m_styles, s) ? m_styles[s].c_str() : ""; }

const SkeletonRecord* CModelButeMgr::GetSkeleton(int32_t k) const {
  return InRange(m_skeletons, k) ? &m_skeletons[k] : nullptr;
}

const SkeletonNodeRecord* CModelButeMgr::GetSkeletonNode(int32_t k, int32_t n) const {
  // An unknown skeleton stops the test before its nodes are touched, so callers may pass both
  // indexes unchecked.
  const SkeletonRecord* skeleton = GetSkeleton(k);
  return skeleton && InRange(skeleton->aNodes, n) ? &skeleton->aNodes[n] : nullptr;
}

int32_t CModelButeMgr::GetSkeletonNodeCount(int32_t k) const {
  return GetSkeleton(k) ? static_cast<int32_t>(GetSkeleton(k)->aNodes.size()) : 0;
}

// A miss is 255 here, not the node count as in FindModel, and an unknown skeleton gives the same
// answer as an unknown name.
int32_t CModelButeMgr::FindSkeletonNode(int32_t k, const char* name) const {
  const SkeletonRecord* skeleton = GetSkeleton(k);
  if (!skeleton) return 255;
  for (size_t i = 0; i < skeleton->aNodes.size(); ++i)
    if (ButeNamesEqual(skeleton->aNodes[i].szName, name)) return static_cast<int32_t>(i);
  return 255;
}

// The skeleton and node texts return null for a bad index, unlike the model and style texts, so
// test before using them.
const char* CModelButeMgr::GetSkeletonDefaultFrontDeathAni(int32_t k) const {
  return GetSkeleton(k) ? GetSkeleton(k)->szDefaultFrontDeathAni : nullptr;
}
const char* CModelButeMgr::GetSkeletonDefaultBackDeathAni(int32_t k) const {
  return GetSkeleton(k) ? GetSkeleton(k)->szDefaultBackDeathAni : nullptr;
}
int32_t CModelButeMgr::GetSkeletonDefaultHitNode(int32_t k) const {
  return GetSkeleton(k) ? GetSkeleton(k)->nDefaultHitNode : 255;
}
const char* CModelButeMgr::GetSkeletonNodeName(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->szName : nullptr;
}
const char* CModelButeMgr::GetSkeletonNodeFrontDeathAni(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->szFrontDeathAni : nullptr;
}
const char* CModelButeMgr::GetSkeletonNodeBackDeathAni(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->szBackDeathAni : nullptr;
}
const char* CModelButeMgr::GetSkeletonNodeFrontShortRecoilAni(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->szFrontShortRecoilAni : nullptr;
}
const char* CModelButeMgr::GetSkeletonNodeBackShortRecoilAni(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->szBackShortRecoilAni : nullptr;
}
// 0 can also be a node's real value; where the difference matters, ask GetSkeletonNode for null.
int32_t CModelButeMgr::GetSkeletonNodeFlags(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->nFlags : 0;
}
int32_t CModelButeMgr::GetSkeletonNodeLocation(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->nLocation : 0;
}
// Returns the stored radius even when the file gave none; bRadiusGiven in the node record tells
// the two apart.
float CModelButeMgr::GetSkeletonNodeRadius(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->fRadius : 0.0f;
}
float CModelButeMgr::GetSkeletonNodePriority(int32_t k, int32_t n) const {
  return GetSkeletonNode(k, n) ? GetSkeletonNode(k, n)->fPriority : 0.0f;
}

const NodeScriptPoint* CModelButeMgr::GetPoint(int32_t i, int32_t j) const {
  // The script index is tested first because the second test already reads that script's point
  // list.
  if (!InRange(m_nodeScripts, i) || !InRange(m_nodeScripts[i].aPoints, j)) return nullptr;
  return &m_nodeScripts[i].aPoints[j];
}

const char* CModelButeMgr::GetNodeScriptNodeName(int32_t i) const {
  return InRange(m_nodeScripts, i) ? m_nodeScripts[i].szNodeName : "";
}
int32_t CModelButeMgr::GetNodeScriptPointCount(int32_t i) const {
  return InRange(m_nodeScripts, i) ? static_cast<int32_t>(m_nodeScripts[i].aPoints.size()) : 0;
}
float CModelButeMgr::GetNodeScriptTime(int32_t i, int32_t j) const {
  return GetPoint(i, j) ? GetPoint(i, j)->fTime : 0.0f;
}
KRVector CModelButeMgr::GetNodeScriptPosOffset(int32_t i, int32_t j) const {
  return GetPoint(i, j) ? GetPoint(i, j)->vPosOffset : KRVector{};
}
// Already in radians, converted while loading; a bad script or point index gives a default
// KRVector.
KRVector CModelButeMgr::GetNodeScriptRotOffset(int32_t i, int32_t j) const {
  return GetPoint(i, j) ? GetPoint(i, j)->vRotOffset : KRVector{};
}
