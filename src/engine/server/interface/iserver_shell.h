#pragma once
// The game's server shell as the engine calls it: clients, game messages, world loads,
// saves and the per-tick update. Slots in a fixed order; the game derives from it.
#include <cstdlib>

#include "base_class.h"
#include "ikr_message.h"

class IServerShell {
 public:
  virtual ~IServerShell() = default;
  // 1 when the engine is to step character physics itself.
  virtual uint32_t ShouldRunPhysics(float frameTime) { return 0; }
  virtual uint32_t OnHostMessage(const char* text, uint32_t length) { return 0; }
  virtual void OnAddClient(ClientRecord* client) {}
  virtual void OnRemoveClient(ClientRecord* client) {}
  // Creates or restores the client's player object.
  virtual BaseClass* OnClientEnterWorld(ClientRecord* client, void* clientData, uint32_t length) = 0;
  virtual void OnClientExitWorld(ClientRecord* client) {}
  // Before a world's objects are created.
  virtual void OnWorldLoading() {}
  // On the first server tick after a world load.
  virtual void OnWorldLoaded() {}
  // One client-to-server game message; the engine releases the message afterwards.
  virtual void OnMessage(ClientRecord* client, uint8_t messageId, IKRMessage* msg) {}
  virtual void SaveState(IKRMessage* msg, uint32_t saveFlags) {}
  virtual void LoadState(IKRMessage* msg, uint32_t loadFlags) {}
  virtual void Reserved12() {}
  virtual void OnClientCommand(ClientRecord* client, uint32_t request) {}
  virtual void Reserved14() {}
  // The per-tick update.
  virtual void Update(float frameTime) {}
  virtual void DoPendingAutosave() {}
  virtual void Reserved17() {}
  virtual void CacheFiles() {}
  virtual void SeedRandom(uint32_t seed) { std::srand(seed); }
  virtual uint32_t Reserved20() { return 0; }
  virtual uint32_t HandleQueryPacket(const char* packet, uint32_t length, const void* senderAddress) { return 0; }

 protected:
  IServerShell() = default;
};
