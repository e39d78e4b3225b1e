// The world renderer drawing small worlds on llvmpipe, read back by region: a wall's
// texture times its lightmap, fog with distance, the sky through a portal with and
// without a stencil, sky objects seen from the sky camera, the sky pointers of a level,
// the panning sky's texture, a leaf outside the visible set, an animated light, world
// models where the server puts them, a mirror, and the water's reflection of the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/core/world_mirrors.h"
#include "support/alloc_counting.h"
#include "world_gl_fixture.h"

namespace drev::test {
namespace {

using drev::render::WorldOnlyViewParams;

constexpr float kPi = 3.14159265f;

// A face look with one solid texture and a uniform lightmap of 132.
int Solid(RenderWorldBuilder& w, const std::string& name, Rgb colour, uint32_t flags = 0x1, uint8_t alpha = 255) {
  return FixedLightLook(w, name, colour, 132, flags, alpha);
}

Rgb Lit(Rgb c) {
  auto f = [](uint8_t v) { return static_cast<uint8_t>(std::min(255.0, std::round(v * 132.0 * 2 / 255))); };
  return {f(c.r), f(c.g), f(c.b)};
}

void ExpectNear(const std::array<uint8_t, 4>& px, Rgb want, int tolerance, const char* what) {
  EXPECT_NEAR(px[0], want.r, tolerance) << what;
  EXPECT_NEAR(px[1], want.g, tolerance) << what;
  EXPECT_NEAR(px[2], want.b, tolerance) << what;
}

ObjectSpec WorldProperties(bool fog, float near_z, float far_z) {
  ObjectSpec o;
  o.class_name = "WorldProperties";
  o.props = {PropString("Name", "WorldProperties0"), PropBool("FogEnable", fog), PropVector("FogColor", 0, 0, 0, 2),
             PropFloat("FogNearZ", near_z, 3), PropFloat("FogFarZ", far_z, 3)};
  return o;
}

// A framebuffer with colour and depth but no stencil: the sky goes through the portal target.
class DepthOnlyFramebuffer {
 public:
  DepthOnlyFramebuffer(int w, int h) : width_(w), height_(h) {
    const auto& gl = drev::render::GL();
    gl.CreateTextures(GL_TEXTURE_2D, 1, &colour_);
    gl.TextureStorage2D(colour_, 1, GL_RGBA8, w, h);
    gl.CreateRenderbuffers(1, &depth_);
    gl.NamedRenderbufferStorage(depth_, GL_DEPTH_COMPONENT24, w, h);
    gl.CreateFramebuffers(1, &framebuffer_);
    gl.NamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, colour_, 0);
    gl.NamedFramebufferRenderbuffer(framebuffer_, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  }
  ~DepthOnlyFramebuffer() {
    const auto& gl = drev::render::GL();
    gl.DeleteFramebuffers(1, &framebuffer_);
    gl.DeleteRenderbuffers(1, &depth_);
    gl.DeleteTextures(1, &colour_);
  }
  std::array<uint8_t, 4> Pixel(int x, int y) const {
    std::array<uint8_t, 4> px{};
    const auto& gl = drev::render::GL();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  uint32_t framebuffer() const { return framebuffer_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  uint32_t framebuffer_ = 0, colour_ = 0, depth_ = 0;
};

class WorldRenderGLTest : public WorldGLTest {};

TEST_F(WorldRenderGLTest, WallsShowTheirTextureTimesTheirLightmap) {
  RenderWorldBuilder w;
  const Rgb brick{100, 150, 60}, floor{40, 40, 40};
  const int wall = Solid(w, "Tex/Wall", brick), other = Solid(w, "Tex/Other", floor);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 512}, {other, other, other, other, other, wall}));
  w.AddModel(std::move(main));
  ASSERT_TRUE(Load(w));
  TestFramebuffer fb(64, 48);
  View(fb, {128, 64, 64}, 0, 0);  // looking along +z at the far wall
  ExpectNear(fb.Pixel(32, 24), Lit(brick), 3, "the far wall");
  ExpectNear(fb.Pixel(32, 2), Lit(floor), 3, "the ceiling");
}

TEST_F(WorldRenderGLTest, FogDarkensWithDistance) {
  RenderWorldBuilder w;
  const int look = Solid(w, "Tex/White", {200, 200, 200});
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({-2000, -2000, 0}, {2000, 2000, 1000}, {look, look, look, look, look, look}));
  w.AddModel(std::move(main));
  w.AddObject(WorldProperties(true, 0, 2000));
  ASSERT_TRUE(Load(w));
  TestFramebuffer fb(32, 32);
  // Without the world being ready (no finished upload) nothing is fogged.
  renderer().SetWorldReady(false);
  View(fb, {0, 0, -500}, 0, 0);
  const auto clear = fb.Pixel(16, 16);
  auto scaled = [&clear](float k) {
    return Rgb{uint8_t(clear[0] * k), uint8_t(clear[1] * k), uint8_t(clear[2] * k)};
  };
  // Black fog from 0 to 2000: the far wall 500 away keeps three quarters, 1500 away a quarter.
  renderer().SetWorldReady(true);
  View(fb, {0, 0, 500}, 0, 0);
  ExpectNear(fb.Pixel(16, 16), scaled(0.75f), 3, "500 away");
  View(fb, {0, 0, -500}, 0, 0);
  ExpectNear(fb.Pixel(16, 16), scaled(0.25f), 3, "1500 away");
}

