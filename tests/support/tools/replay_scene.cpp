/*
 * Builds replay frames filled with made-up but repeatable data, changes them step by step, and
 * compares them after a trip through the replay code. MakeReplayScene makes the first frame from a
 * seed, and StepReplayScene then edits that same frame in place, so a sequence depends on the
 * starting arguments and the steps applied in order. SortedReplayFrame puts objects in id order
 * before a comparison that goes index by index. The remaining helpers give a writer a
 * memory-backed output of limited size and put replay files together byte by byte from given
 * records.
 */
#include "support/tools/replay_scene.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "tools/replay_writer.h"

namespace drev::test {

using namespace drev::engine;

namespace {

// Scatters ids so that the objects list is not in id order.
uint32_t ObjectId(uint32_t seed, uint32_t serial) { return (serial * 2654435761u) ^ (seed * 40503u); }

// Integer arithmetic first, so the values repeat exactly: they run from 0 to 9.99 in steps of
// 0.01. Wave(2, 1) is (74 + 11) % 1000 / 100 = 0.85.
float Wave(uint32_t a, uint32_t b) { return static_cast<float>((a * 37u + b * 11u) % 1000u) / 100.0f; }

ReplayObjectRecord MakeObject(uint32_t seed, uint32_t serial, uint32_t nodes) {
  ReplayObjectRecord r;
  // The multiplier in ObjectId is odd, so different serials under one seed cannot give the same
  // id.
  r.id = ObjectId(seed, serial);
  r.objectType = 1;
  r.auxByte = static_cast<uint8_t>(serial);
  r.drawFlags = static_cast<uint8_t>(serial & 0x0F);
  r.renderFlags = static_cast<uint8_t>(serial * 3);
  r.flags = serial * 7u;
  r.flags2 = serial * 13u;
  // StepReplayScene reads the seed back from here when it adds an object.
  r.userFlags = seed;
  r.position = {Wave(serial, 1), Wave(serial, 2), Wave(serial, 3)};
  r.rotation = {0, 0.5f, 0, 0.8660254f};
  r.dims = {1, 2, 1};
  r.extents = {4, 4, 4};
  r.lightValue = 0.5f;
  r.extraA = 0x1122334455667788ull + serial;
  r.extraB = serial;
  r.modelName = "Models/Characters/npc_" + std::to_string(serial % 17) + ".ltb";
  r.skinNames = {"Skins/Characters/body_" + std::to_string(serial % 5) + ".dtx", "Skins/Characters/head.dtx"};
  // Seven floats for each node; StepReplayScene relies on this stride.
  r.animPose.resize(size_t{nodes} * 7);
  for (size_t i = 0; i < r.animPose.size(); ++i) r.animPose[i] = Wave(serial, static_cast<uint32_t>(i));
  // Only serials 0, 4, 8 and so on carry a render pose, so a scene has objects with and without
  // one.
  if (serial % 4 == 0) r.renderPose = r.animPose;
  r.nodeLinks[0].nodeA = 3;
  r.nodeLinks[0].nodeB = 5;
  r.nodeLinks[0].linkFlagB = true;
  r.nodeLinks[0].weight = 0.25f;
  r.mainTracker.animIndex = serial % 9;
  r.mainTracker.animTime = 0.1f * static_cast<float>(serial);
  r.mainTracker.trackerFlagD = true;
  r.mainTracker.blendValues = {0.1f, 0.2f, 0.3f, 0.4f};
  // Serials divisible by 3 get one extra tracker; the others leave the list empty.
  if (serial % 3 == 0) {
    ReplayAnimTracker t;
    t.animIndex = 4;
    t.trackerTag = 0xABCD0000u + serial;
    t.trackerFlagF = true;
    r.trackers.push_back(t);
  }
  return r;
}

// Turns an ordinary object into one of four special kinds, keeping its id, flags and placement.
// Both poses are dropped, and each kind fills the containers that go with its object type.
void MakeSpecial(ReplayObjectRecord& r, uint32_t kind) {
  r.renderPose.clear();
  r.animPose.clear();
  switch (kind) {
    case 0:
      r.objectType = 6;
      r.modelName = "SFX/Particles/smoke.spr";
      r.skinNames.clear();
      for (int i = 0; i < 24; ++i) {
        ReplayParticle p;
        p.position = {static_cast<float>(i), 1, 2};
        p.size = 0.5f + static_cast<float>(i);
        p.color = {1, 0.5f, 0.25f, 0.75f};
        r.particles.push_back(p);
      }
      break;
    case 1:
      r.objectType = 8;
      r.skinNames.clear();
      for (int i = 0; i < 6; ++i) {
        ReplayLineSegment s;
        s.start = {0, static_cast<float>(i), 0};
        s.end = {1, static_cast<float>(i), 1};
        s.endColor = {0, 1, 0, 1};
        r.lineSegments.push_back(s);
      }
      break;
    case 2: {
      r.objectType = 10;
      ReplayCanvasPoly poly;
      poly.vertexData.assign(27, 0.5f);
      poly.textureName = "Tex/canvas.dtx";
      poly.blendFlagA = true;
      r.canvasPolys.push_back(poly);
      // The same polygon is added again with its texture name empty, so both cases are present.
      poly.textureName.clear();
      poly.blendFlagB = false;
      r.canvasPolys.push_back(poly);
      break;
    }
    default:
      r.objectType = 7;
      r.hasPolyGrid = true;
      r.polyGridData.assign(64 * 32, 7);
      r.polyGridWidth = 64;
      r.polyGridHeight = 32;
      r.polyGridTable.assign(kReplayPolyGridTableSize, 0);
      // Leaves the table mostly zero, with a value at every 97th place cut to a byte: index 194
      // holds 194, index 291 holds 291 - 256 = 35.
      for (size_t i = 0; i < r.polyGridTable.size(); i += 97) r.polyGridTable[i] = static_cast<uint8_t>(i);
      r.polyGridTextureA = "Tex/water.dtx";
      r.polyGridTextureB = "Tex/water_env.dtx";
      r.polyGridParams = {0.5f, 0.25f, 2, 3};
      break;
  }
}

// Sets values across the view state that differ from one another, so that mixed-up fields show in
// a comparison. The seed reaches only the hands and weapon entry ids; everything else is the same
// for all seeds.
void FillViewState(ReplayViewState& v, uint32_t seed) {
  for (int i = 0; i < 3; ++i) {
    ReplayLight l;
    l.position = {static_cast<float>(i), 2, 3};
    l.radius = 100.0f + static_cast<float>(i);
    l.color = {1, 0.9f, 0.8f};
    l.flashlightLight = i == 2;
    v.lights.lights.push_back(l);
  }
  v.lights.flashlightOn = true;
  v.fog.fogValid = v.fog.fogEnable = true;
  v.fog.fogColor = {0.2f, 0.3f, 0.4f};
  v.fog.fogFarZ = 2000;
  v.sky.skyValid = true;
  v.sky.skyBoxMax = {100, 100, 100};
  v.sky.skyObjectNames = {"SkyDome", "Clouds"};
  ReplayWorldModel wm;
  wm.name = "Door01";
  wm.position = {5, 0, 5};
  v.worldModels.worldModels.push_back(wm);
  // The record is reused, so the second model keeps the first one's position and differs in name
  // and noPlacement.
  wm.name = "Elevator";
  wm.noPlacement = true;
  v.worldModels.worldModels.push_back(wm);
  v.cameraOverride.interfaceVisible = true;
  v.infrared.infraredColorB = {0.5f, 1, 0.5f};
  v.reticle.reticleKind = 2;
  v.reticle.weaponPerturb = 0.125f;
  v.scopes.sunglassesScopeMode = 1;
  v.handedness.referenceHeight = 1.75f;
  v.handsRig.rigActive = true;
  v.handsRig.handsEntryId = seed;
  v.handsRig.rigValueA = 0.5f;
  v.handsRig.rigNodePose.assign(21, 0.25f);
  v.vehicleHands.vehicleNodes = {1, 2, 3, 4};
  v.gun.weaponEntryId = seed + 1;
  v.gun.gunPosed = true;
  v.gun.gunYaw = 0.3f;
  v.gun.aimValue = 12.5f;
  v.gun.mainHandSocketFound = true;
  v.gun.mainHandSocketPosition = {1, 1, 1};
  v.weaponMods.modPosed = {true, false, true};
  v.weaponMods.modPosition[2] = {0, 0, 0.3f};
  v.offHandSocket.socketValid = true;
  v.offHandSocket.socketReferenceHeight = 1.6f;
  v.vrHands.vrHandsValid = true;
  v.vrHands.hands[1].valid = true;
  v.vrHands.hands[1].nodes = {10, 11, 12, 13};
  v.vrHands.hands[1].nodeTransforms[3].position = {0.1f, 0.2f, 0.3f};
  v.vrBody.vrAnchorActive = true;
  v.vrBody.vrHeadHeight = 1.7f;
}

// Writes into a disk object shared with the test, which can therefore still inspect the bytes and
// flags after the writer has destroyed its output.
class MemoryOutput final : public ReplayOutput {
 public:
  explicit MemoryOutput(std::shared_ptr<ReplayMemoryDisk> disk) : disk_(std::move(disk)) {}
  size_t Write(const void* data, size_t size) override {
    // A full disk shows as a short count: with capacity 100 and 90 bytes stored, a write of 25
    // stores 10 and returns 10. The comparison keeps the unsigned subtraction from wrapping if the
    // capacity is below what is stored.
    uint64_t room = disk_->capacity > disk_->bytes.size() ? disk_->capacity - disk_->bytes.size() : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, room));
    const auto* p = static_cast<const uint8_t*>(data);
    disk_->bytes.insert(disk_->bytes.end(), p, p + n);
    return n;
  }
  bool Truncate(uint64_t size) override {
    // Can only shorten; a request to grow is refused and changes nothing.
    if (size > disk_->bytes.size()) return false;
    disk_->bytes.resize(size);
    return true;
  }
  bool Close() override {
    disk_->closed = true;
    return true;
  }
  void Discard() override {
    disk_->closed = disk_->discarded = true;
    disk_->bytes.clear();
  }
  std::string Error() const override { return "no space left in memory disk"; }

