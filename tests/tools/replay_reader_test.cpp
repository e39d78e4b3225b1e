/*
 * Checks the replay reader against files built in three ways: recorded by the real writer into
 * memory or onto disk, assembled by hand from single records, or damaged at a known byte. Most
 * checks run in a circle: scene frames are written, parsed and decoded, then compared with the
 * input sorted and clipped as the writer stores it. A second, simpler decoder steps through the
 * same records, so random access has something independent to agree with. The damage tests
 * separate two outcomes: a file whose trailer is unusable is rebuilt from its records, while one
 * whose trailer fits but contradicts the records is refused with a reason.
 */
#include "tools/replay_reader.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/base/log.h"
#include "support/temp_dir.h"
#include "support/tools/replay_scene.h"
#include "tools/replay_writer.h"

namespace drev::engine {
namespace {

using test::ReplayMemoryDisk;

// The header's length depends on these strings. Tests that compute byte positions from
// ReplayHeaderBytes(TestHeader()) rely on Record using the same default header; a different build
// string here would shift every later offset.
ReplayHeader TestHeader(std::string build = "build-7") {
  ReplayHeader h;
  h.gameId = "drev";
  h.worldName = "Worlds/Retail/Mission02";
  h.buildId = std::move(build);
  return h;
}

// Returns the finished file, trailer included, because the bytes are taken after Close. The checks
// are EXPECT and not ASSERT since a fatal assertion cannot return from a function that has a
// result. The disk is shared with the output, so its bytes can still be read here once the writer
// is done with them.
std::vector<uint8_t> Record(const std::vector<ReplayFrame>& frames) {
  auto disk = std::make_shared<ReplayMemoryDisk>();
  ReplayWriter w;
  EXPECT_TRUE(w.OpenOutput(test::MakeReplayMemoryOutput(disk), "memory", TestHeader(), 0));
  for (const ReplayFrame& f : frames) EXPECT_TRUE(w.WriteFrame(f));
  EXPECT_TRUE(w.Close());
  return disk->bytes;
}

// Appends the value's memory as it stands, in host byte order. The argument's type decides how
// many bytes are written, which is why callers cast sizes to uint32_t and spell out uint16_t{0}. T
// has to be trivially copyable.
template <class T>
void PutRaw(std::vector<uint8_t>& out, T v) {
  out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + sizeof v);
}

// Builds one delta record by hand, so a test can store combinations the writer need not produce.
// The bool beside an object says whether its model and skin names are written with it. The fields
// must stay in this order, as the reader finds them by position alone.
std::vector<uint8_t> DeltaRecord(uint64_t frameNumber, const std::vector<std::pair<ReplayObjectRecord, bool>>& records,
                                 const std::vector<uint32_t>& removed) {
  std::vector<uint8_t> out;
  // Kind 0 marks a delta and 1 a keyframe. The index holds the kind a second time, and the two
  // must agree or the file is refused.
  out.push_back(0);
  PutRaw(out, frameNumber);
  PutRaw(out, 0.5);
  PutRaw(out, ReplayVector{});
  PutRaw(out, ReplayRotation{});
  // The object count begins 45 bytes into a record: 1 for the kind, 8 for the frame number, 8 for
  // the double and 28 for the vector and rotation. The damage cases below overwrite it at
  // headerSize + 45.
  PutRaw(out, static_cast<uint32_t>(records.size()));
  for (const auto& [r, strings] : records) WriteReplayObject(out, r, strings);
  PutRaw(out, static_cast<uint32_t>(removed.size()));
  for (uint32_t id : removed) PutRaw(out, id);
  PutRaw(out, uint16_t{0});
  return out;
}

// Applies stored records one after another from frame 0, the way a player stepping
// forward would, independently of DecodeFrame.
class SequentialDecoder {
 public:
  // Keeps a reference, so the reader must outlive the decoder and must not parse another file
  // meanwhile.
  explicit SequentialDecoder(const ReplayReader& reader) : reader_(reader) {}
  // Decodes the next stored record and merges it into the full object list. The position advances
  // even if decoding fails, and it is not checked against the frame count, so call this at most
  // FrameCount() times.
  bool Next(ReplayFrame& out) {
    ReplayFrame stored = state_;  // carries the view state of the previous record
    bool keyframe = false;
    if (!reader_.DecodeAt(reader_.FrameOffset(next_++), stored, keyframe)) return false;
    if (keyframe) {
      // A keyframe holds the whole scene, so it replaces the list; objects missing from it are
      // gone.
      objects_ = test::SortedReplayFrame(stored).objects;
    } else {
      // Removals run before the listed objects are merged. In the other order, an id that is both
      // removed and listed would end up missing instead of present.
      for (uint32_t id : stored.removedIds) {
        std::erase_if(objects_, [&](const ReplayObjectRecord& r) { return r.id == id; });
      }
      for (ReplayObjectRecord& q : stored.objects) {
        auto it = std::find_if(objects_.begin(), objects_.end(), [&](auto& r) { return r.id == q.id; });
        if (it == objects_.end()) {
          objects_.push_back(q);
        } else {
          // A delta may leave out names that did not change. They are copied from the known object
          // first, because the assignment below replaces the whole object and would lose them.
          if (!q.hasStrings) {
            q.modelName = it->modelName;
            q.skinNames = it->skinNames;
          }
          *it = q;
        }
      }
      // New objects were appended at the end; sorting by id restores the order DecodeFrame
      // returns, so the two lists can be compared one by one.
      std::stable_sort(objects_.begin(), objects_.end(), [](auto& a, auto& b) { return a.id < b.id; });
    }
    // The stored record is kept, not the merged frame: the next call needs its view values, while
    // the objects live on in objects_.
    state_ = stored;
    out = stored;
    out.objects = objects_;
    // The result is a complete frame, so the record's list of removals no longer applies to it.
    out.removedIds.clear();
    return true;
  }

