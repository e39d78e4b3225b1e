/*
 * Turns the level's AI volumes into a graph of axis-aligned boxes and answers position queries on
 * it. An AIVolume object only carries properties from the level: Init copies them into the
 * manager's array of CAIVolume and removes the object. Connect then compares the boxes pair by
 * pair and gives each volume its own list of gates to its neighbours, which the lookups and the
 * dodge search follow. Init, BuildFromBoxes and Load each begin with Term, so they replace the
 * whole set and leave earlier volume pointers dangling.
 */
#include "drev/server/ai/ai_volumes.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/ai/ai_world.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

// ReadProps builds the names ViewNode1, ViewNode2 and so on from an index, so the names here have
// to keep that pattern.
BEGIN_CLASS_PROPS(AIVolume)
ADD_STRINGPROP_FLAG(StairsDir, "", 0)
ADD_STRINGPROP_FLAG(LedgeDir, "", 0)
ADD_BOOLPROP_FLAG(Vertical, false, 0)
ADD_STRINGPROP_FLAG(ViewNode1, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode2, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode3, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode4, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode5, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode6, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode7, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode8, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode9, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode10, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode11, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode12, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode13, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode14, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode15, "", 0x2000)
ADD_STRINGPROP_FLAG(ViewNode16, "", 0x2000)
END_CLASS_PROPS(AIVolume, &BaseClass_ClassRecord, 0)

namespace {

// The constructor sets this to the newest manager; the destructor clears it only if it still
// points to the one being destroyed.
CAIVolumeMgr* g_volumeMgr = nullptr;
bool g_bruteForceReported = false;

// One readable number is enough, and on failure the output stays untouched. The text "0 0 -2"
// gives the unit vector (0, 0, -1).
bool ParseDirection(const std::string& text, KRVector* out) {
  KRVector v;
  if (std::sscanf(text.c_str(), "%f %f %f", &v.x, &v.y, &v.z) < 1) return false;
  VectorSetMagnitude(v, 1.0f);
  *out = v;
  return true;
}

// The corner index is three bits: 1 for high x, 2 for low z and 4 for low y. Corner 5 is therefore
// high x, high z, low y. The edge table in AIVolumesConnect and the probes in BuildGate depend on
// this order.
void SetCorners(CAIVolume& v, const KRVector& lo, const KRVector& hi) {
  v.corners[0] = {lo.x, hi.y, hi.z};
  v.corners[1] = {hi.x, hi.y, hi.z};
  v.corners[2] = {lo.x, hi.y, lo.z};
  v.corners[3] = {hi.x, hi.y, lo.z};
  v.corners[4] = {lo.x, lo.y, hi.z};
  v.corners[5] = {hi.x, lo.y, hi.z};
  v.corners[6] = {lo.x, lo.y, lo.z};
  v.corners[7] = {hi.x, lo.y, lo.z};
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in a volume's name is not read as a
  // format again. Text beyond 511 characters is cut.
  drev::compat::GameLog(0, "%s", text);
}

}  // namespace

// ---- AIVolume ----

AIVolume::AIVolume() : BaseClass(0) {}
AIVolume::~AIVolume() = default;

void AIVolume::ReadProps() {
  std::string text;
  // The flag is set only when the text parses, so hasStairs tells whether stairsDir holds a
  // direction; the ledge pair works the same way.
  if (ReadPropText("StairsDir", &text) && !text.empty() && ParseDirection(text, &stairsDir)) hasStairs = 1;
  if (ReadPropText("LedgeDir", &text) && !text.empty() && ParseDirection(text, &ledgeDir)) hasLedge = 1;
  bool flag = false;
  if (ReadPropBool("Vertical", &flag)) vertical = flag ? 1 : 0;
  for (int i = 0; i < CAIVolume::kMaxViewNodes; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "ViewNode%d", i + 1);
    viewNodes[i].ReadProp(key);
  }
}

