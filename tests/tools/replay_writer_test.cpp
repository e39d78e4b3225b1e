/*
 * Records synthetic scenes with the replay writer and checks the result twice: as raw bytes and
 * offsets, and as frames decoded again by the reader. Most tests write to a memory disk whose
 * capacity can be limited, so sizes and a full disk can be tested to the byte; the lifecycle test
 * uses real files. A recording runs open, write frames, close, and the index that lets the reader
 * find the frames is complete after the close. Tests that need a limit at an exact place first
 * make a dry run with the same header and frames and take the offsets from it.
 */
#include "tools/replay_writer.h"

#include <cstring>

#include <gtest/gtest.h>

#include "app/base/log.h"
#include "support/temp_dir.h"
#include "support/tools/replay_scene.h"
#include "tools/replay_reader.h"

namespace drev::engine {
namespace {

using test::MakeReplayScene;
using test::ReplayMemoryDisk;
using test::StepReplayScene;

// The same values go to the writer and to the helpers that build expected bytes, so the two can be
// compared whole. The tick rate is left at its default, which the lifecycle test reads back as 60.
ReplayHeader TestHeader() {
  ReplayHeader h;
  h.startTime = 1797000000;
  h.gameId = "drev";
  h.worldName = "Worlds/Retail/Mission01";
  h.buildId = "test-build-1";
  return h;
}

// The disk is shared with the output, so a test can set its capacity before Open and still read
// the bytes after Close. It is declared before the writer and so outlives it, including a writer
// that closes itself on destruction.
struct MemoryRecording {
  std::shared_ptr<ReplayMemoryDisk> disk = std::make_shared<ReplayMemoryDisk>();
  ReplayWriter writer;
  // A cap of 0 means no limit.
  bool Open(uint64_t cap = 0) {
    return writer.OpenOutput(test::MakeReplayMemoryOutput(disk), "memory.drevreplay", TestHeader(), cap);
  }
};

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed parse
// the caller still gets the reader, so check its frame count before using frames.
ReplayReader ParseOrFail(const std::vector<uint8_t>& bytes) {
  ReplayReader reader;
  EXPECT_TRUE(reader.Parse(bytes)) << reader.Error();
  return reader;
}

TEST(ReplayWriter, KeyframesEvery120FramesAndDeltasBetween) {
  MemoryRecording rec;
  ASSERT_TRUE(rec.Open());
  ReplayFrame f = MakeReplayScene(10, 1);
  for (uint32_t i = 0; i < 250; ++i) {
    ASSERT_TRUE(rec.writer.WriteFrame(f));
    // Stepping after the write makes frame 0 the untouched scene.
    StepReplayScene(f, i);
  }
  ASSERT_TRUE(rec.writer.Close());
  ReplayReader reader = ParseOrFail(rec.disk->bytes);
  ASSERT_EQ(250u, reader.FrameCount());
  for (uint32_t i = 0; i < 250; ++i) {
    // Kind 1 is a keyframe and 0 a delta; in 250 frames the keyframes are 0, 120 and 240.
    EXPECT_EQ(i % 120 == 0 ? 1 : 0, reader.FrameKind(i)) << i;
    EXPECT_EQ(rec.writer.FrameOffsets()[i], reader.FrameOffset(i));
  }
}

TEST(ReplayWriter, AnUnchangedFrameCosts55Bytes) {
  MemoryRecording rec;
  ASSERT_TRUE(rec.Open());
  ReplayFrame f = MakeReplayScene(30, 2);
  ASSERT_TRUE(rec.writer.WriteFrame(f));
  // The count includes the header, so it doubles as the file offset of the next record.
  uint64_t before = rec.writer.BytesWritten();
  ASSERT_TRUE(rec.writer.WriteFrame(f));
  // 1 byte of kind, 8 of frame number, 36 of clock and camera, and 10 zero bytes: 55.
  EXPECT_EQ(55u, rec.writer.BytesWritten() - before);

  // kind, frame number, clock, camera, then two zero counts and a zero mask
  const uint8_t* rec2 = rec.disk->bytes.data() + before;
  EXPECT_EQ(0, rec2[0]);
  uint64_t frameNumber;
  std::memcpy(&frameNumber, rec2 + 1, 8);
  EXPECT_EQ(f.frameNumber, frameNumber);
  const uint8_t zeros[10] = {};
  EXPECT_EQ(0, std::memcmp(rec2 + 45, zeros, 10));
}

TEST(ReplayWriter, StringsAreStoredOnlyWhenTheyChange) {
  MemoryRecording rec;
  ASSERT_TRUE(rec.Open());
  ReplayFrame f = MakeReplayScene(6, 3);
  // Ids are taken now because the erase below shifts the indices.
  const uint32_t skinId = f.objects[1].id, moverId = f.objects[2].id, blinkId = f.objects[3].id;
  ASSERT_TRUE(rec.writer.WriteFrame(f));
  f.objects[1].skinNames.push_back("Skins/new.dtx");  // frame 1: skins only
  f.objects[2].position.x += 1;                      // frame 1: position only
  ReplayObjectRecord blink = f.objects[3];
  f.objects.erase(f.objects.begin() + 3);  // frame 1: absent
  ASSERT_TRUE(rec.writer.WriteFrame(f));
  // The object returns at the end of the list instead of index 3, yet no other object gets a
  // record: objects are matched by id, not by position.
  f.objects.push_back(blink);  // frame 2: back again
  ASSERT_TRUE(rec.writer.WriteFrame(f));
  ASSERT_TRUE(rec.writer.Close());

  ReplayReader reader = ParseOrFail(rec.disk->bytes);
  ReplayFrame stored;
  bool keyframe = true;
  // DecodeAt yields the record as stored, with just the changes, where DecodeFrame rebuilds the
  // full frame. The flag starts out true so that the check below proves it was set.
  ASSERT_TRUE(reader.DecodeAt(reader.FrameOffset(1), stored, keyframe));
  EXPECT_FALSE(keyframe);
  ASSERT_EQ(2u, stored.objects.size());
  ASSERT_EQ(1u, stored.removedIds.size());
  EXPECT_EQ(blinkId, stored.removedIds[0]);
  for (const ReplayObjectRecord& r : stored.objects) {
    if (r.id == skinId) EXPECT_TRUE(r.hasStrings);
    else if (r.id == moverId) EXPECT_FALSE(r.hasStrings);
    else ADD_FAILURE() << "unexpected record " << r.id;
  }
  ASSERT_TRUE(reader.DecodeAt(reader.FrameOffset(2), stored, keyframe));
  ASSERT_EQ(1u, stored.objects.size());
  EXPECT_EQ(blinkId, stored.objects[0].id);
  // Its strings equal those of frame 0, but it was absent from frame 1, so the delta has to carry
  // them again.
  EXPECT_TRUE(stored.objects[0].hasStrings);
  EXPECT_EQ(blink.modelName, stored.objects[0].modelName);
}

TEST(ReplayWriter, OneFrameAndZeroFrameFilesHaveTheDocumentedLayout) {
  const std::vector<uint8_t> header = test::ReplayHeaderBytes(TestHeader());
  {
    MemoryRecording rec;
    ASSERT_TRUE(rec.Open());
    ASSERT_TRUE(rec.writer.Close());
    // With no frames, 12 bytes follow the header; the last 8 hold the offset where the index
    // begins, here directly after the header.
    ASSERT_EQ(header.size() + 12, rec.disk->bytes.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), rec.disk->bytes.begin()));
    uint64_t index;
    std::memcpy(&index, rec.disk->bytes.data() + header.size() + 4, 8);
    EXPECT_EQ(header.size(), index);
    EXPECT_EQ(0u, ParseOrFail(rec.disk->bytes).FrameCount());
  }
  {
    MemoryRecording rec;
    ASSERT_TRUE(rec.Open());
    ReplayFrame f = MakeReplayScene(3, 4);
    ASSERT_TRUE(rec.writer.WriteFrame(f));
    ASSERT_TRUE(rec.writer.Close());
    std::vector<uint8_t> keyframe;
    AppendReplayKeyframe(keyframe, f);
    const std::vector<uint8_t> expected = test::AssembleReplayFile(TestHeader(), {keyframe}, {1});
    EXPECT_EQ(expected, rec.disk->bytes);
  }
}

