/*
 * Keeps objects in a fixed array of slots and names them by handles made of slot index and
 * generation, so a handle goes stale when its slot is freed. A dense list of live objects runs
 * alongside for walking, and each slot remembers its object's place in it. Removal has two steps:
 * Remove marks and queues, and FlushRemovals later detaches, tells the hook, frees the slots and
 * retires the records. Retired records may be kept with their text and list storage for Allocate
 * and AllocateAt to reuse.
 */
#include "engine/server/object_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
#define DREV_OBJECT_TABLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test has its own nested #if because a preprocessor without __has_feature could not parse the
// call.
#define DREV_OBJECT_TABLE_ASAN 1
#endif
#endif
#if DREV_OBJECT_TABLE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace drev::compat {

// A length near zero gives the default rotation instead of a division by almost nothing. Lengths
// within 1e-4 of one are left alone, so repeated calls do not keep changing the bits; (0, 0, 0, 2)
// becomes (0, 0, 0, 1).
void NormalizeRotation(KRRotation& q) {
  float l = QuatLength(q);
  if (l < 1e-6f) {
    q = KRRotation{};
  } else if (std::fabs(l - 1.0f) >= 1e-4f) {
    q = {q.x / l, q.y / l, q.z / l, q.w / l};
  }
}

namespace {
// Counted per thread, so PlaceWriteCount tells a caller about its own thread's writes and needs no
// locking.
thread_local uint64_t t_placeWrites = 0;
}  // namespace

void NotePlaceWrite() { ++t_placeWrites; }
uint64_t PlaceWriteCount() { return t_placeWrites; }

void KRObject::PlaceAttachments(int depth) {
  // Bounds the recursion, so objects attached to each other in a ring cannot recurse forever.
  if (depth > 8) return;
  if (!attachments.empty()) NotePlaceWrite();
  for (ObjectAttachment& a : attachments) {
    if (!a.child || !a.socket.empty()) continue;
    // The child is placed before its own attachments, which are computed from its new position and
    // rotation. A parent at (10, 0, 0) with no rotation and an offset of (0, 5, 0) puts the child
    // at (10, 5, 0). Attachments with a socket name are passed over.
    a.child->position = position + QuatRotate(rotation, a.offset);
    a.child->rotation = QuatMultiply(rotation, a.offsetRotation);
    if (!a.child->attachments.empty()) a.child->PlaceAttachments(depth + 1);
  }
}

namespace {
// The larger storage of each skin text goes to the record's kept texts, before the list is
// emptied.
void KeepSkinStorage(std::vector<std::string>& skins, std::string (&kept)[4]) {
  for (size_t i = 0; i < skins.size() && i < std::size(kept); ++i)
    if (kept[i].capacity() < skins[i].capacity()) kept[i].swap(skins[i]);
}
}  // namespace

void KRObject::SetSkinsFromCreateStruct(const ObjectCreateStruct& ocs) {
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    // The count runs to the last name that is set, so a gap keeps its place: "a", "", "c", ""
    // gives three skins, the middle one empty.
    if (ocs.skinNames[i][0]) count = i + 1;
  }
  // The names go into the storage of the names they replace, or of a kept record's.
  KeepSkinStorage(skins, keptSkinTexts);
  skins.clear();
  for (int i = 0; i < count; ++i) {
    skins.emplace_back(std::move(keptSkinTexts[i]));
    // Reads at most 128 characters, even if the name fills its array without a NUL.
    skins.back().assign(ocs.skinNames[i], strnlen(ocs.skinNames[i], 128));
  }
}