uint32_t AIVolume::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  if (messageId != MID_PRECREATE) return BaseClass::HandleEngineMessage(messageId, data, argument);
  IKRServer* s = g_pKRServer;
  if (s) s->SetNextUpdate(GetHandle(), 0.01f);
  // The base class handles the message first, so the type, flag and file name set below are the
  // ones that stand.
  const uint32_t result = BaseClass::HandleEngineMessage(messageId, data, argument);
  if (argument == PRECREATE_WORLDFILE || argument == PRECREATE_STRINGPROP) ReadProps();
  if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) {
    ocs->objectType = 2;
    ocs->flags |= 1;
    std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", ocs->name);
  }
  return result;
}

// ---- CAIVolume ----

CAIVolume::~CAIVolume() {
  // The volume owns its neighbour array, which Connect and the loader allocate with new[].
  delete[] neighbors;
  IKRServer* s = g_pKRServer;
  (void)s;
}

KRVector CAIVolume::Centre() const {
  return {(MinX() + MaxX()) * 0.5f, (MinY() + MaxY()) * 0.5f, (MinZ() + MaxZ()) * 0.5f};
}

// The margin widens the height only; the sides are exact and points on a face count as inside.
bool CAIVolume::ContainsPoint(const KRVector& p, float margin) const {
  return MinX() <= p.x && p.x <= MaxX() && MinZ() <= p.z && p.z <= MaxZ() && MinY() - margin <= p.y &&
         p.y <= MaxY() + margin;
}

// The margin pulls all four sides in and height is not tested: with m = 10 a side from 0 to 100
// accepts 10 to 90.
bool CAIVolume::ContainsPointInset(const KRVector& p, float m) const {
  return MinX() + m <= p.x && p.x <= MaxX() - m && MinZ() + m <= p.z && p.z <= MaxZ() - m;
}

bool CAIVolume::ContainsPoint2D(const KRVector& p, float m) const {
  if (ContainsPointInset(p, m)) return true;
  for (int32_t i = 0; i < neighborCount; ++i) {
    const CAIVolumeNeighbor& g = neighbors[i];
    // t is how far p lies along the gate, measured from p0. A gate 64 long with m = 10 accepts
    // values between 10 and 54, so a point in the inset border still passes in line with an
    // opening but not close to its ends.
    const float t = (p.x - g.p0.x) * g.direction.x + (p.z - g.p0.z) * g.direction.z;
    if (m < t && t < g.length - m) return true;
  }
  return false;
}

CAINode* CAIVolume::GetFreeViewNode() const {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  if (!nodes) return nullptr;
  for (int32_t v : viewNodes) {
    // -1 marks an empty slot. The first unlocked node in slot order wins.
    if (v == -1) continue;
    CAINode* n = nodes->GetNode(static_cast<uint32_t>(v));
    if (n && !n->locked) return n;
  }
  return nullptr;
}

CAIRegion* CAIVolume::GetRegion() const {
  CAIRegionMgr* regions = CAIRegionMgr::Instance();
  return regions ? regions->GetRegion(region) : nullptr;
}

void CAIVolume::SetRegion(int32_t regionIndex) {
  // The first region given is kept; a later call logs the conflict and changes nothing.
  if (region == -1) {
    region = regionIndex;
    return;
  }
  CAIRegionMgr* regions = CAIRegionMgr::Instance();
  const CAIRegion* first = regions ? regions->GetRegion(region) : nullptr;
  const CAIRegion* second = regions ? regions->GetRegion(regionIndex) : nullptr;
  drev::compat::GameLog(1, "Warning, AIVolume '%s' added to multiple regions ('%s', then '%s')", Name(),
                        first ? first->Name() : "**Something Unknown**",
                        second ? second->Name() : "**Something Unknown**");
}

void CAIVolume::CollectSearchNodes(int32_t* indices, int32_t* count, int32_t capacity) const {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  if (!nodes || !indices || !count) return;
  // Nodes are appended after the *count entries already there, so several volumes can fill one
  // list. The caller must set *count beforehand.
  for (uint32_t i = 0; i < nodes->Count() && *count < capacity; ++i) {
    const CAINode* n = nodes->GetNode(i);
    if (!n || !n->IsSearchNode()) continue;
    const KRVector& p = n->position;
    if (p.x >= MinX() && p.x <= MaxX() && p.z >= MinZ() && p.z <= MaxZ() && p.y >= MinY() - 53.0f &&
        p.y <= MaxY() + 53.0f) {
      indices[(*count)++] = static_cast<int32_t>(i);
    }
  }
}

