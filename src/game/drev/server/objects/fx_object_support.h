#pragma once
// Small helpers the effect, display and logic objects share: trigger-word parsing, kept
// property texts, update scheduling of a bare handle and valid-command running.
#include <cstddef>
#include <memory>

#include "base_class.h"
#include "common_services.h"
#include "game_server_interface.h"
#include "ikr_server.h"
#include "kr_types.h"

// The word equals the text ignoring ASCII case (null reads as empty).
bool SameWord(const char* a, const char* b);

// Calls fn(argc, argv) for each command of the text (commands split at ';', at most 64
// arguments each). fn returns false to stop.
template <class Fn>
void ForEachCommand(const char* text, Fn fn);

// The next update of a bare handle in delta seconds (below 0 counts as 0); a positive
// delta keeps the object awake for delta + 1 s, 0 lets it go dormant at once.
void SetObjectNextUpdate(ObjectHandle handle, float delta);

// Replaces kept with a new string of the property's text when the property is found and
// its text is not empty; the old string is freed then.
void KeepPropString(const char* name, HSTRING* kept);
void FreeKept(HSTRING* kept);
// The kept text, "" for none.
const char* KeptText(HSTRING kept);

// Runs the text in the command manager when it is a valid level command; 1 when it ran.
int RunIfValidCommand(const char* text);

// Creation kinds of PreCreate and InitialUpdate (the float argument).
inline int CreateKind(float argument) { return static_cast<int>(argument); }
inline bool FromProperties(float argument) { return CreateKind(argument) == 1 || CreateKind(argument) == 2; }
constexpr int kCreateRestored = 3;

template <class Fn>
void ForEachCommand(const char* text, Fn fn) {
  IKRServer* s = g_pKRServer;
  CommonServices* services = s && text ? s->GetCommonServices() : nullptr;
  if (!services) return;
  auto parse = std::make_unique<CommandParseRecord>(text);
  while (services->Parse(parse.get()) == KR_OK) {
    if (parse->argc <= 0) continue;
    if (!fn(static_cast<int>(parse->argc), parse->argv)) break;
  }
}
