#pragma once
// GL tests of the world renderer: a world from the render-world builder, written with its
// textures into a REZ archive in a temporary folder, parsed and loaded into a renderer.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "render/core/texture_manager.h"
#include "render/core/world_only_view.h"
#include "render/core/world_renderer.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_core/render_world.h"
#include "support/temp_dir.h"

namespace drev::test {

// A face look with one solid texture and a uniform fixed lightmap (132 is exact in 15-bit
// colour; the world program doubles it: texel x 1.035).
inline int FixedLightLook(RenderWorldBuilder& w, const std::string& name, Rgb colour, uint8_t light = 132,
                          uint32_t flags = 0x1, uint8_t alpha = 255) {
  w.AddTexture(SolidTexture(name, colour, alpha));
  SurfaceLook look;
  look.texture = name + ".dtx";
  look.flags = flags;
  look.fixed_light = true;
  look.light = {light, light, light};
  return w.AddLook(look);
}

// An inward-facing room: its six faces with the looks -x, +x, -y (floor), +y (ceiling),
// -z, +z, and no geometry behind them.
inline Brush Room(const KRVector& min, const KRVector& max, const std::array<int, 6>& looks) {
  Brush b = InwardBox(min, max, looks[0]);
  for (BrushFace& f : b.faces) {
    // Inward normals: the -x face points along +x.
    const int axis = f.normal.x != 0 ? 0 : (f.normal.y != 0 ? 1 : 2);
    const float s = axis == 0 ? f.normal.x : (axis == 1 ? f.normal.y : f.normal.z);
    f.look = looks[static_cast<size_t>(axis * 2 + (s > 0 ? 0 : 1))];
  }
  return b;
}

// A room with a mirror on the -z wall and a green +z wall behind the camera.
// A white glass look with the "mirror" effect.
inline int MirrorLook(RenderWorldBuilder& w) {
  w.AddTexture(SolidTexture("Tex/Glass", {250, 250, 250}));
  SurfaceLook glass;
  glass.texture = "Tex/Glass.dtx";
  glass.effect = "mirror";
  glass.lightmap = false;
  return w.AddLook(glass);
}

inline void MirrorWorld(RenderWorldBuilder& w) {
  const int grey = FixedLightLook(w, "Tex/Grey", {90, 90, 90});
  const int green = FixedLightLook(w, "Tex/Green", {20, 200, 40});
  const int mirror = MirrorLook(w);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 512}, {grey, grey, grey, grey, mirror, green}));
  w.AddModel(std::move(main));
}

// A red room with a grey floor and a water sheet ("Pool", its "Water" object) 20 units
// above the floor. The room is built of inward faces only: nothing stands behind them, so
// a reflection drawn with the wrong faces culled shows no room at all.
inline void WaterPoolWorld(RenderWorldBuilder& w) {
  const int grey = FixedLightLook(w, "Tex/Grey", {60, 60, 60});
  const int red = FixedLightLook(w, "Tex/Red", {250, 20, 20});
  w.AddTexture(SolidTexture("tex/water/test", {20, 40, 200}, 160));
  SurfaceLook water_look;
  water_look.texture = "tex/water/test.dtx";
  water_look.flags = 0x8;
  water_look.lightmap = false;
  const int water = w.AddLook(water_look);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {512, 256, 512}, {red, red, grey, red, red, red}));
  w.AddModel(std::move(main));
  RenderModelSpec pool;
  pool.name = "Pool";
  pool.brushes.AddBrush(FloorSheet(0, 0, 512, 512, 20, water));
  w.AddModel(std::move(pool));
  ObjectSpec object;
  object.class_name = "Water";
  object.props = {PropString("Name", "Pool")};
  w.AddObject(object);
}

// The rotation quaternion (x, y, z, w) of a yaw about y followed by a pitch about x.
inline std::array<float, 4> YawPitch(float yaw, float pitch) {
  const float hy = yaw / 2, hp = pitch / 2;
  return {std::sin(hp) * std::cos(hy), std::cos(hp) * std::sin(hy), -std::sin(hy) * std::sin(hp),
          std::cos(hp) * std::cos(hy)};
}

class WorldGLTest : public GLTest {
 protected:
  // One renderer for the whole test program, as the program has one: its programs are
  // built once; every test loads its own world into it.
  static drev::render::WorldRenderer& Shared() {
    static auto* renderer = new drev::render::WorldRenderer();
    return *renderer;
  }

  void SetUp() override {
    GLTest::SetUp();
    renderer_ = &Shared();
  }
  void TearDown() override {
    if (renderer_) {
      renderer_->ReleaseWorld();
      renderer_->Inputs() = {};
    }
    textures_.DeleteAll();
    GLTest::TearDown();
  }

  // Parses the builder's world, writes the archive and loads the world; false on failure.
  bool Load(RenderWorldBuilder& builder, const drev::render::SunMaskSet* sun_masks = nullptr,
            bool mark_static = true) {
    world_ = drev::assets::WorldFile();
    const std::string& bytes = builder.WorldBytes();
    if (!drev::test::ParseWorldBytes(bytes, world_))
      return false;
    archive_ = (dir_ / "world.rez").string();
    {
      std::ofstream out(archive_, std::ios::binary);
      const std::string rez = builder.ArchiveBytes("test_world");
      out.write(rez.data(), static_cast<std::streamsize>(rez.size()));
    }
    const bool ok = renderer_->LoadWorld(world_, &textures_, archive_.c_str(), &vfs_, sun_masks);
    if (!ok) return false;
    renderer_->SetWorldReady(true);
    // As a world-only boot does: no game knows these classes, so every named model is static.
    if (mark_static)
      for (const auto& object : world_.objects)
        if (const auto* name = object.FindProperty("Name"))
          renderer_->MarkStaticWorldModel(name->GetString().c_str());
    return true;
  }

  drev::render::WorldRenderer& renderer() { return *renderer_; }

  // Draws the world-only view from a point with a yaw about y and a pitch about x.
  void View(uint32_t framebuffer, int width, int height, const KRVector& at, float yaw, float pitch,
            drev::render::WorldOnlyViewParams p = {}) {
    p.position[0] = at.x;
    p.position[1] = at.y;
    p.position[2] = at.z;
    const std::array<float, 4> q = YawPitch(yaw, pitch);
    std::copy(q.begin(), q.end(), p.rotation);
    p.width = width;
    p.height = height;
    gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    drev::render::DrawWorldOnlyView(*renderer_, p);
  }
  void View(TestFramebuffer& fb, const KRVector& at, float yaw, float pitch, drev::render::WorldOnlyViewParams p = {}) {
    View(fb.framebuffer(), fb.width(), fb.height(), at, yaw, pitch, std::move(p));
  }

  TempDir dir_;
  std::string archive_;
  drev::assets::VFS vfs_;
  drev::assets::WorldFile world_;
  drev::render::TextureManager textures_;
  drev::render::WorldRenderer* renderer_ = nullptr;
};

}  // namespace drev::test
