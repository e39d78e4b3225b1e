// The snapshot <-> replay frame mapping: a snapshot recorded, written, read back and
// played comes back as the same snapshot; broken ranges record nothing rather than
// reading past the shared lists.
#include <gtest/gtest.h>

#include <string>

#include "render/frame/render_snapshot.h"
#include "support/temp_dir.h"
#include "tools/replay_reader.h"
#include "tools/replay_snapshot.h"
#include "tools/replay_writer.h"

namespace drev::engine {
namespace {

// A snapshot with one object of each kind that owns side-list ranges, and view state in
// every group.
void FillScene(RenderSnapshot& s) {
  // Clearing first makes the result the same for a new and for a used snapshot.
  s.Clear();
  s.frameNumber = 42;
  s.timeStamp = 3.5;
  s.cameraPosition = {10, 20, 30};
  s.cameraRotation = {0, 0.6f, 0, 0.8f};
  s.nodes.push_back({{9, 9, 9}, {}});  // a pose no entry owns: ranges need not start at 0

  RenderSnapshotEntry& model = s.AddEntry();
  model.handle = 0x80010002;
  model.type = kSnapModel;
  model.renderStyle = 4;
  model.hiddenSecondary = 1;
  model.firstPerson = 1;
  model.viewModelBits = 2;
  model.flags = 0x41;
  model.position = {1, 2, 3};
  model.rotation = {0, 0, 0.6f, 0.8f};
  model.scale = {2, 2, 2};
  model.sunVisibility = 0.25f;
  model.vehicleHandsNodes[1] = 0x1122334455667788ull;
  model.animState.animation = 3;
  model.animState.timeMs = 125;
  model.animState.lastSampled = 0.5f;
  model.handsLayers[1].node = 4;
  model.handsLayers[1].squash = 0.5f;
  // The model owns nodes 1 and 2, the two pushed next; node 0 belongs to no entry.
  model.nodeFirst = 1;
  model.nodeCount = 2;
  s.nodes.push_back({{1, 0, 0}, {0, 0, 0, 1}});
  s.nodes.push_back({{0, 1, 0}, {0, 1, 0, 0}});
  // The list holds three nodes at this point, so the render pose takes nodes 3 and 4. No separate
  // count is set for it; the recording test expects two poses, the same number as nodeCount.
  model.renderPoseFirst = static_cast<int32_t>(s.nodes.size());
  s.nodes.push_back({{5, 0, 0}, {0, 0, 0, 1}});
  s.nodes.push_back({{0, 5, 0}, {0, 0, 0, 1}});
  model.trackerFirst = 0;
  model.trackerCount = 1;
  SnapshotAnimTracker tracker;
  tracker.state.animation = 7;
  tracker.weightSet = 2;
  s.trackers.push_back(tracker);

  RenderSnapshotEntry& fire = s.AddEntry();
  fire.handle = 7;
  fire.type = kSnapParticles;
  fire.text = "sprites/flame.spr";
  fire.particleFirst = 0;
  fire.particleCount = 2;
  s.particles.push_back({{1, 1, 1}, 4, 1, 0.5f, 0, 1});
  s.particles.push_back({{2, 2, 2}, 8, 1, 1, 1, 0.5f});

  RenderSnapshotEntry& canvas = s.AddEntry();
  canvas.handle = 9;
  canvas.type = kSnapCanvas;
  canvas.canvasFirst = 0;
  canvas.canvasCount = 1;
  SnapshotCanvasPoly& poly = s.canvasPolys.Add();
  poly.firstFloat = 0;
  poly.vertexCount = 3;
  poly.texture = "tex/glass.dtx";
  poly.additive = 1;
  // Three vertices at nine floats each make the 27 values.
  for (int i = 0; i < 27; ++i) s.canvasFloats.push_back(static_cast<float>(i));
  canvas.lineFirst = 0;
  canvas.lineCount = 1;
  SnapshotLineSegment line;
  line.a = {1, 2, 3};
  line.b = {4, 5, 6};
  line.colourB[3] = 0.25f;
  s.lines.push_back(line);

  RenderSnapshotEntry& water = s.AddEntry();
  water.handle = 11;
  water.type = kSnapPolyGrid;
  water.polyGridIndex = 0;
  SnapshotPolyGrid& grid = s.polygrids.Add();
  grid.width = 2;
  grid.height = 2;
  // One height per grid point: 2 * 2 = 4.
  grid.heights = {1, 2, 3, 4};
  grid.colours[5] = 200;
  // The texture is a fixed-size char array, so snprintf bounds the copy and terminates it.
  std::snprintf(grid.texture, sizeof grid.texture, "tex/water.dtx");
  grid.tail[3] = 0x3F800000;

  SnapshotLight light;
  light.position = {5, 5, 5};
  light.radius = 300;
  light.r = 1;
  light.handle = 77;  // not recorded: played back as 0
  s.lights.push_back(light);
  s.flashlight.valid = 1;
  s.flashlight.direction = {0, 0, 1};
  s.fog.valid = s.fog.enable = 1;
  s.fog.farZ = 900;
  s.sky.valid = 1;
  s.sky.definition.boxMax = {64, 64, 64};
  s.skyObjectNames.Add().name = "SkyDome";
  SnapshotWorldModel& door = s.worldModels.Add();
  door.name = "Door01";
  door.position = {3, 0, 3};
  door.keepPlacement = 1;
  s.interfaceVisible = 1;
  s.infraredActive = 1;
  s.infraredA[1] = 0.5f;
  s.reticleKind = 2;
  s.sunglassLens = 12;
  s.mainHandRight = 0;
  s.handsBlock.active = 1;
  s.handsBlock.holdWeight[1] = 0.5f;
  // The weapon pose points at node 1, which the model entry also uses. Ranges may overlap in a
  // snapshot, but recording copies the pose separately.
  s.handsBlock.weaponPoseStart = 1;
  s.handsBlock.weaponPoseCount = 1;
  s.vehicleHands.hands[1].handNode = 6;
  s.viewWeapon = 0x80010002;
  s.gunMountA.gunMode = 1;
  s.gunMountA.engageCount = 3;
  s.vrPose.markEpoch = 12345;
  s.vrPose.rayEnd = {7, 8, 9};
  s.gunMountB.mods[2].valid = 1;
  s.handSockets.referenceHeight = 1.7f;
  s.vrHandPoses.valid = 1;
  s.vrHandPoses.hands[0].nodes[2] = 5;
  s.anchor = {0.1f, 0.2f, 0.3f};
  s.worldScale = 1.25f;
  s.roomScaleActive = 1;
}

void ExpectFramesEqual(const ReplayFrame& a, const ReplayFrame& b) {
  EXPECT_EQ(a.frameNumber, b.frameNumber);
  EXPECT_EQ(a.clockSeconds, b.clockSeconds);
  // A size mismatch must leave the helper here, because the loop below indexes both lists by the
  // same i.
  ASSERT_EQ(a.objects.size(), b.objects.size());
  for (size_t i = 0; i < a.objects.size(); ++i)
    EXPECT_TRUE(ReplayObjectRecord::Equals(a.objects[i], b.objects[i])) << "record " << i;
  for (int g = 0; g < kReplayViewGroupCount; ++g) EXPECT_TRUE(ReplayViewGroupEquals(g, a.view, b.view)) << "group " << g;
}

TEST(ReplaySnapshotTest, RecordedSnapshotPlaysBackAsTheSameSnapshot) {
  RenderSnapshot scene;
  FillScene(scene);
  ReplayFrame recorded;
  BuildReplayFrame(scene, recorded);
  ASSERT_EQ(recorded.objects.size(), 4u);
  const ReplayObjectRecord& model = recorded.objects[0];
  EXPECT_EQ(model.drawFlags, 2 | 4);
  // A pose is flattened to seven floats, three for position and four for rotation, so two nodes
  // give 14.
  EXPECT_EQ(model.animPose.size(), 14u);
  EXPECT_EQ(model.animPose[7 + 6], 0.0f);  // second pose, rotation w
  EXPECT_EQ(model.renderPose.size(), 14u);
  ASSERT_EQ(model.trackers.size(), 1u);
  // The tag carries the tracker's weightSet number, 2 in the scene.
  EXPECT_EQ(model.trackers[0].trackerTag, 2u);
  EXPECT_EQ(recorded.objects[2].canvasPolys[0].vertexData.size(), 27u);
  // One weapon pose, again seven floats, stored with the view state instead of as a range into
  // shared nodes.
  EXPECT_EQ(recorded.view.handsRig.rigNodePose.size(), 7u);

  // Through a file, as recording and playback see it.
  test::TempDir dir;
  const std::string path = (dir / "scene.drevreplay").string();
  ReplayFrame decoded;
  {
    ReplayWriter writer;
    ReplayHeader header;
    header.worldName = "room";
    ASSERT_TRUE(writer.Open(path, header, 0));
    ASSERT_TRUE(writer.WriteFrame(recorded));
    // Nothing but the number changes, so decoding the second frame has to rebuild every object
    // from the first.
    recorded.frameNumber = 43;
    ASSERT_TRUE(writer.WriteFrame(recorded));  // a delta frame
    ASSERT_TRUE(writer.Close());
    ReplayReader reader;
    ASSERT_TRUE(reader.Load(path));
    ASSERT_TRUE(reader.DecodeFrame(1, decoded));
  }

  RenderSnapshot slot;
  FillScene(slot);  // a used slot: everything in it is replaced
  // FillScene adds no load request, so this one shows that playback also empties lists a replay
  // frame does not fill.
  slot.loadRequests.Add().model = "stale.abc";
  ReplayFrameToSnapshot(decoded, slot);
  EXPECT_EQ(slot.frameNumber, 43u);
  // The previous camera is filled from the same frame as the current one, so it holds this frame's
  // time, position and world scale.
  EXPECT_EQ(slot.previousCamera.timeStamp, 3.5);
  EXPECT_EQ(slot.previousCamera.position.y, 20);
  EXPECT_EQ(slot.previousCamera.worldScale, 1.25f);
  EXPECT_TRUE(slot.loadRequests.empty());
  ASSERT_EQ(slot.entries.size(), 4u);
  // Decoded records come in ascending id order; fresh ranges start at 0.
  const RenderSnapshotEntry& fire = slot.entries[0];
  // Ids are ordered as 7, 9, 11, 0x80010002, so the model, recorded first, comes back last as
  // entries[3].
  EXPECT_EQ(fire.handle, 7u);
  EXPECT_EQ(fire.particleFirst, 0u);
  EXPECT_EQ(fire.particleCount, 2u);
  EXPECT_EQ(fire.text, "sprites/flame.spr");
  const RenderSnapshotEntry& model_entry = slot.entries[3];
  EXPECT_EQ(model_entry.handle, 0x80010002u);
  // The unowned node 0 was never recorded, so the indices shift: the model's poses take 0 and 1,
  // its render pose 2 and 3, and the weapon pose 4.
  EXPECT_EQ(model_entry.nodeFirst, 0u);
  EXPECT_EQ(model_entry.nodeCount, 2u);
  EXPECT_EQ(model_entry.renderPoseFirst, 2);
  EXPECT_EQ(model_entry.renderPoseIndex, -1);
  // Pointers are not part of a recording. The model and the tracker weights come back null, while
  // weightSet keeps its number.
  EXPECT_EQ(model_entry.model, nullptr);
  // Previous and state positions start at the recorded position, and the state time at the
  // recorded clock.
  EXPECT_EQ(model_entry.previousPosition.z, 3);
  EXPECT_EQ(model_entry.statePosition.z, 3);
  EXPECT_EQ(model_entry.stateTime, 3.5);
  EXPECT_EQ(slot.trackers[0].weights, nullptr);
  EXPECT_EQ(slot.trackers[0].weightSet, 2u);
  EXPECT_EQ(slot.handsBlock.weaponPoseStart, 4u);
  EXPECT_EQ(slot.lights[0].handle, 0u);
  EXPECT_EQ(slot.vrPose.markEpoch, 12345);

  // Played back and recorded again, the frame is unchanged.
  ReplayFrame again;
  // Recording the played snapshot checks the mapping in both directions, including fields not
  // asserted one by one above. Ids are already ascending, so records can be compared by index.
  BuildReplayFrame(slot, again);
  decoded.isKeyframe = false;
  ExpectFramesEqual(decoded, again);
}

// Each broken range is dropped whole, not shortened to the part that fits, and its object is still
// recorded.
TEST(ReplaySnapshotTest, RangesOutsideTheSharedListsRecordNothing) {
  RenderSnapshot s;
  FillScene(s);
  s.entries[0].trackerCount = 2;             // one past the tracker list
  // The scene has five nodes, and 4 + 2 = 6 goes past the end although the first index itself is
  // valid.
  s.entries[0].nodeFirst = 4;                // runs past the node list
  s.entries[1].particleFirst = 1;            // 1 + 2 > 2
  s.canvasPolys[0].vertexCount = 4;          // 36 floats, 27 present
  s.entries[3].polyGridIndex = 1;            // one grid only
  ReplayFrame f;
  BuildReplayFrame(s, f);
  EXPECT_TRUE(f.objects[0].trackers.empty());
  EXPECT_TRUE(f.objects[0].animPose.empty());
  EXPECT_TRUE(f.objects[1].particles.empty());
  // The polygon itself stays in the record; only its vertex data is left out.
  ASSERT_EQ(f.objects[2].canvasPolys.size(), 1u);
  EXPECT_TRUE(f.objects[2].canvasPolys[0].vertexData.empty());
  EXPECT_FALSE(f.objects[3].hasPolyGrid);

  RenderSnapshot empty;
  // The frame still holds the previous scene, so this also checks that building replaces old
  // records.
  BuildReplayFrame(empty, f);
  EXPECT_TRUE(f.objects.empty());
  RenderSnapshot slot;
  FillScene(slot);
  // Playing an empty frame must clear a used slot, or objects from an earlier frame would remain.
  ReplayFrameToSnapshot(f, slot);
  EXPECT_TRUE(slot.entries.empty());
  EXPECT_TRUE(slot.nodes.empty());
}

TEST(ReplaySnapshotTest, PolyGridTexturesAndNodePoses) {
  ReplayFrame f;
  ReplayObjectRecord& r = f.objects.emplace_back();
  r.id = 1;
  r.objectType = kSnapPolyGrid;
  r.hasPolyGrid = true;
  r.polyGridTextureA = std::string(300, 't');
  r.polyGridTextureB = "env.dtx";
  r.animPose = {1, 2, 3, 0, 0, 0, 1, 9, 9};  // a trailing incomplete pose is ignored
  RenderSnapshot slot;
  ReplayFrameToSnapshot(f, slot);
  ASSERT_EQ(slot.polygrids.size(), 1u);
  // The 300-character name is cut to 255 characters and still ends properly in its fixed buffer.
  EXPECT_EQ(std::string(slot.polygrids[0].texture), std::string(255, 't'));
  EXPECT_EQ(std::string(slot.polygrids[0].environmentMap), "env.dtx");
  // Nine floats hold one full pose of seven, and the two left over add no node.
  EXPECT_EQ(slot.entries[0].nodeCount, 1u);

  // The leftover value shows that a refused copy empties the output instead of leaving old data in
  // it.
  std::vector<float> out = {5};
  CopyNodePoses(slot, 0, 2, out);  // past the list
  EXPECT_TRUE(out.empty());
  CopyNodePoses(slot, 0, 1, out);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 0, 0, 0, 1}));
  EXPECT_EQ(AppendNodePoses(slot, out), 1);
}

}  // namespace
}  // namespace drev::engine