 private:
  std::shared_ptr<ReplayMemoryDisk> disk_;
};

}  // namespace

ReplayFrame MakeReplayScene(uint32_t objects, uint32_t seed, uint32_t nodesPerModel) {
  ReplayFrame f;
  f.frameNumber = 1000 + seed;
  f.clockSeconds = 12.5;
  f.cameraPosition = {1, 2, 3};
  f.cameraRotation = {0, 0.7071068f, 0, 0.7071068f};
  for (uint32_t i = 0; i < objects; ++i) {
    f.objects.push_back(MakeObject(seed, i, nodesPerModel));
    // Special kinds appear only in scenes of at least 8 objects, where they take the first four
    // places and leave at least four ordinary ones.
    if (objects >= 8 && i < 4) MakeSpecial(f.objects.back(), i);
  }
  FillViewState(f.view, seed);
  return f;
}

// Moves the frame on by one sixtieth of a second. Frame number, clock and camera change at every
// call, while the other changes depend on step, so the caller has to advance it.
void StepReplayScene(ReplayFrame& f, uint32_t step, uint32_t moveEvery) {
  f.frameNumber += 1;
  f.clockSeconds += 1.0 / 60.0;
  f.cameraPosition.x += 0.05f;
  for (size_t i = 0; i < f.objects.size(); ++i) {
    ReplayObjectRecord& r = f.objects[i];
    // With moveEvery 4 and step 1, the objects at index 3, 7, 11 and so on move. Zero moves none
    // and also avoids a division by zero.
    if (moveEvery == 0 || (i + step) % moveEvery != 0) continue;
    r.position.x += 0.01f;
    r.mainTracker.animTime += 1.0f / 60.0f;
    // Touches the first of each node's seven floats, so a moved pose differs from the last one in
    // a few places only.
    for (size_t k = 0; k < r.animPose.size(); k += 7) r.animPose[k] += 0.001f;
    for (ReplayParticle& p : r.particles) p.position.z += 0.1f;
  }
  // Happens at steps 5, 15, 25 and so on.
  if (!f.objects.empty() && step % 10 == 5) {
    // One object leaves, a new one joins at the front (out of id order).
    size_t gone = 4 + (step / 10) % std::max<size_t>(1, f.objects.size() - 4);
    // With 12 objects at step 25, gone is 4 + 2 % 8 = 6. A list of four or fewer has no such
    // index, so nothing leaves and it grows by one. An erase leaves at least four objects, so
    // front() below stays valid.
    if (gone < f.objects.size()) f.objects.erase(f.objects.begin() + static_cast<std::ptrdiff_t>(gone));
    // The large serial keeps the new id apart from those of the starting scene, and the pose has 8
    // nodes whatever the scene was made with.
    f.objects.insert(f.objects.begin(), MakeObject(f.objects.front().userFlags, 100000 + step, 8));
  }
  if (!f.objects.empty() && step % 13 == 7) {
    f.objects.back().skinNames.push_back("Skins/extra_" + std::to_string(step) + ".dtx");
  }
  if (step % 5 == 0) f.view.fog.fogNearZ += 1.0f;
  if (step % 17 == 0) f.view.lights.lights.push_back(ReplayLight{});
  if (step % 29 == 0) f.view.sky.skyObjectNames.push_back("Sky" + std::to_string(step));
  // Integer division: the counter holds its value for three steps, then goes up by one.
  f.view.gun.gunCounter = step / 3;
}

