#include "drev/server/server_class_registry.h"

#include "engine_services.h"
#include "drev/shared/name_compare.h"

namespace {
ServerClassLink* g_chain = nullptr;

}  // namespace

ServerClassLink* GetServerClassChain() { return g_chain; }

void RegisterServerClass(ServerClassLink* link) {
  if (!link) return;
  link->next = g_chain;
  g_chain = link;
}

const ServerClassRecord* FindServerClass(const char* name) {
  if (!name) return nullptr;
  for (ServerClassLink* l = g_chain; l; l = l->next) {
    if (l->record && l->record->name && SameNoCase(l->record->name, name)) return l->record;
  }
  return nullptr;
}

uint32_t CountServerClasses() {
  uint32_t n = 0;
  for (ServerClassLink* l = g_chain; l; l = l->next) ++n;
  return n;
}

namespace {
// Hands the chain's two lookups to the engine. Only the functions are handed over, not
// the chain, so this may run before or after the classes register.
[[maybe_unused]] const bool g_handedOver = [] {
  drev::compat::SetServerClassHandOver(&FindServerClass, &CountServerClasses);
  return true;
}();
}  // namespace
