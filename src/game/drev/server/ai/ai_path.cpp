/*
 * Plans routes for AIs through a graph of volumes and turns each route into a list of waypoints. A
 * request finds the volumes at its two ends, searches outward from the start by cost, flips the
 * predecessor links into successor links and walks them gate by gate to add waypoints. Search
 * state sits in the volumes themselves and in one heap array of the manager, so one search must
 * finish before the next begins. The manager also builds, drops, saves and restores nodes, volumes
 * and regions as one set.
 */
#include "drev/server/ai/ai_path.h"

#include <cmath>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_navigation_hooks.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/ai/ai_world.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

CAIPathMgr* g_pathMgr = nullptr;

}  // namespace

// The one navigation manager and the three it builds, in this order.
static CAIPathMgr g_thePathMgr;
// Statics of one source file are destroyed in reverse order, so the path manager goes last. Its
// destructor calls Term, which must therefore cope with a null Instance, as the region manager's
// destructor leaves it.
static CAINodeMgr g_theNodeMgr;
static CAIRegionMgr g_theRegionMgr;
static CAIVolumeMgr g_theVolumeMgr;

// ---- Waypoints ----

CAIPathWaypoint& CAIPathWaypoint::operator=(const CAIPathWaypoint& other) {
  // Copies the raw handles and makes no link. The class has no destructor either, so a link made
  // on a local waypoint simply carries over to its copy in the path.
  owner = other.owner;
  instruction = other.instruction;
  point = other.point;
  door1 = other.door1;
  door2 = other.door2;
  return *this;
}

// Any value of which other than 1 selects door2. Without a server, or without an owner that has a
// handle, the slot still changes but no link is made or broken. The old link goes first, while the
// slot still tells which door it was tied to.
void CAIPathWaypoint::SetDoor(int which, ObjectHandle door) {
  IKRServer* s = g_pKRServer;
  ObjectHandle& slot = which == 1 ? door1 : door2;
  const ObjectHandle self = owner ? owner->GetHandle() : 0;
  if (s && self && slot) s->BreakInterObjectLink(self, slot);
  slot = door;
  if (s && self && door) s->CreateInterObjectLink(self, door);
}

void CAIPathWaypoint::ReleaseDoors() {
  SetDoor(1, 0);
  SetDoor(2, 0);
}

// ---- CAIPath ----

void CAIPath::Construct() {
  owner = nullptr;
  current = 0;
  count = 0;
  // Plain assignment breaks no links, so Destruct has to release the doors before the object is
  // used again.
  for (CAIPathWaypoint& w : waypoints) w = CAIPathWaypoint();
}

void CAIPath::Destruct() {
  // Walks all 128 slots, not just those below count, since Clear resets the count and leaves the
  // door handles in place. Each owner pointer is followed for its handle, so the AI must still
  // exist here.
  for (CAIPathWaypoint& w : waypoints) w.ReleaseDoors();
}

void CAIPath::Init(CAI* ai) {
  owner = ai;
  for (CAIPathWaypoint& w : waypoints) w.owner = ai;
}

void CAIPath::AddWaypoint(const CAIPathWaypoint& waypoint) {
  // A full path gives up its last entry for the new one: after 130 calls slots 0 to 126 hold the
  // first 127 waypoints and slot 127 holds the 130th. The dropped entry's doors are released
  // before its handles are overwritten.
  if (count >= kMaxWaypoints) {
    IKRServer* s = g_pKRServer;
    drev::compat::GameLog(1, "CAIPath: Maximum number of waypoints exceeded in path for AI '%s'",
                          s && owner ? s->GetObjectName(owner->GetHandle()) : "");
    count = kMaxWaypoints - 1;
    waypoints[count].ReleaseDoors();
  }
  // The owner that Init put in the slot wins; the incoming one counts only while the slot has
  // none.
  CAI* keep = waypoints[count].owner;
  waypoints[count] = waypoint;
  waypoints[count].owner = keep ? keep : waypoint.owner;
  ++count;
}

// Zeroes matching handles directly instead of through SetDoor, so no link is broken here.
void CAIPath::RemoveObjectReferences(ObjectHandle handle) {
  for (int32_t i = 0; i < count; ++i) {
    if (waypoints[i].door1 == handle) waypoints[i].door1 = 0;
    if (waypoints[i].door2 == handle) waypoints[i].door2 = 0;
  }
}

