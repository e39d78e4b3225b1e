/*
 * Holds the latest HUD images, panels and the objective list, so that one side can publish them
 * and another can read them without sharing live pixels. A publisher hands in a surface handle;
 * the installed lookup turns it into pixels, which are copied into a slot under that slot's mutex.
 * Readers poll with the version they already have and get their own copy when it differs. The
 * functions at the end are thin wrappers that pick a slot from one static set, so the copy and
 * visibility rules live in the slot methods.
 */
#include "render/frame/render_bridge_images.h"

#include "engine/server/interface/hud_slots.h"
#include "render/frame/list_room.h"
#include "render/frame/render_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace drev::engine {
namespace {

// Null until SetSurfaceLookup installs one; until then a publish finds no pixels and leaves its
// slot hidden.
std::atomic<BridgeSurfaceLookup> g_lookup{nullptr};

// A HUD card's pixels (256 by 256): a copy of an image that grows (a longer text, a message
// more) fits the room it was given, and past it the room doubles.
constexpr size_t kImageRoom = 256 * 256;

// Replaces the whole content of to. The source must not lie inside to, because assign may
// overwrite or reallocate it.
void CopyPixels(const uint32_t* from, size_t count, std::vector<uint32_t>& to) {
  KeepListRoom(to, count, kImageRoom);
  to.assign(from, from + count);
}

}  // namespace

// The label is stored before any early return, so a new text arrives even when the pixels are
// unchanged or missing.
void BridgeImageSlot::Publish(uintptr_t surface, int32_t width, int32_t height, int32_t version, const char* label) {
  std::lock_guard<std::mutex> lock(mutex_);
  RenderBridge::CopyBridgeText(label_, sizeof label_, label);
  // The stored size always describes the stored pixels: a publish that copies nothing
  // keeps the size of the copy (a reader sizes its upload by it).
  if (!surface) {
    width_ = width;
    height_ = height;
    visible_ = false;
    return;
  }
  // The same version on a visible slot skips the lookup and the copy, so a publisher must change
  // the version whenever the pixels change. A hidden slot does not take this exit: version 7
  // published, hidden and published again as 7 is copied afresh.
  if (visible_ && version == version_) return;
  BridgeSurfacePixels found;
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread swaps the lookup in between. The lookup runs with mutex_ held and must not call back
  // into this slot, or it would deadlock.
  const BridgeSurfaceLookup lookup = g_lookup.load();
  if (!lookup || !lookup(surface, &found) || !found.pixels || found.width <= 0 || found.height <= 0) {
    width_ = width;
    height_ = height;
    visible_ = false;
    return;
  }
  // Each side is widened before multiplying: 50000 by 50000 is 2,500,000,000, more than an int32_t
  // can hold. The count also assumes that rows follow each other without padding.
  const size_t count = static_cast<size_t>(found.width) * static_cast<size_t>(found.height);
  CopyPixels(found.pixels, count, pixels_);
  // The size reported by the lookup is stored here, not the one the caller passed.
  width_ = found.width;
  height_ = found.height;
  version_ = version;
  visible_ = true;
  ++copies_;
}

// Pixels, size and version stay in place; only visibility changes, and the label if asked.
void BridgeImageSlot::Hide(bool clear_label) {
  std::lock_guard<std::mutex> lock(mutex_);
  visible_ = false;
  if (clear_label) label_[0] = '\0';
}

// Versions are compared for equality, not order, so a lower number also counts as new: known 5
// against stored 3 gives a copy. On false no output is touched.
bool BridgeImageSlot::FetchIfChanged(int32_t known_version, std::vector<uint32_t>* pixels, int32_t* width,
                                     int32_t* height, int32_t* version) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!visible_ || version_ == known_version) return false;
  if (pixels) CopyPixels(pixels_.data(), pixels_.size(), *pixels);
  if (width) *width = width_;
  if (height) *height = height_;
  if (version) *version = version_;
  return true;
}

// The outputs are filled even while the slot is hidden; only the return value tells whether there
// is an image to show.
bool BridgeImageSlot::Info(int32_t* width, int32_t* height, int32_t* version, char* label, size_t label_size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (width) *width = width_;
  if (height) *height = height_;
  if (version) *version = version_;
  if (label && label_size > 0) RenderBridge::CopyBridgeText(label, label_size, label_);
  return visible_;
}