// A room whose ceiling is a sky portal, and a sky box far away with a green top face.
void SkyWorld(RenderWorldBuilder& w) {
  const int grey = Solid(w, "Tex/Grey", {90, 90, 90});
  const int portal = Solid(w, "Tex/Portal", {255, 0, 255}, 0x11);
  w.AddTexture(SolidTexture("Tex/SkyTop", {20, 200, 60}));
  w.AddTexture(SolidTexture("Tex/SkySide", {20, 60, 200}));
  SurfaceLook top, side;
  top.texture = "Tex/SkyTop.dtx";
  top.lightmap = false;
  side.texture = "Tex/SkySide.dtx";
  side.lightmap = false;
  const int sky_top = w.AddLook(top), sky_side = w.AddLook(side);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 256}, {grey, grey, grey, portal, grey, grey}));
  w.AddModel(std::move(main));
  RenderModelSpec sky;
  sky.name = "SkyBox";
  sky.brushes.AddBrush(
      Room({5000, 5000, 5000}, {5400, 5400, 5400}, {sky_side, sky_side, sky_side, sky_top, sky_side, sky_side}));
  w.AddModel(std::move(sky));
}

TEST_F(WorldRenderGLTest, SkyThroughAPortalIsTheSameWithAndWithoutAStencil) {
  RenderWorldBuilder w;
  SkyWorld(w);
  ASSERT_TRUE(Load(w));
  TestFramebuffer with_stencil(48, 48);
  View(with_stencil, {128, 20, 128}, 0, -kPi / 2 + 0.01f);  // straight up
  EXPECT_TRUE(renderer().Stats().stencil_available);
  EXPECT_GT(renderer().Stats().portal_stencil_draws, 0u);
  const auto stencil_sky = with_stencil.Pixel(24, 24);
  ExpectNear(stencil_sky, {20, 200, 60}, 3, "sky box top through the stencil");

  DepthOnlyFramebuffer without(48, 48);
  View(without.framebuffer(), without.width(), without.height(), {128, 20, 128}, 0, -kPi / 2 + 0.01f);
  EXPECT_FALSE(renderer().Stats().stencil_available);
  EXPECT_EQ(renderer().Stats().portal_stencil_draws, 0u);
  const auto portal_sky = without.Pixel(24, 24);
  ExpectNear(portal_sky, {stencil_sky[0], stencil_sky[1], stencil_sky[2]}, 3, "the same sky through the target");
}

