#pragma once
// GL tests of the world renderer: a world from the render-world builder, written with its
// textures into a REZ archive in a temporary folder, parsed and loaded into a renderer.
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "render/core/texture_manager.h"
#include "render/core/world_renderer.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_core/render_world.h"
#include "support/temp_dir.h"

namespace drev::test {

class WorldGLTest : public GLTest {
 protected:
  void TearDown() override {
    if (renderer_) renderer_->Destroy();
    renderer_.reset();
    textures_.DeleteAll();
    GLTest::TearDown();
  }

  // Parses the builder's world, writes the archive and loads the world; false on failure.
  bool Load(RenderWorldBuilder& builder, const drev::render::SunMaskSet* sun_masks = nullptr) {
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
    if (!renderer_) renderer_ = std::make_unique<drev::render::WorldRenderer>();
    const bool ok = renderer_->LoadWorld(world_, &textures_, archive_.c_str(), &vfs_, sun_masks);
    if (!ok) return false;
    renderer_->SetWorldReady(true);
    // As a world-only boot does: no game knows these classes, so every named model is static.
    for (const auto& object : world_.objects)
      if (const auto* name = object.FindProperty("Name")) renderer_->MarkStaticWorldModel(name->GetString().c_str());
    return true;
  }

  drev::render::WorldRenderer& renderer() { return *renderer_; }

  TempDir dir_;
  std::string archive_;
  drev::assets::VFS vfs_;
  drev::assets::WorldFile world_;
  drev::render::TextureManager textures_;
  std::unique_ptr<drev::render::WorldRenderer> renderer_;
};

}  // namespace drev::test
