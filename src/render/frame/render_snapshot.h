#pragma once
// The render snapshot: the complete description of one frame that the main thread copies
// out of the client world and hands to the drawing thread (see snapshot_buffer.h). Entries
// and side lists are plain records over the engine's value types; nothing in a published
// snapshot points into mutable client-world state except the shared, read-only model
// assets. Lists keep their capacity across frames, so steady-state production does not
// allocate. The animation records are the model service's value types (the only reason
// this header reaches the object server's record header: nothing here reads objects).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/rotation_ops.h"
#include "render/frame/model_node_pin.h"
#include "render/frame/reuse_list.h"

namespace drev::engine {

using drev::compat::NodeTransform;

// Entry object types.
enum SnapshotObjectType : uint8_t {
  kSnapModel = 1,
  kSnapSprite = 3,
  kSnapParticles = 6,
  kSnapPolyGrid = 7,
  kSnapLines = 8,
  kSnapCanvas = 10,
};

// Entry flag bits read by the render side.
constexpr uint32_t kEntryVisible = 0x1;
constexpr uint32_t kEntryCameraRelative = 0x40;
constexpr uint32_t kEntrySecondaryWhenHidden = 0x400;
constexpr uint32_t kEntryFlags2NoSecondary = 0x1;
constexpr uint32_t kEntryUserShortSunProbe = 0x1000;

// The render copy of an object's main animation (the model service's animation state), and
// one tracker sample of an object's animation as the model service gathers it (its
// weights point into the shared, read-only model asset).
using RenderAnimState = drev::compat::AnimState;
using SnapshotAnimTracker = drev::compat::TrackerSample;

struct SnapshotParticle {
  KRVector position;
  float size = 0;
  float r = 1, g = 1, b = 1, a = 1;
};

struct SnapshotLineSegment {
  KRVector a;
  float colourA[4] = {1, 1, 1, 1};
  KRVector b;
  float colourB[4] = {1, 1, 1, 1};
};

struct SnapshotPolyGrid {
  std::vector<uint8_t> heights;  // width x height bytes
  uint32_t width = 0;
  uint32_t height = 0;
  std::array<float, 256 * 4> colours{};  // r, g, b, a per entry, 0..255
  char texture[256] = {};
  char environmentMap[256] = {};
  uint32_t tail[4] = {};
  void ResetForReuse();
};

struct SnapshotRipple {
  float x = 0, z = 0;
  float time = 0;  // stopwatch seconds
  float strength = 0;
};

// A canvas polygon of n corners is stored as n - 2 strip-wise triangles (3 (n - 2) vertices
// of 9 floats: x, y, z, u, v, r, g, b, a).
struct SnapshotCanvasPoly {
  uint32_t firstFloat = 0;
  uint32_t vertexCount = 0;
  std::string texture;
  uint8_t additive = 0;
  uint8_t depthTest = 0;
  void ResetForReuse();
};

struct ModelLoadRequest {
  ObjectHandle handle = 0;
  std::string model;
  uint64_t fileKey = 0;  // ModelFileKey of the file and the object's change of it, given back with the answer
  std::vector<std::string> skins;  // not reset for reuse: whoever adds a request assigns it
  void ResetForReuse();
  // Assigns the skin list in place: names go into the strings the list holds or let go
  // before (kept with their storage), so a record that carried as many names of that
  // length once allocates nothing again.
  void AssignSkins(const std::string* first, const std::string* last);
  // Made-ahead room: n skin strings of name_room characters each.
  void ReserveSkins(size_t n, size_t name_room);

