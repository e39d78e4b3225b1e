#include "fx_object_support.h"

#include "command_mgr.h"
#include "engine_services.h"

bool SameWord(const char* a, const char* b) { return drev::compat::CompareNoCase(a ? a : "", b ? b : "") == 0; }

void SetObjectNextUpdate(ObjectHandle handle, float delta) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return;
  if (delta < 0) delta = 0;
  s->SetNextUpdate(handle, delta);
  if (delta > 0) {
    s->SetDeactivationTime(handle, delta + 1.0f);
  } else {
    s->SetDeactivationTime(handle, 0.001f);
    s->SetObjectState(handle, 3);
  }
}

void KeepPropString(const char* name, HSTRING* kept) {
  IKRServer* s = g_pKRServer;
  if (!s || !kept) return;
  char text[257] = {};
  if (s->GetPropString(name, text, sizeof text) != KR_OK || !text[0]) return;
  FreeKept(kept);
  *kept = s->CreateString(text);
}

void FreeKept(HSTRING* kept) {
  if (kept && *kept && g_pKRServer) g_pKRServer->FreeString(*kept);
  if (kept) *kept = nullptr;
}

const char* KeptText(HSTRING kept) {
  if (!kept || !g_pKRServer) return "";
  const char* text = g_pKRServer->GetStringData(kept);
  return text ? text : "";
}

int RunIfValidCommand(const char* text) {
  CCommandMgr* commands = CCommandMgr::Instance();
  if (!commands || !text || !text[0] || !commands->IsValidCmd(text)) return 0;
  commands->ProcessCmd(text, -1);
  return 1;
}
