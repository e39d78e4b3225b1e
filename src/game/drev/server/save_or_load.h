#pragma once
// The save and load forwarding of the server classes that are no level objects and of the
// aggregates (level objects forward through LevelObject's hooks).
#include <cstdint>
#include <functional>
#include <type_traits>

#include "ikr_server.h"

// The save or load message to the object's save(msg) or load(msg) (load may take the
// message's flags too); any other message is left alone.
template <class Self, class SaveFn, class LoadFn>
void SaveOrLoad(Self& self, uint32_t messageId, void* data, float argument, SaveFn save, LoadFn load) {
  auto* msg = static_cast<IKRMessage*>(data);
  if (messageId == MID_SAVEOBJECT) {
    std::invoke(save, self, msg);
  } else if (messageId == MID_LOADOBJECT) {
    if constexpr (std::is_invocable_v<LoadFn, Self&, IKRMessage*, uint32_t>) {
      std::invoke(load, self, msg, static_cast<uint32_t>(argument));
    } else {
      std::invoke(load, self, msg);
    }
  }
}

// The save or load message of a class whose fields follow its base's in the record (the
// classes that are no level objects: characters, projectiles, explosions): Base handles the
// message, then the class's own fields as SaveOrLoad; the base's result.
template <class Base, class Self, class SaveFn, class LoadFn>
uint32_t SaveOrLoadAfterBase(Self& self, uint32_t messageId, void* data, float argument, SaveFn save, LoadFn load) {
  static_assert(std::is_base_of_v<Base, Self>, "Base is a base of the class");
  const uint32_t result = self.Base::HandleEngineMessage(messageId, data, argument);
  SaveOrLoad(self, messageId, data, argument, save, load);
  return result;
}