 private:
  std::vector<std::string> spare_skins_;
};

struct SnapshotLight {
  KRVector position;
  float radius = 0;
  float r = 0, g = 0, b = 0;
  uint8_t flashlight = 0;
  ObjectHandle handle = 0;
};

struct SnapshotWorldModel {
  std::string name;
  KRVector position;
  KRRotation rotation;
  float colour[4] = {1, 1, 1, 1};
  uint8_t visible = 1;
  uint8_t secondaryPass = 1;
  uint8_t keepPlacement = 0;
  void ResetForReuse();
};

// One drawable object.
struct RenderSnapshotEntry {
  ObjectHandle handle = 0;
  uint8_t type = 0;
  uint8_t renderStyle = 0;  // 0: the drawer derives it from flags2 (0x4 -> 1, else 0x8 -> 3)
  uint8_t hiddenMain = 0;
  uint8_t hiddenSecondary = 0;
  uint16_t slot = 0;  // bit 15 set for client-created objects
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  uint32_t userFlags = 0;
  KRVector position;
  KRRotation rotation;
  KRVector previousPosition;
  KRRotation previousRotation;
  int64_t stateTick = 0;
  double stateTime = 0;
  KRVector statePosition;
  KRRotation stateRotation;
  uint8_t firstPerson = 0;
  float sunVisibility = 0;
  KRVector scale{1, 1, 1};
  float colour[4] = {1, 1, 1, 1};
  KRVector dims;
  KRVector extents;  // half-extents for culling
  const drev::compat::ModelAsset* model = nullptr;  // shared with the client world; read-only here
  RenderAnimState animState;
  uint32_t trackerFirst = 0, trackerCount = 0;
  uint32_t nodeFirst = 0, nodeCount = 0;
  int32_t renderPoseIndex = -1;  // set on the world pass's working copies only
  int32_t renderPoseFirst = -1;  // start of the VR body's second copy of the nodes
  uint8_t viewModelBits = 0;     // bit 0 the view weapon, bit 1 the player body in VR
  HandsRigLayer handsLayers[2];  // the model renderer's two node pins (model_node_pin.h)
  uint64_t vehicleHandsNodes[2] = {};
  uint8_t hiddenByHandsRig = 0;
  uint32_t particleFirst = 0, particleCount = 0;
  uint32_t lineFirst = 0, lineCount = 0;
  int32_t polyGridIndex = -1;
  uint32_t canvasFirst = 0, canvasCount = 0;
  std::string text;  // sprite file (type 3) or particle texture (type 6)