void KRObject::ClearKeepingStorage() {
  // Must run before the kept texts are moved out below, or the storage of the current skins would
  // not be among them.
  KeepSkinStorage(skins, keptSkinTexts);
  std::string texts[] = {std::move(name), std::move(fileName), std::move(pendingAnimationName),
                         std::move(keptSkinTexts[0]), std::move(keptSkinTexts[1]), std::move(keptSkinTexts[2]),
                         std::move(keptSkinTexts[3])};
  std::vector<std::string> keptSkins = std::move(skins);
  std::vector<ObjectAttachment> keptAttachments = std::move(attachments);
  std::vector<uint8_t> keptEffect = std::move(effectMessage);
  *this = KRObject();
  // The texts were moved with their old contents; clearing drops the characters but keeps the
  // capacity. Entries 0 to 2 go back to the three names and 3 to 6 to the kept skin texts.
  for (std::string& t : texts) t.clear();
  name = std::move(texts[0]);
  fileName = std::move(texts[1]);
  pendingAnimationName = std::move(texts[2]);
  for (size_t i = 0; i < std::size(keptSkinTexts); ++i) keptSkinTexts[i] = std::move(texts[3 + i]);
  keptSkins.clear();
  keptAttachments.clear();
  keptEffect.clear();
  skins = std::move(keptSkins);
  attachments = std::move(keptAttachments);
  effectMessage = std::move(keptEffect);
}

namespace {
constexpr size_t kFileRoom = 96, kListRoom = 4, kEffectRoom = 128;
}  // namespace

bool KRObject::HasTextRoom() const {
  return fileName.capacity() >= kFileRoom && skins.capacity() >= kListRoom && attachments.capacity() >= kListRoom &&
         effectMessage.capacity() >= kEffectRoom;
}

void KRObject::MakeTextRoom() {
  fileName.reserve(kFileRoom);
  skins.reserve(kListRoom);
  for (std::string& t : keptSkinTexts) t.reserve(kFileRoom);
  attachments.reserve(kListRoom);
  effectMessage.reserve(kEffectRoom);
}

namespace {
std::atomic<uint64_t> g_tableSerials{0};
}  // namespace

// fetch_add returns the value before the addition, so the first table gets serial 1 and none
// starts with 0.
ObjectTable::ObjectTable() : slots_(new Slot[kSlotCount]), serial_(g_tableSerials.fetch_add(1) + 1) {}

ObjectTable::~ObjectTable() {
  // Clear can add records to kept_, so it runs before that list is deleted. Each record is
  // unpoisoned first because its destructor reads it.
  Clear();
  for (KRObject* obj : kept_) {
    Unpoison(obj);
    delete obj;
  }
}

// A kept record is out of bounds for everyone under the address sanitizer, as a freed one
// would be, so a stale pointer to a removed object is still reported.
void ObjectTable::Poison(KRObject* obj) {
#if DREV_OBJECT_TABLE_ASAN
  ASAN_POISON_MEMORY_REGION(obj, sizeof(KRObject));
#else
  (void)obj;
#endif
}

void ObjectTable::Unpoison(KRObject* obj) {
#if DREV_OBJECT_TABLE_ASAN
  ASAN_UNPOISON_MEMORY_REGION(obj, sizeof(KRObject));
#else
  (void)obj;
#endif
}

KRObject* ObjectTable::NewRecord() {
  if (kept_.empty()) return new KRObject();
  KRObject* obj = kept_.back();
  kept_.pop_back();
  Unpoison(obj);
  return obj;
}

void ObjectTable::Retire(KRObject* obj) {
  // Only records with the room made ahead are kept, so that whichever is taken next has it
  // (a record made before the room was asked for, or past it, has none).
  if (kept_.size() >= keepLimit_ || !obj->HasTextRoom()) {
    delete obj;
    return;
  }
  // Clearing writes to the record, so it has to come before the poisoning.
  obj->ClearKeepingStorage();
  Poison(obj);
  kept_.push_back(obj);
}

void ObjectTable::KeepRemovedRecords(size_t n) {
  keepLimit_ = n;
  // Reserved up front so that Retire can add records up to the limit without allocating.
  kept_.reserve(n);
  while (kept_.size() > n) {
    Unpoison(kept_.back());
    delete kept_.back();
    kept_.pop_back();
  }
  for (KRObject* obj : kept_) {
    Unpoison(obj);
    obj->MakeTextRoom();
    Poison(obj);
  }
  // With 30 records kept and n = 100, the 30 are given room above and 70 new ones are made here.
  while (kept_.size() < n) {
    auto* obj = new KRObject();
    obj->MakeTextRoom();
    Poison(obj);
    kept_.push_back(obj);
  }
}

