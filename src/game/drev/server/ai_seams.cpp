/*
 * Holds the two installed AI services and routes calls from the rest of the server to them. Until
 * a setter has run, the wrappers return a neutral answer; the pointers are stored without taking
 * ownership, so a service must outlive its use here or be reset to null.
 */
#include "ai_seams.h"

#include "server_seams.h"

namespace {
IAISenses* g_senses = nullptr;
IAIVolumes* g_volumes = nullptr;
constexpr const char* kSenses = "the AI senses (CAISense, CAI targets)";
constexpr const char* kVolumes = "the AI volumes (CAIVolumeMgr, CAIPathMgr)";
}  // namespace

void SetAISenses(IAISenses* senses) { g_senses = senses; }
void SetAIVolumes(IAIVolumes* volumes) { g_volumes = volumes; }
IAISenses* GetAISenses() { return g_senses; }
IAIVolumes* GetAIVolumes() { return g_volumes; }

ObjectHandle AIAllyTarget(CCharacter* ai) {
  if (!g_senses) {
    LogUnavailableOnce(kSenses);
    return 0;
  }
  return g_senses->TargetOf(ai);
}

bool AIVolumeStairs(int32_t volume, KRVector* direction) {
  if (!g_volumes) {
    LogUnavailableOnce(kVolumes);
    return false;
  }
  // Negative indexes stop here, so a -1 from AIFindVolume can be passed straight in.
  return volume >= 0 && g_volumes->VolumeStairs(volume, direction);
}

bool AIVolumeLedge(int32_t volume, KRVector* direction) {
  if (!g_volumes) {
    LogUnavailableOnce(kVolumes);
    return false;
  }
  return volume >= 0 && g_volumes->VolumeLedge(volume, direction);
}

// Unlike the stairs and ledge queries, this one stays silent when no service is installed.
bool AIVolumeBox(int32_t volume, KRVector* minimum, KRVector* maximum) {
  return g_volumes && volume >= 0 && g_volumes->VolumeBox(volume, minimum, maximum);
}

int32_t AIFindVolume(const KRVector& point, float margin, int32_t start, bool full) {
  if (!g_volumes) {
    LogUnavailableOnce(kVolumes);
    return -1;
  }
  if (!g_volumes->VolumesBuilt()) return -1;
  return g_volumes->FindContainingVolume(point, margin, start, full);
}
