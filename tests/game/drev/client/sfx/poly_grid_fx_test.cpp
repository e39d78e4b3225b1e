// Poly grids made through the router: sizing from the polygon budget, the colour and distance
// tables, the two plasmas, the texture scale's breathing, and animation only while the
// renderer draws the grid.
#include <cmath>

#include "engine/server/message_buffer.h"
#include "drev/shared/game_helpers.h"
#include "drev/client/sfx/poly_grid_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

// The expected sine as a signed byte. Indexes 0 to 255 cover three full waves (255 x 0.07391983 is
// 6 pi), the mask lets phase plus distance run past 255, and the cast cuts toward zero.
int8_t Sine(int i) { return static_cast<int8_t>(static_cast<int>(std::sin((i & 255) * 0.07391983) * 128)); }

class PolyGridTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    grid.dims = KRVector{100, 10, 100};
    // These ends survive the packing unchanged: 248, 252 and 248 are the largest values that 5, 6
    // and 5 bits give with the low bits zero.
    grid.color1 = PackRGB565(KRVector{0, 0, 0});
    grid.color2 = PackRGB565(KRVector{248, 252, 248});
    grid.alpha = 0.7f;
    grid.numPolies = 160;
  }
  // Returns null when the message makes no grid. The pool handle is switched to the new object
  // first, and Last looks only at grids on that object, so a grid from an earlier call is not
  // taken for the new one.
  CPolyGridFX* Make(const KRVector& at = KRVector{0, 50, 0}) {
    pool = client.AddObject(at, 0x1);
    GameMessageWriter w;
    w.U8(SFX_POLYGRID);
    WritePolyGridFX(w, grid);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    CPolyGridFX* before = Last();
    mgr.HandleSFXMsg(pool, msg);
    msg->Release();
    CPolyGridFX* made = Last();
    return made == before ? nullptr : made;
  }
  CPolyGridFX* Last() {
    CPolyGridFX* last = nullptr;
    CSFXList& list = mgr.List(SFX_POLYGRID);
    for (uint32_t i = 0; i < list.Capacity(); ++i)
      if (auto* fx = dynamic_cast<CPolyGridFX*>(list.Get(i)); fx && fx->GetServerObj() == pool) last = fx;
    return last;
  }
  SfxTestClient::Object& Grid(CPolyGridFX* fx) { return *client.Find(fx->Grid()); }
  PolyGridFXBody grid;
  ObjectHandle pool = 0;
};

TEST_F(PolyGridTest, TheGridIsSizedFromItsBudgetAndFittedWithItsColourAndDistanceTables) {
  struct Case {
    uint16_t polies;
    uint8_t plasma;
    uint32_t edge;
  };
  // Two polygons make a cell, so 160 give 80 cells, and the root of 80, 8.9, gives an edge of 9;
  // 1000 give 22.4 and so 23. Plasma type 1 takes a power of two instead, 8 and 16, and no edge is
  // below 2.
  const Case cases[] = {{160, 1, 8}, {160, 0, 9}, {4, 0, 2}, {3, 1, 2}, {50, 1, 4}, {1000, 1, 16}, {1000, 2, 23}};
  for (const Case& c : cases) EXPECT_EQ(CPolyGridFX::GridSize(c.polies, c.plasma), c.edge) << c.polies;

  grid.plasmaType = 1;
  CPolyGridFX* fx = Make();
  ASSERT_NE(fx, nullptr);
  const SfxTestClient::Object& g = Grid(fx);
  EXPECT_EQ(g.type, 7);
  EXPECT_EQ(g.gridWidth, 8u);
  EXPECT_EQ(g.gridHeight, 8u);
  EXPECT_NEAR(g.a, 0.7f, 1e-6f);
  EXPECT_EQ(g.scale, (KRVector{100, 10, 100}));
  // The table steps in 256ths from the first colour to the second: entry 128 is exactly halfway,
  // and entry 255 has 248 x 255 / 256 = 247.03, just short of the end.
  const PolyGridColor& mid = g.gridColours[128];
  EXPECT_NEAR(mid.r, 124, 1e-3f);
  EXPECT_NEAR(mid.g, 126, 1e-3f);
  EXPECT_NEAR(mid.b, 124, 1e-3f);
  EXPECT_EQ(mid.a, 255);
  EXPECT_NEAR(g.gridColours[255].r, 247.03f, 0.01f);
  EXPECT_NEAR(g.gridColours[255].g, 251.02f, 0.01f);
  // Distances are squared and scaled by the largest, 4 x 4 + 4 x 4 = 32 at the corner, so the
  // centre holds 0 and the corner 255.
  EXPECT_EQ(fx->DistanceTable()[4 * 8 + 4], 0);
  EXPECT_EQ(fx->DistanceTable()[0], 255);
  EXPECT_EQ(fx->DistanceTable()[4 * 8 + 0], 127);  // (4^2) / 32 of the way

  // Without a client shell no grid is made.
  host.shell = false;
  EXPECT_EQ(Make(), nullptr);
}

