// Rendering of segment lists to event tracks: pattern choice, variations, channel
// assignment, events, marks and the render limits.
#include <gtest/gtest.h>

#include "audio/music_track_render.h"
#include "support/audio/style_writer.h"

namespace drev::audio {
namespace {

// Ticks per quarter note passed to the renderer. A 4/4 measure is therefore 4 * 768 = 3072 ticks
// and a two-measure pattern lasts 6144, the figures behind the expected values below.
constexpr int32_t kQ = 768;

// With the defaults, a length of 0 lets the pattern decide how long a pass lasts, and 0 repeats
// means one pass. Repeats count the extra passes, so 2 gives three.
SegmentData Segment(int32_t groove, int32_t length = 0, int32_t repeats = 0) {
  SegmentData s;
  s.name = "seg";
  s.grooveLevel = groove;
  s.length = length;
  s.repeats = repeats;
  return s;
}

// One pattern of 2 measures of 4/4 with one part of one note.
MusicStyle TwoMeasureStyle() {
  // The part and the reference to it are joined by the id 1, not by position. The 100 in the note
  // is its duration in ticks, while the 1 and 100 of the pattern are its groove range, both ends
  // included.
  MusicStyle s;
  s.parts.push_back(test::TestPart(1, {test::TestNote(0, 60, 100)}, 2));
  s.patterns.push_back(test::TestPattern("A", 1, 100, {test::TestPartRef(1, 0)}));
  return s;
}

// The seed is fixed so that random choices repeat from run to run. A caller that passes its own
// state can carry variation counters from one render to the next.
MusicTrack Render(const MusicStyle& style, std::vector<SegmentData> segments, VariationState* state = nullptr,
                  const ProgramMap& map = {}) {
  MusicTrack t;
  TrackRenderOptions o;
  o.state = state;
  o.seed = 1;
  RenderSegmentsToTrack(t, style, IntensityLoop{std::move(segments), 100.0}, 100.0, map, kQ, o);
  return t;
}

// A track with a length but no events still counts as having content, which matters for segments
// that consist of empty measures.
TEST(MusicTrack, Defaults) {
  MusicTrack t;
  EXPECT_TRUE(t.events.empty());
  EXPECT_EQ(t.length, 0u);
  EXPECT_DOUBLE_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.ticksPerQuarter, 768);
  EXPECT_FALSE(t.HasContent());
  t.length = 1;
  EXPECT_TRUE(t.HasContent());
}

// The values match xorshift with shifts of 13 left, 17 right and 5 left. From 1 the first step
// gives 8193, the second changes nothing, and the third gives 8193 ^ 262176 = 270369. The argument
// is updated in place, so the second call continues from the first result.
TEST(VariationRandom, XorShiftSequenceAndSeeds) {
  uint32_t x = 1;
  EXPECT_EQ(NextRandom(x), 270369u);
  EXPECT_EQ(NextRandom(x), 67634689u);
  EXPECT_EQ(x, 67634689u);
  // Xorshift maps 0 to 0 forever, so a zero seed has to be replaced by a nonzero constant.
  VariationState zero(0);
  EXPECT_EQ(zero.seed, 0x9e3779b9u);
  zero.counters[{"p", 0}] = 3;
  zero.locks[1] = 2;
  zero.lastInstance = 4;
  // A new render forgets the locks and the last instance but keeps the counters, so sequential
  // parts go on where the previous render stopped. Only the reseed below clears the counters too.
  zero.BeginRender();
  EXPECT_EQ(zero.counters.size(), 1u);
  EXPECT_TRUE(zero.locks.empty());
  EXPECT_EQ(zero.lastInstance, -1);
  zero.Reseed(5);
  EXPECT_EQ(zero.seed, 5u);
  EXPECT_TRUE(zero.counters.empty());
}

TEST(TrackRender, RepeatedSegmentLengthAndSegmentMarks) {
  // Two repeats make three passes of 6144 ticks, 18432 in total, with one segment mark per pass
  // and one measure mark every 3072 ticks.
  MusicTrack t = Render(TwoMeasureStyle(), {Segment(50, 0, 2)});
  EXPECT_EQ(t.length, 18432u);
  EXPECT_EQ(t.segmentMarks, (std::vector<uint32_t>{0, 6144, 12288}));
  std::vector<uint32_t> marks;
  for (uint32_t m = 0; m < 18432; m += 3072) marks.push_back(m);
  EXPECT_EQ(t.measureMarks, marks);
  EXPECT_DOUBLE_EQ(t.tempo, 100.0);
  // Program select first, then 3 passes of note on / off.
  ASSERT_EQ(t.events.size(), 7u);
  EXPECT_EQ(t.events[0].kind, kMusicProgram);
  // Index 0 is the program select and each pass adds two events, so index 5 is the note on of the
  // third pass, at 2 * 6144. The program is not sent again on a repeat.
  EXPECT_EQ(t.events[5], (MusicEvent{12288, 0, kMusicNoteOn, 60, 100}));
}

TEST(TrackRender, MissingGrooveLeavesEmptyMeasuresOrEndsThePass) {
  // The only pattern covers grooves 1 to 100, so groove 120 finds nothing. The segment length then
  // decides whether there is time to fill.
  MusicStyle s = TwoMeasureStyle();
  MusicTrack with_length = Render(s, {Segment(120, 3 * 3072)});
  EXPECT_TRUE(with_length.events.empty());
  EXPECT_EQ(with_length.length, 9216u);
  EXPECT_EQ(with_length.measureMarks, (std::vector<uint32_t>{0, 3072, 6144}));
  // With neither a pattern nor a length there is nothing to advance by, so the pass ends at once.
  // Its start is still marked.
  MusicTrack without = Render(s, {Segment(120, 0)});
  EXPECT_EQ(without.length, 0u);
  EXPECT_TRUE(without.measureMarks.empty());
  EXPECT_EQ(without.segmentMarks, std::vector<uint32_t>{0});
}

TEST(TrackRender, GrooveCommandsPickPatternsAlongTheSegment) {
  MusicStyle s = TwoMeasureStyle();
  // Narrowing A to 1 to 10 keeps its range apart from B's 11 to 20, so each groove level has
  // exactly one candidate.
  s.patterns[0].grooveTop = 10;
  s.parts.push_back(test::TestPart(2, {test::TestNote(0, 72)}, 2));
  s.patterns.push_back(test::TestPattern("B", 11, 20, {test::TestPartRef(2, 1)}));
  // The length holds four pattern instances. The segment's own groove 0 matches no pattern, so the
  // notes can only come from the commands.
  SegmentData seg = Segment(0, 4 * 6144);
  // Each command holds time, command and groove. The second falls on the third instance, since 2 *
  // 6144 = 12288, and switches from A to B there; it stays in force for the fourth.
  seg.commands = {{0, 0, 5}, {12288, 0, 15}};
  MusicTrack t = Render(s, {seg});
  std::vector<std::pair<uint32_t, int>> ons;
  for (const MusicEvent& e : t.events)
    if (e.kind == kMusicNoteOn) ons.push_back({e.tick, e.data1});
  EXPECT_EQ(ons, (std::vector<std::pair<uint32_t, int>>{{0, 60}, {6144, 60}, {12288, 72}, {18432, 72}}));
}

TEST(TrackRender, StemChoosesAmongCandidatesElseFirstPattern) {
  MusicStyle s = TwoMeasureStyle();
  s.patterns[0].styleStem = "calm";
  // The copy keeps the groove range, so both patterns fit level 50 and only the stem can separate
  // them.
  StylePattern b = s.patterns[0];
  b.name = "B";
  b.styleStem = "action";
  s.patterns.push_back(b);
  // The results are pointers into the style's pattern vector and are compared by address. Adding
  // patterns while holding them could leave them dangling.
  EXPECT_EQ(FindPatternCandidates(s, 50, "action"), std::vector<const StylePattern*>{&s.patterns[1]});
  EXPECT_EQ(FindPatternCandidates(s, 50, "none"), std::vector<const StylePattern*>{&s.patterns[0]});
  // The fallback to the first pattern applies only among those whose groove range fits. Level 101
  // is above both ranges, so the list is empty.
  EXPECT_TRUE(FindPatternCandidates(s, 101, "").empty());
  s.patterns[1].styleStem = "calm";
  EXPECT_EQ(FindPatternCandidates(s, 50, "calm").size(), 2u);
}

TEST(TrackRender, MissingPartsContributeNothing) {
  MusicStyle s = TwoMeasureStyle();
  s.patterns[0].partRefs.push_back(test::TestPartRef(9, 5));  // no such part
  s.parts.push_back(test::TestPart(3, {}));                   // no notes
  s.patterns[0].partRefs.push_back(test::TestPartRef(3, 6));
  MusicTrack t = Render(s, {Segment(50)});
  for (const MusicEvent& e : t.events) EXPECT_EQ(e.channel, 0);
  // One program select, one note on and one note off, all from the valid part. The other two
  // references get no setup events either.
  EXPECT_EQ(t.events.size(), 3u);
}

TEST(TrackRender, NoteTimingEdges) {
  MusicStyle s = TwoMeasureStyle();
  s.parts[0].beat = 0;  // counts as a quarter-note beat
  // Four grids make a beat of 768 ticks, so a grid is 192. Grid 4 less 20 starts at 748 and ends
  // at 798, grid 40 would start at 7680, and grid 1 starts at 192.
  s.parts[0].notes = {test::TestNote(4, 61, 50, 100, 0, -20),  // beat 1 minus 20 ticks
                      test::TestNote(0, 62, 50, 100, 0, -30),  // before 0: moved to 0, keeps duration
                      test::TestNote(40, 63),                  // beat 10: after the instance end (6144)
                      test::TestNote(1, 64, -5)};              // negative duration ends where it starts
  MusicTrack t = Render(s, {Segment(50)});
  std::map<int, std::pair<uint32_t, uint32_t>> spans;
  for (const MusicEvent& e : t.events) {
    if (e.kind == kMusicNoteOn) spans[e.data1].first = e.tick;
    if (e.kind == kMusicNoteOff) spans[e.data1].second = e.tick;
  }
  EXPECT_EQ(spans[61], (std::pair<uint32_t, uint32_t>{748, 798}));
  EXPECT_EQ(spans[62], (std::pair<uint32_t, uint32_t>{0, 50}));
  // Looked up with count, because indexing the map would insert the missing key.
  EXPECT_FALSE(spans.count(63));
  EXPECT_EQ(spans[64], (std::pair<uint32_t, uint32_t>{192, 192}));
  // Events must come out in tick order even though the notes were listed out of order.
  for (size_t i = 1; i < t.events.size(); ++i) EXPECT_LE(t.events[i - 1].tick, t.events[i].tick);
}

TEST(TrackRender, ChannelsSkipNineForMelodicPartsAndSetupUsesBand) {
  MusicStyle s;
  StylePattern pat = test::TestPattern("A", 1, 100, {});
  for (int i = 0; i < 11; ++i) {
    s.parts.push_back(test::TestPart(uint8_t(i + 1), {test::TestNote(0, uint8_t(40 + i))}));
    pat.partRefs.push_back(test::TestPartRef(uint8_t(i + 1), int16_t(i)));
  }
  s.patterns.push_back(pat);
  // Bands are matched to parts by logical part number. The first sets preset 0x11, volume 90 and
  // pan 10; the top bit of the second marks it as drums.
  s.bands.push_back(test::TestBand(0, 0x00000011, 90, 10));
  s.bands.push_back(test::TestBand(1, 0x80000000u | 2));
  std::vector<ChannelAssignment> a = AssignTrackChannels(s, {&s.patterns[0]});
  ASSERT_EQ(a.size(), 11u);
  EXPECT_EQ(a[8].channel, 8);
  EXPECT_EQ(a[9].channel, 10);  // the tenth melodic part skips channel 9
  EXPECT_EQ(a[10].channel, 11);

  // The map entry replaces the drum band's own preset 2 with 4. That part stays on channel 1:
  // being drums does not move it to 9.
  MusicTrack t = Render(s, {Segment(50)}, nullptr, {{1, 4}});
  EXPECT_EQ(t.events[0], (MusicEvent{0, 0, kMusicProgram, 0, 0x11}));
  EXPECT_EQ(t.events[1], (MusicEvent{0, 0, kMusicController, 7, 90}));
  EXPECT_EQ(t.events[2], (MusicEvent{0, 0, kMusicController, 10, 10}));
  EXPECT_EQ(t.events[3], (MusicEvent{0, 1, kMusicProgram, 128, 4}));  // drum bank, preset from the map
  // Each part with a band takes three setup events, program, volume and pan, so the third part
  // begins at index 6.
  EXPECT_EQ(t.events[6], (MusicEvent{0, 2, kMusicProgram, 0, 2}));    // no band: the part id
}

TEST(TrackRender, DrumPartTakesNineWhenTheCounterStandsThere) {
  MusicStyle s;
  StylePattern pat = test::TestPattern("A", 1, 100, {});
  for (int i = 0; i < 10; ++i) {
    s.parts.push_back(test::TestPart(uint8_t(i + 1), {test::TestNote(0, 40)}));
    pat.partRefs.push_back(test::TestPartRef(uint8_t(i + 1), int16_t(i)));
  }
  s.patterns.push_back(pat);
  // The tenth part would skip to channel 10 if it were melodic, but its drum band lets it keep 9.
  s.bands.push_back(test::TestBand(9, 0x80000000u));
  EXPECT_EQ(AssignTrackChannels(s, {&s.patterns[0]})[9].channel, 9);
}

TEST(Variations, SequentialStepsAndLocksShareWithinAnInstance) {
  // The last two arguments of a reference are its lock number and its random mode. Reference 0 is
  // sequential and unlocked; references 1 and 2 share lock 3.
  StylePattern p = test::TestPattern("P", 1, 100, {test::TestPartRef(1, 0, 0, 0), test::TestPartRef(2, 1, 3, 1),
                                                   test::TestPartRef(3, 2, 3, 1)});
  VariationState st(7);
  // Sequential: enabled variations 1, 4 and 6, in turn.
  uint32_t mask = (1u << 1) | (1u << 4) | (1u << 6);
  std::vector<int> seq;
  // The sequential counter moves once per instance and wraps after the last enabled bit, hence 1
  // again on the fourth call.
  for (int k = 0; k < 4; ++k) seq.push_back(ChooseVariation(st, k, p, 0, mask));
  EXPECT_EQ(seq, (std::vector<int>{1, 4, 6, 1}));

  // Locked: references 1 and 2 share lock 3 within one instance.
  int shared_differs = 0, previous = -1;
  for (int k = 10; k < 40; ++k) {
    int a = ChooseVariation(st, k, p, 1, 0);
    int b = ChooseVariation(st, k, p, 2, 0);
    EXPECT_EQ(a, b);
    // Counts changes between neighbouring instances. A lock that outlived its instance would leave
    // this at 0.
    if (previous >= 0 && a != previous) ++shared_differs;
    previous = a;
  }
  EXPECT_GT(shared_differs, 0);  // chosen afresh per instance
  // A locked variation outside the part's mask maps into it.
  st.lastInstance = 99;
  // The lock is planted by hand. The last instance was set to 99 first, because a call for a
  // different instance would discard the lock before using it.
  st.locks = {{3, 5}};
  EXPECT_EQ(ChooseVariation(st, 99, p, 2, (1u << 0) | (1u << 2)), 2);  // 5 mod 2 = 1 -> bit 2
  EXPECT_EQ(ChooseVariation(st, 99, p, 2, 1u << 5), 5);
  // An index outside the references draws from the mask.
  EXPECT_EQ(ChooseVariation(st, 0, p, 7, 1u << 9), 9);
}

TEST(Variations, NotesFollowTheChosenVariation) {
  MusicStyle s = TwoMeasureStyle();
  // Bit n of a note's mask means it plays in variation n: 60 in variation 0 and 62 in variation 1.
  // The mask 0 of note 64 makes it play in both passes.
  s.parts[0].notes = {test::TestNote(0, 60, 10, 100, 0x1), test::TestNote(0, 62, 10, 100, 0x2),
                      test::TestNote(0, 64, 10, 100, 0)};
  s.parts[0].variationChoices[0] = 1;
  s.parts[0].variationChoices[1] = 1;
  s.patterns[0].partRefs[0].randomVariation = 0;  // sequential: variation 0, then 1
  // Shared by both renders so that the sequential counter survives. With a fresh state each time,
  // both passes would play variation 0.
  VariationState st(3);
  std::vector<std::vector<int>> played;
  for (int pass = 0; pass < 2; ++pass) {
    MusicTrack t = Render(s, {Segment(50)}, &st);
    std::vector<int> notes;
    for (const MusicEvent& e : t.events)
      if (e.kind == kMusicNoteOn) notes.push_back(e.data1);
    played.push_back(notes);
  }
  EXPECT_EQ(played[0], (std::vector<int>{60, 64}));
  EXPECT_EQ(played[1], (std::vector<int>{62, 64}));
}

TEST(RenderLimits, EndlessAndHugeRepeatCountsStayBounded) {
  MusicStyle s = TwoMeasureStyle();
  // An endless count is rendered as a single pass, not as billions of them.
  MusicTrack endless = Render(s, {Segment(50, 0, -1)});  // 0xFFFFFFFF
  EXPECT_EQ(endless.length, 6144u);
  EXPECT_EQ(endless.segmentMarks, std::vector<uint32_t>{0});

  MusicTrack many = Render(s, {Segment(50, 0, 1000000)});
  // The cap applies to the repeats, and the first pass comes on top of it.
  EXPECT_EQ(many.segmentMarks.size(), size_t(kMaxSegmentRepeats) + 1);

  // A very long segment whose groove has no pattern: empty measures up to the cap.
  MusicTrack gaps = Render(s, {Segment(120, INT32_MAX)});
  EXPECT_LE(gaps.measureMarks.size(), kMaxRenderSteps);
  // The length may differ from the tick cap by at most one 4/4 measure, 3072 ticks. The lower
  // bound below shows that the tick cap stops this render, not the step cap.
  EXPECT_LE(int64_t(gaps.length), kMaxTrackTicks + 3072);
  EXPECT_GT(int64_t(gaps.length), kMaxTrackTicks - 3072);
}

}  // namespace
}  // namespace drev::audio