template <class V, class Rec>
bool CAIPath::SaveFields(V& v, Rec& self) {
  // The owner is not in the record: a loaded path keeps the one Init gave it.
  v.floatCount(self.count, -1);
  v.floatCount(self.current, -1);
  // The count indexes the 128 waypoints; the current index may sit one past the last.
  if (V::kReads && !(self.count >= 0 && self.count <= kMaxWaypoints && self.current >= 0 && self.current <= self.count))
    return false;
  for (int32_t i = 0; i < self.count; ++i) {
    auto& p = self.waypoints[i];
    v.i32(p.instruction);
    v.vec(p.point);
    v.obj(p.door1);
    v.obj(p.door2);
  }
  return true;
}

void CAIPath::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIPath::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  if (!SaveFields(r, *this)) {
    // Logged before Clear, which would zero the two numbers shown.
    drev::compat::GameLog(2, "[server] AI path: refused restore (waypoint count %d, index %d)", count, current);
    Clear();
    return false;
  }
  // A record cut short can still carry a valid count and index, so the end is tested once the
  // waypoints have been read.
  if (r.PastEnd()) {
    drev::compat::GameLog(2, "[server] AI path: refused restore (record ends early)");
    Clear();
    return false;
  }
  return true;
}

// ---- CAIPathMgr ----

CAIPathMgr::CAIPathMgr() { g_pathMgr = this; }

CAIPathMgr::~CAIPathMgr() {
  Term();
  // Only clears the pointer if it still names this object, so a manager constructed later stays
  // registered.
  if (g_pathMgr == this) g_pathMgr = nullptr;
}

CAIPathMgr* CAIPathMgr::Instance() { return g_pathMgr; }

void CAIPathMgr::Init() {
  Term();
  AIClearRestingGrenades();
  // Regions come after volumes because a region looks its volumes up by name and collects search
  // nodes through them. The check of nodes against volumes needs both to be in place.
  if (CAINodeMgr* n = CAINodeMgr::Instance()) n->Init();
  if (CAIVolumeMgr* v = CAIVolumeMgr::Instance()) v->Init();
  if (CAIRegionMgr* r = CAIRegionMgr::Instance()) r->Init();
  if (CAINodeMgr* n = CAINodeMgr::Instance()) n->CheckNodesInVolumes();
  ready_ = 1;
}

void CAIPathMgr::Term() {
  // Without the server interface this returns at once and ready_ keeps its value.
  if (!g_pKRServer) return;
  AIClearRestingGrenades();
  if (CAIRegionMgr* r = CAIRegionMgr::Instance()) r->Term();
  if (CAIVolumeMgr* v = CAIVolumeMgr::Instance()) v->Term();
  if (CAINodeMgr* n = CAINodeMgr::Instance()) n->Term();
  ready_ = 0;
}

void CAIPathMgr::Save(IKRMessage* msg) const {
  // Load reads the sections in this same order. An absent manager writes nothing, so the same
  // managers have to exist on both sides.
  if (CAIRegionMgr* r = CAIRegionMgr::Instance()) r->Save(msg);
  if (CAIVolumeMgr* v = CAIVolumeMgr::Instance()) v->Save(msg);
  if (CAINodeMgr* n = CAINodeMgr::Instance()) n->Save(msg);
  LevelSaveWriter(msg).U8(static_cast<uint8_t>(ready_));
}

bool CAIPathMgr::Load(IKRMessage* msg) {
  CAIRegionMgr* r = CAIRegionMgr::Instance();
  CAIVolumeMgr* v = CAIVolumeMgr::Instance();
  CAINodeMgr* n = CAINodeMgr::Instance();
  // Evaluation stops at the first refusal and leaves the message partway through, so the ready
  // byte read next has no meaning then. The branch below empties all three managers, even one that
  // loaded well, to keep their indices into each other consistent.
  const bool ok = (!r || r->Load(msg)) && (!v || v->Load(msg)) && (!n || n->Load(msg));
  const uint8_t ready = LevelSaveReader(msg).U8();
  if (!ok || msg->HasReadPastEnd()) {
    drev::compat::GameLog(2, "[server] AI navigation data: refused restore; the level has no navigation");
    if (r) r->Term();
    if (v) v->Term();
    if (n) n->Term();
    ready_ = 0;
    return false;
  }
  ready_ = ready;
  drev::compat::GameLog(0, "[server] AI navigation data restored: %d volumes, %u nodes, %d regions",
                        v ? v->Count() : 0, n ? static_cast<unsigned>(n->Count()) : 0u, r ? r->Count() : 0);
  return true;
}

