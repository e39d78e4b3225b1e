/*
 * Copies render snapshots into replay frames and rebuilds snapshot slots from them.
 * BuildReplayFrame turns each entry into one record with RecordFromEntry, then takes the
 * frame-wide state with ViewFromSnapshot; ReplayFrameToSnapshot clears the slot, runs
 * EntryFromRecord for each record and ends with ViewToSnapshot. The helpers come in mirrored
 * pairs, so a field copied in one direction needs its counterpart in the other or it is lost in
 * playback. Poses of entries and of the weapon share the slot's one node list, so each user must
 * note where its part starts.
 */
#include "tools/replay_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace drev::engine {
namespace {

// V and R convert to the frame's types, K and Q convert back, and T and N do the same for a
// position with its rotation. Components are copied as they are and never normalised, so a
// rotation returns with the values it was recorded with.
ReplayVector V(const KRVector& v) { return {v.x, v.y, v.z}; }
KRVector K(const ReplayVector& v) { return {v.x, v.y, v.z}; }
ReplayRotation R(const KRRotation& q) { return {q.x, q.y, q.z, q.w}; }
KRRotation Q(const ReplayRotation& q) { return {q.x, q.y, q.z, q.w}; }
ReplayVector V3(const float* f) { return {f[0], f[1], f[2]}; }
void F3(const ReplayVector& v, float* f) {
  f[0] = v.x;
  f[1] = v.y;
  f[2] = v.z;
}
ReplayNodeTransform T(const NodeTransform& t) { return {V(t.position), R(t.rotation)}; }
NodeTransform N(const ReplayNodeTransform& t) { return {K(t.position), Q(t.rotation)}; }

// Values of another type kept bit for bit in a float field of the frame.
template <typename From>
float BitsToFloat(From v) {
  // The check stops the build for a type that is not as wide as a float. memcpy moves raw bytes,
  // so integer 1 does not become 1.0f but the tiny float with the same bits, and FloatToBits gets
  // 1 back.
  static_assert(sizeof(From) == sizeof(float));
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}
template <typename To>
To FloatToBits(float f) {
  static_assert(sizeof(To) == sizeof(float));
  To v;
  std::memcpy(&v, &f, sizeof v);
  return v;
}

// Serves both the entry's main state and its extra trackers. Flags are reduced to zero or
// non-zero, so a flag of 2 comes back as 1. trackerTag is not touched here; RecordFromEntry sets
// it for the extra trackers.
void TrackerFromState(const RenderAnimState& s, ReplayAnimTracker& t) {
  t.animIndex = s.animation;
  t.animTime = s.timeMs;
  t.trackerWord = s.restartCounter;
  t.trackerFlagA = s.playing != 0;
  t.trackerFlagB = s.looping != 0;
  t.trackerValueA = s.startTime;
  t.trackerValueB = s.lastSampled;
  t.trackerFlagC = s.finished != 0;
  t.blendAnimIndex = s.fadeFromAnimation;
  // Only the position tells these four values apart, and StateFromTracker reads them back by index
  // 0 to 3, so the order must change in both places or in neither.
  t.blendValues = {s.fadeFromTime, s.fadeElapsed, s.fadeLengthMs, s.fadeStartTime};
  t.trackerFlagD = s.frozenIdle != 0;
  t.trackerFlagE = s.prevFrozenIdle != 0;
  t.trackerFlagF = s.keepHandNodes != 0;
  t.trackerValueC = s.timeCap;
}

void StateFromTracker(const ReplayAnimTracker& t, RenderAnimState& s) {
  s.animation = t.animIndex;
  s.timeMs = t.animTime;
  s.restartCounter = t.trackerWord;
  s.playing = t.trackerFlagA;
  s.looping = t.trackerFlagB;
  s.startTime = t.trackerValueA;
  s.lastSampled = t.trackerValueB;
  s.finished = t.trackerFlagC;
  s.fadeFromAnimation = t.blendAnimIndex;
  s.fadeFromTime = t.blendValues[0];
  s.fadeElapsed = t.blendValues[1];
  s.fadeLengthMs = t.blendValues[2];
  s.fadeStartTime = t.blendValues[3];
  s.frozenIdle = t.trackerFlagD;
  s.prevFrozenIdle = t.trackerFlagE;
  s.keepHandNodes = t.trackerFlagF;
  s.timeCap = t.trackerValueC;
}

void LinkFromPin(const HandsRigLayer& p, ReplayNodeLink& l) {
  l.nodeA = p.node;
  l.nodeB = p.target;
  l.linkFlagA = p.handPiecesOnly != 0;
  l.linkFlagB = p.stretchParent != 0;
  l.linkFlagC = p.placeNode != 0;
  l.weight = p.squash;
  l.offset = V3(p.offset);
}

void PinFromLink(const ReplayNodeLink& l, HandsRigLayer& p) {
  p.node = l.nodeA;
  p.target = l.nodeB;
  p.handPiecesOnly = l.linkFlagA;
  p.stretchParent = l.linkFlagB;
  p.placeNode = l.linkFlagC;
  p.squash = l.weight;
  F3(l.offset, p.offset);
}

// The sum is made in 64 bits because in 32 bits first 4294967295 with count 2 would wrap to 1 and
// pass. A count of 0 is refused as well, so callers simply leave their output empty and never look
// at first.
bool RangeFits(uint32_t first, uint32_t count, size_t size) {
  return count != 0 && static_cast<uint64_t>(first) + count <= size;
}

// Colour table entries are 0..255 floats; the frame keeps them as bytes.
uint8_t ColourByte(float v) {
  // The test is negated so that NaN, which fails every ordering comparison, also gives 0. Past
  // both limits the rounded value must fit a byte: 127.5 gives 128 and 254.6 gives 255.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

void CopyText(char (&field)[256], const std::string& text) {
  // One byte is held back for the terminator, so a name of 300 characters keeps its first 255.
  // Bytes behind the terminator keep whatever the field held before.
  const size_t n = std::min<size_t>(text.size(), sizeof field - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Copies an entry and what it refers to in the shared lists. The record may still hold another
// object's data from an earlier frame, so each list is emptied even when the entry has nothing for
// it. A range that does not fit its shared list is dropped whole, not cut short.
void RecordFromEntry(const RenderSnapshot& s, const RenderSnapshotEntry& e, ReplayObjectRecord& r) {
  r.id = e.handle;
  r.objectType = e.type;
  r.auxByte = e.renderStyle;
  r.drawFlags = static_cast<uint8_t>((e.hiddenMain ? 1 : 0) | (e.hiddenSecondary ? 2 : 0) | (e.firstPerson ? 4 : 0) |
                                     (e.hiddenByHandsRig ? 8 : 0));
  r.renderFlags = e.viewModelBits;
  r.flags = e.flags;
  r.flags2 = e.flags2;
  r.userFlags = e.userFlags;
  r.position = V(e.position);
  r.rotation = R(e.rotation);
  r.scale = V(e.scale);
  r.color = {e.colour[0], e.colour[1], e.colour[2], e.colour[3]};
  r.dims = V(e.dims);
  r.extents = V(e.extents);
  r.lightValue = e.sunVisibility;
  r.extraA = e.vehicleHandsNodes[0];
  r.extraB = e.vehicleHandsNodes[1];
  r.modelName = e.text;
  r.skinNames.clear();
  CopyNodePoses(s, e.nodeFirst, e.nodeCount, r.animPose);
  // CopyNodePoses empties its output itself, but it is skipped when the first index is negative,
  // so without this line a reused record would keep an old render pose. The render pose has no
  // count of its own and is copied with nodeCount.
  r.renderPose.clear();
  if (e.renderPoseFirst >= 0) CopyNodePoses(s, static_cast<uint32_t>(e.renderPoseFirst), e.nodeCount, r.renderPose);
  LinkFromPin(e.handsLayers[0], r.nodeLinks[0]);
  LinkFromPin(e.handsLayers[1], r.nodeLinks[1]);
  TrackerFromState(e.animState, r.mainTracker);

  r.trackers.clear();
  if (RangeFits(e.trackerFirst, e.trackerCount, s.trackers.size())) {
    r.trackers.resize(e.trackerCount);
    for (uint32_t i = 0; i < e.trackerCount; ++i) {
      const SnapshotAnimTracker& t = s.trackers[e.trackerFirst + i];
      TrackerFromState(t.state, r.trackers[i]);
      r.trackers[i].trackerTag = t.weightSet;
    }
  }
  r.particles.clear();
  if (RangeFits(e.particleFirst, e.particleCount, s.particles.size())) {
    r.particles.resize(e.particleCount);
    for (uint32_t i = 0; i < e.particleCount; ++i) {
      const SnapshotParticle& p = s.particles[e.particleFirst + i];
      r.particles[i] = {V(p.position), p.size, {p.r, p.g, p.b, p.a}};
    }
  }
  r.lineSegments.clear();
  if (RangeFits(e.lineFirst, e.lineCount, s.lines.size())) {
    r.lineSegments.resize(e.lineCount);
    for (uint32_t i = 0; i < e.lineCount; ++i) {
      const SnapshotLineSegment& l = s.lines[e.lineFirst + i];
      ReplayLineSegment& o = r.lineSegments[i];
      o.start = V(l.a);
      o.startColor = {l.colourA[0], l.colourA[1], l.colourA[2], l.colourA[3]};
      o.end = V(l.b);
      o.endColor = {l.colourB[0], l.colourB[1], l.colourB[2], l.colourB[3]};
    }
  }
  r.canvasPolys.clear();
  if (RangeFits(e.canvasFirst, e.canvasCount, s.canvasPolys.size())) {
    r.canvasPolys.resize(e.canvasCount);
    for (uint32_t i = 0; i < e.canvasCount; ++i) {
      const SnapshotCanvasPoly& c = s.canvasPolys[e.canvasFirst + i];
      ReplayCanvasPoly& o = r.canvasPolys[i];
      o.vertexData.clear();
      // A canvas vertex takes 9 floats, so 4 vertices need 36. Product and sum are 64-bit so that
      // a large count cannot wrap and pass the check. If the range does not fit, the polygon is
      // still stored with its texture and flags, but without vertices.
      const uint64_t floats = static_cast<uint64_t>(c.vertexCount) * 9;
      if (static_cast<uint64_t>(c.firstFloat) + floats <= s.canvasFloats.size())
        o.vertexData.assign(s.canvasFloats.begin() + c.firstFloat, s.canvasFloats.begin() + c.firstFloat + floats);
      o.textureName = c.texture;
      o.blendFlagA = c.additive != 0;
      o.blendFlagB = c.depthTest != 0;
    }
  }
  r.hasPolyGrid = e.polyGridIndex >= 0 && static_cast<size_t>(e.polyGridIndex) < s.polygrids.size();
  if (r.hasPolyGrid) {
    const SnapshotPolyGrid& g = s.polygrids[static_cast<size_t>(e.polyGridIndex)];
    r.polyGridData = g.heights;
    r.polyGridWidth = g.width;
    r.polyGridHeight = g.height;
    // Starting from a full-size table of zeros pads a shorter colour list, and colours past the
    // table size are dropped. The any test sees the rounded bytes, so a grid whose colours are all
    // below 0.5 counts as all zero. EntryFromRecord reads an empty table as zeros again.
    r.polyGridTable.assign(kReplayPolyGridTableSize, 0);
    bool any = false;
    for (size_t i = 0; i < g.colours.size() && i < kReplayPolyGridTableSize; ++i) {
      r.polyGridTable[i] = ColourByte(g.colours[i]);
      any = any || r.polyGridTable[i] != 0;
    }
    if (!any) r.polyGridTable.clear();  // a table of zeros is kept empty
    r.polyGridTextureA = g.texture;
    r.polyGridTextureB = g.environmentMap;
    for (int i = 0; i < 4; ++i) r.polyGridParams[i] = BitsToFloat(g.tail[i]);
  } else {
    // A reused record may hold the grid of another object, so its fields are reset here as well as
    // the flag.
    r.polyGridData.clear();
    r.polyGridWidth = r.polyGridHeight = 0;
    r.polyGridTable.clear();
    r.polyGridTextureA.clear();
    r.polyGridTextureB.clear();
    r.polyGridParams = {0, 0, 1, 1};
  }
  r.hasStrings = true;
}

// Rebuilds one entry and appends the record's lists to the shared ones. Each first index is the
// shared list's length before the append: with 10 trackers in the slot and 3 in the record, the
// entry gets first 10 and count 3. The entry is an element of the slot's own entry list, so adding
// another entry in here could leave the reference dangling.
void EntryFromRecord(const ReplayObjectRecord& r, double clock, RenderSnapshot& s, RenderSnapshotEntry& e) {
  e.handle = r.id;
  e.type = r.objectType;
  e.renderStyle = r.auxByte;
  // Undoes the packing in RecordFromEntry by the same bit places: 5 gives hiddenMain 1,
  // hiddenSecondary 0, firstPerson 1 and hiddenByHandsRig 0.
  e.hiddenMain = r.drawFlags & 1;
  e.hiddenSecondary = (r.drawFlags >> 1) & 1;
  e.firstPerson = (r.drawFlags >> 2) & 1;
  e.hiddenByHandsRig = (r.drawFlags >> 3) & 1;
  e.viewModelBits = r.renderFlags;
  e.slot = 0;
  e.flags = r.flags;
  e.flags2 = r.flags2;
  e.userFlags = r.userFlags;
  // A record holds a single pose per object, so the current, previous and state poses are all set
  // to it. Blending between them then yields the recorded pose for any factor.
  e.position = e.previousPosition = e.statePosition = K(r.position);
  e.rotation = e.previousRotation = e.stateRotation = Q(r.rotation);
  e.stateTick = 0;
  e.stateTime = clock;
  e.scale = K(r.scale);
  e.colour[0] = r.color.r;
  e.colour[1] = r.color.g;
  e.colour[2] = r.color.b;
  e.colour[3] = r.color.a;
  e.dims = K(r.dims);
  e.extents = K(r.extents);
  e.sunVisibility = r.lightValue;
  e.vehicleHandsNodes[0] = r.extraA;
  e.vehicleHandsNodes[1] = r.extraB;
  e.model = nullptr;
  e.text = r.modelName;
  StateFromTracker(r.mainTracker, e.animState);
  PinFromLink(r.nodeLinks[0], e.handsLayers[0]);
  PinFromLink(r.nodeLinks[1], e.handsLayers[1]);
  // Here -1 means none. The render pose start and the grid index are replaced further down, but
  // only if the record has that data.
  e.renderPoseIndex = -1;
  e.renderPoseFirst = -1;
  e.polyGridIndex = -1;

  if (!r.trackers.empty()) {
    e.trackerFirst = static_cast<uint32_t>(s.trackers.size());
    e.trackerCount = static_cast<uint32_t>(r.trackers.size());
    for (const ReplayAnimTracker& t : r.trackers) {
      SnapshotAnimTracker out;
      StateFromTracker(t, out.state);
      out.weights = nullptr;
      out.weightSet = t.trackerTag;
      s.trackers.push_back(out);
    }
  }
  // Fewer than seven floats hold no whole pose. The count is measured by how much the node list
  // grew, which stays right when a partial pose is left over: 20 floats add 2 nodes.
  if (r.animPose.size() >= 7) {
    const size_t before = s.nodes.size();
    e.nodeFirst = static_cast<uint32_t>(AppendNodePoses(s, r.animPose));
    e.nodeCount = static_cast<uint32_t>(s.nodes.size() - before);
  }
  // The entry has one nodeCount for both poses, set from animPose above, so only the start is
  // stored here. The two poses must have the same number of nodes; RecordFromEntry copies both
  // with the same count.
  if (r.renderPose.size() >= 7) e.renderPoseFirst = AppendNodePoses(s, r.renderPose);
  if (!r.particles.empty()) {
    e.particleFirst = static_cast<uint32_t>(s.particles.size());
    e.particleCount = static_cast<uint32_t>(r.particles.size());
    for (const ReplayParticle& p : r.particles)
      s.particles.push_back({K(p.position), p.size, p.color.r, p.color.g, p.color.b, p.color.a});
  }
  if (!r.lineSegments.empty()) {
    e.lineFirst = static_cast<uint32_t>(s.lines.size());
    e.lineCount = static_cast<uint32_t>(r.lineSegments.size());
    for (const ReplayLineSegment& l : r.lineSegments) {
      SnapshotLineSegment o;
      o.a = K(l.start);
      o.b = K(l.end);
      const float a[4] = {l.startColor.r, l.startColor.g, l.startColor.b, l.startColor.a};
      const float b[4] = {l.endColor.r, l.endColor.g, l.endColor.b, l.endColor.a};
      std::copy(a, a + 4, o.colourA);
      std::copy(b, b + 4, o.colourB);
      s.lines.push_back(o);
    }
  }
  if (!r.canvasPolys.empty()) {
    e.canvasFirst = static_cast<uint32_t>(s.canvasPolys.size());
    e.canvasCount = static_cast<uint32_t>(r.canvasPolys.size());
    for (const ReplayCanvasPoly& c : r.canvasPolys) {
      SnapshotCanvasPoly& o = s.canvasPolys.Add();
      // The start must be taken before the insert moves the end of the list. Only whole vertices
      // count: 20 floats give 2 vertices, so 18 floats are copied and the last 2 are left out.
      o.firstFloat = static_cast<uint32_t>(s.canvasFloats.size());
      o.vertexCount = static_cast<uint32_t>(c.vertexData.size() / 9);
      s.canvasFloats.insert(s.canvasFloats.end(), c.vertexData.begin(), c.vertexData.begin() + o.vertexCount * 9);
      o.texture = c.textureName;
      o.additive = c.blendFlagA;
      o.depthTest = c.blendFlagB;
    }
  }
  if (r.hasPolyGrid) {
    e.polyGridIndex = static_cast<int32_t>(s.polygrids.size());
    SnapshotPolyGrid& g = s.polygrids.Add();
    g.heights = r.polyGridData;
    g.width = r.polyGridWidth;
    g.height = r.polyGridHeight;
    // The loop runs over the grid's own colour list, and entries beyond the recorded table become
    // 0.0f. Fractions do not survive recording: 100.4 was stored as byte 100 and returns as
    // 100.0f.
    for (size_t i = 0; i < g.colours.size(); ++i)
      g.colours[i] = i < r.polyGridTable.size() ? static_cast<float>(r.polyGridTable[i]) : 0.0f;
    CopyText(g.texture, r.polyGridTextureA);
    CopyText(g.environmentMap, r.polyGridTextureB);
    // Takes back the bits that BitsToFloat stored while recording. A numeric conversion here would
    // give different integers.
    for (int i = 0; i < 4; ++i) g.tail[i] = FloatToBits<uint32_t>(r.polyGridParams[i]);
  }
}

// Collects the state that belongs to the frame as a whole and not to one object. The view may hold
// an earlier frame's data, so lists are cleared or resized before they are filled and single
// fields are overwritten.
void ViewFromSnapshot(const RenderSnapshot& s, ReplayViewState& v) {
  v.lights.lights.clear();
  for (const SnapshotLight& l : s.lights)
    v.lights.lights.push_back({V(l.position), l.radius, {l.r, l.g, l.b}, l.flashlight != 0});
  v.lights.flashlightOn = s.flashlight.valid != 0;
  v.lights.flashlightPosition = V(s.flashlight.position);
  v.lights.flashlightDirection = V(s.flashlight.direction);

  ReplayFogGroup& f = v.fog;
  f.fogValid = s.fog.valid != 0;
  f.fogEnable = s.fog.enable != 0;
  f.fogColor = {s.fog.r, s.fog.g, s.fog.b};
  f.fogNearZ = s.fog.nearZ;
  f.fogFarZ = s.fog.farZ;
  f.skyFogEnable = s.fog.skyEnable != 0;
  f.skyFogNearZ = s.fog.skyNear;
  f.skyFogFarZ = s.fog.skyFar;

  v.sky.skyValid = s.sky.valid != 0;
  v.sky.skyBoxMin = V(s.sky.definition.boxMin);
  v.sky.skyBoxMax = V(s.sky.definition.boxMax);
  v.sky.skyViewMin = V(s.sky.definition.viewMin);
  v.sky.skyViewMax = V(s.sky.definition.viewMax);
  v.sky.skyObjectNames.resize(s.skyObjectNames.size());
  for (size_t i = 0; i < s.skyObjectNames.size(); ++i) v.sky.skyObjectNames[i] = s.skyObjectNames[i].name;

  v.worldModels.worldModels.resize(s.worldModels.size());
  for (size_t i = 0; i < s.worldModels.size(); ++i) {
    const SnapshotWorldModel& m = s.worldModels[i];
    ReplayWorldModel& o = v.worldModels.worldModels[i];
    o.name = m.name;
    o.position = V(m.position);
    o.rotation = R(m.rotation);
    o.color = {m.colour[0], m.colour[1], m.colour[2], m.colour[3]};
    o.visible = m.visible != 0;
    o.drawFlag = m.secondaryPass != 0;
    o.noPlacement = m.keepPlacement != 0;
  }

  // Resetting the whole group first leaves its other fields at their defaults; only the interface
  // flag comes from the snapshot.
  v.cameraOverride = {};
  v.cameraOverride.interfaceVisible = s.interfaceVisible != 0;

  v.infrared.infraredActive = s.infraredActive != 0;
  v.infrared.infraredColorA = V3(s.infraredA);
  v.infrared.infraredColorB = V3(s.infraredB);

  // These groups are filled by position, so the values must follow the order in which the structs
  // declare their members. ViewToSnapshot reads them by name, and swapping two members of the same
  // type would exchange their values without a build error.
  v.reticle = {s.reticleKind, V(s.reticlePoint), s.reticleValid != 0, s.weaponPerturb};
  v.scopes = {s.sunglassMode, s.sunglassLens, s.weaponScopeActive != 0, s.weaponScopeLens};
  v.handedness = {s.mainHandRight != 0, s.referenceHeight};

  const PvHandsBlock& h = s.handsBlock;
  ReplayHandsRigGroup& rig = v.handsRig;
  rig.rigActive = h.active != 0;
  rig.rigFlag = h.handsOnly != 0;
  rig.handsEntryId = h.body;
  rig.rigWeaponFlag = h.bodyHidden != 0;
  rig.rigValueA = h.holdWeight[0];
  rig.rigValueB = h.holdWeight[1];
  rig.rigRotationA = R(h.forearmOffset[0]);
  rig.rigRotationB = R(h.forearmOffset[1]);
  rig.rigTransformA = T(h.handPose[0]);
  rig.rigTransformB = T(h.handPose[1]);
  rig.rigPoint = V(h.scaledRightWrist);
  rig.weaponTransform = {V(h.weaponPosition), R(h.weaponRotation)};
  rig.rigTransformC = {V(h.aimPosition), R(h.aimRotation)};
  // The weapon pose lies in the same node list as the entries' poses. If its count is 0 or its
  // range does not fit, rigNodePose ends up empty, and ViewToSnapshot turns that into start 0 and
  // count 0.
  CopyNodePoses(s, h.weaponPoseStart, h.weaponPoseCount, rig.rigNodePose);

  const VehicleHandsBlock& vh = s.vehicleHands;
  ReplayVehicleHandsGroup& veh = v.vehicleHands;
  veh.vehicleHandsActive = vh.active != 0;
  veh.vehiclePlayerId = vh.body;
  veh.vehicleModelId = vh.rigModel;
  veh.vehicleFlagA = vh.hands[0].enabled != 0;
  veh.vehicleFlagB = vh.hands[1].enabled != 0;
  // The order is hand then forearm for hands[0], then the same for hands[1]; ViewToSnapshot relies
  // on these indexes.
  veh.vehicleNodes = {vh.hands[0].handNode, vh.hands[0].forearmNode, vh.hands[1].handNode, vh.hands[1].forearmNode};
  veh.vehicleRotationA = R(vh.hands[0].forearmOffset);
  veh.vehicleRotationB = R(vh.hands[1].forearmOffset);

  const GunMountBlockA& a = s.gunMountA;
  const VrPoseBlock& p = s.vrPose;
  ReplayGunGroup& g = v.gun;
  g.weaponEntryId = s.viewWeapon;
  g.gunPosed = a.valid != 0;
  g.gunRightHandMain = a.mainHandRight != 0;
  g.gunMode = a.gunMode;
  g.gunAnchor = V(a.anchor);
  g.gunYaw = a.yaw;
  g.gunPitch = a.pitch;
  g.gunRoll = a.roll;
  g.gunHeight = a.headHeight;
  g.gunMountOffset = V(a.mountOffset);
  g.gunPoint = V(a.pivotOffset);
  g.gunValue = a.twoHandBlend;
  g.gunFlag = a.twoHandClass1 != 0;
  // The cast keeps the bits: -1 is stored as 4294967295, and the opposite cast in ViewToSnapshot
  // makes it -1 again.
  g.gunCounter = static_cast<uint32_t>(a.engageCount);
  g.gunCode = a.weaponKeyVersion;
  g.twoHandYaw = a.twoHandYaw;
  g.twoHandPitch = a.twoHandPitch;
  g.gunAxis = V(a.twoHandAimAxis);
  g.gunAimValid = a.twoHandAnchorValid != 0;
  g.gunAimPoint = V(a.twoHandAnchor);
  g.gunAimPointB = V(a.twoHandAnchorWorld);
  g.poseFlagA = p.muzzleValid != 0;
  g.posePointA = V(p.muzzle);
  g.poseFlagB = p.socketAnchorValid != 0;
  g.posePointB = V(p.socketAnchor);
  g.aimValid = p.leftRayValid != 0;
  g.aimFlag = p.markHitValid != 0;
  g.aimOrigin = V(p.rayOrigin);
  g.aimDirection = V(p.rayDirection);
  // A float cannot hold every 32-bit integer exactly, 16777217 for one, so converting the number
  // could make two different epochs equal.
  g.aimValue = BitsToFloat(p.markEpoch);  // compared bit for bit
  g.aimEndPoint = V(p.rayEnd);
  g.pointerValid = p.hitPointValid != 0;
  g.pointerPoint = V(p.hitPoint);
  g.mainHandSocketFound = p.markAValid != 0;
  g.mainHandSocketPosition = V(p.markA);

  for (int i = 0; i < 3; ++i) {
    v.weaponMods.modPosed[i] = s.gunMountB.mods[i].valid != 0;
    v.weaponMods.modPosition[i] = V(s.gunMountB.mods[i].position);
    v.weaponMods.modRotation[i] = R(s.gunMountB.mods[i].rotation);
  }

  v.offHandSocket = {s.handSockets.valid != 0, s.handSockets.mainHandRight != 0, V(s.handSockets.position),
                     R(s.handSockets.rotation), s.handSockets.referenceHeight};

  const VrHandPoses& hp = s.vrHandPoses;
  ReplayVrHandsGroup& vr = v.vrHands;
  vr.vrHandsValid = hp.valid != 0;
  vr.vrBodyRotation = R(hp.torsoYaw);
  vr.vrBodyValueA = hp.armLength;
  vr.vrBodyValueB = hp.elbowRollGain;
  vr.vrBodyValueC = hp.forearmTwist;
  vr.vrStandingHeight = hp.headHeight;
  for (int i = 0; i < 2; ++i) {
    ReplayHandPose& o = vr.hands[i];
    o.valid = hp.hands[i].solved != 0;
    o.rotation = R(hp.hands[i].calibration);
    for (int n = 0; n < 4; ++n) {
      o.nodes[n] = hp.hands[i].nodes[n];
      o.nodeTransforms[n] = T(hp.hands[i].transforms[n]);
    }
  }

  v.vrBody = {V(s.anchor), s.worldScale, s.roomScaleActive != 0, s.referenceHeightSet != 0, s.seatHeight,
              s.headHeight};
}

// Counterpart of ViewFromSnapshot. It needs a slot that has just been cleared, because sky names
// and world models are added without emptying their lists first.
void ViewToSnapshot(const ReplayViewState& v, RenderSnapshot& s) {
  s.lights.clear();
  for (const ReplayLight& l : v.lights.lights) {
    SnapshotLight o;
    o.position = K(l.position);
    o.radius = l.radius;
    o.r = l.color.x;
    o.g = l.color.y;
    o.b = l.color.z;
    o.flashlight = l.flashlightLight;
    // The recorded light has no handle, so every rebuilt light gets 0.
    o.handle = 0;
    s.lights.push_back(o);
  }
  s.flashlight.valid = v.lights.flashlightOn;
  s.flashlight.position = K(v.lights.flashlightPosition);
  s.flashlight.direction = K(v.lights.flashlightDirection);

  const ReplayFogGroup& f = v.fog;
  s.fog.valid = f.fogValid;
  s.fog.enable = f.fogEnable;
  s.fog.r = f.fogColor.x;
  s.fog.g = f.fogColor.y;
  s.fog.b = f.fogColor.z;
  s.fog.nearZ = f.fogNearZ;
  s.fog.farZ = f.fogFarZ;
  s.fog.skyEnable = f.skyFogEnable;
  s.fog.skyNear = f.skyFogNearZ;
  s.fog.skyFar = f.skyFogFarZ;

  s.sky.valid = v.sky.skyValid;
  s.sky.definition = {K(v.sky.skyBoxMin), K(v.sky.skyBoxMax), K(v.sky.skyViewMin), K(v.sky.skyViewMax)};
  for (const std::string& name : v.sky.skyObjectNames) s.skyObjectNames.Add().name = name;

  for (const ReplayWorldModel& m : v.worldModels.worldModels) {
    SnapshotWorldModel& o = s.worldModels.Add();
    o.name = m.name;
    o.position = K(m.position);
    o.rotation = Q(m.rotation);
    o.colour[0] = m.color.r;
    o.colour[1] = m.color.g;
    o.colour[2] = m.color.b;
    o.colour[3] = m.color.a;
    o.visible = m.visible;
    o.secondaryPass = m.drawFlag;
    o.keepPlacement = m.noPlacement;
  }

  s.interfaceVisible = v.cameraOverride.interfaceVisible;
  s.infraredActive = v.infrared.infraredActive;
  F3(v.infrared.infraredColorA, s.infraredA);
  F3(v.infrared.infraredColorB, s.infraredB);
  s.reticleKind = v.reticle.reticleKind;
  s.reticlePoint = K(v.reticle.reticlePoint);
  s.reticleValid = v.reticle.reticleShown;
  s.weaponPerturb = v.reticle.weaponPerturb;
  s.sunglassMode = v.scopes.sunglassesScopeMode;
  s.sunglassLens = v.scopes.sunglassesLens;
  s.weaponScopeActive = v.scopes.weaponScope;
  s.weaponScopeLens = v.scopes.weaponScopeLens;
  s.mainHandRight = v.handedness.rightHandMain;
  s.referenceHeight = v.handedness.referenceHeight;

  const ReplayHandsRigGroup& rig = v.handsRig;
  PvHandsBlock& h = s.handsBlock;
  h.active = rig.rigActive;
  h.handsOnly = rig.rigFlag;
  h.body = rig.handsEntryId;
  h.bodyHidden = rig.rigWeaponFlag;
  h.holdWeight[0] = rig.rigValueA;
  h.holdWeight[1] = rig.rigValueB;
  h.forearmOffset[0] = Q(rig.rigRotationA);
  h.forearmOffset[1] = Q(rig.rigRotationB);
  h.handPose[0] = N(rig.rigTransformA);
  h.handPose[1] = N(rig.rigTransformB);
  h.scaledRightWrist = K(rig.rigPoint);
  h.weaponPosition = K(rig.weaponTransform.position);
  h.weaponRotation = Q(rig.weaponTransform.rotation);
  h.aimPosition = K(rig.rigTransformC.position);
  h.aimRotation = Q(rig.rigTransformC.rotation);
  // Both are zeroed first because the range is written only when there is at least one whole pose.
  // The entries are already in place by now, so the weapon's nodes follow theirs: with 120 nodes
  // present, a pose of 30 gets start 120 and count 30.
  h.weaponPoseStart = 0;
  h.weaponPoseCount = 0;
  if (rig.rigNodePose.size() >= 7) {
    const size_t before = s.nodes.size();
    h.weaponPoseStart = static_cast<uint32_t>(AppendNodePoses(s, rig.rigNodePose));
    h.weaponPoseCount = static_cast<uint32_t>(s.nodes.size() - before);
  }

  const ReplayVehicleHandsGroup& veh = v.vehicleHands;
  VehicleHandsBlock& vh = s.vehicleHands;
  vh.active = veh.vehicleHandsActive;
  vh.body = veh.vehiclePlayerId;
  vh.rigModel = veh.vehicleModelId;
  vh.hands[0].enabled = veh.vehicleFlagA;
  vh.hands[1].enabled = veh.vehicleFlagB;
  vh.hands[0].handNode = veh.vehicleNodes[0];
  vh.hands[0].forearmNode = veh.vehicleNodes[1];
  vh.hands[1].handNode = veh.vehicleNodes[2];
  vh.hands[1].forearmNode = veh.vehicleNodes[3];
  vh.hands[0].forearmOffset = Q(veh.vehicleRotationA);
  vh.hands[1].forearmOffset = Q(veh.vehicleRotationB);

  const ReplayGunGroup& g = v.gun;
  GunMountBlockA& a = s.gunMountA;
  VrPoseBlock& p = s.vrPose;
  s.viewWeapon = g.weaponEntryId;
  a.valid = g.gunPosed;
  a.mainHandRight = g.gunRightHandMain;
  a.gunMode = g.gunMode;
  a.anchor = K(g.gunAnchor);
  a.yaw = g.gunYaw;
  a.pitch = g.gunPitch;
  a.roll = g.gunRoll;
  a.headHeight = g.gunHeight;
  a.mountOffset = K(g.gunMountOffset);
  a.pivotOffset = K(g.gunPoint);
  a.twoHandBlend = g.gunValue;
  a.twoHandClass1 = g.gunFlag;
  a.engageCount = static_cast<int32_t>(g.gunCounter);
  a.weaponKeyVersion = g.gunCode;
  a.twoHandYaw = g.twoHandYaw;
  a.twoHandPitch = g.twoHandPitch;
  a.twoHandAimAxis = K(g.gunAxis);
  a.twoHandAnchorValid = g.gunAimValid;
  a.twoHandAnchor = K(g.gunAimPoint);
  a.twoHandAnchorWorld = K(g.gunAimPointB);
  p.muzzleValid = g.poseFlagA;
  p.muzzle = K(g.posePointA);
  p.socketAnchorValid = g.poseFlagB;
  p.socketAnchor = K(g.posePointB);
  p.leftRayValid = g.aimValid;
  p.markHitValid = g.aimFlag;
  p.rayOrigin = K(g.aimOrigin);
  p.rayDirection = K(g.aimDirection);
  p.markEpoch = FloatToBits<int32_t>(g.aimValue);
  p.rayEnd = K(g.aimEndPoint);
  p.hitPointValid = g.pointerValid;
  p.hitPoint = K(g.pointerPoint);
  p.markAValid = g.mainHandSocketFound;
  p.markA = K(g.mainHandSocketPosition);

  for (int i = 0; i < 3; ++i) {
    s.gunMountB.mods[i].valid = v.weaponMods.modPosed[i];
    s.gunMountB.mods[i].position = K(v.weaponMods.modPosition[i]);
    s.gunMountB.mods[i].rotation = Q(v.weaponMods.modRotation[i]);
  }

  s.handSockets.valid = v.offHandSocket.socketValid;
  s.handSockets.mainHandRight = v.offHandSocket.socketRightHandMain;
  s.handSockets.position = K(v.offHandSocket.socketPosition);
  s.handSockets.rotation = Q(v.offHandSocket.socketRotation);
  s.handSockets.referenceHeight = v.offHandSocket.socketReferenceHeight;

  const ReplayVrHandsGroup& vr = v.vrHands;
  VrHandPoses& hp = s.vrHandPoses;
  hp.valid = vr.vrHandsValid;
  hp.torsoYaw = Q(vr.vrBodyRotation);
  hp.armLength = vr.vrBodyValueA;
  hp.elbowRollGain = vr.vrBodyValueB;
  hp.forearmTwist = vr.vrBodyValueC;
  hp.headHeight = vr.vrStandingHeight;
  for (int i = 0; i < 2; ++i) {
    hp.hands[i].solved = vr.hands[i].valid;
    hp.hands[i].calibration = Q(vr.hands[i].rotation);
    for (int n = 0; n < 4; ++n) {
      hp.hands[i].nodes[n] = vr.hands[i].nodes[n];
      hp.hands[i].transforms[n] = N(vr.hands[i].nodeTransforms[n]);
    }
  }

  s.anchor = K(v.vrBody.vrAnchorPosition);
  s.worldScale = v.vrBody.vrWorldScale;
  s.roomScaleActive = v.vrBody.vrAnchorActive;
  s.referenceHeightSet = v.vrBody.vrReferenceCaptured;
  s.seatHeight = v.vrBody.vrBodyHeight;
  s.headHeight = v.vrBody.vrHeadHeight;
  // Completes the previous camera, whose position, rotation and time ReplayFrameToSnapshot has
  // already set. This has to follow the assignments of anchor and worldScale above, as it copies
  // their new values.
  s.previousCamera.anchor = s.anchor;
  s.previousCamera.worldScale = s.worldScale;
}

}  // namespace

// The output is emptied before the range is tested, so a refused range cannot leave poses from an
// earlier call behind. AppendNodePoses depends on the order of the seven floats written here.
void CopyNodePoses(const RenderSnapshot& snapshot, uint32_t first, uint32_t count, std::vector<float>& out) {
  out.clear();
  if (!RangeFits(first, count, snapshot.nodes.size())) return;
  out.reserve(static_cast<size_t>(count) * 7);
  for (uint32_t i = 0; i < count; ++i) {
    const NodeTransform& t = snapshot.nodes[first + i];
    const float pose[7] = {t.position.x, t.position.y, t.position.z, t.rotation.x,
                           t.rotation.y, t.rotation.z, t.rotation.w};
    out.insert(out.end(), pose, pose + 7);
  }
}

// With 15 floats the loop takes the groups starting at 0 and 7 and ignores the last float. Callers
// use the returned count as the first index of the new poses, and compare list sizes if they also
// need their number.
int32_t AppendNodePoses(RenderSnapshot& snapshot, const std::vector<float>& poses) {
  const int32_t before = static_cast<int32_t>(snapshot.nodes.size());
  for (size_t i = 0; i + 7 <= poses.size(); i += 7) {
    const float* f = poses.data() + i;
    snapshot.nodes.push_back({{f[0], f[1], f[2]}, {f[3], f[4], f[5], f[6]}});
  }
  return before;
}

void BuildReplayFrame(const RenderSnapshot& snapshot, ReplayFrame& frame) {
  frame.frameNumber = snapshot.frameNumber;
  frame.clockSeconds = snapshot.timeStamp;
  frame.cameraPosition = V(snapshot.cameraPosition);
  frame.cameraRotation = R(snapshot.cameraRotation);
  // All entries are written out in full, so nothing is listed as removed; ids left from an earlier
  // use of the frame must go.
  frame.isKeyframe = false;
  frame.removedIds.clear();
  // Records are reused in place so their lists keep their storage.
  frame.objects.resize(snapshot.entries.size());
  // Record i is made from entry i, so playback, which walks the records in order, rebuilds the
  // entries in the recorded order.
  for (size_t i = 0; i < snapshot.entries.size(); ++i)
    RecordFromEntry(snapshot, snapshot.entries[i], frame.objects[i]);
  ViewFromSnapshot(snapshot, frame.view);
}

void ReplayFrameToSnapshot(const ReplayFrame& frame, RenderSnapshot& slot) {
  slot.Clear();
  slot.frameNumber = frame.frameNumber;
  slot.timeStamp = frame.clockSeconds;
  slot.cameraPosition = K(frame.cameraPosition);
  slot.cameraRotation = Q(frame.cameraRotation);
  // The previous camera is set equal to the current one, so the rebuilt slot shows no camera
  // movement between the two.
  slot.previousCamera.position = slot.cameraPosition;
  slot.previousCamera.rotation = slot.cameraRotation;
  slot.previousCamera.timeStamp = frame.clockSeconds;
  slot.entries.reserve(frame.objects.size());
  // AddEntry supplies the new entry that EntryFromRecord fills while it appends to the slot's
  // other lists. The view comes after this loop, which puts the weapon's nodes behind those of the
  // entries.
  for (const ReplayObjectRecord& r : frame.objects) EntryFromRecord(r, frame.clockSeconds, slot, slot.AddEntry());
  ViewToSnapshot(frame.view, slot);
}

}  // namespace drev::engine
