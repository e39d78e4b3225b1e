#pragma once
// Image slots of the render bridge: 2D interface elements (ammo counter, message list,
// objectives panel, vitals, overlay panels, controller hints) drawn by the game into
// client surfaces cross to the thread that draws the VR views. A publish copies the
// surface's pixels once per content version; the drawing thread fetches them only when
// its own version is stale. Every slot has its own mutex, held only for the copy.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace drev::engine {

// What the client surface table gives for a surface handle; false when the surface is
// missing or has no pixels. Texels are R << 24 | G << 16 | B << 8 | A, row-major.
struct BridgeSurfacePixels {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
using BridgeSurfaceLookup = bool (*)(uintptr_t surface, BridgeSurfacePixels* out);

class BridgeImageSlot {
 public:
  // No surface, an unknown surface or one without pixels hides the slot; the same version
  // of a visible slot copies nothing. label may be null (empty).
  void Publish(uintptr_t surface, int32_t width, int32_t height, int32_t version, const char* label);
  void Hide(bool clear_label);
  // Copies pixels, size and version out when the slot is visible and its version differs
  // from known_version; false leaves the outputs untouched.
  bool FetchIfChanged(int32_t known_version, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                      int32_t* version);
  // Returns visible; every output may be null.
  bool Info(int32_t* width, int32_t* height, int32_t* version, char* label, size_t label_size);
  // Number of pixel copies made by publishes (tests and traces).
  uint64_t CopyCount();

 protected:
  std::mutex mutex_;
  int32_t width_ = 0, height_ = 0, version_ = 0;
  char label_[128] = {};
  bool visible_ = false;
  std::vector<uint32_t> pixels_;
  uint64_t copies_ = 0;
};

class BridgePanelSlot : public BridgeImageSlot {
 public:
  void PublishPanel(uintptr_t surface, int32_t width, int32_t height, int32_t version, const float* placement,
                    uint32_t flags);
  bool PanelInfo(int32_t* width, int32_t* height, int32_t* version, float* placement, uint32_t* flags);

 private:
  float placement_[3] = {};
  uint32_t flags_ = 0;
};

struct BridgeObjective {
  char text[96] = {};
  uint8_t completed = 0;
};

namespace RenderBridge {

// The engine client's surface table; without it every publish hides its slot.
void SetSurfaceLookup(BridgeSurfaceLookup lookup);

void PublishAmmoCounter(uintptr_t surface, int32_t width, int32_t height, int32_t version, const char* label);
void HideAmmoCounter();
bool FetchAmmoCounterPixels(int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                            int32_t* version);
bool GetAmmoCounterInfo(int32_t* width, int32_t* height, int32_t* version, char* label, size_t size);

void PublishMessageList(uintptr_t surface, int32_t width, int32_t height, int32_t version);
bool FetchMessageListPixels(int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                            int32_t* version);
bool GetMessageListInfo(int32_t* width, int32_t* height, int32_t* version);

void PublishObjectivesPanel(uintptr_t surface, int32_t width, int32_t height, int32_t version);
bool FetchObjectivesPanelPixels(int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                                int32_t* version);
bool GetObjectivesPanelInfo(int32_t* width, int32_t* height, int32_t* version);

// Vitals: the slots of drev::compat::VitalImage (health, armour, air, mission timer).
void PublishVitalImage(int index, uintptr_t surface, int32_t width, int32_t height, int32_t version,
                       const char* icon_path);
bool FetchVitalImagePixels(int index, int32_t known, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
                           int32_t* version);
bool GetVitalImageInfo(int index, int32_t* width, int32_t* height, int32_t* version, char* label, size_t size);

// Overlay panels: 0 subtitles, 1 choice window, 2 mission text, 3 credits text.
void PublishOverlayPanel(int index, uintptr_t surface, int32_t width, int32_t height, int32_t version,
                         const float* placement, uint32_t flags);
void HideOverlayPanel(int index);
bool FetchOverlayPanelPixels(int index, int32_t known, std::vector<uint32_t>* pixels, int32_t* width,
                             int32_t* height, int32_t* version);
bool GetOverlayPanelInfo(int index, int32_t* width, int32_t* height, int32_t* version, float* placement,
                         uint32_t* flags);

// Controller labels 0..7 (anchor placement, no flags).
void PublishControllerLabel(int index, uintptr_t surface, int32_t width, int32_t height, int32_t version,
                            const float* anchor);
void HideControllerLabels();
bool FetchControllerLabelPixels(int index, int32_t known, std::vector<uint32_t>* pixels, int32_t* width,
                                int32_t* height, int32_t* version);
bool GetControllerLabelInfo(int index, int32_t* width, int32_t* height, int32_t* version, float* anchor);

// Up to 20 objectives; each text keeps at most 95 characters. Returns the number copied.
void PublishObjectiveList(const BridgeObjective* items, int count);
int GetObjectiveList(BridgeObjective* items, int max, uint32_t* version);

// Tests only: every image slot hidden and emptied, the lookup removed.
void ResetImagesForTest();

}  // namespace RenderBridge
}  // namespace drev::engine