// ---- The connection test and the gates ----

bool AIVolumesConnect(const CAIVolume& a, const CAIVolume& b) {
  // Each corner's three neighbours along the box's edges: corners differ in one axis bit.
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Both directions are needed: when a thin beam passes through a wide wall, the beam's edges cut
  // the wall's box but none of the wall's edges touch the beam.
  for (int pass = 0; pass < 2; ++pass) {
    const CAIVolume& from = pass == 0 ? a : b;
    const CAIVolume& into = pass == 0 ? b : a;
    const KRVector lo = into.Min(), hi = into.Max();
    for (const auto& e : kEdges) {
      if (IntersectSegmentBox(from.corners[e[0]], from.corners[e[1]], lo, hi, nullptr)) return true;
      if (IntersectSegmentBox(from.corners[e[1]], from.corners[e[0]], lo, hi, nullptr)) return true;
    }
  }
  return false;
}

bool CAIVolumeMgr::BuildGate(CAIVolume& a, const CAIVolume& b, CAIVolumeNeighbor* g) const {
  // x0 to x1 and z0 to z1 are the overlap of the two boxes seen from above. Where the boxes only
  // share a face, one of the two extents is zero.
  const float x0 = a.MinX() > b.MinX() ? a.MinX() : b.MinX();
  const float x1 = a.MaxX() < b.MaxX() ? a.MaxX() : b.MaxX();
  const float z0 = a.MinZ() > b.MinZ() ? a.MinZ() : b.MinZ();
  const float z1 = a.MaxZ() < b.MaxZ() ? a.MaxZ() : b.MaxZ();
  g->volume = b.index;
  g->centre.x = (x0 + x1) * 0.5f;
  g->centre.z = (z0 + z1) * 0.5f;
  const float aMin = a.MinY(), aMax = a.MaxY(), bMin = b.MinY(), bMax = b.MaxY();
  float y;
  // With b wholly below, the gate lies at a's floor, with b wholly above at a's ceiling, and
  // otherwise in the middle of the shared height. For a from 0 to 100 and b from 60 to 200 the
  // fourth case gives (100 + 60) / 2 = 80.
  if (bMax <= aMax && aMax >= bMin && bMax <= aMin && bMin <= aMin) {
    y = aMin;
  } else if (bMax >= aMax && aMax <= bMin && bMax >= aMin && bMin >= aMin) {
    y = aMax;
  } else if (bMax <= aMax && aMax >= bMin && bMax >= aMin && bMin <= aMin) {
    y = (bMax + aMin) * 0.5f;
  } else if (bMax >= aMax && aMax >= bMin && bMax >= aMin && bMin >= aMin) {
    y = (aMax + bMin) * 0.5f;
  } else if (bMax <= aMax && aMax >= bMin && bMax >= aMin && bMin >= aMin) {
    y = (bMax + bMin) * 0.5f;
  } else if (bMax >= aMax && aMax >= bMin && bMax >= aMin && bMin <= aMin) {
    y = (aMax + aMin) * 0.5f;
  } else {
    y = -2147483648.0f;
    drev::compat::GameLog(1, "**********************************************");
    drev::compat::GameLog(1, "*  W A R N I N G :  AI volume gate height    *");
    drev::compat::GameLog(1, "*  '%s' -> '%s': the heights never meet", a.Name(), b.Name());
    drev::compat::GameLog(1, "**********************************************");
  }
  g->centre.y = y;
  float ex, ez;
  // These are b's vertical edges at low x, high z and at high x, low z. One of them inside a
  // decides which diagonal of the overlap joins the points where the two outlines cross.
  const KRVector probes[4] = {b.corners[0], b.corners[3], b.corners[4], b.corners[7]};
  bool inside = false;
  for (const KRVector& c : probes) inside = inside || a.ContainsPoint(c, 0);
  if (inside) {
    // For a spanning 0 to 100 in x and z, and b spanning 80 to 180 in x and -50 to 20 in z, b's
    // edge at (80, 20) is inside a. The outlines cross at (100, 20) and (80, 0), which become p0
    // and p1.
    g->p0 = {x1, y, z1};
    g->p1 = {x0, y, z0};
    ex = x1 - x0;
    ez = z1 - z0;
  } else {
    g->p0 = {x0, y, z1};
    g->p1 = {x1, y, z0};
    ex = x0 - x1;
    ez = z1 - z0;
  }
  KRVector d = g->p1 - g->p0;
  d.y = 0;
  g->length = std::sqrt(d.x * d.x + d.z * d.z);
  // A gate of almost no length keeps its raw direction, since scaling it would divide by nearly
  // zero.
  if (g->length >= 1e-5f) d = d * (1.0f / g->length);
  g->direction = d;
  KRVector cross{ez, 0, ex};
  VectorSetMagnitude(cross, 1.0f);
  const KRVector ca = a.Centre();
  KRVector toA{ca.x - g->centre.x, 0, ca.z - g->centre.z};
  VectorSetMagnitude(toA, 1.0f);
  // The sign is chosen so that cross points to the side of a's centre, the volume that holds this
  // gate.
  if (VectorDot(cross, toA) < 0) cross = cross * -1.0f;
  g->cross = cross;
  return true;
}