TEST(ReplayWriter, LongTextsAreCutTo65535Bytes) {
  std::vector<uint8_t> out;
  WriteReplayString(out, std::string(70000, 'a'));
  // A two-byte length comes first, and 65535 is the largest it can hold: 70000 characters become 2
  // + 65535 bytes.
  ASSERT_EQ(2u + 65535u, out.size());
  EXPECT_EQ(0xFF, out[0]);
  EXPECT_EQ(0xFF, out[1]);
}

TEST(ReplayWriter, CapEndsTheFileAfterTheFrameThatReachesIt) {
  std::vector<ReplayFrame> frames(3, MakeReplayScene(2, 5, 4));
  // Each frame moves every object away from the one before, so both deltas have content.
  for (auto& o : frames[1].objects) o.position.x += 1;
  for (auto& o : frames[2].objects) o.position.x += 2;
  MemoryRecording dry;
  ASSERT_TRUE(dry.Open());
  for (const ReplayFrame& f : frames) ASSERT_TRUE(dry.writer.WriteFrame(f));
  const std::vector<uint64_t> offsets = dry.writer.FrameOffsets();

  // The cap falls inside the second frame: it is written whole, the third is refused.
  MemoryRecording rec;
  // Halfway between the starts of the second and third records. The first frame ends at
  // offsets[1], below the cap; the second ends at offsets[2], beyond it.
  ASSERT_TRUE(rec.Open((offsets[1] + offsets[2]) / 2));
  EXPECT_TRUE(rec.writer.WriteFrame(frames[0]));
  EXPECT_FALSE(rec.writer.IsCapped());
  EXPECT_TRUE(rec.writer.WriteFrame(frames[1]));
  EXPECT_TRUE(rec.writer.IsCapped());
  EXPECT_FALSE(rec.writer.WriteFrame(frames[2]));
  // Reaching the cap is a normal end, not a failure, so Close still succeeds.
  EXPECT_TRUE(rec.writer.Close());
  ReplayReader reader = ParseOrFail(rec.disk->bytes);
  ASSERT_EQ(2u, reader.FrameCount());
  ReplayFrame last;
  ASSERT_TRUE(reader.DecodeFrame(1, last));
  // The decoded frame has its objects in sorted order, so the source is sorted before comparing.
  test::ExpectReplayFramesEqual(test::SortedReplayFrame(frames[1]), last);

  MemoryRecording uncapped;
  ASSERT_TRUE(uncapped.Open(0));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(uncapped.writer.WriteFrame(frames[i % 3]));
  EXPECT_FALSE(uncapped.writer.IsCapped());
}

