/*
 * Lets a running game list and change an object's members by name, through trigger text sent to
 * that object. Add stores a name, a kind and a raw pointer; HandleObjectMessage parses each
 * command out of a trigger and passes it to Display or Edit, which cast the pointer by the stored
 * kind. The kind given at registration therefore has to match the member's real type, and the
 * member has to outlive its entry.
 */
#include "drev/server/editable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "common_services.h"
#include "drev/shared/game_helpers.h"
#include "engine_services.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_globals.h"

// Add made the names with CreateString, so they go back through the same server; without a server
// they are left alone. The addresses are not owned and are never freed.
CEditable::~CEditable() {
  if (!g_pKRServer) return;
  for (Prop& p : props_) {
    if (p.name) g_pKRServer->FreeString(p.name);
  }
}

void CEditable::Add(const char* name, Kind kind, void* address) {
  if (!name || !address || !g_pKRServer) return;
  props_.push_back(Prop{g_pKRServer->CreateString(name), kind, address});
}

uint32_t CEditable::HandleObjectMessage(BaseClass* owner, ObjectHandle, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (id != MID_TRIGGER || !s) return 1;
  CommonServices* services = s->GetCommonServices();
  if (!services) return 1;
  LentParseRecord parse(ReadTriggerText(msg));
  // One trigger may carry several commands, so parsing goes on until Parse returns something other
  // than KR_OK. EDIT needs both a name and a value after it, otherwise it is skipped.
  while (services->Parse(parse.get()) == KR_OK) {
    if (drev::compat::CompareNoCase(parse->argv[0], "DISPLAYPROPERTIES") == 0) {
      Display(owner);
    } else if (drev::compat::CompareNoCase(parse->argv[0], "EDIT") == 0 && parse->argc >= 3) {
      Edit(owner, parse->argv[1], parse->argv[2]);
    }
  }
  return 1;
}

void CEditable::Display(BaseClass* owner) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->PrintToConsole("Object Properties------------------------");
  s->PrintToConsole("'Name' = '%s'", owner ? s->GetObjectName(owner->GetHandle()) : "");
  for (const Prop& p : props_) {
    char value[128] = {};
    if (p.address) {
      switch (p.kind) {
        case kFloat: std::snprintf(value, sizeof value, "%.2f", *static_cast<float*>(p.address)); break;
        case kInt: std::snprintf(value, sizeof value, "%d", *static_cast<int32_t*>(p.address)); break;
        case kByte: std::snprintf(value, sizeof value, "%d", *static_cast<uint8_t*>(p.address)); break;
        // A flag is read and written as a full int32_t, so a one-byte bool must not be registered
        // under this kind.
        case kBool:
          std::snprintf(value, sizeof value, "%s", *static_cast<int32_t*>(p.address) ? "True" : "False");
          break;
        case kVector: {
          const KRVector& v = *static_cast<KRVector*>(p.address);
          std::snprintf(value, sizeof value, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
          break;
        }
      }
    }
    const char* name = p.name ? s->GetStringData(p.name) : nullptr;
    s->PrintToConsole("'%s' = %s", name && name[0] ? name : "(Invalid name)", value[0] ? value : "(Invalid value)");
  }
  s->PrintToConsole("-----------------------------------------");
}

void CEditable::Edit(BaseClass* owner, const char* name, const char* value) {
  IKRServer* s = g_pKRServer;
  if (props_.empty() || !s || !name || !value) return;
  const Prop* found = nullptr;
  for (const Prop& p : props_) {
    const char* registered = s->GetStringData(p.name);
    // Compares only as many characters as the registered name has, so "Tint.g" reaches a vector
    // registered as "Tint". The first match in registration order wins.
    if (registered && registered[0] && strncasecmp(registered, name, std::strlen(registered)) == 0) {
      found = &p;
      break;
    }
  }
  if (!found) return;
  switch (found->kind) {
    case kFloat: *static_cast<float*>(found->address) = static_cast<float>(std::atof(value)); break;
    case kInt: *static_cast<int32_t*>(found->address) = static_cast<int32_t>(std::atol(value)); break;
    // Keeps the low eight bits: 300 is stored as 44.
    case kByte: *static_cast<uint8_t*>(found->address) = static_cast<uint8_t>(std::atol(value) & 0xFF); break;
    case kBool: *static_cast<int32_t*>(found->address) = static_cast<int32_t>(std::atol(value)); break;
    case kVector: {
      auto& v = *static_cast<KRVector*>(found->address);
      const float f = static_cast<float>(std::atof(value));
      // The suffix picks the component, so "Tint.g" with 0.5 sets y alone. Without a suffix the
      // vector keeps its values, and the listing is still printed.
      if (std::strstr(name, ".x") || std::strstr(name, ".r")) v.x = f;
      else if (std::strstr(name, ".y") || std::strstr(name, ".g")) v.y = f;
      else if (std::strstr(name, ".z") || std::strstr(name, ".b")) v.z = f;
      break;
    }
  }
  Display(owner);
}
