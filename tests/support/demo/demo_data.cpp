#include "support/demo/demo_data.h"

#include <fstream>
#include <system_error>

#include "support/assets/bute_builder.h"
#include "support/assets/dtx_writer.h"
#include "support/assets/rez_writer.h"
#include "support/assets/world_writer.h"
#include "support/world/model_fixtures.h"
#include "support/world/world_model_builder.h"

namespace drev::test {
namespace {

// The room: a closed box with a pillar, a low step, a block too high to step onto and a
// ramp up to a ledge, all solid.
WorldModelBuilder DemoRoomBrushes() {
  WorldModelBuilder b;
  b.AddRoom(kDemoRoomMin, kDemoRoomMax, 32);
  b.AddBox({352, 0, 352}, {416, 256, 416});  // pillar in the middle
  b.AddBox({96, 0, 512}, {224, 20, 640});    // step (lower than a stride)
  b.AddBox({544, 0, 512}, {672, 64, 640});   // block (higher than a stride)
  b.AddBrush(RampBrush(544, 0, 128, 64, 256));
  b.AddBox({608, 0, 128}, {768, 64, 256});  // ledge at the top of the ramp
  return b;
}

ModelSpec SpecOf(const assets::WorldFileModel& model) {
  ModelSpec spec;
  spec.name = model.name;
  spec.textures = model.texture_names;
  spec.planes = model.planes;
  spec.points = model.points;
  spec.surfaces.clear();
  for (const auto& s : model.surfaces) {
    SurfaceSpec out;
    out.texture = s.texture_index;
    out.flags = s.flags;
    spec.surfaces.push_back(out);
  }
  spec.polys.clear();
  for (size_t i = 0; i < model.poly_vertices.size(); ++i) {
    PolySpec p;
    p.points = model.poly_vertices[i];
    p.surface = model.poly_surface_indices[i];
    p.plane = model.poly_plane_indices[i];
    p.word_pairs.clear();
    spec.polys.push_back(p);
  }
  spec.leaves.clear();
  spec.nodes.clear();
  for (const auto& n : model.nodes) spec.nodes.push_back({n.polygon_index, 0, n.children[0], n.children[1]});
  spec.root = model.root_node;
  spec.bounds = {model.minimum.x,      model.minimum.y,      model.minimum.z,
                 model.maximum.x,      model.maximum.y,      model.maximum.z,
                 model.third_triple.x, model.third_triple.y, model.third_triple.z};
  return spec;
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      if (error) *error = "cannot write " + temp.string();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    if (error) *error = "cannot rename " + temp.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

std::string DemoWorldBytes() {
  WorldSpec world;
  world.info = "demo room";
  world.extents = {kDemoRoomMin.x - 32, kDemoRoomMin.y - 32, kDemoRoomMin.z - 32,
                   kDemoRoomMax.x + 32, kDemoRoomMax.y + 32, kDemoRoomMax.z + 32};
  world.models = {SpecOf(DemoRoomBrushes().BuildTree("PhysicsBSP"))};
  ObjectSpec start;
  start.class_name = "GameStartPoint";
  start.props = {PropString("Name", "GameStartPoint0"), PropVector("Pos", kDemoStart.x, kDemoStart.y, kDemoStart.z),
                 PropRotation("Rotation", 0, 0, 0)};
  // The animated figure: a bare model in world-only boots, waving with a nod layered over.
  ObjectSpec figure;
  figure.class_name = "Prop";
  figure.props = {PropString("Name", kDemoFigureName), PropVector("Pos", kDemoFigure.x, kDemoFigure.y, kDemoFigure.z),
                  PropRotation("Rotation", 0, 3.14159265f, 0), PropString("Filename", kDemoFigureFile),
                  PropString("Animation", "Wave"), PropString("LayerAnimation", "Nod"),
                  PropString("LayerWeightSet", "Upper")};
  world.objects = {start, figure};
  world.anims.clear();
  return WriteWorldV70(world);
}

std::string DemoArchiveBytes() {
  RezWriter rez;
  rez.AddFile("WORLDS/demo_room", "DAT", DemoWorldBytes());
  DtxSpec texture;
  texture.width = texture.height = 32;
  texture.mips = 3;
  rez.AddFile("Tex/Solid", "DTX", WriteDtx(texture));
  rez.AddFile("Models/DemoFigure", "ABC", WriteModelFile(DemoFigureModel()));
  ButeBuilder attributes;
  attributes.Tag("DemoRoom")
      .Key("Name", "\"Demo room\"")
      .Key("World", std::string("\"") + kDemoWorldName + "\"")
      .Key("Inside", "<0.0, 0.0, 0.0> <768.0, 256.0, 768.0>");
  rez.AddFile("Attributes/DemoRoom", "TXT", attributes.Text());
  return rez.Build();
}

std::string DemoProfileText(const std::string& data_folder) {
  return std::string("# World-only boot of the demo room (made at build time)\n") +
         "id = drev\n"
         "name = VorLen demo room\n"
         "boot_mode = world\n"
         "boot_world = " + kDemoWorldName + "\n" +
         "data_dir = " + data_folder + "\n" +
         "world_rez = " + kDemoArchiveName + "\n" +
         "rez_file = " + kDemoArchiveName + " @ 0\n" +
         "data_probe = " + kDemoAttributeFile + "\n";
}

bool WriteDemoData(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (error) *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  return WriteFileAtomically(folder / kDemoArchiveName, DemoArchiveBytes(), error) &&
         WriteFileAtomically(folder / kDemoProfileName, DemoProfileText(folder.string()), error);
}

}  // namespace drev::test