// Compares each volume with all the others, so a connected pair normally gets two gates, one in
// each volume's list. Heights decide only whether the boxes connect and where the gate sits; the
// width test looks at x and z.
void CAIVolumeMgr::Connect() {
  int32_t connections = 0;
  for (int32_t j = 0; j < count_; ++j) {
    CAIVolume& a = volumes_[j];
    int32_t candidates[CAIVolume::kMaxNeighbors];
    int32_t n = 0;
    for (int32_t l = 0; l < count_; ++l) {
      if (l == j || !AIVolumesConnect(a, volumes_[l])) continue;
      // The limit applies to the candidates, before the narrow contacts are dropped below.
      if (n == CAIVolume::kMaxNeighbors) {
        drev::compat::GameLog(1, "Max number of neighboring volumes exceeded!!!!");
        break;
      }
      candidates[n++] = l;
      // A pair found from both sides counts twice, and contacts dropped later are included in the
      // logged number.
      ++connections;
    }
    CAIVolumeNeighbor kept[CAIVolume::kMaxNeighbors];
    int32_t k = 0;
    for (int32_t c = 0; c < n; ++c) {
      const CAIVolume& b = volumes_[candidates[c]];
      // The sign of the difference does not matter because it is squared. Two rooms sharing a wall
      // 64 long give 0 + 4096 and are kept; two that share only an upright edge give 0 and are
      // dropped.
      const float dx = (a.MinX() > b.MinX() ? a.MinX() : b.MinX()) - (a.MaxX() < b.MaxX() ? a.MaxX() : b.MaxX());
      const float dz = (a.MaxZ() < b.MaxZ() ? a.MaxZ() : b.MaxZ()) - (a.MinZ() > b.MinZ() ? a.MinZ() : b.MinZ());
      if (dx * dx + dz * dz < 0.5f) continue;  // touching only at an edge or a corner
      BuildGate(a, b, &kept[k++]);
    }
    // Any earlier list is freed first, so connecting again does not leak it.
    delete[] a.neighbors;
    a.neighbors = k ? new CAIVolumeNeighbor[static_cast<size_t>(k)] : nullptr;
    for (int32_t c = 0; c < k; ++c) a.neighbors[c] = kept[c];
    a.neighborCount = k;
  }
  Log("Added %d volumes, %d connections", count_, connections);
  // GetVolume returns null until this is set, so it comes after the last gate is in place.
  built_ = 1;
}

// ---- CAIVolumeMgr ----

CAIVolumeMgr::CAIVolumeMgr() { g_volumeMgr = this; }

CAIVolumeMgr::~CAIVolumeMgr() {
  if (g_volumeMgr == this) g_volumeMgr = nullptr;
  delete[] volumes_;
}

CAIVolumeMgr* CAIVolumeMgr::Instance() { return g_volumeMgr; }

