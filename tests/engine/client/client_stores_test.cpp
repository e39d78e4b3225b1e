// The client special-object stores: particle caps and recycling, the emission budget,
// the random source, the per-frame update, lines and polygrid sizes.
#include "engine/client/client_stores.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client_test_env.h"

namespace drev::test {
namespace {

using compat::ClientStores;
using compat::KRObject;

// One instance serves every test here, so a test that counts live particles or draws random
// numbers relies on starting from a fresh store.
ClientStores& Stores() { return ClientStores::Instance(); }

// Fixture for the store tests. System makes a client object and resolves its handle to the pointer
// that the stores take; Batch fills in bounds that don't matter to the caller, leaving the count
// and the life range to vary.
class StoresTest : public ClientTest {
 protected:
  KRObject* System(const char* name = "sparks") { return compat::LookupObject(NewObject(OT_PARTICLESYSTEM, name)); }
  // The bounds go in as three low and high pairs: position, velocity, colour.
  static void Batch(KRObject* s, uint32_t count, float lifeMin = 1, float lifeMax = 2) {
    const KRVector lo{0, 0, 0}, hi{10, 10, 10};
    Stores().AddParticles(s, count, lo, hi, lo, hi, lo, hi, lifeMin, lifeMax);
  }
};

TEST(ParticleCap, FromTheTunableText) {
  struct Case {
    const char* text;
    uint32_t cap;
  };
  // Null, zero, negative and non-numeric text fall back to 2048. Leading digits are enough for a
  // value and the rest is ignored, so "64k" means 64 and not 65536.
  const Case cases[] = {{nullptr, 2048}, {"0", 2048}, {"-5", 2048}, {"lots", 2048}, {"100", 100}, {"64k", 64}};
  for (const Case& c : cases) EXPECT_EQ(compat::ParticleCapFromText(c.text), c.cap) << (c.text ? c.text : "null");
}

TEST_F(StoresTest, ASystemAtItsCapRecyclesItsOldestParticle) {
  KRObject* s = System();
  KRParticle* first = nullptr;
  // Each particle's x is its number, so the ends of the list show which particles are left.
  for (int i = 0; i < 2048; ++i) {
    const KRVector at{static_cast<float>(i), 0, 0};
    KRParticle* p = Stores().AddParticle(s, &at, nullptr, nullptr, 1);
    if (i == 0) first = p;
  }
  const KRVector at{9999, 0, 0};
  // Particle 2049 pushes out the one at x = 0, which makes x = 1 the new head and 9999 the tail
  // while the count stays at 2048.
  Stores().AddParticle(s, &at, nullptr, nullptr, 1);
  const compat::ClientParticleSystem* sys = Stores().FindParticleSystem(s);
  EXPECT_EQ(sys->count, 2048u);
  EXPECT_EQ(sys->head->pos.x, 1.0f);
  EXPECT_EQ(sys->tail->pos.x, 9999.0f);
  EXPECT_EQ(sys->tail, first);  // the pool handed the recycled particle back
  EXPECT_EQ(Stores().LiveParticles(), 2048u);
}

TEST_F(StoresTest, TheOverallCapRefusesAnEmptySystem) {
  Stores().SetSystemCapForTest(4);  // P = 4, all systems together 16
  std::vector<KRObject*> full;
  for (int i = 0; i < 4; ++i) {
    full.push_back(System());
    Batch(full.back(), 4);
  }
  EXPECT_EQ(Stores().LiveParticles(), 16u);
  KRObject* late = System("late");
  // The total of 16 is reached and this system has no particle of its own to give up, so the
  // caller gets null and has to cope with it.
  EXPECT_EQ(Stores().AddParticle(late, nullptr, nullptr, nullptr, 1), nullptr);
  // A system that has particles recycles its own instead.
  EXPECT_NE(Stores().AddParticle(full[0], nullptr, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(Stores().LiveParticles(), 16u);
}

TEST_F(StoresTest, TheRandomSourceDrivesBatchesInAFixedOrder) {
  // A second copy of the store's generator, run in step with it. The test sets no seed, so it
  // matches only while the store starts from this state and nothing else has drawn from it.
  uint32_t state = 74565;
  auto draw = [&state] {
    state = 1664525u * state + 1013904223u;
    // The upper 24 bits divided by 2^24 fit a float exactly, so the result stays below 1. The
    // first draw gives 2246715 / 16777216, about 0.134, and puts the first particle at x = 1.34.
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  KRObject* s = System();
  const KRVector pLo{0, 100, 200}, pHi{10, 110, 210}, vLo{-1, -1, -1}, vHi{1, 1, 1}, cLo{0, 0, 0}, cHi{255, 255, 255};
  Stores().AddParticles(s, 2, pLo, pHi, vLo, vHi, cLo, cHi, 0.5f, 1.5f);
  for (const KRParticle* p = Stores().FindParticleSystem(s)->head; p; p = p->next) {
    // Ten draws for a particle: position, velocity and colour for x, then for y, then for z, and
    // the life last. The declarators run from left to right, so reordering them changes which draw
    // each value is compared with.
    const float px = draw(), vx = draw(), cr = draw(), py = draw(), vy = draw(), cg = draw(), pz = draw(),
                vz = draw(), cb = draw(), life = draw();
    EXPECT_FLOAT_EQ(p->pos.x, 0 + 10 * px);
    EXPECT_FLOAT_EQ(p->velocity.x, -1 + 2 * vx);
    EXPECT_FLOAT_EQ(p->color.x, 255 * cr);
    EXPECT_FLOAT_EQ(p->pos.y, 100 + 10 * py);
    EXPECT_FLOAT_EQ(p->velocity.y, -1 + 2 * vy);
    EXPECT_FLOAT_EQ(p->color.y, 255 * cg);
    EXPECT_FLOAT_EQ(p->pos.z, 200 + 10 * pz);
    EXPECT_FLOAT_EQ(p->velocity.z, -1 + 2 * vz);
    EXPECT_FLOAT_EQ(p->color.z, 255 * cb);
    EXPECT_FLOAT_EQ(p->lifetime, 0.5f + life);
    EXPECT_EQ(p->totalLifetime, p->lifetime);
  }
  // Equal states mean that the batch made exactly these 20 draws; an extra one would shift every
  // later effect.
  EXPECT_EQ(Stores().RandomState(), state);
}

TEST_F(StoresTest, TheEmissionBudgetSharesTheCapAndCarriesFractions) {
  KRObject* s = System();
  Stores().SetParticleSystemRate(s, 100);
  EXPECT_EQ(Stores().RateSystems(), 1u);
  Batch(s, 10);  // min(1, 2048 / (2 x 100)) x 10
  EXPECT_EQ(Stores().FindParticleSystem(s)->count, 10u);

  Stores().SetParticleSystemRate(s, 2000);  // 2048 / 4000 x 10 = 5.12
  Batch(s, 10);
  EXPECT_EQ(Stores().FindParticleSystem(s)->count, 15u);
  EXPECT_NEAR(Stores().FindParticleSystem(s)->carry, 0.12, 1e-6);
  Batch(s, 10);  // 5.12 + 0.12
  // 5.24 is due, so five more are made and 0.24 is carried over. Without the carry, the fractions
  // of small batches would be lost.
  EXPECT_EQ(Stores().FindParticleSystem(s)->count, 20u);
  EXPECT_NEAR(Stores().FindParticleSystem(s)->carry, 0.24, 1e-6);

  Batch(s, 10, 0, 1);  // a life bound not above 0: nothing
  // An endless life is refused as well, so the count stays at 20.
  Batch(s, 10, 1, INFINITY);
  EXPECT_EQ(Stores().FindParticleSystem(s)->count, 20u);

  // A second rate system halves the share.
  KRObject* t = System("smoke");
  Stores().SetParticleSystemRate(t, 1);
  EXPECT_EQ(Stores().RateSystems(), 2u);
  // 8192 is 4 x 2048, the limit for all systems together. Half of it is still above a single
  // system's 2048, so the cap decides here; by the same sum, the share falls below the cap from
  // five rate systems on.
  Batch(t, 5000);  // d = min(8192 / 2, 2048) = 2048
  EXPECT_EQ(Stores().FindParticleSystem(t)->count, 2048u);

  // Never-ageing and frozen systems take no budget.
  Stores().SetupParticleSystem(t, nullptr, 0, compat::kParticlesFrozen, 1);
  // Freezing the system takes it out of the count, which gives its share back to the others.
  EXPECT_EQ(Stores().RateSystems(), 1u);
  Stores().SetParticleSystemRate(t, 50);
  // A rate set after freezing is stored as 0, so it can't bring the system back into the budget.
  EXPECT_EQ(Stores().FindParticleSystem(t)->rate, 0.0f);
  // NaN counts as no rate. If it were kept, it would spread through the share and the carry.
  Stores().SetParticleSystemRate(s, NAN);
  EXPECT_EQ(Stores().RateSystems(), 0u);
}

TEST_F(StoresTest, UpdateMovesAgesAndExpires) {
  KRObject* moving = System("moving");
  KRObject* ageless = System("ageless");
  KRObject* frozen = System("frozen");
  Stores().SetupParticleSystem(moving, "Tex/Spark.dtx", -10, 0, 1);
  Stores().SetupParticleSystem(ageless, nullptr, 0, compat::kParticlesNeverAge, 1);
  Stores().SetupParticleSystem(frozen, nullptr, 0, compat::kParticlesFrozen, 1);
  const KRVector v{1, 2, 3};
  KRParticle* a = Stores().AddParticle(moving, nullptr, &v, nullptr, 0.5f);
  // This life is shorter than the 0.1 step below, so the particle has to go. The ageless and the
  // frozen particle get the same life to show that theirs isn't counted down.
  Stores().AddParticle(moving, nullptr, &v, nullptr, 0.05f);
  KRParticle* b = Stores().AddParticle(ageless, nullptr, &v, nullptr, 0.05f);
  KRParticle* c = Stores().AddParticle(frozen, nullptr, &v, nullptr, 0.05f);

  // A zero or negative step changes nothing: no movement, no ageing.
  Stores().UpdateParticleSystems(0);
  Stores().UpdateParticleSystems(-1);
  EXPECT_EQ(a->pos.x, 0.0f);

  Stores().UpdateParticleSystems(0.1f);
  // Gravity is applied first: 2 - 10 x 0.1 = 1. The position then uses that 1, which gives 0.1;
  // moving before the velocity change would give 0.2.
  EXPECT_FLOAT_EQ(a->velocity.y, 2 - 1.0f);
  EXPECT_FLOAT_EQ(a->pos.y, 0.1f * 1.0f);  // the new velocity moves it
  EXPECT_FLOAT_EQ(a->pos.z, 0.3f);
  EXPECT_FLOAT_EQ(a->lifetime, 0.4f);
  const compat::ClientParticleSystem* m = Stores().FindParticleSystem(moving);
  EXPECT_EQ(m->count, 1u);  // the short-lived one expired
  EXPECT_EQ(m->tail, a);
  // Never-ageing particles still move, while frozen ones neither move nor age.
  EXPECT_FLOAT_EQ(b->pos.x, 0.1f);
  EXPECT_EQ(b->lifetime, 0.05f);
  EXPECT_EQ(c->pos.x, 0.0f);
  EXPECT_EQ(c->lifetime, 0.05f);
  EXPECT_EQ(Stores().LiveParticles(), 3u);

  // Expired particles are reused: the pool does not grow while systems churn.
  const size_t blocks = Stores().PoolBlocks();
  for (int frame = 0; frame < 100; ++frame) {
    // The longest life is 0.02 and the step is 0.05, so all 50 expire in the frame that made them
    // and their memory is free for the next batch.
    Batch(moving, 50, 0.01f, 0.02f);
    Stores().UpdateParticleSystems(0.05f);
  }
  EXPECT_EQ(Stores().PoolBlocks(), blocks);
}

TEST_F(StoresTest, LinesKeepInsertionOrder) {
  KRObject* s = compat::LookupObject(NewObject(OT_LINESYSTEM));
  KRLineInfo info;
  info.points[0].pos = {1, 1, 1};
  KRLine* a = Stores().AddLine(s, &info);
  // Null info is accepted and still adds a line.
  KRLine* b = Stores().AddLine(s, nullptr);
  KRLine* c = Stores().AddLine(s, nullptr);
  EXPECT_EQ(a->info.points[0].pos.x, 1.0f);
  // A null previous line asks for the first one.
  EXPECT_EQ(Stores().NextLine(s, nullptr), a);
  EXPECT_EQ(Stores().NextLine(s, a), b);
  // Taking the last line out must move the tail back to b, since the next line is linked on behind
  // the tail.
  Stores().RemoveLine(s, c);
  EXPECT_EQ(Stores().FindLineSystem(s)->tail, b);
  KRLine* d = Stores().AddLine(s, nullptr);
  EXPECT_EQ(Stores().NextLine(s, b), d);
  // With the first line gone, the walk has to start at b.
  Stores().RemoveLine(s, a);
  EXPECT_EQ(Stores().NextLine(s, nullptr), b);
  EXPECT_EQ(Stores().NextLine(System(), nullptr), nullptr);  // no record
}

// Records of objects that went without the client's remove slot (a cleared world, a
// table flush) are dropped, also when a new object takes the old one's place.
TEST_F(StoresTest, RecordsOfObjectsThatWentAreDropped) {
  const ObjectHandle old = NewObject(OT_PARTICLESYSTEM);
  KRObject* oldObject = compat::LookupObject(old);
  Batch(oldObject, 10);
  const ObjectHandle lines = NewObject(OT_LINESYSTEM);
  Stores().AddLine(compat::LookupObject(lines), nullptr);
  clientTable.Remove(old);
  clientTable.Remove(lines);
  clientTable.FlushRemovals();
  // The objects left through the table alone, so their records stay in the stores until this call
  // checks them against the table.
  Stores().DropStale(clientTable);
  EXPECT_EQ(Stores().LiveParticles(), 0u);
  EXPECT_TRUE(Stores().ParticleSystems().empty());

  // A record whose object's slot was taken over reads as absent.
  const ObjectHandle first = NewObject(OT_PARTICLESYSTEM);
  KRObject* record = compat::LookupObject(first);
  Batch(record, 3);
  const uint32_t slot = record->slotIndex;
  // Flipping the lowest bit gives a slot number other than the one the record was made under. The
  // lookup notices the mismatch and drops the record itself, which is why no live particles are
  // left after it.
  record->slotIndex = static_cast<uint16_t>(slot ^ 1);  // as if another object held this memory
  EXPECT_EQ(Stores().FindParticleSystem(record), nullptr);
  EXPECT_EQ(Stores().LiveParticles(), 0u);
  record->slotIndex = static_cast<uint16_t>(slot);
  EXPECT_EQ(Stores().FindParticleSystem(record), nullptr);  // dropped, not made again
}

// Both sides come from effect data: the size is computed in 64 bits and capped.
TEST_F(StoresTest, PolyGridSizesAreCheckedIn64Bits) {
  const ObjectHandle grid = NewObject(OT_POLYGRID);
  // 65536 x 65537 is 65536 cells modulo 2^32.
  EXPECT_EQ(client->InitPolyGrid(grid, 65536, 65537, 0), 0u);
  EXPECT_TRUE(LogHas("InitPolyGrid: 65536x65537 cells refused"));
  EXPECT_EQ(Stores().FindPolyGrid(compat::LookupObject(grid)), nullptr);
  // 1,049,600 cells fit easily in 32 bits, so it is the cap that refuses them.
  EXPECT_EQ(client->InitPolyGrid(grid, 1024, 1025, 0), 0u);
  ASSERT_EQ(client->InitPolyGrid(grid, 128, 128, 0), 1u);
  const compat::ClientPolyGrid* g = Stores().FindPolyGrid(compat::LookupObject(grid));
  EXPECT_EQ(g->heights.size(), 128u * 128u);
  // A refusal must come before the old grid is touched: g is read again below and has to stay
  // valid, with its 16384 heights.
  EXPECT_EQ(client->InitPolyGrid(grid, 4096, 8192, 0), 0u);  // a refused resize keeps the old grid
  EXPECT_EQ(g->heights.size(), 128u * 128u);
}

}  // namespace
}  // namespace drev::test
