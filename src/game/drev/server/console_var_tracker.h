#pragma once
// A server console variable bound once: looked up, created with its default when
// missing, and read through the engine it was found in. An unbound tracker reads 0 and
// no text.
#include <cstdio>
#include <string>

#include "ikr_server.h"

// A missing server console variable is made with its default text; one already there
// keeps its value. False without a server.
inline bool RegisterServerVarText(IKRServer* server, const char* name, const char* text) {
  if (!server || !name) return false;
  if (!server->GetConsoleVar(name)) server->SetConsoleVar(name, text ? text : "");
  return true;
}
// Numeric defaults are written "%5f".
inline bool RegisterServerVar(IKRServer* server, const char* name, float value) {
  char text[48];
  std::snprintf(text, sizeof text, "%5f", static_cast<double>(value));
  return RegisterServerVarText(server, name, text);
}

// The handle of a console variable the game makes through the console with `line` (the
// name and its default, "HitDebug 0") when it is missing; null without a server. One the
// server's store holds (seeded, or registered by other game code) comes first. The line
// runs through the application's console, so the variable it makes, and any value typed
// there, is found among the console's variables (the IKRCSBase slot): the line runs only
// while the variable is missing, and never resets what the player set.
inline HCONSOLEVAR ServerVarMadeByConsole(IKRServer* server, const char* name, const char* line) {
  if (!server || !name) return nullptr;
  if (HCONSOLEVAR stored = server->GetConsoleVar(name)) return stored;
  IKRCSBase* console = server;
  HCONSOLEVAR var = console->GetConsoleVar(name);
  if (!var && line) {
    server->RunConsoleString(line);
    var = console->GetConsoleVar(name);
  }
  return var;
}

class ConsoleVarTracker {
 public:
  // Numeric defaults are written with "%5f".
  bool Init(IKRServer* server, const char* name, float numericDefault) {
    char text[64];
    std::snprintf(text, sizeof text, "%5f", numericDefault);
    return Init(server, name, text);
  }
  bool Init(IKRServer* server, const char* name, const char* textDefault) {
    name_ = name ? name : "";
    handle_ = nullptr;
    server_ = nullptr;
    if (!RegisterServerVarText(server, name, textDefault)) return false;
    handle_ = server->GetConsoleVar(name);
    if (handle_) server_ = server;
    return handle_ != nullptr;
  }
  bool IsInitted() const { return handle_ && server_; }
  float GetFloat(float fallback = 0.0f) const { return IsInitted() ? server_->GetVarValueFloat(handle_) : fallback; }
  const char* GetStr(const char* fallback = nullptr) const {
    const char* v = IsInitted() ? server_->GetVarValueString(handle_) : nullptr;
    return v ? v : fallback;
  }
  void SetFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    SetStr(text);
  }
  void SetStr(const char* value) {
    if (server_) server_->SetConsoleVar(name_.c_str(), value ? value : "");
  }
  void Term() {
    handle_ = nullptr;
    server_ = nullptr;
  }
  const std::string& Name() const { return name_; }

 private:
  HCONSOLEVAR handle_ = nullptr;
  IKRServer* server_ = nullptr;
  std::string name_;
};

// The float value of a server console variable, or fallback when it does not exist.
inline float ServerVarFloat(const char* name, float fallback) {
  extern IKRServer* g_pKRServer;
  if (!g_pKRServer) return fallback;
  HCONSOLEVAR v = g_pKRServer->GetConsoleVar(name);
  return v ? g_pKRServer->GetVarValueFloat(v) : fallback;
}
// The text of a server console variable, or null when it does not exist.
inline const char* ServerVarText(const char* name) {
  extern IKRServer* g_pKRServer;
  if (!g_pKRServer) return nullptr;
  HCONSOLEVAR v = g_pKRServer->GetConsoleVar(name);
  return v ? g_pKRServer->GetVarValueString(v) : nullptr;
}