void CAIVolumeMgr::Term() {
  IKRServer* s = g_pKRServer;
  if (s && volumes_) {
    ObjectHandle world = AIWorldPropertiesHandle();
    // The links from the world properties object have to be broken while the array still holds the
    // door handles.
    for (int32_t i = 0; i < count_; ++i) {
      for (uint32_t d = 0; d < volumes_[i].doorCount && d < CAIVolume::kMaxDoors; ++d) {
        if (world && volumes_[i].doors[d]) s->BreakInterObjectLink(world, volumes_[i].doors[d]);
      }
    }
  }
  built_ = 0;
  delete[] volumes_;
  volumes_ = nullptr;
  count_ = 0;
}

void CAIVolumeMgr::Init() {
  Term();
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ServerClassRecord* cls = s->GetClass("AIVolume");
  if (!cls) return;
  int32_t count = 0;
  // Active and inactive objects are counted first so that the array is allocated once at its full
  // size; volume pointers stay good while it is filled.
  for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) count += s->IsKindOf(s->GetObjectClass(h), cls) ? 1 : 0;
  for (ObjectHandle h = s->GetNextInactiveObject(0); h; h = s->GetNextInactiveObject(h)) {
    count += s->IsKindOf(s->GetObjectClass(h), cls) ? 1 : 0;
  }
  if (count == 0) return;
  volumes_ = new CAIVolume[static_cast<size_t>(count)];
  count_ = count;
  const ServerClassRecord* doorClass = s->GetClass("Door");
  const ServerClassRecord* switchClass = s->GetClass("Switch");
  const ObjectHandle world = AIWorldPropertiesHandle();
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  int32_t filled = 0;
  auto take = [&](ObjectHandle h) {
    if (!s->IsKindOf(s->GetObjectClass(h), cls)) return;
    auto* object = dynamic_cast<AIVolume*>(s->HandleToObject(h));
    // An object beyond the counted number is logged and not stored, which keeps the writes inside
    // the array.
    if (filled >= count_) {
      drev::compat::GameLog(1, "[KI-118] AIVolume populate exceeds count (m_cVolumes=%d)", count_);
    } else if (object) {
      CAIVolume& v = volumes_[filled];
      v.name.Set(s->GetObjectName(h));
      v.index = filled;
      KRVector pos, dims;
      s->GetObjectPos(h, &pos);
      s->GetObjectDims(h, &dims);
      // The dimensions are half sizes: dims.x of 32 gives a volume 64 wide, which is why the width
      // warnings below compare with 32 and print twice the value.
      SetCorners(v, pos - dims, pos + dims);
      for (int i = 0; i < CAIVolume::kMaxViewNodes; ++i) {
        if (!object->viewNodes[i].HasText()) continue;
        // View nodes are resolved from name to index here, so the node manager has to be filled
        // before Init runs.
        const CAINode* n = nodes ? nodes->FindNodeByHString(object->viewNodes[i].Get()) : nullptr;
        if (n) {
          v.viewNodes[i] = n->index;
        } else {
          drev::compat::GameLog(1, "********** Volume '%s' has a view node that does not exist!", v.Name());
        }
      }
      // The doors inside.
      for (ObjectHandle d = s->GetNextObject(0); d && doorClass; d = s->GetNextObject(d)) {
        const ServerClassRecord* dc = s->GetObjectClass(d);
        // A switch is left out even when its class is a kind of door.
        if (!s->IsKindOf(dc, doorClass) || (switchClass && s->IsKindOf(dc, switchClass))) continue;
        IAIDoor* door = AIDoorOf(d);
        if (!door || !door->IsAITriggerable()) continue;
        KRVector dp, dd;
        s->GetObjectPos(d, &dp);
        s->GetObjectDims(d, &dd);
        // The door's centre has to be inside in x and z, but may lie up to a full door height
        // above or below. With dd.y = 60 that slack is 120 units.
        if (dp.x < v.MinX() || dp.x > v.MaxX() || dp.z < v.MinZ() || dp.z > v.MaxZ() ||
            dp.y < v.MinY() - 2 * dd.y || dp.y > v.MaxY() + 2 * dd.y) {
          continue;
        }
        // Set before the limit check, so the volume is marked as soon as one usable door is found.
        v.doorVolume = 1;
        if (v.doorCount >= CAIVolume::kMaxDoors) {
          drev::compat::GameLog(1, "Max number of doors in a volume exceeded!!!!");
          continue;
        }
        // Term breaks this link again, so the handle stored below and the link belong together.
        if (world) s->CreateInterObjectLink(world, d);
        v.doors[v.doorCount++] = d;
      }
      // Ordinary volumes are warned about when narrower than 64 units. Door volumes are expected
      // to be small and are warned about only when both sides reach 256.
      if (!v.doorVolume) {
        if (dims.x < 32) {
          drev::compat::GameLog(1, "WARNING: Volume \"%s\" is only %d units wide/x (should be at least 64)", v.Name(),
                                static_cast<int>(dims.x * 2));
        }
        if (dims.z < 32) {
          drev::compat::GameLog(1, "WARNING: Volume \"%s\" is only %d units deep/z (should be at least 64)", v.Name(),
                                static_cast<int>(dims.z * 2));
        }
      } else if (dims.x >= 128 && dims.z >= 128) {
        drev::compat::GameLog(1, "WARNING: Volume \"%s\" is a suspiciously large door volume!", v.Name());
      }
      v.hasStairs = object->hasStairs;
      v.hasLedge = object->hasLedge;
      v.vertical = object->vertical;
      v.stairsDir = object->stairsDir;
      v.ledgeDir = object->ledgeDir;
      ++filled;
    }
    s->RemoveObject(h);
  };
  // The handles are gathered before any is taken, because take removes objects and the walk needs
  // the current handle to find the next one.
  std::vector<ObjectHandle> found;
  for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) found.push_back(h);
  for (ObjectHandle h = s->GetNextInactiveObject(0); h; h = s->GetNextInactiveObject(h)) found.push_back(h);
  for (ObjectHandle h : found) take(h);
  Connect();
}

