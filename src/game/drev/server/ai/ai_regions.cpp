/*
 * Turns the region objects placed in a level into a table that groups volumes, search nodes and
 * messages, and serves it by index. The objects read their properties at pre-create; the manager's
 * Init then copies each one, ties in the volumes it names, collects search nodes through them and
 * removes the object. Volumes have to be built before that, as names are resolved through their
 * manager. During play the searcher count of a region decides when its searched marks are wiped.
 */
#include "drev/server/ai/ai_regions.h"

#include <cstdio>
#include <string>

#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_volumes.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"

namespace {

CAIRegionMgr* g_regionMgr = nullptr;

// "Dims", the group headings, 128 volume names and 32 messages.
struct RegionProps {
  std::vector<ClassPropertyRecord> rows;
  std::vector<std::string> names;
  RegionProps() {
    // The rows keep c_str pointers into these strings, so the vector must not reallocate while it
    // fills. It takes 128 + 32 = 160 names; raise the reserve if that total could pass 200.
    names.reserve(200);
    rows.push_back({"__NOPROP__!!", PT_STRING, {0, 0, 0}, "", 0});
    rows.push_back({"Dims", PT_VECTOR, {0, 0, 0}, "", 0x5});
    rows.push_back({"Volumes", PT_LONGINT, {0, 0, 0}, "", 0x60});
    for (int i = 1; i <= AIRegion::kVolumeNames; ++i) {
      names.push_back("Volume" + std::to_string(i));
      rows.push_back({names.back().c_str(), PT_STRING, {0, 0, 0}, "", 0x2040});
    }
    rows.push_back({"Search", PT_LONGINT, {0, 0, 0}, "", 0xa0});
    for (int i = 1; i <= CAIRegion::kMaxMessages; ++i) {
      names.push_back("PostSearchMsg" + std::to_string(i));
      rows.push_back({names.back().c_str(), PT_STRING, {0, 0, 0}, "", 0x80});
    }
  }
};
const RegionProps& Props() {
  // Built on first use, so the rows exist by the time the class record below takes their address.
  static const RegionProps props;
  return props;
}

}  // namespace

// The record skips the first row, hence data() + 1. The count of 163 is Dims, two headings, 128
// volume names and 32 messages, and has to change together with the rows.
const ServerClassRecord AIRegion_ClassRecord = {
    "AIRegion", &BaseClass_ClassRecord, 0, &ServerClassOps<AIRegion>::Construct, &ServerClassOps<AIRegion>::Destruct,
    nullptr, 163, Props().rows.data() + 1, sizeof(AIRegion)};
static ServerClassRegistrar AIRegion_Registrar(&AIRegion_ClassRecord);

uint32_t AIRegion::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  const uint32_t result = BaseClass::HandleEngineMessage(messageId, data, argument);
  if (messageId == MID_PRECREATE && (argument == PRECREATE_WORLDFILE || argument == PRECREATE_STRINGPROP)) {
    // The names are composed as in RegionProps, counting from 1, and must stay in step with it.
    for (int i = 0; i < kVolumeNames; ++i) volumeNames[i].ReadProp(("Volume" + std::to_string(i + 1)).c_str());
    for (int i = 0; i < CAIRegion::kMaxMessages; ++i) {
      messages[i].ReadProp(("PostSearchMsg" + std::to_string(i + 1)).c_str());
    }
  }
  return result;
}

// ---- CAIRegion ----

void CAIRegion::RemoveSearcher() {
  // Calls must pair with added searchers, because the marks are wiped only when the count lands
  // exactly on 0. While others still search, the marks stay so that they do not repeat nodes.
  --searcherCount;
  if (searcherCount != 0) return;
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  for (int32_t i = 0; i < searchNodeCount && nodes; ++i) {
    if (CAINode* n = nodes->GetNode(static_cast<uint32_t>(searchNodes[i]))) n->SetSearched(false);
  }
}

CAINode* CAIRegion::FindNearestSearchNode(const KRVector& p) const {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  CAINode* best = nullptr;
  float bestSqr = 0;
  for (int32_t i = 0; i < searchNodeCount && nodes; ++i) {
    CAINode* n = nodes->GetNode(static_cast<uint32_t>(searchNodes[i]));
    // Locked nodes and nodes already searched are left out, so the result is null once nothing
    // remains to search.
    if (!n || n->locked || !n->IsSearchNode() || n->IsSearched()) continue;
    const KRVector d = n->position - p;
    const float d2 = VectorDot(d, d);
    // Squared distances are enough for comparing. On a tie the node listed first stays.
    if (!best || d2 < bestSqr) {
      best = n;
      bestSqr = d2;
    }
  }
  return best;
}

// ---- CAIRegionMgr ----

CAIRegionMgr::CAIRegionMgr() { g_regionMgr = this; }

CAIRegionMgr::~CAIRegionMgr() {
  if (g_regionMgr == this) g_regionMgr = nullptr;
  delete[] regions_;
}

CAIRegionMgr* CAIRegionMgr::Instance() { return g_regionMgr; }

// Pointers handed out by GetRegion are dead after this.
void CAIRegionMgr::Term() {
  built_ = 0;
  delete[] regions_;
  regions_ = nullptr;
  count_ = 0;
}