TEST_F(PolyGridTest, AGridAnimatesAndFollowsOnlyWhileDrawnAndHidesWithItsObject) {
  CPolyGridFX* fx = Make();
  ASSERT_NE(fx, nullptr);
  client.Find(pool)->pos = KRVector{30, 50, 0};
  Run(0.5f, 1.0f / 60);
  EXPECT_EQ(Grid(fx).pos, (KRVector{0, 50, 0}));  // never drawn: where it was made
  for (uint8_t h : Grid(fx).heights) EXPECT_EQ(h, 0);

  client.drawn.insert(fx->Grid());
  Step(0.1f);  // sine plasma: phase 5
  EXPECT_EQ(Grid(fx).pos, (KRVector{30, 50, 0}));
  for (size_t i = 0; i < Grid(fx).heights.size(); ++i)
    ASSERT_EQ(static_cast<int8_t>(Grid(fx).heights[i]), Sine(5 + fx->DistanceTable()[i])) << i;
  EXPECT_EQ(Grid(fx).flags & 0x10, 0u);  // the drawn bit is the engine's, never stored

  // Off screen again it stands still.
  client.drawn.clear();
  // A copy, because a reference would follow the grid's own heights and always compare equal.
  const std::vector<uint8_t> still = Grid(fx).heights;
  client.Find(pool)->pos = KRVector{60, 50, 0};
  Run(0.5f, 1.0f / 60);
  EXPECT_EQ(Grid(fx).heights, still);
  EXPECT_EQ(Grid(fx).pos, (KRVector{30, 50, 0}));

  // The grid is off screen here, so its visible bit must follow the object even while its
  // animation stands still.
  client.Find(pool)->userFlags = 0;
  Step(1.0f / 60);
  EXPECT_EQ(Grid(fx).flags & 0x1, 0u);
  client.Find(pool)->userFlags = 1;
  Step(1.0f / 60);
  EXPECT_EQ(Grid(fx).flags & 0x1, 0x1u);
}

// The ring phases are static and shared by the ring grids. If each grid in view advanced them, two
// grids would double the speed; ring 0 at 40 a second must move 20 in half a second for one, two
// or three grids.
TEST_F(PolyGridTest, RingPlasmaRunsAtOneSpeedHoweverManyRingGridsAreInView) {
  grid.plasmaType = 1;
  grid.ringRate[0] = 40, grid.ringRate[1] = 20, grid.ringRate[2] = 60, grid.ringRate[3] = 10;
  for (int grids : {1, 2, 3}) {
    mgr.RemoveAll();
    std::vector<CPolyGridFX*> made;
    for (int i = 0; i < grids; ++i) made.push_back(Make(KRVector{i * 300.0f, 50, 0}));
    for (CPolyGridFX* fx : made) client.drawn.insert(fx->Grid());
    Step(1.0f / 60);
    float before[4];
    for (int k = 0; k < 4; ++k) before[k] = CPolyGridFX::RingPhase(k);
    Run(0.5f, 1.0f / 60);
    for (int k = 0; k < 4; ++k) {
      // Phases wrap at 256, so 256 is added before the remainder is taken: from 250 to 14 the
      // difference is -236, which becomes 20.
      const float moved = std::fmod(CPolyGridFX::RingPhase(k) - before[k] + 256.0f, 256.0f);
      EXPECT_NEAR(moved, grid.ringRate[k] * 0.5f, 0.01f) << grids << " grids, ring " << k;
    }
    // Each cell is the mean of the four rings' sines at the cell's distance from each ring.
    const CPolyGridFX* fx = made[0];
    const std::vector<uint8_t>& d = fx->DistanceTable();
    // Offsets of the four rings in cells; the mask with 7 below wraps them onto the grid of 8, so
    // row 10 acts as 2 and column 31 as 7.
    const int column[4] = {6, 13, 17, 31}, row[4] = {10, 3, 1, 22};
    for (int i = 0; i < 8; ++i)
      for (int c = 0; c < 8; ++c) {
        int sum = 0;
        for (int k = 0; k < 4; ++k)
          sum += Sine(static_cast<int>(CPolyGridFX::RingPhase(k)) + d[((i + row[k]) & 7) * 8 + ((8 - c - 1 + column[k]) & 7)]);
        // The shift rounds down, so a sum of -5 gives -2; dividing by 4 would give -1 and fail on
        // negative sums.
        ASSERT_EQ(static_cast<int8_t>(Grid(made[0]).heights[i * 8 + c]), static_cast<int8_t>(sum >> 2)) << i << "," << c;
      }
  }
}

TEST_F(PolyGridTest, TheTextureScaleBreathesBetweenItsLimits) {
  CopyText(grid.texture, "Fx\\Water.dtx");
  grid.xScaleMin = 15, grid.xScaleMax = 25, grid.xScaleDuration = 10;
  // A duration of 0 must leave the scale at its minimum, although the maximum differs.
  grid.yScaleMin = 2, grid.yScaleMax = 4, grid.yScaleDuration = 0;  // still
  grid.xPan = 3, grid.yPan = 4;
  CPolyGridFX* fx = Make();
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(Grid(fx).gridTexture, "Fx\\Water.dtx");
  EXPECT_EQ(Grid(fx).gridTextureInfo[2], 15);
  // Marked as drawn first, since the scale moves only while the grid is in view.
  client.drawn.insert(fx->Grid());
  Run(5.0f, 0.05f);
  EXPECT_NEAR(Grid(fx).gridTextureInfo[2], 20, 0.01f);
  Run(5.0f, 0.05f);
  EXPECT_NEAR(Grid(fx).gridTextureInfo[2], 25, 0.01f);
  Run(10.0f, 0.05f);
  // The duration is one way, so 20 s make a full breath from 15 to 25 and back. The scale moves
  // 0.05 in a step, and the wider tolerance allows for the one in which it turns.
  EXPECT_NEAR(Grid(fx).gridTextureInfo[2], 15, 0.06f);
  EXPECT_EQ(Grid(fx).gridTextureInfo[3], 2);
  EXPECT_EQ(Grid(fx).gridTextureInfo[0], 3);
}

}  // namespace
}  // namespace drev::test
