#pragma once
// Engine services that game code calls as plain functions beside the engine interfaces:
// the game clock, console output and console programs, string handles, the teleport
// mark, the class hand-over, the input bindings and the client-to-server queue. The
// engine defines them; this header is all game code sees of them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "kr_types.h"

class IKRServer;
class IServerShell;

namespace drev::compat {

// Game clock in seconds (restarts at 0 with every world load).
float GetGameTime();
// The calling thread's frame time in seconds.
float GetThreadFrameTime();

// One log line at information level.
void ConsolePrintText(const char* text);
// One log line at a level (0 information, 1 warning, 2 and above error), printf-style.
void GameLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The value of an environment tunable (the process environment, then the key file), or
// null when it is not set.
const char* GameTunable(const char* name);
// Runs one console line (a command, or a variable and its value).
void RunConsoleCommand(const char* text);
// A game console program gets the line's tokens, its own name first.
using GameConsoleProgram = void (*)(int argc, char** argv);
// Registers the program as a console command; nothing before the console exists.
void RegisterConsoleProgram(const char* name, GameConsoleProgram program);

// A new string handle (free it with IKRCSBase::FreeString) and the text of one.
HSTRING CreateHString(const char* text);
const char* HStringText(HSTRING handle);

// ASCII case-insensitive comparison (only A-Z fold); <0, 0, >0 like strcmp.
int CompareNoCase(const char* a, const char* b);

// True when the handle names the loaded world's own object (what segment queries report
// when they hit the world); false while no world is loaded.
bool IsWorldObjectHandle(ObjectHandle handle);

// Raises the object's teleport serial: clients snap it to its new place instead of
// interpolating there.
void MarkObjectTeleported(ObjectHandle handle);

// The game's class registry hands its two lookups to the engine once its classes are
// registered; every engine server made afterwards starts with them.
using FindClassFn = const ServerClassRecord* (*)(const char* name);
using CountClassesFn = uint32_t (*)();
void SetServerClassHandOver(FindClassFn find, CountClassesFn count);
FindClassFn GetServerClassFinder();
CountClassesFn GetServerClassCounter();
// The game's server-shell factory, handed over the same way; null while no game server
// shell is linked.
using ServerShellFactoryFn = IServerShell* (*)(IKRServer* server);
void SetServerShellFactoryHandOver(ServerShellFactoryFn factory);
ServerShellFactoryFn GetServerShellFactoryHandOver();

// Bindings between game input commands and SDL scancodes (mouse buttons: 1 left,
// 2 right, 3 middle), and their states. Written by the main thread (platform and VR
// input, the controls menu), read by the server thread: every operation takes the lock.
class InputBindings {
 public:
  static InputBindings& Instance();

  void BindCommand(int32_t command, int32_t key);
  void UnbindCommand(int32_t command);
  void SetDefaultBinding(int32_t command, int32_t key);
  void ResetToDefaults();
  int32_t GetKeyForCommand(int32_t command) const;
  // Every command bound to the key, in ascending command id; empty for key 0.
  std::vector<int32_t> GetCommandsForKey(int32_t key) const;
  // The key's state, and the state of every command bound to it.
  void SetKeyState(int32_t key, bool down);
  void SetCommandState(int32_t command, bool on);
  bool IsCommandOn(int32_t command) const;
  bool IsKeyDown(int32_t key) const;
  // Releases every key and command.
  void ClearStates();
  void AddMouseDelta(float dx, float dy);
  // The movement accumulated since the last call.
  void TakeMouseDelta(float* x, float* y);
  // Tests: forget everything.
  void ResetForTest();

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, int32_t> bindings_;
  std::map<int32_t, int32_t> defaults_;
  std::map<int32_t, bool> commandStates_;
  std::map<int32_t, bool> keyStates_;
  float mouseX_ = 0, mouseY_ = 0;
};

// The process-wide first-in-first-out queue of client-to-server messages. Pushes come
// from the client side, delivery from the server step; handlers run outside the lock.
class ClientMessageQueue {
 public:
  struct Entry {
    uint64_t client = 0;
    int32_t messageId = 0;
    std::vector<uint8_t> bytes;
  };
  using Handler = std::function<void(uint64_t client, int32_t messageId, const uint8_t* bytes, size_t length)>;
  using BarrierPredicate = std::function<bool(int32_t messageId)>;

  static ClientMessageQueue& Instance();

  // Copies the message.
  void Push(uint64_t client, int32_t messageId, const void* bytes, size_t length);
  // Every queued entry, in order; messages pushed meanwhile wait for the next call.
  size_t DeliverAll(const Handler& handler);
  // The leading run of entries the predicate does not flag; nothing without a predicate.
  size_t DeliverBeforeBarrier(const Handler& handler);
  bool HasBarrierMessage() const;
  // Marks the messages that the parked server must not run past.
  void SetBarrierPredicate(BarrierPredicate predicate);
  size_t Size() const;
  void Clear();

 private:
  static size_t Deliver(std::deque<Entry>& taken, const Handler& handler);

  mutable std::mutex mutex_;
  std::deque<Entry> queue_;
  BarrierPredicate barrier_;
};

}  // namespace drev::compat