TEST(ReplayWriter, OpenAndCloseFollowTheLifecycle) {
  test::TempDir dir;
  ReplayWriter w;
  EXPECT_TRUE(w.Close());  // closed writer: nothing to do
  EXPECT_FALSE(w.WriteFrame(ReplayFrame{}));
  // The failed open leaves the writer closed and usable, as the next successful Open shows.
  EXPECT_FALSE(w.Open((dir / "missing/dir/x.drevreplay").string(), TestHeader(), 0));
  const std::string path = (dir / "a.drevreplay").string();
  ASSERT_TRUE(w.Open(path, TestHeader(), 0));
  // Refused while a recording is open, and the first file goes on undisturbed.
  EXPECT_FALSE(w.Open((dir / "b.drevreplay").string(), TestHeader(), 0));
  EXPECT_TRUE(w.WriteFrame(MakeReplayScene(4, 6)));
  EXPECT_TRUE(w.Close());
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(1u, w.FrameCount());  // counters describe the closed file

  ReplayReader reader;
  ASSERT_TRUE(reader.Load(path)) << reader.Error();
  EXPECT_EQ(1u, reader.FrameCount());
  EXPECT_EQ("Worlds/Retail/Mission01", reader.Header().worldName);
  EXPECT_EQ(60.0f, reader.Header().tickRate);

  // Reopening starts a new file from scratch; destroying an open writer closes it.
  {
    ReplayWriter again;
    ASSERT_TRUE(again.Open(path, TestHeader(), 0));
    ReplayFrame f = MakeReplayScene(4, 7);
    EXPECT_TRUE(again.WriteFrame(f));
    EXPECT_TRUE(again.WriteFrame(f));
  }
  ASSERT_TRUE(reader.Load(path)) << reader.Error();
  // Two frames, not three: the earlier one-frame file at this path was replaced.
  EXPECT_EQ(2u, reader.FrameCount());
}