// Sky objects: a world model in a far sky room, seen through the portal from a sky camera
// that stands in the room's inner box, with and without a stencil. Their names match
// exactly: a name in another case marks nothing.
TEST_F(WorldRenderGLTest, SkyObjectsShowThroughThePortalFromTheSkyCamera) {
  RenderWorldBuilder w;
  const int grey = Solid(w, "Tex/Grey", {90, 90, 90});
  const int portal = Solid(w, "Tex/Portal", {255, 0, 255}, 0x11);
  w.AddTexture(SolidTexture("Tex/DomeTop", {200, 40, 160}));
  w.AddTexture(SolidTexture("Tex/DomeSide", {20, 60, 200}));
  SurfaceLook top, side;
  top.texture = "Tex/DomeTop.dtx";
  top.lightmap = false;
  side.texture = "Tex/DomeSide.dtx";
  side.lightmap = false;
  const int dome_top = w.AddLook(top), dome_side = w.AddLook(side);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 256}, {grey, grey, grey, portal, grey, grey}));
  w.AddModel(std::move(main));
  RenderModelSpec dome;
  dome.name = "SkyDome";
  dome.brushes.AddBrush(Room({5000, 5000, 5000}, {5400, 5400, 5400},
                             {dome_side, dome_side, dome_side, dome_top, dome_side, dome_side}));
  w.AddModel(std::move(dome));
  ASSERT_TRUE(Load(w));

  const float outer_min[3] = {5000, 5000, 5000}, outer_max[3] = {5400, 5400, 5400};
  const float inner_min[3] = {5150, 5150, 5150}, inner_max[3] = {5250, 5250, 5250};
  WorldOnlyViewParams p;
  p.far_z = 20000;
  const char* exact[] = {"SkyDome"};
  p.before_draw = [&](drev::render::WorldRenderer& r) {
    r.SetSkyDefinition(outer_min, outer_max, inner_min, inner_max);
    r.SetSkyObjects(exact, 1);
  };
  TestFramebuffer with_stencil(48, 48);
  View(with_stencil, {128, 20, 128}, 0, -kPi / 2 + 0.01f, p);  // straight up
  ASSERT_EQ(renderer().SkyObjects().size(), 1u);
  EXPECT_TRUE(renderer().Stats().stencil_available);
  EXPECT_GT(renderer().Stats().portal_stencil_draws, 0u);
  // The neutral lightmap leaves the texture as it is.
  ExpectNear(with_stencil.Pixel(24, 24), {200, 40, 160}, 3, "dome top through the stencil");

  DepthOnlyFramebuffer without(48, 48);
  View(without.framebuffer(), without.width(), without.height(), {128, 20, 128}, 0, -kPi / 2 + 0.01f, p);
  EXPECT_FALSE(renderer().Stats().stencil_available);
  ExpectNear(without.Pixel(24, 24), {200, 40, 160}, 3, "dome top through the portal target");

  const char* other_case[] = {"skydome"};
  renderer().SetSkyObjects(other_case, 1);
  EXPECT_TRUE(renderer().SkyObjects().empty());
}

// The SkyPointer objects of a version-70 level give the sky room (position +- dimensions,
// the inner box by the inner percentages, 0.1 when absent) and the sky objects in the
// order of their indices, file order among equal ones, names matched without regard to
// case; a name that matches nothing is passed on and marks nothing.
TEST_F(WorldRenderGLTest, SkyPointersGiveTheSkyRoomAndTheSkyObjectsInIndexOrder) {
  RenderWorldBuilder w;
  const int grey = Solid(w, "Tex/Grey", {90, 90, 90});
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 256}, {grey, grey, grey, grey, grey, grey}));
  w.AddModel(std::move(main));
  for (const char* name : {"SkyA", "SkyB", "SkyC"}) {
    RenderModelSpec model;
    model.name = name;
    model.brushes.AddBrush(LookedBox({5000, 5000, 5000}, {5010, 5010, 5010}, grey));
    w.AddModel(std::move(model));
  }
  auto pointer = [](const char* name, float index, bool box) {
    ObjectSpec o;
    o.class_name = "SkyPointer";
    o.props = {PropString("Name", std::string("Pointer_") + name), PropString("SkyObjectName", name),
               PropFloat("Index", index, 6)};
    if (box) {
      o.props.push_back(PropVector("Pos", 100, 200, 300));
      o.props.push_back(PropVector("SkyDims", 10, 20, 30));
      o.props.push_back(PropFloat("InnerPercentX", 0.5f, 3));
    }
    return o;
  };
  w.AddObject(pointer("skyc", 2, true));
  w.AddObject(pointer("SKYA", 1, false));
  w.AddObject(pointer("Nowhere", 1, false));
  w.AddObject(pointer("SkyB", 0, false));
  ASSERT_TRUE(Load(w));
  EXPECT_FALSE(renderer().Sky().present) << "only version-70 levels read their pointers at load";

  renderer().BootstrapSkyFromWorldFile(world_);
  const drev::render::SkyDefinition& sky = renderer().Sky();
  ASSERT_TRUE(sky.present);
  const float want[4][3] = {{90, 180, 270}, {110, 220, 330}, {95, 198, 297}, {105, 202, 303}};
  const float* got[4] = {sky.outer_min, sky.outer_max, sky.inner_min, sky.inner_max};
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[b][k], want[b][k], 1e-3f) << "box " << b << " axis " << k;
  const std::vector<uint32_t> order = {static_cast<uint32_t>(renderer().ModelStateIndex("SkyB")),
                                       static_cast<uint32_t>(renderer().ModelStateIndex("SkyA")),
                                       static_cast<uint32_t>(renderer().ModelStateIndex("SkyC"))};
  EXPECT_EQ(renderer().SkyObjects(), order);
}

