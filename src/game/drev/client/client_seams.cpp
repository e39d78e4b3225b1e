/*
 * Keeps one process-wide record of the pieces already reported as unavailable, so a step that runs
 * every frame logs its text once. A call first compares the pointer with the known addresses
 * without a lock, then falls back to the locked set of texts. The crash report hand-over reports
 * through that record when there is no bug reporter to take it, while the perturbation values are
 * read afresh from the layout on each call.
 */
#include "client_seams.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "bug_report_services.h"
#include "engine_services.h"
#include "game_helpers.h"
#include "layout_mgr.h"

namespace {

// Seams call every step with the same literal: the texts already logged are first looked up
// by address, without a lock or an allocation; a new address is checked by its text.
constexpr int kKnownAddresses = 64;
// A slot is written before the count that covers it is released and is not changed afterwards, so
// readers need no lock.
std::atomic<const char*> g_known[kKnownAddresses];
std::atomic<int> g_knownCount{0};

struct Logged {
  std::mutex lock;
  std::set<std::string> texts;
};
Logged& LoggedTexts() {
  static Logged logged;
  return logged;
}

bool KnownAddress(const char* what) {
  const int n = g_knownCount.load(std::memory_order_acquire);
  for (int i = 0; i < n && i < kKnownAddresses; ++i)
    if (g_known[i].load(std::memory_order_relaxed) == what) return true;
  return false;
}

}  // namespace

void LogClientUnavailableOnce(const char* what) {
  if (!what || KnownAddress(what)) return;
  Logged& l = LoggedTexts();
  bool first;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    first = l.texts.insert(what).second;
    const int n = g_knownCount.load(std::memory_order_relaxed);
    // Looked up again under the lock, because two threads may both have missed the same address
    // above. Once the 64 slots are full, further addresses take the locked path on each call but
    // still log once.
    if (n < kKnownAddresses && !KnownAddress(what)) {
      g_known[n].store(what, std::memory_order_relaxed);
      g_knownCount.store(n + 1, std::memory_order_release);
    }
  }
  if (first) drev::compat::GameLog(1, "[client] %s is not available in this build", what);
}

bool ClientUnavailableLogged(const char* what) {
  Logged& l = LoggedTexts();
  std::lock_guard<std::mutex> guard(l.lock);
  return what && l.texts.count(what) != 0;
}

void SubmitPendingCrashReport() {
  const KRBugReportServices* services = GetBugReportServices();
  if (!services || !services->SubmitPendingCrashReport) {
    LogClientUnavailableOnce("the crash report of the previous run (bug reporter)");
    return;
  }
  services->SubmitPendingCrashReport(GetBuildVersionString());
}

PerturbLayout GetLayoutPerturbValues() {
  PerturbLayout values;
  if (const CLayoutMgr* layout = CLayoutMgr::Get()) {
    values.decreaseSpeed = layout->GetPerturbDecreaseSpeed();
    values.increaseSpeed = layout->GetPerturbIncreaseSpeed();
    values.rotationEffect = layout->GetPerturbRotationEffect();
    values.walkPercent = layout->GetPerturbWalkPercent();
  }
  return values;
}