 private:
  const ReplayReader& reader_;
  uint32_t next_ = 0;
  ReplayFrame state_;
  std::vector<ReplayObjectRecord> objects_;
};

// Runs 300 frames, which puts keyframes at 0, 120 and 240. Frame 239 is therefore reached through
// the keyframe at 120 and the deltas after it, and frame 240 starts afresh.
TEST(ReplayReader, RoundTripRandomAccessEqualsSequentialDecoding) {
  std::vector<ReplayFrame> frames;
  ReplayFrame f = test::MakeReplayScene(40, 11);
  f.objects[5].modelName.assign(kReplayMaxStringBytes, 'm');  // exactly at the limit
  f.objects[6].modelName.assign(70000, 'n');                  // over it
  f.objects[7].skinNames.assign(3, std::string(kReplayMaxStringBytes, 's'));
  for (uint32_t i = 0; i < 300; ++i) {
    frames.push_back(f);
    test::StepReplayScene(f, i);
  }
  ReplayReader reader;
  ASSERT_TRUE(reader.Parse(Record(frames))) << reader.Error();
  ASSERT_EQ(300u, reader.FrameCount());
  EXPECT_EQ("build-7", reader.Header().buildId);

  SequentialDecoder sequential(reader);
  for (uint32_t i = 0; i < frames.size(); ++i) {
    ReplayFrame expected = test::SortedReplayFrame(frames[i]);
    for (ReplayObjectRecord& r : expected.objects) {
      // The writer cuts names at the limit, so the expected frame is cut the same way. This
      // changes the 70000-byte name of object 6, while object 5, exactly at the limit, must come
      // back whole.
      if (r.modelName.size() > kReplayMaxStringBytes) r.modelName.resize(kReplayMaxStringBytes);
    }
    // Both frames are new in each round, so a field the decoder forgets to set cannot pass with a
    // value left from the frame before.
    ReplayFrame random, stepped;
    ASSERT_TRUE(reader.DecodeFrame(i, random));
    ASSERT_TRUE(sequential.Next(stepped));
    EXPECT_EQ(i % 120 == 0, random.isKeyframe);
    test::ExpectReplayFramesEqual(expected, random);
    test::ExpectReplayFramesEqual(stepped, random);
    // Stops at the first bad frame; otherwise one decoding error would be reported again for each
    // frame that builds on it.
    if (HasFailure()) FAIL() << "at frame " << i;
  }
  // Frames run from 0 to 299, so 300 is the first index out of range. A failed decode must leave
  // the caller's frame as it was, which the 77 shows.
  ReplayFrame untouched;
  untouched.frameNumber = 77;
  EXPECT_FALSE(reader.DecodeFrame(300, untouched));
  EXPECT_EQ(77u, untouched.frameNumber);
}

TEST(ReplayReader, SkinListsStopAt65535Names) {
  ReplayFrame f;
  f.objects.resize(1);
  f.objects[0].skinNames.assign(kReplayMaxSkinNames + 2, "s");
  ReplayReader reader;
  // The same frame is written twice and the second one decoded, so the shortened list must also
  // survive the step from the keyframe to a delta.
  ASSERT_TRUE(reader.Parse(Record({f, f}))) << reader.Error();
  ReplayFrame decoded;
  ASSERT_TRUE(reader.DecodeFrame(1, decoded));
  ASSERT_EQ(1u, decoded.objects.size());
  EXPECT_EQ(kReplayMaxSkinNames, decoded.objects[0].skinNames.size());
}

// The keyframe holds ids 10 and 20. The delta removes both, lists 10 again at x = 5 and adds 15,
// so frame 1 must contain 10 and 15, in that order.
TEST(ReplayReader, DeltaRulesOnHandMadeRecords) {
  ReplayFrame key;
  key.objects.resize(2);
  key.objects[0].id = 10;
  key.objects[0].modelName = "ten.ltb";
  key.objects[1].id = 20;
  key.objects[1].modelName = "twenty.ltb";
  std::vector<uint8_t> keyframe;
  AppendReplayKeyframe(keyframe, key);

  ReplayObjectRecord readded = key.objects[0];
  readded.position.x = 5;
  ReplayObjectRecord stranger;
  stranger.id = 15;
  stranger.modelName = "not stored";
  // id 10 is both removed and listed: removal comes first, so it ends present.
  // id 15 comes without strings although it is new: it gets empty strings.
  std::vector<uint8_t> delta = DeltaRecord(2, {{readded, true}, {stranger, false}}, {10, 20});

  ReplayReader reader;
  ASSERT_TRUE(reader.Parse(test::AssembleReplayFile(TestHeader(), {keyframe, delta}, {1, 0}))) << reader.Error();
  ReplayFrame out;
  ASSERT_TRUE(reader.DecodeFrame(1, out));
  ASSERT_EQ(2u, out.objects.size());
  EXPECT_EQ(10u, out.objects[0].id);
  EXPECT_EQ(5.0f, out.objects[0].position.x);
  EXPECT_EQ("ten.ltb", out.objects[0].modelName);
  EXPECT_EQ(15u, out.objects[1].id);
  EXPECT_TRUE(out.objects[1].modelName.empty());
  EXPECT_FALSE(out.isKeyframe);
}

// Two empty identifiers are equal but say nothing about the build, so they do not count as a
// match; neither does a null one.
TEST(ReplayReader, IsFromBuildNeedsTwoEqualNonEmptyIdentifiers) {
  struct Case {
    const char* fileBuild;
    const char* asked;
    bool expected;
  };
  for (const Case& c : {Case{"b1", "b1", true}, Case{"b1", "b2", false}, Case{"b1", nullptr, false},
                        Case{"", "", false}, Case{"", nullptr, false}}) {
    ReplayReader reader;
    ASSERT_TRUE(reader.Parse(test::AssembleReplayFile(TestHeader(c.fileBuild), {}, {})));
    EXPECT_EQ(c.expected, reader.IsFromBuild(c.asked)) << c.fileBuild << " / " << (c.asked ? c.asked : "none");
  }
}

// Each case changes one thing in a good three-frame file, and the reason must name what was wrong.
// Cases that lose the index are refused because no whole frame is left to recover; the later ones
// keep a usable trailer whose entries or records do not add up.
TEST(ReplayReader, DamagedFilesAreRefusedWithAReason) {
  ReplayFrame f = test::MakeReplayScene(5, 12);
  std::vector<ReplayFrame> frames(3, f);
  frames[1].objects[0].position.x = 3;
  const std::vector<uint8_t> good = Record(frames);
  const size_t headerSize = test::ReplayHeaderBytes(TestHeader()).size();
  ReplayReader probe;
  ASSERT_TRUE(probe.Parse(good)) << probe.Error();
  // The trailer is a 4-byte count, 9 bytes for each frame (8 of offset, 1 of kind) and the 8-byte
  // offset of the index itself. For three frames that is 4 + 27 + 8 = 39 bytes, so entry 1 starts
  // at indexOffset + 4 + 9 and its kind lies 8 bytes further on.
  const uint64_t indexOffset = good.size() - 12 - 3 * 9;

  auto setU64 = [](std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
  auto setU32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "header"},
      {"ends inside the header", [&](auto& b) { b.resize(headerSize - 1); }, "header"},
      {"bad magic", [](auto& b) { b[0] = 'X'; }, "magic"},
      {"version 1", [&](auto& b) { setU32(b, 4, 1); }, "version 1"},
      {"header only (closed before the first frame was written)", [&](auto& b) { b.resize(headerSize); },
       "no whole frame"},
      {"no index and the first frame cut off", [&](auto& b) { b.resize(headerSize + 50); }, "no whole frame"},
      {"no index and the first record damaged", [&](auto& b) {
         // Cutting at the index forces the walk over the records, which then fails on the first
         // one. The same inflated count with the index left in place, further down, is reported as
         // frame 0 instead.
         b.resize(indexOffset);
         setU32(b, headerSize + 45, 0x7FFFFFFF);
       }, "no whole frame"},
      {"entry offset at the index", [&](auto& b) { setU64(b, indexOffset + 4 + 9, indexOffset); }, "frame 1"},
      {"entry offset inside a record", [&](auto& b) { setU64(b, indexOffset + 4 + 9, headerSize + 3); }, "frame 1"},
      {"index kind disagrees", [&](auto& b) { b[indexOffset + 4 + 9 + 8] = 1; }, "frame 1"},
      {"unknown kind", [&](auto& b) { b[indexOffset + 4 + 8] = 7; }, "kind"},
      {"record count inflated", [&](auto& b) { setU32(b, headerSize + 45, 0x7FFFFFFF); }, "frame 0"},
      {"stray bytes before the index", [&](auto& b) {
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(indexOffset), 0);
         // The inserted byte moves the index by one, so the offset in the last 8 bytes is moved
         // too. The trailer then fits again, and the gap between the last record and the index is
         // the one thing wrong.
         setU64(b, b.size() - 8, indexOffset + 1);
       }, "stray"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    ReplayReader reader;
    EXPECT_FALSE(reader.Parse(bytes)) << c.name;
    EXPECT_NE(std::string::npos, reader.Error().find(c.reason)) << c.name << ": " << reader.Error();
  }
}