  // Back to the defaults of a new entry; the text keeps its capacity.
  void ResetForReuse();
  // Copies every field and moves the text.
  void MoveFrom(RenderSnapshotEntry& other);
};

// Blocks filled by the VR producers (src/vr) while the slot is produced; Clear puts them
// back to these defaults. Positions are world units unless a field says metres.

// The player-view hands rig of the frame (the weapon model's hands driven by the tracked
// hands and joined to the body model). Hands index 0 left, 1 right.
struct PvHandsBlock {
  uint8_t active = 0;      // the rig is active this frame
  uint8_t handsOnly = 0;   // the weapon model is bare hands
  ObjectHandle body = 0;   // the local player, whose entry is the body model
  uint8_t bodyHidden = 0;  // the body is not drawn in the headset views
  float holdWeight[2] = {0, 0};        // 1 holds the weapon, 0 free, between: grip in progress
  KRRotation forearmOffset[2];         // per weapon-model side: conj(wrist) x forearm, sampled
  NodeTransform handPose[2];           // per player hand: the weapon's wrist, weapon model space
  KRVector scaledRightWrist;
  KRVector weaponPosition;
  KRRotation weaponRotation;
  KRVector aimPosition;                // the controller-derived placement target
  KRRotation aimRotation;
  uint32_t weaponPoseStart = 0;        // the weapon's sampled poses in the node list
  uint32_t weaponPoseCount = 0;
};

// The weapon mount of the frame: where the weapon sits in the hand and how it got there.
struct GunMountBlockA {
  uint8_t valid = 0;
  uint8_t mainHandRight = 1;
  int32_t gunMode = 0;        // 1: mounted on the animated hand socket; 0 while the hands rig placed it
  KRVector pivotOffset;       // the pivot routine's offset: mount point - weapon origin, world
  float pitch = 0, yaw = 0, roll = 0;  // radians
  float headHeight = 0;       // metres
  KRVector mountOffset;
  KRVector anchor;            // the learned gun anchor, aim-pose frame
  float twoHandBlend = 0;
  uint8_t twoHandClass1 = 0;
  int32_t engageCount = 0;
  uint32_t weaponKeyVersion = 0;
  float twoHandYaw = 0, twoHandPitch = 0;  // radians
  KRVector twoHandAimAxis{0, 0, 1};
  uint8_t twoHandAnchorValid = 0;
  KRVector twoHandAnchor;       // metres, main aim frame (x right, y up, z forward)
  KRVector twoHandAnchorWorld;  // the same point in the world
};

// Calibration markers (hand and weapon calibration mode) and the mark ray.
struct VrPoseBlock {
  uint8_t leftRayValid = 0;
  uint8_t markHitValid = 0;
  int32_t markEpoch = 0;  // also the ray's identifier: a probe result names the epoch it measured
  KRVector rayOrigin;
  KRVector rayDirection;
  KRVector rayEnd;
  uint8_t muzzleValid = 0;
  KRVector muzzle;
  uint8_t socketAnchorValid = 0;
  KRVector socketAnchor;
  uint8_t hitPointValid = 0;
  KRVector hitPoint;
  uint8_t markAValid = 0;
  KRVector markA;
  uint8_t calibrating = 0;
};

// The weapon's mods and the points the wrist panel marks.
struct GunMountBlockB {
  struct Mod {
    uint8_t valid = 0;
    KRVector localPosition;  // relative to the weapon (scale applied)
    KRRotation localRotation;
    KRVector position;       // world, at production
    KRRotation rotation;
  } mods[3];                 // 0 silencer, 1 laser, 2 scope
  uint8_t mountDebug = 0;    // calibration on: the mount point is drawn
  KRVector mountPoint;       // marker 1
  uint8_t mountPointValid = 0;
  KRVector socketPoint;      // marker 2
  uint8_t socketPointValid = 0;
  KRVector gripPoints[4];    // main grip, two-hand anchor, off grip, muzzle
  uint8_t gripPointValid[4] = {0, 0, 0, 0};
};

// The off hand's socket for the wrist vitals display.
struct HandSocketsBlock {
  uint8_t valid = 0;
  KRVector position;
  KRRotation rotation;
  uint8_t mainHandRight = 1;
  float referenceHeight = 0;  // metres
};

// One solved arm of the VR body: what the render side needs to solve it again.
struct VrArmPose {
  uint8_t solved = 0;
  KRRotation calibration;       // the hand calibration applied to this controller
  int32_t nodes[4] = {-1, -1, -1, -1};  // shoulder, upper arm, forearm, hand
  NodeTransform transforms[4];  // the rest pose the solve started from, torso frame
};

// The body's arm solves of the frame, copied whole into every snapshot slot.
struct VrHandPoses {
  uint8_t valid = 0;
  KRRotation torsoYaw;  // (0, sin(a/2), 0, cos(a/2)): torso frame -> model space
  float armLength = 0;  // model units
  float elbowRollGain = 0;
  float forearmTwist = 0;
  float headHeight = 0;  // metres
  VrArmPose hands[2];    // 0 left, 1 right
};
static_assert(sizeof(VrArmPose) == 148 && sizeof(VrHandPoses) == 332, "the hand poses travel as a fixed block");

// The weapon as the hands rig placed it this frame (in place of the ordinary mount): the
// drawing side takes this pose for that entry unless it latches the weapon late, and latches
// it at the main grip rather than at the learned anchor.
struct WeaponMountOverride {
  uint8_t enabled = 0;
  ObjectHandle handle = 0;
  KRVector position;
  KRRotation rotation;
  KRVector aimPoint;
  KRRotation aimRotation;
};

// The item held in the hand that is not `hand` (the off hand's flashlight): its produced
// pose, the offset from the hand's aim pose it was placed at (world units, aim frame) and the
// height reference (metres) the hand was mapped with, so the drawing side can place it again
// on the hand located at the display time.
struct HandItemBlock {
  uint8_t present = 0;
  uint8_t hand = 1;  // the main hand (1 right): the item is in the other one
  ObjectHandle handle = 0;
  KRVector position;
  KRRotation rotation;
  KRVector offset;
  float heightReference = 0;
};

struct VehicleHandsBlock {
  uint8_t active = 0;
  ObjectHandle body = 0;
  ObjectHandle rigModel = 0;
  struct Hand {
    uint8_t enabled = 0;
    int32_t handNode = -1;
    int32_t forearmNode = -1;
    KRRotation forearmOffset;
  } hands[2];
};

struct SnapshotFog {
  uint8_t valid = 0;
  uint8_t enable = 0;
  float r = 0, g = 0, b = 0;
  float nearZ = 0, farZ = 0;
  uint8_t skyEnable = 0;
  float skyNear = 0, skyFar = 0;
};

struct SnapshotSky {
  uint8_t valid = 0;
  SkyDef definition;
};

struct SnapshotTexturePan {
  uint8_t active = 0;
  std::string texture;
  float values[4] = {};
};

// A produced view: the camera, the VR anchor (metres) and world scale, and when it was made.
struct SnapshotView {
  KRVector position;
  KRRotation rotation;
  KRVector anchor;
  float worldScale = 0;
  double timeStamp = 0;
};

struct RenderSnapshot {
  ReuseList<RenderSnapshotEntry> entries;
  std::vector<SnapshotAnimTracker> trackers;
  std::vector<SnapshotParticle> particles;
  std::vector<SnapshotLineSegment> lines;
  ReuseList<SnapshotPolyGrid> polygrids;
  std::vector<SnapshotRipple> ripples;  // not emptied by Clear: refilled by the producer
  std::vector<float> canvasFloats;
  ReuseList<SnapshotCanvasPoly> canvasPolys;
  std::vector<NodeTransform> nodes;
  ReuseList<ModelLoadRequest> loadRequests;
  std::vector<SnapshotLight> lights;  // at most kMaxLights
  struct {
    uint8_t valid = 0;
    KRVector position;
    KRVector direction;
  } flashlight;
  ReuseList<SnapshotWorldModel> worldModels;
  SnapshotFog fog;
  SnapshotSky sky;
  struct SkyName {
    std::string name;
    void ResetForReuse() { name.clear(); }
  };
  ReuseList<SkyName> skyObjectNames;
  SnapshotTexturePan texturePan;

