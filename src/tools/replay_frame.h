#pragma once
// One recorded frame of a replay: frame number and clock, camera, one record per
// drawable object and the sixteen groups of view state. Plain values throughout;
// the writer compares frames with the equality rules below to decide what a delta
// frame must store again.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::engine {

// Same layout as the engine's vector, rotation and colour values (x, y, z / x, y, z, w /
// r, g, b, a as floats); the snapshot mapping copies them member for member.
struct ReplayVector {
  float x = 0, y = 0, z = 0;
};
struct ReplayRotation {
  float x = 0, y = 0, z = 0, w = 1;
};
struct ReplayColor {
  float r = 1, g = 1, b = 1, a = 1;
};
struct ReplayNodeTransform {
  ReplayVector position;
  ReplayRotation rotation;
};

struct ReplayNodeLink {
  int32_t nodeA = -1;
  int32_t nodeB = -1;
  bool linkFlagA = false;
  bool linkFlagB = false;
  bool linkFlagC = false;
  float weight = 1.0f;
  ReplayVector offset;
};

struct ReplayAnimTracker {
  uint32_t animIndex = 0;
  float animTime = 0;
  uint32_t trackerWord = 0;
  bool trackerFlagA = true;
  bool trackerFlagB = true;
  float trackerValueA = 0;
  float trackerValueB = -1.0f;
  bool trackerFlagC = false;
  uint32_t blendAnimIndex = 0;
  std::array<float, 4> blendValues{};
  bool trackerFlagD = false;
  bool trackerFlagE = false;
  bool trackerFlagF = false;
  float trackerValueC = 0;
  uint32_t trackerTag = 0;  // only meaningful in ReplayObjectRecord::trackers
};

struct ReplayParticle {
  ReplayVector position;
  float size = 1.0f;
  ReplayColor color;
};

struct ReplayLineSegment {
  ReplayVector start;
  ReplayColor startColor;
  ReplayVector end;
  ReplayColor endColor;
};

struct ReplayCanvasPoly {
  std::vector<float> vertexData;  // nine floats per vertex
  std::string textureName;
  bool blendFlagA = false;
  bool blendFlagB = true;
};

constexpr size_t kReplayPolyGridTableSize = 4096;

struct ReplayObjectRecord {
  uint32_t id = 0;
  uint8_t objectType = 0;  // 1 model, 3 sprite, 6 particles, 7 polygrid, 8 lines, 10 canvas
  uint8_t auxByte = 0;
  uint8_t drawFlags = 0;
  uint8_t renderFlags = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  uint32_t userFlags = 0;
  ReplayVector position;
  ReplayRotation rotation;
  ReplayVector scale{1, 1, 1};
  ReplayColor color;
  ReplayVector dims;
  ReplayVector extents;
  float lightValue = 0;
  uint64_t extraA = 0;
  uint64_t extraB = 0;
  std::string modelName;
  std::vector<std::string> skinNames;
  std::vector<float> animPose;    // seven floats per node
  std::vector<float> renderPose;  // same layout; empty when there is none
  std::array<ReplayNodeLink, 2> nodeLinks{};
  ReplayAnimTracker mainTracker;
  std::vector<ReplayAnimTracker> trackers;
  std::vector<ReplayParticle> particles;
  std::vector<ReplayLineSegment> lineSegments;
  std::vector<ReplayCanvasPoly> canvasPolys;
  bool hasPolyGrid = false;
  std::vector<uint8_t> polyGridData;
  uint32_t polyGridWidth = 0;
  uint32_t polyGridHeight = 0;
  // kReplayPolyGridTableSize bytes, or empty for a table of zeros (keeps records small).
  std::vector<uint8_t> polyGridTable;
  std::string polyGridTextureA;
  std::string polyGridTextureB;
  std::array<float, 4> polyGridParams{0, 0, 1, 1};
  bool hasStrings = true;  // false in a stored delta record that reuses the previous strings