// The panning sky scrolls its texture: it needs repeating edges and its stored levels,
// the way every other scrolling world texture is made.
TEST_F(WorldRenderGLTest, PanningSkyTextureRepeatsWithItsStoredLevels) {
  RenderWorldBuilder w;
  SkyWorld(w);
  ASSERT_TRUE(Load(w));
  ASSERT_TRUE(vfs_.MountArchive(archive_, 0));
  const float scale[2] = {2, 2}, offset[2] = {0.25f, 0};
  renderer().SetPanningSky(1, "Tex/SkyTop.dtx", scale, offset);
  const uint32_t t = renderer().PanningSkyTexture();
  ASSERT_NE(t, 0u);
  const auto& gl = drev::render::GL();
  GLint wrap_s = 0, wrap_t = 0, levels = 0;
  gl.GetTextureParameteriv(t, GL_TEXTURE_WRAP_S, &wrap_s);
  gl.GetTextureParameteriv(t, GL_TEXTURE_WRAP_T, &wrap_t);
  gl.GetTextureParameteriv(t, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
  EXPECT_EQ(wrap_s, GL_REPEAT);
  EXPECT_EQ(wrap_t, GL_REPEAT);
  EXPECT_EQ(levels, 4) << "8 x 8 with its levels down to 1 x 1";
  renderer().SetPanningSky(0, "", nullptr, nullptr);
}

// A walled room with a red sheet across it that only its own leaf lists; the room's leaf
// sees that leaf or not.
void SheetWorld(RenderWorldBuilder& w, bool room_sees_sheet) {
  Solid(w, "Tex/Grey", {90, 90, 90});  // look 0: the walls
  const int red = Solid(w, "Tex/Red", {220, 10, 10});
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  main.brushes.AddRoom({0, 0, 0}, {512, 256, 512}, 32);
  main.detail.push_back(WallSheet(100, 20, 412, 236, 400, red));
  main.leaves.push_back({{-40, -40, -40}, {560, 300, 380}, {}, true});
  main.leaves.push_back({{90, 10, 390}, {420, 240, 410}, {}, false});
  if (room_sees_sheet) main.leaves[0].sees = {1};
  w.AddModel(std::move(main));
}

TEST_F(WorldRenderGLTest, ALeafOutsideTheVisibleSetIsNotDrawn) {
  TestFramebuffer fb(32, 32);
  WorldOnlyViewParams p;
  p.reflection = false;
  RenderWorldBuilder seen;
  SheetWorld(seen, true);
  ASSERT_TRUE(Load(seen));
  View(fb, {256, 128, 100}, 0, 0, p);
  ASSERT_TRUE(renderer().Visibility().Valid());
  EXPECT_GT(fb.Pixel(16, 16)[0], 150) << "the room's leaf sees the sheet's";
  // The same room loaded again, now with the sheet's leaf out of the room's visible set.
  RenderWorldBuilder hidden;
  SheetWorld(hidden, false);
  ASSERT_TRUE(Load(hidden));
  View(fb, {256, 128, 100}, 0, 0, p);
  ASSERT_TRUE(renderer().Visibility().Valid());
  EXPECT_LT(fb.Pixel(16, 16)[0], 150) << "the sheet's leaf is not visible from the room";
}

TEST_F(WorldRenderGLTest, AnimatedLightChangesTheLightmapBetweenFrames) {
  RenderWorldBuilder w;
  const int grey = Solid(w, "Tex/Grey", {120, 120, 120});
  w.AddTexture(SolidTexture("Tex/Floor", {150, 150, 150}));
  SurfaceLook floor_look;
  floor_look.texture = "Tex/Floor.dtx";
  floor_look.fixed_light = true;
  floor_look.light = {66, 66, 66};
  const int floor = w.AddLook(floor_look);
  w.AddLightAnimation({"flicker", {floor}, {128, 100, 128}, 1000, {{0, 0, 0}, {250, 0, 0}}});
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 256}, {grey, grey, floor, grey, grey, grey}));
  w.AddModel(std::move(main));
  ASSERT_TRUE(Load(w));
  TestFramebuffer fb(32, 32);
  std::vector<drev::assets::LightAnimInfo> states(2);
  WorldOnlyViewParams p;
  p.light_states = &states;
  states[1] = {0, -1, 0, 1};  // frame 0: no extra light
  View(fb, {128, 100, 128}, 0, kPi / 2 - 0.01f, p);  // straight down
  const auto dark = fb.Pixel(16, 16);
  states[1] = {1, -1, 0, 1};  // frame 1: red
  View(fb, {128, 100, 128}, 0, kPi / 2 - 0.01f, p);
  const auto lit = fb.Pixel(16, 16);
  EXPECT_GT(lit[0], dark[0] + 60);
  EXPECT_NEAR(lit[1], dark[1], 3);
  EXPECT_EQ(renderer().Animator().Polys().size(), 1u);
}

