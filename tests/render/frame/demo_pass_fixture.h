#pragma once
// The demo room under the world pass: the demo archive mounted for the object renderers,
// the demo figure's entry with its load request, and one view drawn into a framebuffer.
#include <fstream>
#include <string>

#include "engine/assets/vfs.h"
#include "render/core/gl_functions.h"
#include "render/frame/object_renderers.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/world_pass.h"
#include "support/demo/demo_data.h"
#include "support/render_core/gl_test_context.h"
#include "support/temp_dir.h"

namespace drev::test {

inline constexpr ObjectHandle kDemoFigureHandle = 0x10005;
inline constexpr const char* kDemoFigureFile = "Models/DemoFigure.abc";

// Writes the demo archive into the folder and mounts it; false when it cannot be mounted.
inline bool MountDemoArchive(const TempDir& dir, assets::VFS& files) {
  const std::string archive = (dir.path() / "demo.rez").string();
  {
    std::ofstream out(archive, std::ios::binary);
    const std::string bytes = DemoArchiveBytes();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return files.MountArchive(archive, 0);
}

// The demo figure's entry at its place, facing the start point, with its load request.
inline engine::RenderSnapshotEntry& AddDemoFigure(engine::RenderSnapshot& s, engine::ObjectRenderers& objects,
                                                  uint32_t flags = engine::kEntryVisible) {
  const engine::ModelAsset* asset = nullptr;
  objects.Models().GetRenderer(kDemoFigureFile, {}, &asset);
  engine::RenderSnapshotEntry& e = s.AddEntry();
  e.handle = kDemoFigureHandle;
  e.type = engine::kSnapModel;
  e.flags = flags;
  e.position = kDemoFigure;
  e.rotation = KRRotation{0, 1, 0, 0};
  e.extents = {20, 40, 20};
  e.model = asset;
  engine::ModelLoadRequest& r = s.loadRequests.Add();
  r.handle = kDemoFigureHandle;
  r.model = kDemoFigureFile;
  return e;
}

// Clears the framebuffer and draws one view of the snapshot through the pass.
inline void DrawWorldPassView(engine::WorldPass& pass, const engine::RenderSnapshot& s, TestFramebuffer& fb,
                              uint8_t kind = engine::kWorldViewPlayer) {
  const auto& gl = render::GL();
  fb.Bind();
  gl.Viewport(0, 0, fb.width(), fb.height());
  gl.ClearColor(0, 0, 0, 1);
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  pass.SetSnapshot(&s);
  engine::WorldViewRequest r;
  r.width = fb.width();
  r.height = fb.height();
  r.kind = kind;
  pass.RenderWorld(r);
}

}  // namespace drev::test
