// The pools: growth 1, 2, 4; hand-out order; release swaps with the last live object;
// Construct and Destruct run on take and release; a warm pool does not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "drev/server/factory.h"

namespace {

std::atomic<int> g_news{0};
std::atomic<bool> g_counting{false};

struct Pooled : public CFactory<Pooled> {
  void Construct() override {
    ++constructs;
    value = 7;
  }
  void Destruct() override { ++destructs; }
  int constructs = 0;
  int destructs = 0;
  int value = 0;
};

// A second pooled class keeps its own pool.
struct OtherPooled : public CFactory<OtherPooled> {};

// An interface listing the pool's three operations, as the state bases do.
class IState {
 public:
  virtual ~IState() = default;
  virtual void Construct() = 0;
  virtual void Destruct() = 0;
  virtual void Release() = 0;
  virtual int Kind() const = 0;
};

class StateA : public CFactory<StateA>, public IState {
 public:
  DREV_POOLED(StateA)
  int Kind() const override { return 1; }
  bool ready = false;
};
void StateA::Construct() { ready = true; }
void StateA::Destruct() { ready = false; }

// A pool nothing has taken from before the level's reservation.
struct Reserved : public CFactory<Reserved> {
  char payload[200] = {};
};

// A pooled class that counts its objects deleted.
int g_deleted = 0;
struct Counted : public CFactory<Counted> {
  ~Counted() override { ++g_deleted; }
  int value = 0;
};

}  // namespace

// Every form of new the pool may use is counted, the nothrow ones too (the pool grows its array
// with them): left to the runtime, they would go uncounted and, under AddressSanitizer, come
// from its allocator while the delete below frees with free().
void* operator new(size_t n) {
  if (g_counting) ++g_news;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (g_counting) ++g_news;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_news;
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_news;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(FactoryTest, GrowsByDoublingAndSwapsOnRelease) {
  ASSERT_EQ(Pooled::Capacity(), 0);
  Pooled* a = Pooled::Take();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Pooled::Capacity(), 1);
  EXPECT_EQ(a->constructs, 1);
  EXPECT_EQ(a->value, 7);
  Pooled* b = Pooled::Take();
  EXPECT_EQ(Pooled::Capacity(), 2);
  Pooled* c = Pooled::Take();
  EXPECT_EQ(Pooled::Capacity(), 4);
  EXPECT_EQ(Pooled::LiveCount(), 3);
  EXPECT_EQ(a->PoolIndex(), 0);
  EXPECT_EQ(b->PoolIndex(), 1);
  EXPECT_EQ(c->PoolIndex(), 2);
  EXPECT_EQ(OtherPooled::Capacity(), 0);

  // Releasing the middle object moves the last live one into its place.
  b->Release();
  EXPECT_EQ(b->destructs, 1);
  EXPECT_EQ(Pooled::LiveCount(), 2);
  EXPECT_EQ(c->PoolIndex(), 1);
  EXPECT_EQ(b->PoolIndex(), 2);
  // A second release of a free object changes nothing.
  b->Release();
  EXPECT_EQ(b->destructs, 1);
  EXPECT_EQ(Pooled::LiveCount(), 2);
  // The released object is handed out first, constructed again.
  EXPECT_EQ(Pooled::Take(), b);
  EXPECT_EQ(b->constructs, 2);

  b->Release();
  c->Release();
  a->Release();
  EXPECT_EQ(Pooled::LiveCount(), 0);
  EXPECT_EQ(Pooled::Take(), a);
  EXPECT_EQ(a->constructs, 2);
  a->Release();
  EXPECT_FALSE(Pooled::Resize(-1));
  EXPECT_TRUE(Pooled::Resize(4));
}

TEST(FactoryTest, ResizeBelowTheLiveCountFails) {
  std::vector<OtherPooled*> taken;
  for (int i = 0; i < 3; ++i) taken.push_back(OtherPooled::Take());
  EXPECT_FALSE(OtherPooled::Resize(2));
  EXPECT_EQ(OtherPooled::Capacity(), 4);
  for (OtherPooled* p : taken) p->Release();
}

TEST(FactoryTest, AWarmPoolDoesNotAllocate) {
  std::vector<StateA*> taken;
  for (int i = 0; i < 8; ++i) taken.push_back(StateA::Take());
  for (StateA* s : taken) s->Release();
  taken.clear();
  taken.reserve(8);
  g_news = 0;
  g_counting = true;
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 8; ++i) taken.push_back(StateA::Take());
    // Through the interface, as a body releases its state.
    for (StateA* s : taken) static_cast<IState*>(s)->Release();
    taken.clear();
  }
  g_counting = false;
  EXPECT_EQ(g_news.load(), 0);
  EXPECT_EQ(StateA::Capacity(), 8);
  StateA* s = StateA::Take();
  EXPECT_TRUE(s->ready);
  static_cast<IState*>(s)->Release();
  EXPECT_FALSE(s->ready);
}

// A level's load makes room in every pool for its characters: the first objects taken in
// play allocate nothing; a pool already larger keeps its size; the room made has a ceiling.
TEST(FactoryTest, ReservedPoolsHandOutTheirFirstObjectsWithoutAllocating) {
  ASSERT_EQ(Reserved::Capacity(), 0);
  ReserveFactoryPools(3);
  EXPECT_EQ(Reserved::Capacity(), 3);
  std::vector<Reserved*> taken;
  taken.reserve(3);
  g_news = 0;
  g_counting = true;
  for (int i = 0; i < 3; ++i) taken.push_back(Reserved::Take());
  g_counting = false;
  EXPECT_EQ(g_news.load(), 0);
  for (Reserved* r : taken) EXPECT_NE(r, nullptr);
  for (Reserved* r : taken) r->Release();

  ASSERT_TRUE(Reserved::Resize(10));
  ReserveFactoryPools(4);
  EXPECT_EQ(Reserved::Capacity(), 10);
  ReserveFactoryPools(100000);
  EXPECT_EQ(Reserved::Capacity(), kMaxReservedPerPool);
  EXPECT_GE(OtherPooled::Capacity(), kMaxReservedPerPool) << "every pool of the program";
}

// A pool sized down (as a test does to start a pool afresh) deletes its free objects past the
// new size and keeps the ones it still holds: none is lost or freed while handed out.
TEST(FactoryTest, SizingAPoolDownDeletesItsFreeObjectsPastTheSize) {
  ASSERT_TRUE(Counted::Resize(6));
  Counted* held = Counted::Take();
  held->value = 5;
  struct Step {
    int32_t size;
    bool accepted;
    int deleted;  // objects deleted by the step
  };
  const Step steps[] = {
      {3, true, 3},   // three free objects past the size
      {3, true, 0},   // the same size
      {0, false, 0},  // below the one handed out
      {1, true, 2},   // the held object stays
  };
  for (const Step& step : steps) {
    g_deleted = 0;
    EXPECT_EQ(Counted::Resize(step.size), step.accepted) << "to " << step.size;
    EXPECT_EQ(g_deleted, step.deleted) << "to " << step.size;
  }
  EXPECT_EQ(Counted::Capacity(), 1);
  EXPECT_EQ(held->value, 5);
  EXPECT_EQ(held->PoolIndex(), 0);
  held->Release();
  g_deleted = 0;
  EXPECT_TRUE(Counted::Resize(0));
  EXPECT_EQ(g_deleted, 1);
}
