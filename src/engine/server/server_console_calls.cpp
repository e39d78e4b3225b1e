// The engine server's console calls: its own variable store, console output, the
// command tokenizer and the input commands.
#include <cstdarg>
#include <cstdio>

#include "app/base/cvar.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/server_console.h"

namespace drev::compat {

float EngineServer::GetVarValueFloat(HCONSOLEVAR var) { return ServerConVarStore::Instance().GetFloat(var); }

// Takes handles from either GetConsoleVar overload, as both come out of the one store.
const char* EngineServer::GetVarValueString(HCONSOLEVAR var) { return ServerConVarStore::Instance().GetString(var); }

namespace {

// Both console outputs take one formatted text of at most 1023 characters.
void FormatTo(void (*out)(const char*), const char* format, va_list args) {
  char text[1024];
  // Longer text is cut, not overrun: 1500 characters become 1023 plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  out(text);
}

}  // namespace

void EngineServer::PrintToConsole(const char* format, ...) {
  // Returning before va_start leaves no va_end owed.
  if (!format) return;
  va_list args;
  va_start(args, format);
  FormatTo(&ServerConsolePrintText, format, args);
  va_end(args);
}

void EngineServer::DebugPrint(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  FormatTo(&ServerDebugPrintText, format, args);
  va_end(args);
}

// Constness picks the overload: a call through a non-const server looks in the application's
// registry, one through a const server in the server's own store.
HCONSOLEVAR EngineServer::GetConsoleVar(const char* name) {
  drev::engine::CVarRegistry* registry = GetEngineGlobals().registry;
  if (!registry || !name) return nullptr;
  return ServerConVarStore::Instance().AppVariable(registry->Find(name));
}

// Finds what SetConsoleVar wrote; the non-const overload does not search those names.
HCONSOLEVAR EngineServer::GetConsoleVar(const char* name) const { return ServerConVarStore::Instance().Find(name); }

void EngineServer::SetConsoleVar(const char* name, const char* value) { ServerConVarStore::Instance().Set(name, value); }

uint32_t EngineServer::Parse(const char* command, const char** next, char* buffer, const char** argv, int32_t* argc) {
  return ParseServerCommand(command, next, buffer, argv, argc);
}

// Succeeds even though it hands out nothing, so callers must test the pointer or size, not the
// result. Either out pointer may be null.
KRRESULT EngineServer::GetGameInfo(void** data, uint32_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  return KR_OK;
}

// The client is ignored: input bindings are process-wide, so the answer is the same for every
// client.
uint32_t EngineServer::IsClientCommandOn(ClientRecord*, uint32_t command) {
  return InputBindings::Instance().IsCommandOn(static_cast<int32_t>(command)) ? 1 : 0;
}

uint32_t EngineServer::IsCommandOn(uint32_t command) {
  return InputBindings::Instance().IsCommandOn(static_cast<int32_t>(command)) ? 1 : 0;
}

}  // namespace drev::compat
