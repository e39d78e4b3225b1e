#include "engine/server/model_seam.h"

#include <atomic>

#include "app/base/log_once.h"

namespace drev::compat {

namespace {
std::atomic<ModelServiceSeam*> g_seam{nullptr};
}  // namespace

void SetModelServiceSeam(ModelServiceSeam* seam) { g_seam.store(seam); }
ModelServiceSeam* GetModelServiceSeam() { return g_seam.load(); }

void NoteModelServiceUnavailable(const char* what) {
  // Said once for the run, by the first slot that needed the service.
  static UnavailableNotes notes;
  notes.Say("model service", "[models] model service unavailable: %s answers without models", what);
}

}  // namespace drev::compat
