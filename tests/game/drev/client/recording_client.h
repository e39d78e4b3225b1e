#pragma once
// A client engine interface for the client pieces' tests: strings, time, objects, the
// listener and console variables come from fields; surface fills are recorded. While it
// lives it is g_pKRClient.
#include <map>
#include <string>
#include <vector>

#include "drev/client/client_interface.h"
#include "engine/server/engine_common_services.h"
#include "engine/server/hstring.h"

namespace drev::test {

class RecordingClient : public IKRClient {
 public:
  RecordingClient() { g_pKRClient = this; }
  ~RecordingClient() override { g_pKRClient = nullptr; }

  struct Fill {
    SurfaceHandle surface;
    KRRect rect;
    SurfaceColor colour;
  };

  // Strings: the table's texts, as engine strings.
  HSTRING LoadString(int32_t id) override {
    auto it = strings.find(id);
    return it == strings.end() ? nullptr : drev::compat::StringCreate(it->second.c_str());
  }
  HSTRING CreateString(const char* text) override { return drev::compat::StringCreate(text); }
  const char* GetStringData(HSTRING h) override { return drev::compat::StringGetData(h); }
  void FreeString(HSTRING h) override { drev::compat::StringFree(h); }
  float GetTime() override { return time; }

  void FillRect(SurfaceHandle surface, const KRRect* rect, SurfaceColor colour) override {
    fills.push_back({surface, *rect, colour});
  }

  KRRESULT GetObjectPos(ObjectHandle, KRVector* pos) override {
    *pos = objectPos;
    return KR_OK;
  }
  KRRESULT GetObjectRotation(ObjectHandle, KRRotation* rot) override {
    *rot = objectRotation;
    return KR_OK;
  }
  void GetObjectScale(ObjectHandle, KRVector* scale) override { *scale = objectScale; }
  void GetListener(uint32_t* inside, KRVector* pos, KRRotation* rot) override {
    if (inside) *inside = 0;
    if (pos) *pos = listenerPos;
    if (rot) *rot = listenerRotation;
  }

  // Console variables: a handle per name held in vars.
  HCONSOLEVAR GetConsoleVar(const char* name) override {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : reinterpret_cast<HCONSOLEVAR>(&it->second);
  }
  float GetVarValueFloat(HCONSOLEVAR var) override { return var ? *reinterpret_cast<float*>(var) : 0.0f; }

  CommonServices* GetCommonServices() override { return &services; }

  std::map<int32_t, std::string> strings;
  float time = 0;
  std::vector<Fill> fills;
  KRVector objectPos;
  KRRotation objectRotation;
  KRVector objectScale{1, 1, 1};
  KRVector listenerPos;
  KRRotation listenerRotation;
  // Looked up by the name as given: a lookup allocates no key.
  std::map<std::string, float, std::less<>> vars;
  drev::compat::EngineCommonServices services;
};

}  // namespace drev::test