// Works on its own copy, so the caller's frame keeps its order.
ReplayFrame SortedReplayFrame(ReplayFrame frame) {
  std::stable_sort(frame.objects.begin(), frame.objects.end(),
                   [](const ReplayObjectRecord& a, const ReplayObjectRecord& b) { return a.id < b.id; });
  return frame;
}

void ExpectReplayFramesEqual(const ReplayFrame& expected, const ReplayFrame& actual) {
  EXPECT_EQ(expected.frameNumber, actual.frameNumber);
  EXPECT_EQ(expected.clockSeconds, actual.clockSeconds);
  // Compares bits, not numbers: 0.0 and -0.0 count as different, and a NaN equals an identical
  // NaN.
  EXPECT_EQ(0, std::memcmp(&expected.cameraPosition, &actual.cameraPosition, sizeof(ReplayVector)));
  EXPECT_EQ(0, std::memcmp(&expected.cameraRotation, &actual.cameraRotation, sizeof(ReplayRotation)));
  // Fatal for this function only, as the loop below would index past the shorter list; the caller
  // carries on.
  ASSERT_EQ(expected.objects.size(), actual.objects.size()) << "frame " << expected.frameNumber;
  for (size_t i = 0; i < expected.objects.size(); ++i) {
    EXPECT_TRUE(ReplayObjectRecord::Equals(expected.objects[i], actual.objects[i]))
        << "frame " << expected.frameNumber << " object " << i << " id " << expected.objects[i].id;
  }
  for (int g = 0; g < kReplayViewGroupCount; ++g) {
    EXPECT_TRUE(ReplayViewGroupEquals(g, expected.view, actual.view))
        << "frame " << expected.frameNumber << " view group " << g;
  }
}

