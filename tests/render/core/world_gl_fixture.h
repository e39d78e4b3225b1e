#pragma once
// GL tests of the world renderer: a world from the render-world builder, written with its
// textures into a REZ archive in a temporary folder, parsed and loaded into a renderer.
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
    if (!drev::assets::ParseWorldFile(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), world_))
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
    const float hy = yaw / 2, hp = pitch / 2;
    const float q[4] = {std::sin(hp) * std::cos(hy), std::cos(hp) * std::sin(hy), -std::sin(hy) * std::sin(hp),
                        std::cos(hp) * std::cos(hy)};
    std::copy(q, q + 4, p.rotation);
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