void CAIVolumeMgr::BuildFromBoxes(const Box* boxes, int32_t count) {
  // Earlier volumes are dropped even when the boxes are refused on the next line, so null or a
  // count of 0 leaves an empty, unbuilt manager.
  Term();
  if (!boxes || count <= 0) return;
  volumes_ = new CAIVolume[static_cast<size_t>(count)];
  count_ = count;
  for (int32_t i = 0; i < count; ++i) {
    CAIVolume& v = volumes_[i];
    char name[32];
    std::snprintf(name, sizeof name, "Volume%d", i);
    v.name.Set(boxes[i].name ? boxes[i].name : name);
    v.index = i;
    v.vertical = boxes[i].vertical ? 1 : 0;
    SetCorners(v, boxes[i].min, boxes[i].max);
  }
  Connect();
}

CAIVolume* CAIVolumeMgr::GetVolume(int32_t index) const {
  return built_ && index >= 0 && index < count_ ? &volumes_[index] : nullptr;
}

CAIVolume* CAIVolumeMgr::FindVolumeByName(const char* name) const {
  if (!name) return nullptr;
  for (int32_t i = 0; i < count_; ++i)
    if (drev::compat::CompareNoCase(volumes_[i].Name(), name) == 0) return &volumes_[i];
  return nullptr;
}

CAIVolume* CAIVolumeMgr::FindContainingVolume(const KRVector& p, float margin, CAIVolume* hint, bool brute) const {
  // The hint is normally the volume of the last lookup, so a small move is answered by it or a
  // direct neighbour. With a hint and brute false a miss ends there; without a hint the whole
  // array is searched whatever brute says.
  if (hint) {
    if (hint->ContainsPoint(p, margin)) return hint;
    for (int32_t i = 0; i < hint->neighborCount; ++i) {
      CAIVolume* n = GetVolume(hint->neighbors[i].volume);
      if (n && n->ContainsPoint(p, margin)) return n;
    }
    if (!brute) return nullptr;
  }
  return FindContainingVolumeBruteForce(p, margin);
}

CAIVolume* CAIVolumeMgr::FindContainingVolumeBruteForce(const KRVector& p, float margin) const {
  if (!volumes_ || count_ == 0) {
    // Lookups can come often, so the missing volumes are logged once and not on each call.
    if (!g_bruteForceReported) {
      g_bruteForceReported = true;
      drev::compat::GameLog(1,
                            "[KI-118] FindContainingVolumeBruteForce: volumes not built (m_aVolumes=%p "
                            "m_cVolumes=%d) \xE2\x80\x94 no-volume",
                            static_cast<const void*>(volumes_), count_);
    }
    return nullptr;
  }
  // Where volumes overlap or touch, the one with the lowest index is returned.
  for (int32_t i = 0; i < count_; ++i)
    if (volumes_[i].ContainsPoint(p, margin)) return &volumes_[i];
  return nullptr;
}