  KRVector cameraPosition;
  KRRotation cameraRotation;
  SnapshotView previousCamera;  // the view of the snapshot produced before this one

  int32_t reticleKind = 0;
  KRVector reticlePoint;
  uint8_t reticleValid = 0;
  float weaponPerturb = 0;
  int32_t crosshairStyle = 0;
  float crosshairColour[3] = {};
  float crosshairAlpha = 0;
  int32_t sunglassMode = 0;
  float sunglassLens = 0;
  uint8_t weaponScopeActive = 0;
  float weaponScopeLens = 0;
  uint8_t mainHandRight = 1;
  float referenceHeight = 0;
  PvHandsBlock handsBlock;
  VehicleHandsBlock vehicleHands;
  ObjectHandle viewWeapon = 0;
  // Flat play's view weapon: the producer placed it at the camera and it is drawn in front of
  // the world (its own depth range), hands and all.
  uint8_t flatViewWeapon = 0;
  GunMountBlockA gunMountA;
  VrPoseBlock vrPose;
  GunMountBlockB gunMountB;
  HandSocketsBlock handSockets;
  VrHandPoses vrHandPoses;
  WeaponMountOverride mountOverride;
  HandItemBlock handItem;
  KRVector anchor;  // metres, tracking space
  float worldScale = 0;
  uint8_t roomScaleActive = 0;
  uint8_t referenceHeightSet = 0;
  float seatHeight = 0;
  float headHeight = 0;
  double timeStamp = 0;  // stopwatch seconds when the slot was filled
  double gameTime = 0;
  uint64_t frameNumber = 0;
  uint8_t screenTintActive = 0;
  float screenTint[3] = {};
  uint8_t interfaceVisible = 0;
  uint8_t hudVisible = 0;  // in play, no cinematic camera live: the flat HUD's vitals show
  uint8_t infraredActive = 0;
  float infraredA[3] = {1, 1, 1};
  float infraredB[3] = {1, 1, 1};

  static constexpr size_t kMaxLights = 8;

  // Empties every list but the ripples (capacity kept) and resets the frame values.
  void Clear();
  // Appends a fresh entry. Its text has room for a usual file name from the first time on:
  // the entries' texts move between entries as the list changes, and a short one handed a
  // long name would grow in a frame like any other.
  static constexpr size_t kEntryTextRoom = 64;
  RenderSnapshotEntry& AddEntry() {
    RenderSnapshotEntry& e = entries.Add();
    if (e.text.capacity() < kEntryTextRoom) e.text.reserve(kEntryTextRoom);
    return e;
  }

  // Room made ahead for the frames of a busy level, so that objects appearing in play (an
  // impact's debris, a tracer's segments) do not grow the lists then; a larger frame
  // still grows them, once.
  static constexpr size_t kEntryRoom = 512;
  static constexpr size_t kCanvasPolyRoom = 256;
  static constexpr size_t kLoadRequestRoom = 32;
  static constexpr size_t kNameRoom = 64;  // the texts of the made-ahead records
  static constexpr size_t kSkinRoom = 4;   // skin names of a made-ahead load request
  void ReserveRoom();
};

}  // namespace drev::engine