void ObjectTable::Place(KRObject* object, uint16_t index) {
  Slot& s = slots_[index];
  s.object = object;
  // Remembering the list position lets FlushRemovals take the object out without searching. The
  // caller must have checked that the slot is empty.
  s.liveIndex = static_cast<uint32_t>(liveList_.size());
  liveList_.push_back(object);
  ++liveCount_;
  ++changeCount_;
}

ObjectHandle ObjectTable::Allocate(uint8_t type, const char* name, const KRVector* position,
                                   const KRRotation* rotation) {
  if (rangeLow_ >= rangeHigh_) return 0;
  if (cursor_ < rangeLow_ || cursor_ >= rangeHigh_) cursor_ = rangeLow_;
  uint32_t n = rangeHigh_ - rangeLow_;
  uint32_t found = 0;
  bool any = false;
  for (uint32_t i = 0; i < n; ++i) {
    // Searches the range, high end excluded, once round from the cursor. With low 1, high 5,
    // cursor 4 and slot 4 taken, it tries 4, then 1; if 1 is free the cursor moves to 2.
    uint32_t index = rangeLow_ + (static_cast<uint32_t>(cursor_ - rangeLow_) + i) % n;
    if (!slots_[index].object) {
      found = index;
      any = true;
      break;
    }
  }
  if (!any) return 0;
  // Rotate, so a freed index is reused as late as possible.
  cursor_ = static_cast<uint16_t>(rangeLow_ + (found - rangeLow_ + 1) % n);
  if (found == 0xFFFF || found == 0) return 0;

  KRObject* obj = NewRecord();
  obj->slotIndex = static_cast<uint16_t>(found);
  obj->type = type;
  if (name) obj->name = name;
  if (position) obj->position = *position;
  if (rotation) obj->rotation = *rotation;
  NotePlaceWrite();
  Place(obj, static_cast<uint16_t>(found));
  ObjectHandle h = MakeObjectHandle(static_cast<uint16_t>(found), slots_[found].generation);
  // Called last, when the object is in its slot and the handle is complete.
  if (hook_) hook_(obj, h, 1, hookUser_);
  return h;
}

// The caller picks slot and generation, so the resulting handle can equal one from another table.
// Unlike Allocate it ignores the index range and cursor and calls no hook; an occupied or reserved
// slot gives null.
KRObject* ObjectTable::AllocateAt(uint16_t index, uint16_t generation, uint8_t type, const char* name) {
  if (index == 0 || index == kWorldObjectIndex || index == 0xFFFF) return nullptr;
  if (slots_[index].object) return nullptr;
  KRObject* obj = NewRecord();
  obj->slotIndex = index;
  obj->type = type;
  if (name) obj->name = name;
  slots_[index].generation = generation;
  Place(obj, index);
  return obj;
}

ObjectHandle ObjectTable::HandleAtIndex(uint32_t index) const {
  if (index == 0 || index > 0xFFFE) return 0;
  const Slot& s = slots_[index];
  return s.object ? MakeObjectHandle(static_cast<uint16_t>(index), s.generation) : 0;
}

void ObjectTable::Remove(ObjectHandle handle) {
  KRObject* obj = Lookup(handle);
  // freeQueued keeps an object from being queued twice, which would retire its record twice.
  if (!obj || obj->freeQueued) return;
  obj->removePending = 1;
  obj->freeQueued = 1;
  pending_.push_back(obj);
}