bool CAIVolumeMgr::FindDodgePosition(CAIVolume* volume, const KRVector& from, const KRVector& danger, float clearSqr,
                                     KRVector* out) const {
  if (!volume) return false;
  auto tryVolume = [&](const CAIVolume& v) {
    const KRVector c[4] = {{v.MinX(), v.MinY(), v.MinZ()},
                           {v.MaxX(), v.MinY(), v.MinZ()},
                           {v.MinX(), v.MinY(), v.MaxZ()},
                           {v.MaxX(), v.MinY(), v.MaxZ()}};
    int best = -1;
    float bestSqr = 0;
    // Of the floor corners further from the danger than the clear distance, the one nearest to
    // from wins. Both comparisons use squared distances, so clearSqr must be squared too.
    for (int i = 0; i < 4; ++i) {
      const KRVector dd = c[i] - danger;
      if (!(VectorDot(dd, dd) > clearSqr)) continue;
      const KRVector df = c[i] - from;
      const float d2 = VectorDot(df, df);
      if (best < 0 || d2 < bestSqr) {
        best = i;
        bestSqr = d2;
      }
    }
    if (best < 0) return false;
    // The corners are ordered so that i and 3 - i are diagonal opposites: 0 with 3 and 1 with 2.
    KRVector toward = c[3 - best] - c[best];
    VectorSetMagnitude(toward, 1.0f);
    // The result is moved 50 units in from the corner along the diagonal. In a square volume from
    // 0 to 200, corner 0 gives about (35.4, 35.4) in x and z.
    if (out) *out = c[best] + toward * 50.0f;
    return true;
  };
  // The current volume is preferred; neighbours are tried in list order and the first with a clear
  // corner ends the search.
  if (tryVolume(*volume)) return true;
  for (int32_t i = 0; i < volume->neighborCount; ++i) {
    const CAIVolume* n = GetVolume(volume->neighbors[i].volume);
    if (n && tryVolume(*n)) return true;
  }
  return false;
}

const CAIVolumeNeighbor* CAIVolumeMgr::GetNeighborGate(const CAIVolume* volume, const CAIVolume* neighbor) const {
  if (!volume || !neighbor) return nullptr;
  // The gate comes from volume's own list. Swapping the arguments gives the other volume's gate,
  // whose cross points to the other side.
  for (int32_t i = 0; i < volume->neighborCount; ++i)
    if (volume->neighbors[i].volume == neighbor->index) return &volume->neighbors[i];
  return nullptr;
}

void CAIVolumeMgr::RemoveObjectReferences(ObjectHandle handle) {
  if (!handle) return;
  for (int32_t i = 0; i < count_; ++i) {
    CAIVolume& v = volumes_[i];
    // Clearing the slot and lowering the count go together, because Term walks only the first
    // doorCount slots when it breaks links.
    for (ObjectHandle& d : v.doors) {
      if (d == handle) {
        d = 0;
        if (v.doorCount > 0) --v.doorCount;
      }
    }
    // Live doors come first: a gone first door leaves the second in its place.
    if (v.doors[0] == 0 && v.doors[1] != 0) {
      v.doors[0] = v.doors[1];
      v.doors[1] = 0;
    }
    if (v.reserved == handle) v.reserved = 0;
  }
}

// ---- Save and load ----

