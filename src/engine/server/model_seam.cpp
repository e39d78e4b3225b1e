#include "engine/server/model_seam.h"

#include <atomic>

#include "app/base/log.h"

namespace drev::compat {

namespace {
std::atomic<ModelServiceSeam*> g_seam{nullptr};
std::atomic<bool> g_unavailableNoted{false};
}  // namespace

void SetModelServiceSeam(ModelServiceSeam* seam) { g_seam.store(seam); }
ModelServiceSeam* GetModelServiceSeam() { return g_seam.load(); }

void NoteModelServiceUnavailable(const char* what) {
  if (!g_unavailableNoted.exchange(true))
    LogMessage(1, "[models] model service unavailable: %s answers without models", what);
}

}  // namespace drev::compat
