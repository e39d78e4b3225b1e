#include "app/game_module.h"

#if DREV_HAVE_SERVER
#include "app/game_data_startup.h"
#include "engine/server/interface/engine_services.h"
#endif
#if DREV_HAVE_CLIENT_RENDER && DREV_HAVE_SERVER
#include "app/client_shell_bridge.h"
#include "engine/server/client_shell_host.h"
#include "engine/server/interface/client_services.h"
#endif

namespace drev::engine {

const char* const kEmbeddedProfileText =
    "# Boot profile of Drevane Saga\n"
    "id = drev\n"
    "name = Drevane Saga\n"
    "data_dir = drev\n"
    "# the data folder itself, below its archives\n"
    "mount_dir = . @ -1\n"
    "rez_mount = . @ 0\n"
    "rez_mount = Custom @ 100\n"
    "world_rez = DREV.REZ\n"
    "dat_versions = 66\n"
    "data_probe = Attributes\\ClientSnd.txt\n"
    "shipped_content = 1\n";

namespace {
// The game's client shell, when its library is linked (it hands its factory to the engine):
// the shell made with the engine client, behind the engine's host and the application's
// bridge. Null when the game's client library is not part of this build.
AppClientShellHost* CreateClientShellHost() {
#if DREV_HAVE_CLIENT_RENDER && DREV_HAVE_SERVER
  drev::compat::ClientShellFactoryFn factory = drev::compat::GetClientShellFactoryHandOver();
  if (!factory) return nullptr;
  IClientShell* shell = factory(drev::compat::GetClientInterface());
  if (!shell) return nullptr;
  return WrapEngineClientShell(
      drev::compat::CreateClientShellHost(shell, drev::compat::GetClientShellReleaseHandOver()));
#else
  return nullptr;
#endif
}
bool ClientShellAvailable() {
#if DREV_HAVE_CLIENT_RENDER && DREV_HAVE_SERVER
  return drev::compat::GetClientShellFactoryHandOver() != nullptr;
#else
  return false;
#endif
}

// The game's server shell, when its library is linked (it hands its factory to the engine).
bool ServerShellAvailable() {
#if DREV_HAVE_SERVER
  return drev::compat::GetServerShellFactoryHandOver() != nullptr;
#else
  return false;
#endif
}
IServerShell* CreateServerShell(IKRServer* server) {
#if DREV_HAVE_SERVER
  drev::compat::ServerShellFactoryFn factory = drev::compat::GetServerShellFactoryHandOver();
  return factory ? factory(server) : nullptr;
#else
  (void)server;
  return nullptr;
#endif
}

// The class lookups forward to what the game's class registry handed the engine.
const void* FindClass(const char* name) {
#if DREV_HAVE_SERVER
  drev::compat::FindClassFn find = drev::compat::GetServerClassFinder();
  return find ? find(name) : nullptr;
#else
  return nullptr;
#endif
}
int CountClasses() {
#if DREV_HAVE_SERVER
  drev::compat::CountClassesFn count = drev::compat::GetServerClassCounter();
  return count ? static_cast<int>(count()) : 0;
#else
  return 0;
#endif
}

const GameModule kModule = {
    "drev",
    "Drevane Saga",
    "VorLen DREV",
    kEmbeddedProfileText,
    &CreateClientShellHost,
    &ClientShellAvailable,
    &ServerShellAvailable,
    &CreateServerShell,
    nullptr,
    &FindClass,
    &CountClasses,
#if DREV_HAVE_SERVER
    &LoadGameData,
    &ReleaseGameData,
#else
    nullptr,
    nullptr,
#endif
    {0, 1, 13, 14, 6, 5, 7, 8, 2, 67, 3, 63},
};
}  // namespace

const GameModule& GetGameModule() { return kModule; }

}  // namespace drev::engine
