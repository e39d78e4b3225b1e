#pragma once
// What the effect, display and logic objects add to the common level-object helpers:
// trigger commands as (argc, argv) and texts kept as bare HSTRING fields.
#include <cstddef>
#include <memory>

#include "base_class.h"
#include "common_services.h"
#include "game_server_interface.h"
#include "ikr_server.h"
#include "kr_types.h"
#include "level_object.h"

// Calls fn(argc, argv) for each command of the text (commands split at ';', at most 64
// arguments each). fn returns false to stop.
template <class Fn>
void ForEachCommand(const char* text, Fn fn);

// Replaces kept with a new string of the property's text when the property is found and
// its text is not empty; the old string is freed then.
void KeepPropString(const char* name, HSTRING* kept);
void FreeKept(HSTRING* kept);
// The kept text, "" for none.
const char* KeptText(HSTRING kept);

// Creation kinds (the float argument of PreCreate and InitialUpdate).
inline int CreateKindArg(float argument) { return CreateKindOf(argument); }
inline bool FromProperties(float argument) { return HasCreationProperties(CreateKindOf(argument)); }
constexpr int kCreateRestored = CREATE_RESTORED;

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
