// The snapshot hand-over: a table of publish and take sequences, and the slots' lists
// keeping their capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/frame/snapshot_buffer.h"

namespace drev::engine {
namespace {

// Plays strings of publish and take operations against a fresh SnapshotBuffer and compares the
// frame in the read slot, and what each take returned, with a table. The producer fills WriteSlot
// and calls Publish; the consumer calls TakeLatest and then reads ReadSlot, which keeps its old
// frame when nothing new was published. Two more tests check the slot contents themselves: Clear
// must reset values yet keep storage for reuse, and MoveFrom must hand over the text.
struct Sequence {
  const char* name;
  std::string ops;               // 'P' publish the next frame, 'T' take
  std::vector<uint64_t> drawn;   // frame of the read slot after each take
  std::vector<bool> taken;       // what each take returned
};

class SnapshotBufferSequences : public ::testing::TestWithParam<Sequence> {};

TEST_P(SnapshotBufferSequences, ConsumerDrawsTheNewestPublishedFrame) {
  const Sequence& seq = GetParam();
  SnapshotBuffer buffer;
  // Numbering starts at 1, so a drawn frame of 0 means the read slot has not been filled yet.
  uint64_t next = 1;
  std::vector<uint64_t> drawn;
  std::vector<bool> taken;
  for (char op : seq.ops) {
    if (op == 'P') {
      RenderSnapshot& slot = buffer.WriteSlot();
      // Slots go round, so the one handed out may still hold the entries of an older frame.
      slot.Clear();
      slot.frameNumber = next;
      slot.AddEntry().handle = static_cast<ObjectHandle>(next);
      ++next;
      buffer.Publish();
    } else {
      taken.push_back(buffer.TakeLatest());
      drawn.push_back(buffer.ReadSlot().frameNumber);
    }
    int idx[3] = {buffer.WriteIndex(), buffer.ReadyIndexForTest(), buffer.ReadIndex()};
    // Once sorted, three distinct indices in range read exactly 0, 1, 2; a slot held by two roles
    // or lost shows up after the very operation that caused it.
    std::sort(idx, idx + 3);
    ASSERT_TRUE(idx[0] == 0 && idx[1] == 1 && idx[2] == 2) << "indices stay a permutation";
    ASSERT_NE(buffer.WriteIndex(), buffer.ReadIndex()) << "the producer never writes the slot being drawn";
  }
  EXPECT_EQ(drawn, seq.drawn);
  EXPECT_EQ(taken, seq.taken);
}

// In the last row frame 1 is taken, frames 2 to 5 are published unseen, and the next take must
// give 5, not 2; one more publish gives 6.
INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotBufferSequences,
    ::testing::Values(Sequence{"take_without_publish_keeps_the_slot", "T", {0}, {false}},
                      Sequence{"publish_then_take", "PT", {1}, {true}},
                      Sequence{"two_publishes_drop_the_older", "PPT", {2}, {true}},
                      Sequence{"faster_consumer_draws_again", "PTTT", {1, 1, 1}, {true, false, false}},
                      Sequence{"alternating", "TPTPT", {0, 1, 2}, {false, true, true}},
                      Sequence{"burst_then_steady", "PPPTPT", {3, 4}, {true, true}},
                      Sequence{"slow_consumer_never_sees_stale", "PTPPPPTPT", {1, 5, 6}, {true, true, true}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

TEST(RenderSnapshotTest, ClearKeepsCapacityAndRipplesAndResetsFrameValues) {
  RenderSnapshot s;
  for (int i = 0; i < 50; ++i) {
    RenderSnapshotEntry& e = s.AddEntry();
    e.text = "sprites/a_rather_long_sprite_file_name.spr";
    e.polyGridIndex = 3;
  }
  s.ripples.push_back({1, 2, 3, 4});
  s.frameNumber = 9;
  s.infraredActive = 1;
  s.infraredA[0] = 0.2f;
  s.fog.valid = 1;
  s.cameraRotation = {0, 1, 0, 0};
  const RenderSnapshotEntry* storage = s.entries.data();
  // The text has 42 characters, too long for the usual in-place string buffer, so destroying and
  // remaking the entry would fail the capacity check below.
  const size_t text_capacity = s.entries[0].text.capacity();

  s.Clear();
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(s.ripples.size(), 1u) << "ripples are refilled by the producer, not cleared";
  EXPECT_EQ(s.frameNumber, 0u);
  EXPECT_EQ(s.infraredActive, 0);
  EXPECT_EQ(s.infraredA[0], 1.0f);
  EXPECT_EQ(s.fog.valid, 0);
  EXPECT_EQ(s.cameraRotation.w, 1.0f);

  RenderSnapshotEntry& again = s.AddEntry();
  EXPECT_EQ(s.entries.data(), storage) << "entries are reused in place";
  EXPECT_TRUE(again.text.empty());
  EXPECT_GE(again.text.capacity(), text_capacity) << "the text keeps its storage";
  EXPECT_EQ(again.polyGridIndex, -1) << "a reused entry is a fresh entry";
  EXPECT_EQ(again.renderPoseIndex, -1);
  EXPECT_EQ(again.animState.playing, 1);
  EXPECT_EQ(again.animState.lastSampled, -1.0f);
}

TEST(RenderSnapshotTest, MoveFromCopiesFieldsAndMovesTheText) {
  RenderSnapshotEntry a, b;
  a.handle = 7;
  a.position = {1, 2, 3};
  a.text = "fx/particle_texture_that_is_long.dtx";
  b.MoveFrom(a);
  EXPECT_EQ(b.handle, 7u);
  EXPECT_EQ(b.position.y, 2.0f);
  EXPECT_EQ(b.text, "fx/particle_texture_that_is_long.dtx");
  EXPECT_TRUE(a.text.empty());
}

}  // namespace
}  // namespace drev::engine