TEST_F(WorldRenderGLTest, WorldModelsAreDrawnWhereTheServerPutsThem) {
  RenderWorldBuilder w;
  const int grey = Solid(w, "Tex/Grey", {90, 90, 90});
  const int door = Solid(w, "Tex/Door", {200, 120, 20});
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({-512, 0, 0}, {512, 256, 512}, {grey, grey, grey, grey, grey, grey}));
  w.AddModel(std::move(main));
  RenderModelSpec model;
  model.name = "Door01";
  model.brushes.AddBrush(LookedBox({-32, 0, 400}, {32, 128, 416}, door));
  w.AddModel(std::move(model));
  ObjectSpec object;
  object.class_name = "Door";
  object.props = {PropString("Name", "Door01")};
  w.AddObject(object);
  ASSERT_TRUE(Load(w, nullptr, false));

  TestFramebuffer fb(64, 32);
  const KRVector eye{0, 64, 100};
  auto door_at = [](float x) {
    WorldOnlyViewParams p;
    p.before_draw = [x](drev::render::WorldRenderer& r) {
      const float position[3] = {x, 64, 408}, rotation[4] = {0, 0, 0, 1};
      r.SetWorldModelTransform("Door01", position, rotation, nullptr, 1, 0x101);
    };
    return p;
  };
  // Where the server puts the door, it shows; the wall shows where it stood.
  View(fb, eye, 0, 0, door_at(0));
  EXPECT_GT(fb.Pixel(32, 16)[0], 150);
  View(fb, eye, 0, 0, door_at(150));
  EXPECT_LT(fb.Pixel(32, 16)[0], 120);
  int door_columns = 0;
  for (int x = 33; x < 64; ++x) door_columns += fb.Pixel(x, 16)[0] > 150 ? 1 : 0;
  EXPECT_GT(door_columns, 3);
  // A frame without an update for it hides it, unless it is static.
  auto door_columns_now = [&fb] {
    int n = 0;
    for (int x = 0; x < 64; ++x) n += fb.Pixel(x, 16)[0] > 150 ? 1 : 0;
    return n;
  };
  View(fb, eye, 0, 0);
  EXPECT_EQ(door_columns_now(), 0);
  renderer().MarkStaticWorldModel("Door01");
  View(fb, eye, 0, 0);
  EXPECT_EQ(door_columns_now(), door_columns) << "a static model draws where it was last put";
}

