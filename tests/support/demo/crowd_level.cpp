/*
 * Assembles a crowd benchmark level on disk: a world built from generated room brushes, packed
 * with an attribute file into an archive, and a text profile that points at that archive. The file
 * names come from the header's constants, so the profile, the archive and the code that boots them
 * agree.
 */
#include "support/demo/crowd_level.h"

#include <fstream>
#include <system_error>

#include "support/assets/bute_builder.h"
#include "support/render_core/render_world.h"
#include "support/world/crowd_places.h"
#include "support/world/world_model_builder.h"

namespace drev::test {
namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test matters, because buffered bytes may fail to reach the disk only at
  // this point.
  out.close();
  if (!out && error) *error = "cannot write " + path.string();
  return static_cast<bool>(out);
}

}  // namespace

bool WriteCrowdLevelData(const std::filesystem::path& folder, int rooms, std::string* error) {
  std::error_code ec;
  // An existing folder is no error, so the level can be written again over an earlier one.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (error) *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  RenderWorldBuilder world;
  SurfaceLook plain;
  plain.texture = "Tex/Plain.dtx";
  plain.lightmap = false;
  world.AddLook(plain);
  world.AddTexture(SolidTexture("Tex/Plain", {150, 150, 150}));
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  main.brushes = CrowdLevelBrushes(rooms);
  world.AddModel(std::move(main));
  // The extents reach 32 units past the rooms on each side in x and z: with 4 rooms of 512, size
  // is 2048 and they run from -32 to 2080.
  const float size = static_cast<float>(rooms) * kCrowdRoomSize;
  ObjectSpec start;
  start.class_name = "GameStartPoint";
  start.props = {PropString("Name", "GameStartPoint0"), PropVector("Pos", 256, 80, 256),
                 PropRotation("Rotation", 0, 0, 0)};
  world.AddObject(start);
  world.SetExtents({-32, -32, -32}, {size + 32, 300, size + 32});
  ButeBuilder attributes;
  attributes.Tag("CrowdLevel").Key("World", std::string("\"") + kCrowdLevelWorldName + "\"");
  const std::string archive =
      world.ArchiveBytes(kCrowdLevelWorldName, {{"Attributes/CrowdLevel.txt", attributes.Text()}});
  // The leading std::string makes each + a string append, since two character pointers cannot be
  // added.
  const std::string profile = std::string("# World-only boot of the crowd benchmarks' level\n") +
                              "id = drev\n"
                              "name = VorLen crowd level\n"
                              "boot_mode = world\n"
                              "boot_world = " + kCrowdLevelWorldName + "\n" +
                              "data_dir = " + folder.string() + "\n" +
                              "world_rez = " + kCrowdLevelArchiveName + "\n" +
                              "rez_file = " + kCrowdLevelArchiveName + " @ 0\n" +
                              "data_probe = " + kCrowdLevelAttributeFile + "\n";
  // The archive goes first, and if it fails the profile is not written and error keeps the
  // archive's message.
  return WriteFile(folder / kCrowdLevelArchiveName, archive, error) &&
         WriteFile(folder / kCrowdLevelProfileName, profile, error);
}

}  // namespace drev::test
