#include "app/game_module.h"

#if DREV_HAVE_SERVER
#include "app/game_data_startup.h"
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
// The game's client shell, server shell and class registry are not part of this build
// yet: the factories report them missing and start-up says so.
AppClientShellHost* NoClientShellHost() { return nullptr; }
bool NoClientShell() { return false; }
bool NoServerShell() { return false; }
const void* NoClass(const char*) { return nullptr; }
int NoClasses() { return 0; }

const GameModule kModule = {
    "drev",
    "Drevane Saga",
    "VorLen DREV",
    kEmbeddedProfileText,
    &NoClientShellHost,
    &NoClientShell,
    &NoServerShell,
    nullptr,
    &NoClass,
    &NoClasses,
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