// A disk that fills up part-way through a frame: the frame is refused, the recording
// stops, nothing stays buffered, and Close keeps every whole frame before it.
TEST(ReplayWriter, AFullDiskStopsTheRecordingAndKeepsTheWholeFrames) {
  std::vector<ReplayFrame> frames;
  ReplayFrame f = MakeReplayScene(20, 8);
  for (uint32_t i = 0; i < 8; ++i) {
    frames.push_back(f);
    StepReplayScene(f, i, 1);  // every object moves: every frame is large
  }
  MemoryRecording dry;
  ASSERT_TRUE(dry.Open());
  for (const ReplayFrame& frame : frames) ASSERT_TRUE(dry.writer.WriteFrame(frame));
  const std::vector<uint64_t> offsets = dry.writer.FrameOffsets();
  // The fifth record must be longer than both margins below, or the disk would not fill inside it.
  ASSERT_GT(offsets[5] - offsets[4], 200u);

  struct Case {
    uint64_t capacity;
    bool closes;
  };
  // Space left after the fourth frame: 100 bytes hold the index for four frames, 20 do not. The
  // first case can close properly only if the refused frame takes up none of that space.
  for (const Case& c : {Case{offsets[4] + 100, true}, Case{offsets[4] + 20, false}}) {
    // The log ring is shared by the process; clearing it ensures that the line checked below comes
    // from this case.
    LogRing::Instance().ResetForTest();
    MemoryRecording rec;
    // Set before Open, since the header counts toward the capacity too.
    rec.disk->capacity = c.capacity;
    ASSERT_TRUE(rec.Open());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(rec.writer.WriteFrame(frames[i]));
    EXPECT_FALSE(rec.writer.WriteFrame(frames[4]));
    EXPECT_TRUE(rec.writer.HasFailed());
    EXPECT_EQ(0u, rec.writer.BufferedBytes());
    // The failure lasts: later frames are refused and the frame count stays at 4.
    EXPECT_FALSE(rec.writer.WriteFrame(frames[5]));
    EXPECT_EQ(4u, rec.writer.FrameCount());
    std::vector<std::string> log = LogRing::Instance().NewestLines(1);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(std::string::npos, log.front().find("recording stopped")) << log.front();

    EXPECT_EQ(c.closes, rec.writer.Close());
    // Without room for the whole index the reader rebuilds it from the records.
    ReplayReader reader = ParseOrFail(rec.disk->bytes);
    EXPECT_EQ(!c.closes, reader.Recovered());
    ASSERT_EQ(4u, reader.FrameCount());
    for (uint32_t i = 0; i < 4; ++i) {
      ReplayFrame decoded;
      ASSERT_TRUE(reader.DecodeFrame(i, decoded));
      test::ExpectReplayFramesEqual(test::SortedReplayFrame(frames[i]), decoded);
    }
  }
}

TEST(ReplayWriter, AHeaderTheDiskCannotTakeLeavesNoFile) {
  MemoryRecording rec;
  // Less than the header needs: the world name alone has 23 characters.
  rec.disk->capacity = 10;
  EXPECT_FALSE(rec.Open());
  EXPECT_TRUE(rec.disk->discarded);
  EXPECT_FALSE(rec.writer.IsOpen());
  EXPECT_FALSE(rec.writer.WriteFrame(ReplayFrame{}));
}

}  // namespace
}  // namespace drev::engine
