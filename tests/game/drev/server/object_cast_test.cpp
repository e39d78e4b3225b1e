// The remembered object casts answer exactly as dynamic_cast does, whatever the order of the
// types asked: a base at an offset (a second base class), a cross cast to an interface, a
// sibling that is not the class, and more types than the memo keeps (so entries are replaced).
#include "drev/server/object_cast.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base_class.h"

namespace {

struct Shape : BaseClass {
  int tag = 1;
};
struct Marker {
  virtual ~Marker() = default;
  int mark = 7;
};
// The interface sits after BaseClass: its cast moves the pointer.
struct Walker : Shape, Marker {};
struct Runner : Walker {};
struct Stone : BaseClass {};
struct MarkedStone : Marker, Stone {};

// Many small types of their own, to fill and overwrite the memo.
template <int N>
struct Leaf : Shape {};
template <int N>
struct MarkedLeaf : Marker, Leaf<N> {};

template <int... N>
void AddLeaves(std::vector<std::unique_ptr<BaseClass>>& out, std::integer_sequence<int, N...>) {
  (out.push_back(std::make_unique<Leaf<N>>()), ...);
  (out.push_back(std::make_unique<MarkedLeaf<N>>()), ...);
}

TEST(ObjectCastTest, AnswersAsDynamicCastForEveryTypeInAnyOrder) {
  std::vector<std::unique_ptr<BaseClass>> objects;
  objects.push_back(std::make_unique<Shape>());
  objects.push_back(std::make_unique<Walker>());
  objects.push_back(std::make_unique<Runner>());
  objects.push_back(std::make_unique<Stone>());
  objects.push_back(std::make_unique<MarkedStone>());
  AddLeaves(objects, std::make_integer_sequence<int, 40>{});
  // Forward, backward and interleaved rounds: each answer is computed afresh or taken from
  // the memo, and must be the same pointer either way.
  std::vector<size_t> order;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < objects.size(); ++i) order.push_back(i);
    for (size_t i = objects.size(); i-- > 0;) order.push_back(i);
    for (size_t i = 0; i < objects.size(); i += 3) order.push_back(i);
  }
  for (size_t i : order) {
    BaseClass* o = objects[i].get();
    SCOPED_TRACE(i);
    EXPECT_EQ(CastObject<Shape>(o), dynamic_cast<Shape*>(o));
    EXPECT_EQ(CastObject<Walker>(o), dynamic_cast<Walker*>(o));
    EXPECT_EQ(CastObject<Runner>(o), dynamic_cast<Runner*>(o));
    EXPECT_EQ(CastObject<Stone>(o), dynamic_cast<Stone*>(o));
    Marker* m = CastObject<Marker>(o);
    EXPECT_EQ(m, dynamic_cast<Marker*>(o));
    if (m) EXPECT_EQ(m->mark, 7);
  }
}

TEST(ObjectCastTest, TwoObjectsOfOneTypeEachGetTheirOwnPointer) {
  Walker a, b;
  BaseClass* pa = &a;
  BaseClass* pb = &b;
  EXPECT_EQ(CastObject<Marker>(pa), static_cast<Marker*>(&a));
  EXPECT_EQ(CastObject<Marker>(pb), static_cast<Marker*>(&b));
  EXPECT_EQ(CastObject<Marker>(static_cast<BaseClass*>(nullptr)), nullptr);
}

}  // namespace