TEST_F(WorldRenderGLTest, MirrorShowsTheRoomBehindTheCamera) {
  RenderWorldBuilder w;
  MirrorWorld(w);
  ASSERT_TRUE(Load(w));
  TestFramebuffer fb(48, 32);
  const uint32_t targets = renderer().MirrorTargetCreations();
  View(fb, {128, 64, 300}, kPi, 0);  // looking along -z at the mirror
  ASSERT_EQ(renderer().VisibleMirrors().size(), 1u);
  EXPECT_EQ(renderer().MirrorTargetCreations(), targets + 1);  // made on first use
  const auto px = fb.Pixel(24, 16);
  EXPECT_GT(px[1], 150) << "the green wall behind the camera";
  EXPECT_LT(px[0], 80);
  // With mirrors off the surface is drawn as itself.
  renderer().Inputs().draw_portals = 0;
  View(fb, {128, 64, 300}, kPi, 0);
  EXPECT_TRUE(renderer().VisibleMirrors().empty());
  const auto plain = fb.Pixel(24, 16);
  EXPECT_GT(plain[0], 200);
  EXPECT_GT(plain[2], 200);
}

// More mirrors in view than are drawn: the few kept are the same frame after frame, in
// draw-group order, and collecting them allocates nothing once the world is loaded (the kept
// views once went into a new vector every frame, which also left the next frame short of room).
TEST_F(WorldRenderGLTest, MirrorsBeyondTheFewDrawnAreLeftOutWithoutAllocating) {
  RenderWorldBuilder w;
  const int mirror = MirrorLook(w);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 512}, {mirror, mirror, mirror, mirror, mirror, mirror}));
  w.AddModel(std::move(main));
  ASSERT_TRUE(Load(w));
  // From the middle along -z: the far wall, the floor, the ceiling and both sides in view.
  const drev::render::WorldOnlyViewParams p;
  const float at[3] = {128, 64, 300};
  const std::array<float, 4> q = YawPitch(kPi, 0);
  const drev::render::Mat4 view = drev::render::Mat4CameraView(at, q[0], q[1], q[2], q[3]);
  const drev::render::Mat4 projection = drev::render::Mat4Perspective(p.fov_y, 1.5f, p.near_z, p.far_z);
  auto& r = renderer();
  r.ComputeVisibility(at);
  std::vector<uint32_t> first;
  for (const drev::render::MirrorView& m : r.CollectVisibleMirrors(view.data(), projection.data()))
    first.push_back(m.surface);
  ASSERT_EQ(first.size(), static_cast<size_t>(drev::render::kMaxVisibleMirrors));
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  if (!CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  std::vector<uint32_t> again;
  again.reserve(first.size());
  EXPECT_EQ(AllocationsDuring([&] {
              for (int i = 0; i < 4; ++i) {
                again.clear();
                for (const drev::render::MirrorView& m : r.CollectVisibleMirrors(view.data(), projection.data()))
                  again.push_back(m.surface);
              }
            }),
            0u);
  EXPECT_EQ(again, first);
}

TEST_F(WorldRenderGLTest, WaterReflectsTheRoomAboveIt) {
  RenderWorldBuilder w;
  WaterPoolWorld(w);
  ASSERT_TRUE(Load(w));
  ASSERT_EQ(renderer().WorldReflectionPlanes().size(), 1u);

  TestFramebuffer fb(48, 32);
  WorldOnlyViewParams off;
  off.reflection = false;
  View(fb, {256, 60, 40}, 0, 0.3f, off);
  const auto plain = fb.Pixel(24, 8);
  View(fb, {256, 60, 40}, 0, 0.3f);
  EXPECT_EQ(renderer().ReflectionWidth(), 256);
  EXPECT_EQ(renderer().ReflectionHeight(), 170);  // 32 x 256 / 48
  const auto reflected = fb.Pixel(24, 8);
  EXPECT_GT(reflected[0], plain[0] + 15) << "the red walls show in the water";
}

}  // namespace
}  // namespace drev::test