std::unique_ptr<ReplayOutput> MakeReplayMemoryOutput(std::shared_ptr<ReplayMemoryDisk> disk) {
  return std::make_unique<MemoryOutput>(std::move(disk));
}

std::vector<uint8_t> ReplayHeaderBytes(const ReplayHeader& header) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
  put32(kReplayMagic);
  put32(header.version);
  uint32_t rate;
  // Copies the bits of the rate, so no conversion to an integer takes place.
  std::memcpy(&rate, &header.tickRate, 4);
  put32(rate);
  uint64_t start = header.startTime;
  out.insert(out.end(), reinterpret_cast<uint8_t*>(&start), reinterpret_cast<uint8_t*>(&start) + 8);
  WriteReplayString(out, header.gameId);
  WriteReplayString(out, header.worldName);
  WriteReplayString(out, header.buildId);
  return out;
}

// Lays out the header, the records back to back, a 4-byte count, 9 bytes for each record (offset
// and kind) and the 8-byte position of the count. With a 50-byte header and records of 10 and 20
// bytes, the offsets are 50 and 60, the count is at 80 and the file has 80 + 4 + 18 + 8 = 110
// bytes. The records go in unchecked, and kinds needs at least one entry for each.
std::vector<uint8_t> AssembleReplayFile(const ReplayHeader& header, const std::vector<std::vector<uint8_t>>& records,
                                        const std::vector<uint8_t>& kinds) {
  std::vector<uint8_t> out = ReplayHeaderBytes(header);
  std::vector<uint64_t> offsets;
  for (const auto& r : records) {
    offsets.push_back(out.size());
    out.insert(out.end(), r.begin(), r.end());
  }
  uint64_t index = out.size();
  auto put = [&](const void* p, size_t n) {
    out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  uint32_t count = static_cast<uint32_t>(records.size());
  put(&count, 4);
  for (size_t i = 0; i < records.size(); ++i) {
    put(&offsets[i], 8);
    out.push_back(kinds[i]);
  }
  put(&index, 8);
  return out;
}

}  // namespace drev::test