// Counts the pixel copies made by Publish, not the calls, so skipped and failed publishes leave it
// unchanged.
uint64_t BridgeImageSlot::CopyCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return copies_;
}

void BridgePanelSlot::PublishPanel(uintptr_t surface, int32_t width, int32_t height, int32_t version,
                                   const float* placement, uint32_t flags) {
  Publish(surface, width, height, version, nullptr);
  // Publish locks mutex_ itself and a std::mutex cannot be locked twice by one thread, so the lock
  // is taken only after it returns. PanelInfo follows the same order with Info.
  std::lock_guard<std::mutex> lock(mutex_);
  // A null placement keeps the previous one, whereas the flags are replaced on every call. A given
  // placement must supply as many floats as placement_ holds.
  if (placement) std::memcpy(placement_, placement, sizeof placement_);
  flags_ = flags;
}

bool BridgePanelSlot::PanelInfo(int32_t* width, int32_t* height, int32_t* version, float* placement,
                                uint32_t* flags) {
  const bool visible = Info(width, height, version, nullptr, 0);
  std::lock_guard<std::mutex> lock(mutex_);
  if (placement) std::memcpy(placement, placement_, sizeof placement_);
  if (flags) *flags = flags_;
  return visible;
}

namespace RenderBridge {
namespace {

// Each slot guards itself; objective_mutex covers only the objective items, count and version.
struct Images {
  BridgeImageSlot ammo;
  BridgeImageSlot messages;
  BridgeImageSlot objectives;
  BridgeImageSlot vitals[drev::compat::kVitalImages];
  BridgePanelSlot overlays[4];
  BridgePanelSlot labels[8];
  std::mutex objective_mutex;
  BridgeObjective objective_items[20];
  int objective_count = 0;
  uint32_t objective_version = 0;
};

// Built on first use, which C++ makes safe when several threads arrive together.
Images& I() {
  static Images images;
  return images;
}

template <size_t N, typename T>
T* At(T (&array)[N], int index) {
  // The sign is tested before the cast, since -1 as size_t would be a huge number. With the 8
  // labels, index 7 gives the last slot, while 8 and -1 give null, which the callers treat as
  // nothing to do or false.
  return index >= 0 && static_cast<size_t>(index) < N ? &array[index] : nullptr;
}

}  // namespace

void SetSurfaceLookup(BridgeSurfaceLookup lookup) { g_lookup.store(lookup); }

void PublishAmmoCounter(uintptr_t surface, int32_t width, int32_t height, int32_t version, const char* label) {
  I().ammo.Publish(surface, width, height, version, label);
}
void HideAmmoCounter() { I().ammo.Hide(true); }
bool FetchAmmoCounterPixels(int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                            int32_t* version) {
  return I().ammo.FetchIfChanged(known, pixels, width, height, version);
}
bool GetAmmoCounterInfo(int32_t* width, int32_t* height, int32_t* version, char* label, size_t size) {
  return I().ammo.Info(width, height, version, label, size);
}

// Surface 0 is the way to hide this list, as it has no hide call of its own.
void PublishMessageList(uintptr_t surface, int32_t width, int32_t height, int32_t version) {
  I().messages.Publish(surface, width, height, version, nullptr);
}
bool FetchMessageListPixels(int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                            int32_t* version) {
  return I().messages.FetchIfChanged(known, pixels, width, height, version);
}
bool GetMessageListInfo(int32_t* width, int32_t* height, int32_t* version) {
  return I().messages.Info(width, height, version, nullptr, 0);
}

void PublishObjectivesPanel(uintptr_t surface, int32_t width, int32_t height, int32_t version) {
  I().objectives.Publish(surface, width, height, version, nullptr);
}
bool FetchObjectivesPanelPixels(int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                                int32_t* version) {
  return I().objectives.FetchIfChanged(known, pixels, width, height, version);
}
bool GetObjectivesPanelInfo(int32_t* width, int32_t* height, int32_t* version) {
  return I().objectives.Info(width, height, version, nullptr, 0);
}

void PublishVitalImage(int index, uintptr_t surface, int32_t width, int32_t height, int32_t version,
                       const char* icon_path) {
  if (BridgeImageSlot* s = At(I().vitals, index)) s->Publish(surface, width, height, version, icon_path);
}
bool FetchVitalImagePixels(int index, int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                           int32_t* version) {
  BridgeImageSlot* s = At(I().vitals, index);
  return s && s->FetchIfChanged(known, pixels, width, height, version);
}
bool GetVitalImageInfo(int index, int32_t* width, int32_t* height, int32_t* version, char* label, size_t size) {
  BridgeImageSlot* s = At(I().vitals, index);
  return s && s->Info(width, height, version, label, size);
}

void PublishOverlayPanel(int index, uintptr_t surface, int32_t width, int32_t height, int32_t version,
                         const float* placement, uint32_t flags) {
  if (BridgePanelSlot* s = At(I().overlays, index)) s->PublishPanel(surface, width, height, version, placement, flags);
}
void HideOverlayPanel(int index) {
  // No label needs clearing, because PublishPanel stores an empty one.
  if (BridgePanelSlot* s = At(I().overlays, index)) s->Hide(false);
}
bool FetchOverlayPanelPixels(int index, int32_t known, std::vector<uint32_t>* pixels, int32_t* width,
                             int32_t* height, int32_t* version) {
  BridgePanelSlot* s = At(I().overlays, index);
  return s && s->FetchIfChanged(known, pixels, width, height, version);
}
bool GetOverlayPanelInfo(int index, int32_t* width, int32_t* height, int32_t* version, float* placement,
                         uint32_t* flags) {
  BridgePanelSlot* s = At(I().overlays, index);
  return s && s->PanelInfo(width, height, version, placement, flags);
}

void PublishControllerLabel(int index, uintptr_t surface, int32_t width, int32_t height, int32_t version,
                            const float* anchor) {
  // The anchor travels in the panel's placement; labels use no flags, so 0 is stored and the
  // getter does not ask for them.
  if (BridgePanelSlot* s = At(I().labels, index)) s->PublishPanel(surface, width, height, version, anchor, 0);
}
void HideControllerLabels() {
  for (BridgePanelSlot& s : I().labels) s.Hide(false);
}
bool FetchControllerLabelPixels(int index, int32_t known, std::vector<uint32_t>* pixels, int32_t* width,
                                int32_t* height, int32_t* version) {
  BridgePanelSlot* s = At(I().labels, index);
  return s && s->FetchIfChanged(known, pixels, width, height, version);
}
bool GetControllerLabelInfo(int index, int32_t* width, int32_t* height, int32_t* version, float* anchor) {
  BridgePanelSlot* s = At(I().labels, index);
  return s && s->PanelInfo(width, height, version, anchor, nullptr);
}

void PublishObjectiveList(const BridgeObjective* items, int count) {
  Images& im = I();
  std::lock_guard<std::mutex> lock(im.objective_mutex);
  // A null list or a count of 0 or less empties the stored list; 25 items are cut to the first 20,
  // the size of the array.
  const int n = items && count > 0 ? std::min(count, 20) : 0;
  for (int i = 0; i < n; ++i) {
    im.objective_items[i] = items[i];
    // Forces an end on the copied text, so a caller's unterminated buffer cannot make a reader run
    // past it.
    im.objective_items[i].text[sizeof im.objective_items[i].text - 1] = '\0';
  }
  im.objective_count = n;
  // Rises on every publish, even when the items are the same or the list is empty.
  ++im.objective_version;
}

int GetObjectiveList(BridgeObjective* items, int max, uint32_t* version) {
  // Here the version is left untouched, unlike for an empty list, which also returns 0 but fills
  // it in.
  if (!items || max <= 0) return 0;
  Images& im = I();
  std::lock_guard<std::mutex> lock(im.objective_mutex);
  // With 12 items stored and max 5, the first 5 are copied and 5 is returned, with no sign that
  // more exist.
  const int n = std::min(max, im.objective_count);
  for (int i = 0; i < n; ++i) items[i] = im.objective_items[i];
  if (version) *version = im.objective_version;
  return n;
}

void ResetImagesForTest() {
  g_lookup.store(nullptr);
  Images& im = I();
  // Hiding leaves each slot's copy count running, so tests should compare counts before and after
  // rather than expect 0.
  auto reset = [](BridgeImageSlot& s) {
    s.Hide(true);
  };
  reset(im.ammo);
  reset(im.messages);
  reset(im.objectives);
  for (auto& s : im.vitals) reset(s);
  for (auto& s : im.overlays) reset(s);
  for (auto& s : im.labels) reset(s);
  std::lock_guard<std::mutex> lock(im.objective_mutex);
  im.objective_count = 0;
  im.objective_version = 0;
}

}  // namespace RenderBridge
}  // namespace drev::engine
