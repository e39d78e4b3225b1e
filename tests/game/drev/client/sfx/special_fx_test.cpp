// The effects whose behaviour is the base's, made by the real factory: bound to their
// server object, they follow its position and velocity and make no client object; the camera
// effect is kept in the manager's camera list.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/alloc_stats.h"
#include "drev/client/sfx/character_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

using BaseBehaviourTest = SfxFixture;

TEST_F(BaseBehaviourTest, TheEffectsFollowTheirObjectAndTheCameraEffectKeepsToItsList) {
  struct Case {
    const char* name;
    uint8_t id;
    bool cameraList;
  } cases[] = {
      {"camera", SFX_CAMERA, true},
      {"death", SFX_DEATH, false},
      {"player sound", SFX_PLAYERSOUND, false},
      {"video", SFX_VIDEO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectHandle object = client.AddObject({30, 40, 50});
    // Read after AddObject, so that whatever adding the server object counts is not charged to the
    // effect.
    const int madeBefore = client.created;
    SFXCREATESTRUCT bound;
    bound.hServerObj = object;
    CSpecialFX* fx = mgr.CreateSFX(c.id, &bound);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetSFXId(), c.id);
    EXPECT_EQ(fx->GetServerObj(), object);
    EXPECT_EQ(fx->GetLastServerPos(), (KRVector{30, 40, 50}));
    EXPECT_EQ(client.created, madeBefore) << "no client object";
    // The effect must be in exactly one place: the camera effect in the camera list and not under
    // its id, the others the reverse.
    EXPECT_EQ(mgr.Cameras().Count(), c.cameraList ? 1u : 0u);
    EXPECT_EQ(mgr.List(c.id).Count(), c.cameraList ? 0u : 1u);

    // The object moves 6 units along x and the step is half a second, so the velocity expected
    // below is 6 / 0.5 = 12.
    client.Find(object)->pos = KRVector{36, 40, 50};
    SetStep(0.5f);
    EXPECT_TRUE(fx->Update());
    EXPECT_EQ(fx->GetLastServerPos(), (KRVector{36, 40, 50}));
    EXPECT_EQ(fx->GetServerVelocity(), (KRVector{12, 0, 0}));
    // Both lists are emptied and the manager initialised again so that the next case starts from
    // zero; a camera left behind would break the count of 0 expected for the death effect.
    mgr.Cameras().Destroy();
    mgr.List(c.id).Destroy();
    ASSERT_TRUE(mgr.Init(&client));
  }
}

// The allocations of `make` under the counted tag.
template <typename F>
uint64_t Allocations(F make) {
  engine::SetAllocStatsEnabledForTest(true);
  engine::AllocCounts counts[engine::kAllocTagCount];
  // What this take returns is dropped, as the later one overwrites the same array. The inner block
  // ends the tag's scope before that second take.
  engine::TakeAllocCounts(counts);
  {
    engine::AllocTagScope tag(engine::kAllocProduce);
    make();
  }
  engine::TakeAllocCounts(counts);
  engine::SetAllocStatsEnabledForTest(false);
  return counts[engine::kAllocProduce].allocations;
}

TEST_F(BaseBehaviourTest, AGoneEffectsBlockServesTheNextEffectOfItsSize) {
  SFXCREATESTRUCT bound;
  bound.hServerObj = client.AddObject({0, 0, 0});
  CSpecialFX* first = mgr.CreateSFX(SFX_DEATH, &bound);
  ASSERT_NE(first, nullptr);
  // The effect leaves by way of the manager's update, and Live confirms it is gone before the next
  // one is made.
  first->WantRemove(true);
  mgr.UpdateSpecialFX();
  EXPECT_EQ(Live(SFX_DEATH), 0);
  CSpecialFX* next = nullptr;
  // Zero allocations and the same address together show that the block was reused rather than
  // newly obtained.
  EXPECT_EQ(Allocations([&] { next = mgr.CreateSFX(SFX_DEATH, &bound); }), 0u);
  EXPECT_EQ(next, first) << "the kept block";
}

TEST_F(BaseBehaviourTest, KeptRoomServesTheFirstEffectsAndIsCapped) {
  constexpr size_t kMade = 3;
  CSpecialFX::KeepRoom(sizeof(CGibFX), kMade);
  // At least, not exactly: the store is static, so effects deleted earlier in the process may have
  // left blocks in it.
  EXPECT_GE(CSpecialFX::KeptBlocks(sizeof(CGibFX)), kMade);
  std::vector<CSpecialFX*> made;
  // Reserved before measuring, since the vector's own growth would otherwise be counted among the
  // allocations.
  made.reserve(kMade);
  EXPECT_EQ(Allocations([&] {
              for (size_t i = 0; i < kMade; ++i) made.push_back(new CGibFX);
            }),
            0u);
  for (CSpecialFX* fx : made) delete fx;
  // Past the cap a gone effect's block goes back to the heap.
  CSpecialFX::KeepRoom(sizeof(CGibFX), 100000);
  // Far more room was asked for than is kept, so the count now held is the cap itself.
  const size_t cap = CSpecialFX::KeptBlocks(sizeof(CGibFX));
  EXPECT_LT(cap, 100000u);
  // An over-aligned effect keeps its alignment.
  static_assert(alignof(CCharacterFX) > __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // Repeated so that a block given back by one round and handed out in the next is checked too.
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<CSpecialFX> character(new CCharacterFX);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(character.get()) % alignof(CCharacterFX), 0u);
  }
  // With the store full, one more block of this size is handed to the class's delete; the
  // unchanged count shows that it was not kept.
  void* outside = ::operator new(sizeof(CGibFX));
  CSpecialFX::operator delete(outside, sizeof(CGibFX));
  EXPECT_EQ(CSpecialFX::KeptBlocks(sizeof(CGibFX)), cap);
}

}  // namespace
}  // namespace drev::test