// A recording closed without frames has a trailer with count 0 and is valid. This differs from the
// header-only file above, which has no trailer and is refused.
TEST(ReplayReader, ZeroFramesParseAndHaveNothingToDecode) {
  ReplayReader reader;
  ASSERT_TRUE(reader.Parse(Record({})));
  EXPECT_EQ(0u, reader.FrameCount());
  ReplayFrame out;
  EXPECT_FALSE(reader.DecodeFrame(0, out));
}

TEST(ReplayReader, LoadReportsWhyAFileIsRefused) {
  test::TempDir dir;
  ReplayReader reader;
  EXPECT_FALSE(reader.Load((dir / "none.drevreplay").string()));
  EXPECT_FALSE(reader.Error().empty());
  // Four bytes end inside the header, so the refusal must speak of the header.
  dir.write("bad.drevreplay", "RPLY");
  EXPECT_FALSE(reader.Load((dir / "bad.drevreplay").string()));
  EXPECT_NE(std::string::npos, reader.Error().find("header")) << reader.Error();
  EXPECT_FALSE(reader.Load(dir.path().string()));  // a folder
}

// A recording cut off anywhere (the game crashed while recording, or while closing the
// file) keeps every frame whose record lies whole before the cut, and nothing else.
TEST(ReplayReader, EveryTruncationKeepsTheWholeFramesBeforeTheCut) {
  ReplayFrame f = test::MakeReplayScene(5, 13, 2);
  std::vector<ReplayFrame> frames;
  for (uint32_t i = 0; i < 12; ++i) {
    frames.push_back(f);
    test::StepReplayScene(f, i);
  }
  const std::vector<uint8_t> good = Record(frames);
  // The loop below copies and parses a prefix for every byte of the file, so its cost grows with
  // the square of the size; this bound keeps the test quick.
  ASSERT_LT(good.size(), 40000u);
  ReplayReader full;
  ASSERT_TRUE(full.Parse(good));
  ASSERT_FALSE(full.Recovered());
  std::vector<uint64_t> ends;  // where each record ends
  // Records follow each other without gaps, so the start of record i is the end of record i - 1.
  // The last one ends where the trailer begins.
  for (uint32_t i = 1; i < full.FrameCount(); ++i) ends.push_back(full.FrameOffset(i));
  ends.push_back(good.size() - ReplayTrailerBytes(full.FrameCount()));

  for (size_t n = 0; n < good.size(); ++n) {
    // Counts the records that end at or before the cut. With n equal to ends[0] the first frame is
    // whole and the count is 1; one byte less gives 0, and the file must be refused.
    const uint32_t whole = static_cast<uint32_t>(std::upper_bound(ends.begin(), ends.end(), n) - ends.begin());
    ReplayReader reader;
    bool ok = reader.Parse(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_EQ(whole > 0, ok) << "prefix of " << n << " bytes: " << reader.Error();
    if (!ok) continue;
    // The loop stops short of the full size, so some of the trailer is missing from each prefix,
    // even when all 12 records are whole.
    ASSERT_TRUE(reader.Recovered());
    ASSERT_EQ(whole, reader.FrameCount()) << "prefix of " << n << " bytes";
    // Cut just after a record or in the middle of the last one: the kept frames play.
    if (n == ends[whole - 1] || n == (ends[whole - 1] + (whole < ends.size() ? ends[whole] : good.size())) / 2) {
      // Decoding at every cut would be slow, so it is done at two kinds of cut: right at the end
      // of a record, and halfway to the next end, or to the end of the file after the last record.
      for (uint32_t i = 0; i < whole; ++i) {
        ReplayFrame decoded;
        ASSERT_TRUE(reader.DecodeFrame(i, decoded));
        test::ExpectReplayFramesEqual(test::SortedReplayFrame(frames[i]), decoded);
      }
    }
  }
}

// A damaged trailer (its count, or an index offset off the end) is not trusted: the
// records themselves are walked, and all of them are whole here.
TEST(ReplayReader, AnUnusableIndexIsRebuiltFromTheRecords) {
  ReplayFrame f = test::MakeReplayScene(5, 14);
  std::vector<ReplayFrame> frames;
  for (uint32_t i = 0; i < 130; ++i) {  // a second keyframe at 120
    frames.push_back(f);
    test::StepReplayScene(f, i);
  }
  const std::vector<uint8_t> good = Record(frames);
  const uint64_t indexOffset = good.size() - ReplayTrailerBytes(frames.size());
  auto setU64 = [](std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
  auto setU32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  // The count must match the trailer's size exactly. For 130 frames the trailer takes 12 + 9 * 130
  // = 1182 bytes, so a count of 131 or 129 does not fit and the index is dropped, though its
  // entries are intact.
  const std::pair<const char*, std::function<void(std::vector<uint8_t>&)>> cases[] = {
      {"never closed", [&](auto& b) { b.resize(indexOffset); }},
      {"index offset past the end", [&](auto& b) { setU64(b, b.size() - 8, b.size()); }},
      {"index count too large", [&](auto& b) { setU32(b, indexOffset, 131); }},
      {"index count too small", [&](auto& b) { setU32(b, indexOffset, 129); }},
      {"index cut in its last entry", [&](auto& b) { b.resize(b.size() - 12); }},
  };
  for (const auto& [name, damage] : cases) {
    std::vector<uint8_t> bytes = good;
    damage(bytes);
    ReplayReader reader;
    ASSERT_TRUE(reader.Parse(bytes)) << name << ": " << reader.Error();
    EXPECT_TRUE(reader.Recovered()) << name;
    ASSERT_EQ(130u, reader.FrameCount()) << name;
    // The walk must find the kinds as well as the offsets: decoding frame 125 starts from the
    // keyframe at 120.
    EXPECT_EQ(1, reader.FrameKind(120)) << name;
    ReplayFrame decoded;
    ASSERT_TRUE(reader.DecodeFrame(125, decoded)) << name;
    test::ExpectReplayFramesEqual(test::SortedReplayFrame(frames[125]), decoded);
  }
}

// The game killed while recording: the file on disk, as the writer left it, plays.
TEST(ReplayReader, ARecordingThatWasNeverClosedLoadsWithAWarning) {
  test::TempDir dir;
  const std::string path = (dir / "crash.drevreplay").string();
  ReplayWriter writer;
  ASSERT_TRUE(writer.Open(path, TestHeader(), 0));
  ReplayFrame f = test::MakeReplayScene(12, 15);
  std::vector<ReplayFrame> frames;
  for (uint32_t i = 0; i < 7; ++i) {
    frames.push_back(f);
    ASSERT_TRUE(writer.WriteFrame(f));
    test::StepReplayScene(f, i);
  }
  // Empties the log so that the newest line read below comes from this load.
  LogRing::Instance().ResetForTest();
  ReplayReader reader;
  // Loading before Close works only if each WriteFrame has handed its record to the file by the
  // time it returns. A writer that held frames back in a buffer would fail here.
  ASSERT_TRUE(reader.Load(path)) << reader.Error();  // the writer is still open
  EXPECT_TRUE(reader.Recovered());
  ASSERT_EQ(7u, reader.FrameCount());
  ReplayFrame last;
  ASSERT_TRUE(reader.DecodeFrame(6, last));
  test::ExpectReplayFramesEqual(test::SortedReplayFrame(frames[6]), last);
  std::vector<std::string> log = LogRing::Instance().NewestLines(1);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(std::string::npos, log.front().find("F1762:")) << log.front();
  EXPECT_NE(std::string::npos, log.front().find("not closed")) << log.front();

  ASSERT_TRUE(writer.Close());
  // The same reader is used again, so a load must also clear the recovered mark of the one before.
  ASSERT_TRUE(reader.Load(path));
  EXPECT_FALSE(reader.Recovered());
  EXPECT_EQ(7u, reader.FrameCount());
}

// The reader holds a whole file in memory: a file over the limit is refused before a
// byte of it is read, and the writer never produces one.
TEST(ReplayReader, FilesOverTheSizeLimitAreRefusedBeforeReading) {
  test::TempDir dir;
  const std::string huge = (dir / "huge.drevreplay").string();
  {
    FILE* file = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // Sets the length to one byte over the limit without writing data, so the file takes hardly
    // any disk space.
    ASSERT_EQ(0, ftruncate(fileno(file), static_cast<off_t>(kReplayMaxFileBytes + 1)));  // sparse
    std::fclose(file);
  }
  ReplayReader reader;
  EXPECT_FALSE(reader.Load(huge));
  EXPECT_NE(std::string::npos, reader.Error().find("larger than the largest replay")) << reader.Error();

  // Writer and reader share the limit: with room for exactly three frames and their
  // index, the fourth frame is refused (as at a cap) and the reader takes the file.
  std::vector<ReplayFrame> frames;
  ReplayFrame f = test::MakeReplayScene(6, 16, 2);
  for (uint32_t i = 0; i < 5; ++i) {
    frames.push_back(f);
    test::StepReplayScene(f, i, 1);
  }
  const std::vector<uint8_t> unlimited = Record(frames);
  ReplayReader probe;
  ASSERT_TRUE(probe.Parse(unlimited));
  // Record 3 starts where the third frame ends, so this is the exact size of a closed file with
  // three frames. A fourth would need its own record and 9 more index bytes.
  const uint64_t limit = probe.FrameOffset(3) + ReplayTrailerBytes(3);

  auto disk = std::make_shared<ReplayMemoryDisk>();
  ReplayWriter writer(limit);
  ASSERT_TRUE(writer.OpenOutput(test::MakeReplayMemoryOutput(disk), "memory", TestHeader(), 0));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(writer.WriteFrame(frames[i]));
  EXPECT_FALSE(writer.WriteFrame(frames[3]));
  EXPECT_TRUE(writer.IsCapped());
  // Once capped, the writer refuses later frames too, so the recording has no hole in the middle.
  EXPECT_FALSE(writer.WriteFrame(frames[4]));
  ASSERT_TRUE(writer.Close());
  // Closing still succeeds at the cap, because the room for the trailer was kept free, and the
  // file fills the limit to the byte.
  EXPECT_EQ(limit, disk->bytes.size());
  ReplayReader limited(limit);
  ASSERT_TRUE(limited.Parse(disk->bytes)) << limited.Error();
  EXPECT_FALSE(limited.Recovered());
  EXPECT_EQ(3u, limited.FrameCount());
  std::vector<uint8_t> over = disk->bytes;
  // A file of exactly the limit was accepted above; one byte more must be refused for its size,
  // not taken as a file with a damaged trailer.
  over.resize(limit + 1);
  EXPECT_FALSE(limited.Parse(over));
  EXPECT_NE(std::string::npos, limited.Error().find("larger than the largest replay")) << limited.Error();
}

}  // namespace
}  // namespace drev::engine