namespace {

// A count or index stored as a float: whole, finite and within [0, limit].
bool CountIn(float value, int32_t limit, int32_t* out) {
  // The tests are negated so that NaN is refused as well. A fraction is cut off: 2.5 becomes 2.
  if (!(value >= 0.0f) || !(value <= static_cast<float>(limit))) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// A count or index field stored as a float; the reader refuses (false) one outside [0, limit].
template <class V, class T>
bool CountField(V& v, T& x, int32_t limit) {
  float f = static_cast<float>(x);
  v.f32(f);
  // The check and the assignment exist only for the reader; the writer passes const volumes, for
  // which the assignment would not compile.
  if constexpr (V::kReads) {
    int32_t n = 0;
    if (!CountIn(f, limit, &n)) return false;
    x = static_cast<T>(n);
  }
  return true;
}

// Volume i of count's saved fields, walked by the manager's Save and Load. The reader stops
// at a count or index out of range (the failure names it) and makes the neighbour list.
template <class V, class Volume>
const char* VolumeFields(V& v, Volume& vol, int32_t i, int32_t count) {
  v.str(vol.name);
  // The stored index has to equal the position in the array, since the gates refer to volumes by
  // that number.
  if (!CountField(v, vol.index, count - 1) || (V::kReads && vol.index != i)) return "volume index";
  v.i32(vol.region);
  for (auto& c : vol.corners) v.vec(c);
  // The count is read into a local and stored in the volume only with its array, so a refusal in
  // between leaves no count without a list.
  int32_t neighbors = vol.neighborCount;
  if (!CountField(v, neighbors, CAIVolume::kMaxNeighbors)) return "neighbour count";
  v.u8(vol.doorVolume);
  if (!CountField(v, vol.doorCount, CAIVolume::kMaxDoors)) return "door count";
  v.obj(vol.reserved);
  v.u8(vol.hasStairs);
  v.u8(vol.hasLedge);
  v.u8(vol.vertical);
  v.vec(vol.stairsDir);
  v.vec(vol.ledgeDir);
  if constexpr (V::kReads) {
    vol.neighborCount = neighbors;
    vol.neighbors = neighbors ? new CAIVolumeNeighbor[static_cast<size_t>(neighbors)] : nullptr;
  }
  for (int32_t n = 0; n < vol.neighborCount; ++n) {
    auto& g = vol.neighbors[n];
    if (!CountField(v, g.volume, count - 1)) return "neighbour index";
    v.vec(g.centre);
    v.vec(g.p0);
    v.vec(g.p1);
    v.vec(g.cross);
    v.vec(g.direction);
    v.f32(g.length);
  }
  // Both door slots are saved whatever doorCount says, which keeps the layout fixed.
  v.obj(vol.doors[0]);
  v.obj(vol.doors[1]);
  for (auto& n : vol.viewNodes) v.i32(n);
  return nullptr;
}

}  // namespace

void CAIVolumeMgr::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  // Load reads in this same order: built flag, count, then the volumes.
  w.U8(static_cast<uint8_t>(built_));
  w.Float(static_cast<float>(count_));
  for (int32_t i = 0; i < count_; ++i) VolumeFields(w, volumes_[i], i, count_);
}

bool CAIVolumeMgr::Load(IKRMessage* msg) {
  Term();
  LevelSaveReader r(msg);
  const int32_t built = r.U8();
  int32_t count = 0;
  auto refuse = [&](const char* what) {
    drev::compat::GameLog(2, "[server] AI volumes: refused restore (%s)", what);
    // Term drops the volumes read so far, so a refused record leaves an empty manager and not half
    // a graph.
    Term();
    return false;
  };
  // Searches keep their heap in a fixed array: more volumes than that are no navigation.
  if (!CountIn(r.Float(), 4096, &count)) return refuse("volume count");
  // An empty record is valid if the message did not run out; built_ stays 0 from Term.
  if (count == 0) return !r.PastEnd();
  volumes_ = new CAIVolume[static_cast<size_t>(count)];
  count_ = count;
  IKRServer* s = g_pKRServer;
  const ObjectHandle world = AIWorldPropertiesHandle();
  for (int32_t i = 0; i < count; ++i) {
    CAIVolume& v = volumes_[i];
    if (const char* what = VolumeFields(r, v, i, count)) return refuse(what);
    if (r.PastEnd()) return refuse("record ends early");
    // Links are not part of the record, so each door read is linked again for Term to break later.
    for (ObjectHandle d : v.doors)
      if (d && s && world) s->CreateInterObjectLink(world, d);
  }
  // Set only after all volumes are read, so GetVolume hands out none of them earlier.
  built_ = built;
  return true;
}