  // Every field but hasStrings equal; the polygrid block counts only when hasPolyGrid is set.
  static bool Equals(const ReplayObjectRecord& previous, const ReplayObjectRecord& current);
};

struct ReplayLight {
  ReplayVector position;
  float radius = 0;
  ReplayVector color;
  bool flashlightLight = false;
};

struct ReplayWorldModel {
  std::string name;
  ReplayVector position;
  ReplayRotation rotation;
  ReplayColor color;
  bool visible = true;
  bool drawFlag = true;
  bool noPlacement = false;
};

struct ReplayHandPose {
  bool valid = false;
  ReplayRotation rotation;
  std::array<int32_t, 4> nodes{-1, -1, -1, -1};
  std::array<ReplayNodeTransform, 4> nodeTransforms{};
};

// The sixteen view-state groups; group g is bit g of a delta's view-state mask.
struct ReplayLightsGroup {
  std::vector<ReplayLight> lights;
  bool flashlightOn = false;
  ReplayVector flashlightPosition;
  ReplayVector flashlightDirection{0, 0, 1};
};
struct ReplayFogGroup {
  bool fogValid = false;
  bool fogEnable = false;
  ReplayVector fogColor;
  float fogNearZ = 0;
  float fogFarZ = 0;
  bool skyFogEnable = false;
  float skyFogNearZ = 0;
  float skyFogFarZ = 0;
};
struct ReplaySkyGroup {
  bool skyValid = false;
  ReplayVector skyBoxMin, skyBoxMax, skyViewMin, skyViewMax;
  std::vector<std::string> skyObjectNames;
};
struct ReplayWorldModelsGroup {
  std::vector<ReplayWorldModel> worldModels;
};
struct ReplayCameraOverrideGroup {
  bool hasOverridePoint = false;
  ReplayVector overridePoint;
  bool interfaceVisible = false;
};
struct ReplayInfraredGroup {
  bool infraredActive = false;
  ReplayVector infraredColorA{1, 1, 1};
  ReplayVector infraredColorB{1, 1, 1};
};
struct ReplayReticleGroup {
  int32_t reticleKind = 0;
  ReplayVector reticlePoint;
  bool reticleShown = false;
  float weaponPerturb = 0;
};
struct ReplayScopesGroup {
  int32_t sunglassesScopeMode = 0;
  float sunglassesLens = 20.0f;
  bool weaponScope = false;
  float weaponScopeLens = 20.0f;
};
struct ReplayHandednessGroup {
  bool rightHandMain = true;
  float referenceHeight = 0;
};
struct ReplayHandsRigGroup {
  bool rigActive = false;
  bool rigFlag = false;
  uint32_t handsEntryId = 0;
  bool rigWeaponFlag = false;
  float rigValueA = 1.0f;  // compared bit for bit
  float rigValueB = 1.0f;  // compared bit for bit
  ReplayRotation rigRotationA;
  ReplayRotation rigRotationB;
  ReplayNodeTransform rigTransformA;
  ReplayNodeTransform rigTransformB;
  ReplayVector rigPoint;
  ReplayNodeTransform weaponTransform;
  ReplayNodeTransform rigTransformC;
  std::vector<float> rigNodePose;  // seven floats per node
};
struct ReplayVehicleHandsGroup {
  bool vehicleHandsActive = false;
  uint32_t vehiclePlayerId = 0;
  uint32_t vehicleModelId = 0;
  bool vehicleFlagA = false;
  bool vehicleFlagB = false;
  std::array<int32_t, 4> vehicleNodes{-1, -1, -1, -1};
  ReplayRotation vehicleRotationA;
  ReplayRotation vehicleRotationB;
};
struct ReplayGunGroup {
  uint32_t weaponEntryId = 0;
  bool gunPosed = false;
  bool gunRightHandMain = true;
  int32_t gunMode = 2;
  ReplayVector gunAnchor;
  float gunYaw = 0, gunPitch = 0, gunRoll = 0;
  float gunHeight = 0;
  ReplayVector gunMountOffset;
  ReplayVector gunPoint;
  float gunValue = 0;
  bool gunFlag = false;
  uint32_t gunCounter = 0;
  uint32_t gunCode = 0;
  float twoHandYaw = 0, twoHandPitch = 0;
  ReplayVector gunAxis{0, 0, 1};
  bool gunAimValid = false;
  ReplayVector gunAimPoint;
  ReplayVector gunAimPointB;
  bool poseFlagA = false;
  ReplayVector posePointA;
  bool poseFlagB = false;
  ReplayVector posePointB;
  bool aimValid = false;
  bool aimFlag = false;
  ReplayVector aimOrigin;
  ReplayVector aimDirection;
  float aimValue = 0;  // compared bit for bit
  ReplayVector aimEndPoint;
  bool pointerValid = false;
  ReplayVector pointerPoint;
  bool mainHandSocketFound = false;
  ReplayVector mainHandSocketPosition;
};
struct ReplayWeaponModsGroup {  // slots: silencer, laser, scope
  std::array<bool, 3> modPosed{};
  std::array<ReplayVector, 3> modPosition{};
  std::array<ReplayRotation, 3> modRotation{};
};
struct ReplayOffHandSocketGroup {
  bool socketValid = false;
  bool socketRightHandMain = true;
  ReplayVector socketPosition;
  ReplayRotation socketRotation;
  float socketReferenceHeight = 0;
};
struct ReplayVrHandsGroup {
  bool vrHandsValid = false;
  ReplayRotation vrBodyRotation;
  float vrBodyValueA = 0;
  float vrBodyValueB = 0.7f;
  float vrBodyValueC = 0.6f;
  float vrStandingHeight = 0;
  std::array<ReplayHandPose, 2> hands{};
};
struct ReplayVrBodyGroup {
  ReplayVector vrAnchorPosition;
  float vrWorldScale = 1.0f;
  bool vrAnchorActive = false;
  bool vrReferenceCaptured = false;
  float vrBodyHeight = 0;
  float vrHeadHeight = 0;
};