bool CAIPathMgr::FindPath(CAI* ai, const KRVector& destination, CAIPath* path) {
  if (!path) return false;
  // Cleared ahead of the other checks, so a missing AI or volume manager leaves no old route
  // behind.
  path->Clear();
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  if (!ai || !volumes) return false;
  // A y dimension of 50 gives a margin of 100, used for both ends.
  const float margin = 2.0f * ai->Dims().y;
  CAIVolume* start = volumes->FindContainingVolume(ai->Position(), margin, nullptr, true);
  CAIVolume* goal = volumes->FindContainingVolume(destination, margin, nullptr, true);
  return FindPathBetweenVolumes(ai, ai->Position(), start, destination, goal, path);
}

bool CAIPathMgr::FindPathToNode(CAI* ai, const CAINode* node, CAIPath* path) {
  if (!path) return false;
  path->Clear();
  return node ? FindPath(ai, node->position, path) : false;
}

namespace {

// A handle that yields no door counts as unlocked and does not block its volume.
bool DoorLocked(ObjectHandle h) {
  IAIDoor* door = AIDoorOf(h);
  return door && door->IsLocked();
}

// A volume holding a locked door cannot be entered.
bool EntryLocked(const CAIVolume& v) {
  if (!v.HasLiveDoors()) return false;
  return (v.doors[0] && DoorLocked(v.doors[0])) || (v.doors[1] && DoorLocked(v.doors[1]));
}

CAIPathWaypoint MoveTo(CAI* ai, const KRVector& p) {
  CAIPathWaypoint w;
  w.owner = ai;
  w.instruction = eInstructionMoveTo;
  w.point = p;
  return w;
}

}  // namespace

// A binary min-heap over the volumes' search costs, 1-based; each volume knows its place
// so a cheaper cost rises from where it is.
namespace {

// Item i has its parent at i / 2 and its children at 2i and 2i + 1. A heapIndex of 0 means the
// volume is not in the heap, so slot 0 must stay out of use.
struct VolumeHeap {
  CAIVolume** items;
  int32_t size = 0;

  void Place(int32_t i, CAIVolume* v) {
    items[i] = v;
    v->heapIndex = i;
  }
  // Parents that cost more move down until v fits. With costs 1, 4, 3, 9 in places 1 to 4 and the
  // 9 lowered to 2, the 4 moves to place 4 and v lands in place 2, below the 1.
  void Rise(int32_t i) {
    CAIVolume* v = items[i];
    while (i > 1 && items[i / 2]->searchCost > v->searchCost) {
      Place(i, items[i / 2]);
      i /= 2;
    }
    Place(i, v);
  }
  void Sink(int32_t i) {
    CAIVolume* v = items[i];
    for (;;) {
      const int32_t l = 2 * i, r = l + 1;
      int32_t pick = i;
      float cost = v->searchCost;
      if (l <= size && items[l]->searchCost < cost) {
        pick = l;
        cost = items[l]->searchCost;
      }
      // Compared with the cost already picked, so the cheaper child moves up: for 8 above 3 and 2,
      // the 2 is chosen. Taking the 3 would leave it above a cheaper sibling.
      if (r <= size && items[r]->searchCost < cost) pick = r;
      if (pick == i) break;
      Place(i, items[pick]);
      i = pick;
    }
    Place(i, v);
  }
  void Push(CAIVolume* v) {
    Place(++size, v);
    Rise(size);
  }
  // Needs a size above 0. The last item fills the root and sinks; when the heap held one item,
  // that item was the top itself and nothing is put back.
  CAIVolume* Pop() {
    CAIVolume* top = items[1];
    top->heapIndex = 0;
    CAIVolume* last = items[size--];
    if (size > 0) {
      Place(1, last);
      Sink(1);
    }
    return top;
  }
};

}  // namespace

