#include "fx_object_support.h"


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