void ObjectTable::FlushRemovals() {
  if (pending_.empty()) return;
  // Live objects first drop attachments to queued children, so none is left pointing at a record
  // about to be retired.
  for (KRObject* obj : liveList_) {
    auto& at = obj->attachments;
    at.erase(std::remove_if(at.begin(), at.end(),
                            [](const ObjectAttachment& a) { return a.child && a.child->freeQueued; }),
             at.end());
  }
  if (hook_) {
    // The hook sees the queued objects before any slot is freed, while HandleOf still gives their
    // old handles. It must not call Remove, because pending_ is being walked.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) hook_(*it, HandleOf(*it), 0, hookUser_);
  }
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    KRObject* obj = *it;
    uint16_t index = obj->slotIndex;
    if (index != 0 && index != 0xFFFF) {
      Slot& s = slots_[index];
      if (s.object) {
        // The last object fills the gap, so live order is not creation order. Removing B from A,
        // B, C, D gives A, D, C, and D's slot must learn its new position.
        KRObject* last = liveList_.back();
        liveList_[s.liveIndex] = last;
        slots_[last->slotIndex].liveIndex = s.liveIndex;
        liveList_.pop_back();
      }
      s.object = nullptr;
      ++s.generation;
    }
    Retire(obj);
    if (liveCount_) {
      --liveCount_;
      ++changeCount_;
    }
  }
  pending_.clear();
}

void ObjectTable::ForEachObject(const std::function<void(KRObject*)>& fn) const {
  // The callback may call Remove, which just queues, but must not allocate or flush, since both
  // change the list being walked.
  for (KRObject* obj : liveList_) fn(obj);
}

void ObjectTable::SetIndexRange(uint16_t low, uint16_t high) {
  rangeLow_ = low;
  rangeHigh_ = high;
  cursor_ = low;
}

void ObjectTable::SetCreateRemoveHook(CreateRemoveHook hook, void* user) {
  hook_ = hook;
  hookUser_ = hook ? user : nullptr;
}

void ObjectTable::Reset() {
  // Generations go back to their defaults too, whereas Clear leaves them standing.
  for (uint32_t i = 0; i < kSlotCount; ++i) slots_[i] = Slot{};
  cursor_ = 1;
  liveCount_ = 0;
  pending_.clear();
  liveList_.clear();
  ++changeCount_;
}

void ObjectTable::Clear() {
  // Flushing first gives queued objects their hook call and takes them off the live list, so the
  // loop below cannot retire them again. The remaining objects go without a hook call.
  FlushRemovals();
  for (KRObject* obj : liveList_) {
    slots_[obj->slotIndex].object = nullptr;
    Retire(obj);
  }
  liveCount_ = 0;
  cursor_ = 1;
  liveList_.clear();
  ++changeCount_;
}

static bool WithinBox(const KRObject* o, const KRVector& q, const KRVector& extra) {
  // dims are half sizes and the borders count as inside: a volume at x = 100 with dims.x 50 and
  // extra.x 10 accepts x from 40 to 160.
  return std::fabs(q.x - o->position.x) <= o->dims.x + extra.x &&
         std::fabs(q.y - o->position.y) <= o->dims.y + extra.y &&
         std::fabs(q.z - o->position.z) <= o->dims.z + extra.z;
}

uint32_t ObjectTable::FindContainersAtPoint(const KRVector& point, ObjectHandle* handles, uint32_t capacity) const {
  return FindContainersTouchingBox(point, KRVector{}, handles, capacity);
}

uint32_t ObjectTable::FindContainersTouchingBox(const KRVector& centre, const KRVector& half, ObjectHandle* handles,
                                                uint32_t capacity) const {
  if (!handles || capacity == 0) return 0;
  uint32_t found = 0;
  for (const KRObject* o : liveList_) {
    // Stops once the caller's array is full, so a result equal to capacity may mean that more
    // volumes match.
    if (found >= capacity) break;
    // A volume removed this step (one that removed itself as it started) holds nothing.
    if ((o->flags & FLAG_CONTAINER) && !o->removePending && WithinBox(o, centre, half)) handles[found++] = HandleOf(o);
  }
  return found;
}

}  // namespace drev::compat