// Appends to the path without clearing it; FindPath does that beforehand. False means there is no
// goal, no usable start volume, too many volumes or no open route.
bool CAIPathMgr::FindPathBetweenVolumes(CAI* ai, const KRVector& start, CAIVolume* startVolume,
                                        const KRVector& destination, CAIVolume* goal, CAIPath* path) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  if (!goal || !path || !volumes) return false;
  KRVector from = start;
  // A start outside the volumes falls back to the AI's current volume and its last position there,
  // which becomes the first waypoint so that the AI returns to the graph first.
  if (!startVolume) {
    startVolume = ai ? volumes->GetVolume(ai->GetCurrentVolumeIndex()) : nullptr;
    if (!startVolume) return false;
    from = ai->LastVolumePosition();
    path->AddWaypoint(MoveTo(ai, from));
  }
  if (startVolume == goal) {
    path->AddWaypoint(MoveTo(ai, destination));
    return true;
  }
  const int32_t count = volumes->Count();
  if (count >= kHeapSize) return false;

  VolumeHeap heap{heap_};
  for (int32_t i = 0; i < count; ++i) {
    CAIVolume* v = volumes->GetVolume(i);
    // The large value marks a volume not reached yet. It also caps the search, since a step is
    // taken only when its cost is below the goal's.
    v->searchCost = v == startVolume ? 0.0f : 2147483648.0f;
    v->link = nullptr;
    if (v == startVolume) v->entryPoint = v->crossingPoint = from;
    heap.Push(v);
  }
  while (heap.size > 0) {
    CAIVolume* s = heap.Pop();
    // Volumes that were never reached are popped as well, but they open nothing: a cost built on
    // the initial value cannot fall below the goal's.
    if (s->searchCost > goal->searchCost || s->neighborCount == 0) continue;
    for (int32_t g = 0; g < s->neighborCount; ++g) {
      const CAIVolumeNeighbor& gate = s->neighbors[g];
      CAIVolume* n = volumes->GetVolume(gate.volume);
      if (!n) continue;
      const KRVector leg = gate.centre - s->entryPoint;
      // Legs are summed as squared lengths, so many short legs beat one long one: a single leg of
      // 10 costs 100, two legs of 5 cost 50.
      const float d = s->searchCost + VectorDot(leg, leg);
      // Written as negated comparisons, so a cost that is not a number is rejected too.
      if (!(n->searchCost > d) || !(d < goal->searchCost)) continue;
      if (EntryLocked(*n)) continue;
      n->searchCost = d;
      n->link = s;
      n->entryPoint = gate.centre;
      if (n->heapIndex > 0) {
        heap.Rise(n->heapIndex);  // a lower cost only ever rises
      } else {
        heap.Push(n);
      }
    }
  }
  // The goal differs from the start here, so a missing link means that no open gate led to it.
  if (!goal->link) {
    if (ai && ai->DebugLevel() > 2) {
      IKRServer* sv = g_pKRServer;
      drev::compat::GameLog(0, "%s: No path from %s to %s", sv ? sv->GetObjectName(ai->GetHandle()) : "",
                            startVolume->Name(), goal->Name());
    }
    return false;
  }
  // Predecessors become successors.
  CAIVolume* next = nullptr;
  // With A, B, C as the route, the links C to B to A become A to B to C. The goal ends up with a
  // null link, which BuildWaypoints takes as the end.
  for (CAIVolume* v = goal; v;) {
    CAIVolume* previous = v->link;
    v->link = next;
    next = v;
    if (v == startVolume) break;
    v = previous;
  }
  BuildWaypoints(ai, startVolume, destination, path);
  return true;
}

// Works in the x/z plane and takes y from p0. For a gate from (0, 0) along x with length 10, cross
// along z and centre (5, 0), the line from (2, -4) to (8, 4) has along = 8 and k = 0.5, meeting
// the gate at s = 5. With r = 1 that lies within 1 to 9, so limited is false.
KRVector AIGateCrossing(const KRVector& p0, const KRVector& dir, float length, const KRVector& cross,
                        const KRVector& centre, const KRVector& c, const KRVector& t, float r, bool* limited) {
  const float dx = t.x - c.x, dz = t.z - c.z;
  const float along = dx * cross.x + dz * cross.z;
  float s;
  if (std::fabs(along) > 1e-6f) {
    const float k = ((centre.x - c.x) * cross.x + (centre.z - c.z) * cross.z) / along;
    const float mx = c.x + dx * k, mz = c.z + dz * k;
    s = (mx - p0.x) * dir.x + (mz - p0.z) * dir.z;
  } else {
    // The aim line runs along the gate: the gate point nearest it is the one beside c.
    s = (c.x - p0.x) * dir.x + (c.z - p0.z) * dir.z;
  }
  const float unlimited = s;
  if (s > length - r) s = length - r;
  if (s < r) s = r;
  if (limited) *limited = s != unlimited;
  return KRVector{p0.x + dir.x * s, p0.y, p0.z + dir.z * s};
}

