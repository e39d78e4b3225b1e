// Driver of the boot profile: the key = value text and the game profile built from it.
#include "app/game_profile.h"
#include "fuzz/fuzz_readers.h"

namespace drev::fuzz {

// Parses raw bytes as key = value text and, when that succeeds, builds a game profile from the
// resulting store. A refusal must leave the store empty and name a line above zero, while an
// accepted text must give three mount lists without an empty path. The seeds offer one full boot
// text and one marked damaged, whose second line has no equals sign.
Outcome DriveProfile(const uint8_t* data, size_t size) {
  drev::engine::ProfileKeyStore store;
  if (!store.Parse(std::string(reinterpret_cast<const char*>(data), size))) {
    Check(store.Pairs().empty() && store.ErrorLine() > 0, "a refused profile kept keys or named no line");
    return Outcome::kRefused;
  }
  const drev::engine::GameProfile profile = drev::engine::BuildGameProfile(store, "drev", "/data/game");
  for (const auto& list : {profile.folder_mounts, profile.archive_folder_mounts, profile.archive_mounts})
    for (const drev::engine::MountEntry& m : list) Check(!m.path.empty(), "a mount without a path");
  return Outcome::kRead;
}

std::vector<Seed> ProfileSeeds() {
  return {{"world-boot.profile",
           "# World-only boot\nid = drev\nname = Corridor\nboot_mode = world\nboot_world = corridor\n"
           "data_dir = .\nworld_rez = WORLD.REZ\nrez_file = WORLD.REZ @ 0\nrez_file = extra.rez @ 5\n"
           "mount_dir = custom @ 9\nrez_mount = Packs @ 2\ndata_probe = Attributes\\Corridor.txt\n"},
          {"line-without-equals.profile", "id = drev\nboot_world\n", true}};
}

}  // namespace drev::fuzz