constexpr int kReplayViewGroupCount = 16;

struct ReplayViewState {
  ReplayLightsGroup lights;               // bit 0
  ReplayFogGroup fog;                     // bit 1
  ReplaySkyGroup sky;                     // bit 2
  ReplayWorldModelsGroup worldModels;     // bit 3
  ReplayCameraOverrideGroup cameraOverride;  // bit 4
  ReplayInfraredGroup infrared;           // bit 5
  ReplayReticleGroup reticle;             // bit 6
  ReplayScopesGroup scopes;               // bit 7
  ReplayHandednessGroup handedness;       // bit 8
  ReplayHandsRigGroup handsRig;           // bit 9
  ReplayVehicleHandsGroup vehicleHands;   // bit 10
  ReplayGunGroup gun;                     // bit 11
  ReplayWeaponModsGroup weaponMods;       // bit 12
  ReplayOffHandSocketGroup offHandSocket;  // bit 13
  ReplayVrHandsGroup vrHands;             // bit 14
  ReplayVrBodyGroup vrBody;               // bit 15
};

struct ReplayFrame {
  uint64_t frameNumber = 0;
  double clockSeconds = 0;
  ReplayVector cameraPosition;
  ReplayRotation cameraRotation;
  bool isKeyframe = false;                  // set only by decoding
  std::vector<ReplayObjectRecord> objects;  // decoded frames: ascending unsigned id
  std::vector<uint32_t> removedIds;         // only in a delta as stored
  ReplayViewState view;
};

// Equality of view-state group `bit` (0..15) of two frames.
bool ReplayViewGroupEquals(int bit, const ReplayViewState& a, const ReplayViewState& b);
// Copies all sixteen groups; the other frame fields stay.
void AssignViewState(ReplayFrame& to, const ReplayFrame& from);
// True when the lengths differ or any pair is unequal by value (NaN never equal).
bool FloatListsDiffer(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace drev::engine