void CAIRegionMgr::Init() {
  Term();
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ServerClassRecord* cls = s->GetClass("AIRegion");
  // The walk over the objects ends before any is removed, so GetNextObject never has to go on from
  // a removed one.
  std::vector<ObjectHandle> found;
  for (ObjectHandle h = s->GetNextObject(0); h && cls; h = s->GetNextObject(h))
    if (s->IsKindOf(s->GetObjectClass(h), cls)) found.push_back(h);
  // A level without regions stays marked as not built.
  if (found.empty()) return;
  count_ = static_cast<int32_t>(found.size());
  regions_ = new CAIRegion[found.size()];
  // Built while it fills: a volume named by two regions reports both by name.
  built_ = 1;
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  for (int32_t i = 0; i < count_; ++i) {
    CAIRegion& r = regions_[i];
    r.index = i;
    r.name.Set(s->GetObjectName(found[static_cast<size_t>(i)]));
    if (auto* object = dynamic_cast<AIRegion*>(s->HandleToObject(found[static_cast<size_t>(i)]))) {
      // Only the first 64 names can join: the record holds 64 volumes.
      for (int v = 0; v < CAIRegion::kMaxVolumes; ++v) {
        if (!object->volumeNames[v].HasText() || !volumes) continue;
        CAIVolume* volume = volumes->FindVolumeByName(object->volumeNames[v].Text());
        if (!volume) continue;
        volume->SetRegion(i);
        r.volumes[r.volumeCount++] = volume->index;
      }
      // Without a volume manager no volume was added above, so this loop does not run and the null
      // pointer is not used.
      for (int32_t v = 0; v < r.volumeCount; ++v) {
        if (CAIVolume* volume = volumes->GetVolume(r.volumes[v])) {
          volume->CollectSearchNodes(r.searchNodes, &r.searchNodeCount, CAIRegion::kMaxSearchNodes);
        }
      }
      // Messages are stored from last to first with blanks closed up: if only PostSearchMsg1 and
      // PostSearchMsg3 have text, messages[0] is the third and messages[1] the first.
      for (int m = CAIRegion::kMaxMessages - 1; m >= 0; --m) {
        if (object->messages[m].HasText()) r.messages[r.messageCount++].Set(object->messages[m].Text());
      }
    }
    // Name, volumes and messages have been copied by now; the object is not needed again.
    s->RemoveObject(found[static_cast<size_t>(i)]);
  }
  drev::compat::GameLog(0, "Added %d regions", count_);
  built_ = 1;
}

CAIRegion* CAIRegionMgr::GetRegion(int32_t index) const {
  return built_ && index >= 0 && index < count_ ? &regions_[index] : nullptr;
}

namespace {

// One region's saved fields, walked by the manager's Save and Load. The reader stops at a
// count beyond its fixed list, before the lists; the failure names the count.
template <class V, class Region>
const char* RegionFields(V& v, Region& g) {
  v.i32(g.index);
  v.u32(g.volumeCount);
  v.str(g.name);
  v.u32(g.searchNodeCount);
  v.i32(g.searcherCount);
  v.u32(g.messageCount);
  if constexpr (V::kReads) {
    // The cast to unsigned catches negative counts as well: -1 becomes 4294967295.
    if (static_cast<uint32_t>(g.volumeCount) > CAIRegion::kMaxVolumes) return "volume count";
    if (static_cast<uint32_t>(g.searchNodeCount) > CAIRegion::kMaxSearchNodes) return "search-node count";
    if (static_cast<uint32_t>(g.messageCount) > CAIRegion::kMaxMessages) return "message count";
  }
  // The lists are written at full length whatever the counts say, so each region has the same
  // fields in the record.
  for (auto& n : g.volumes) v.i32(n);
  for (auto& n : g.searchNodes) v.i32(n);
  for (auto& m : g.messages) v.str(m);
  return nullptr;
}

}  // namespace

void CAIRegionMgr::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  w.U8(static_cast<uint8_t>(built_));
  w.Float(static_cast<float>(count_));
  for (int32_t i = 0; i < count_; ++i) RegionFields(w, regions_[i]);
}

bool CAIRegionMgr::Load(IKRMessage* msg) {
  Term();
  LevelSaveReader r(msg);
  const int32_t built = r.U8();
  const float countValue = r.Float();
  auto refuse = [&](const char* what) {
    drev::compat::GameLog(2, "[server] AI regions: refused restore (%s)", what);
    Term();
    return false;
  };
  // The count travels as a float. The negated test also refuses a value that is not a number, and
  // it runs before the count sizes an allocation.
  if (!(countValue >= 0.0f && countValue <= 4096.0f)) return refuse("region count");
  const int32_t count = static_cast<int32_t>(countValue);
  if (count == 0) return !r.PastEnd();
  regions_ = new CAIRegion[static_cast<size_t>(count)];
  count_ = count;
  for (int32_t i = 0; i < count; ++i) {
    if (const char* what = RegionFields(r, regions_[i])) return refuse(what);
    if (r.PastEnd()) return refuse("record ends early");
  }
  // Set last, so GetRegion gives null until every region has been read.
  built_ = built;
  return true;
}