void CAIPathMgr::BuildWaypoints(CAI* ai, CAIVolume* v, const KRVector& destination, CAIPath* path) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  IKRServer* s = g_pKRServer;
  // A radius of 16 keeps waypoints 20 from gate ends and from the gate line.
  const float r = 1.25f * (ai ? ai->Radius() : searchRadius);
  const ServerClassRecord* rotating = s ? s->GetClass("RotatingDoor") : nullptr;
  while (v) {
    CAIVolume* n = v->link;
    if (!n) {
      path->AddWaypoint(MoveTo(ai, destination));
      return;
    }
    const CAIVolumeNeighbor* g = volumes->GetNeighborGate(v, n);
    if (!g) return;
    // Aims at the gate after this one, or at the destination in the last volume, so that the
    // crossing already leans towards the next leg.
    KRVector t = destination;
    if (n->link) {
      if (const CAIVolumeNeighbor* next = volumes->GetNeighborGate(n, n->link)) t = next->centre;
    }
    bool limited = false;
    const KRVector x = AIGateCrossing(g->p0, g->direction, g->length, g->cross, g->centre, v->crossingPoint, t, r,
                                      &limited);
    n->crossingPoint = x;
    // Adds a stop on the near side of the gate, since cross points back into v. It is needed when
    // the straight line had to be shifted or a door must be approached squarely.
    if (!v->doorVolume && !v->HasLiveDoors() && !v->vertical && !n->vertical && (limited || n->HasLiveDoors())) {
      path->AddWaypoint(MoveTo(ai, x + g->cross * r));
    }
    if (n->HasLiveDoors()) {
      CAIPathWaypoint face;
      face.owner = ai;
      face.instruction = eInstructionFaceDoor;
      // For this instruction the point holds a direction, through the gate into n, not a position.
      face.point = g->cross * -1.0f;
      face.SetDoor(1, n->doors[0]);
      face.SetDoor(2, n->doors[1]);
      path->AddWaypoint(face);
      CAIPathWaypoint pass = face;
      // SetDoor breaks the link of whatever handle the slot holds. Zeroing the copied handles
      // first keeps the links made for the face waypoint.
      pass.door1 = pass.door2 = 0;
      pass.SetDoor(1, n->doors[0]);
      pass.SetDoor(2, n->doors[1]);
      const bool isRotating = n->doors[0] && s && rotating && s->IsKindOf(s->GetObjectClass(n->doors[0]), rotating);
      pass.instruction = isRotating ? eInstructionRotatingDoor : eInstructionDoor;
      path->AddWaypoint(pass);
    } else if (!n->doorVolume) {
      if (n->vertical) {
        // The volume after the vertical one decides the way: if its floor is higher than v's, the
        // target is r above that floor, otherwise r below its ceiling. A floor of 256 above one of
        // 0 gives 276 with r = 20.
        const CAIVolume* y = n->link ? n->link : n;
        const float height = y->MinY() > v->MinY() ? y->MinY() + r : y->MaxY() - r;
        path->AddWaypoint(MoveTo(ai, KRVector{x.x, height, x.z}));
      } else if (!v->vertical) {
        path->AddWaypoint(MoveTo(ai, x - g->cross * r));
      }
    }
    v = n;
  }
}

// ---- What the AI base asks ----

bool AINavigationReady() { return g_pathMgr && g_pathMgr->IsReady(); }

bool AINodesReady() {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  return nodes && nodes->IsBuilt();
}

// Touches only the flag and the nodes; volumes and regions stay as they are. Nodes already built
// are not built again.
void AISetNavigationReadyForTests(bool ready) {
  if (g_pathMgr) g_pathMgr->SetReady(ready);
  if (CAINodeMgr* nodes = CAINodeMgr::Instance()) {
    if (ready && !nodes->IsBuilt()) nodes->Init();
    if (!ready) nodes->Term();
  }
}

void AIPrintVolumeDebug(CAI* ai) {
  IKRServer* s = g_pKRServer;
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  if (!s || !ai) return;
  const char* name = s->GetObjectName(ai->GetHandle());
  // A missing volume manager is reported the same way as an AI outside the volumes.
  CAIVolume* v = volumes ? volumes->GetVolume(ai->GetCurrentVolumeIndex()) : nullptr;
  if (!v) {
    s->PrintToConsole("%s not in volume", name);
    return;
  }
  s->PrintToConsole("%s in volume %s", name, v->Name());
  if (const CAIRegion* region = v->GetRegion()) {
    s->PrintToConsole("%s in region %s %s", name, region->Name(), region->searchNodeCount > 0 ? " (searchable)" : "");
  }
}
