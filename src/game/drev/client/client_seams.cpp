#include "client_seams.h"

#include <mutex>
#include <set>
#include <string>

#include "engine_services.h"

namespace {

struct Logged {
  std::mutex lock;
  std::set<std::string> texts;
};
Logged& LoggedTexts() {
  static Logged logged;
  return logged;
}

}  // namespace

void LogClientUnavailableOnce(const char* what) {
  if (!what) return;
  Logged& l = LoggedTexts();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    if (!l.texts.insert(what).second) return;
  }
  drev::compat::GameLog(1, "[client] %s is not available in this build", what);
}

bool ClientUnavailableLogged(const char* what) {
  Logged& l = LoggedTexts();
  std::lock_guard<std::mutex> guard(l.lock);
  return what && l.texts.count(what) != 0;
}

void SubmitPendingCrashReport() { LogClientUnavailableOnce("the crash report of the previous run (bug reporter)"); }
