#pragma once
// The one game this program links: its ids and names, the embedded boot profile and the
// factories of the game's shells (null or false where the game library is not linked).
#include <cstdint>

class IKRServer;
class IServerShell;

namespace drev::assets {
class VFS;
}

namespace drev::engine {

class AppClientShellHost;

struct GameModule {
  const char* id;
  const char* title;
  const char* display_name;
  const char* profile_text;
  // Null when the game's client shell is not available in this build (its library is not linked).
  AppClientShellHost* (*create_client_shell_host)();
  bool (*client_shell_available)();
  // False when the game's server shell is not available in this build.
  bool (*server_shell_available)();
  // The game's server shell for a new engine server (null when not available).
  IServerShell* (*create_server_shell)(IKRServer* server);
  void (*after_client_shell)();  // none in this game
  const void* (*find_class)(const char* name);
  int (*class_count)();
  // The game's shared attribute data, loaded at start-up from the mounted files and kept
  // until release; null when this build cannot load it.
  bool (*load_game_data)(drev::assets::VFS* vfs);
  void (*release_game_data)();
  int32_t vr_button_map[12];
};

const GameModule& GetGameModule();

// The embedded boot profile of the linked game.
extern const char* const kEmbeddedProfileText;

}  // namespace drev::engine
