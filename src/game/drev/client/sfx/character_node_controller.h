#pragma once
// CharacterNodeController: bends single nodes of a character's client model on top of its
// animation pose. Nodes the skeleton marks spin; the lower jaw opens with the loudness of the
// dialogue sound (lip sync); node scripts from the model attributes move and turn a node over
// time; the head turns toward an object, a node of one or a point at a limited rate. Each
// client step the controller rebuilds one correction matrix per controlled node; the model
// service's node-control callback multiplies each node's transform by its correction while it
// poses the character.
#include <cstdint>

#include "drev/shared/game_helpers.h"
#include "ikr_client.h"
#include "drev/shared/sfx_messages.h"

class CCharacterFX;

class CharacterNodeController {
 public:
  static constexpr int kMaxControls = 32;
  static constexpr int kMaxNodes = 32;
  static constexpr uint8_t kNoScript = 255;

  enum Kind : int32_t {
    kFree = -1,
    kTimedRotation = 0,
    kLipSync = 1,
    kNodeScript = 2,
    kLookAtObject = 3,
    kLookAtPoint = 4,
  };

  using RotationCurve = float (*)(float amplitude, float elapsed, float duration);

  // One per skeleton node; its correction (identity at rest) is kept beside the records, in
  // an array of its own the callback reads.
  struct ControlledNode {
    int32_t modelNode = -1;  // the model's (1-based) node, -1 until resolved
    int32_t controlCount = 0;
  };

  struct NodeControl {
    bool active = false;
    int32_t node = 255;  // skeleton node index
    int32_t kind = kFree;
    // Timed rotation.
    KRVector axis;
    float amplitude = 0, duration = 0, elapsed = 0;
    RotationCurve curve = nullptr;
    // Look at an object (its node, or -1 for its position) or a point.
    ObjectHandle targetObject = 0;
    int32_t targetNode = -1;
    KRVector targetPoint;
    float turnRate = 0;  // degrees a second
    float angle2 = 0, angle1 = 0;
    float trackingTime = 0;
    bool tracking = false;
    // Lip sync.
    HSOUNDDE sound = 0;
    bool subtitle = false;
    // Node script.
    float startTime = 0;
    uint8_t script = kNoScript;
    int32_t currentPoint = 0, lastPoint = 0;
  };

  CharacterNodeController() = default;
  CharacterNodeController(const CharacterNodeController&) = delete;
  CharacterNodeController& operator=(const CharacterNodeController&) = delete;
  ~CharacterNodeController() { Term(); }

  // Term, then binds the owner and its server object, the console variables "LipSyncMaxRot"
  // and "LipSyncFreq", the skeleton's nodes (at most 32) and a timed rotation on each node the
  // skeleton flags 0x10. False without an owner or an engine client.
  bool Init(CCharacterFX* owner);
  // Ends every control, switches the callback off and forgets the owner and the nodes.
  void Term();
  // Resolves the skeleton node's model node once; false while the model lacks it.
  bool ResolveNode(int32_t node);
  // The first free record, reset and counted; -1 when all 32 are in use.
  int32_t AllocControl();
  void AddTimedRotation(int32_t node, const KRVector& axis, float amplitude, float duration);
  void RemoveControl(int32_t index);
  // The node-control sub-ids of game message 231 (lip sync 2 and 21, look at an object 3 or
  // a point 4, node scripts 5); other sub-ids do nothing. False without an owner, the model
  // attributes or a message.
  bool HandleMessage(const CharacterFXMessage* m);
  // Once per client step: installs or removes the callback and rebuilds the corrections.
  void Update();

  // The model service's callback: node -1 is the cached-pose check (changed once after a
  // step that wrote a correction); any other node has its transform multiplied by the
  // correction of the node record that names it.
  static void NodeControlCallback(ObjectHandle object, uint32_t node, float* matrix, void* controller);

  // Rises along a square root to the amplitude at a quarter of the duration, then falls
  // linearly to 0 at its end.
  static float TimedRotationCurve(float amplitude, float elapsed, float duration);

  ObjectHandle GetObject() const { return object_; }
  int32_t ActiveControls() const { return activeControls_; }
  int32_t NodeCount() const { return nodeCount_; }
  const NodeControl& Control(int32_t i) const { return controls_[i]; }
  const ControlledNode& Node(int32_t i) const { return nodes_[i]; }
  const KRMatrix& Correction(int32_t i) const { return corrections_[i]; }
  bool PoseChanged() const { return poseChanged_; }

 private:
  void UpdateTimedRotation(NodeControl& c);
  void UpdateLipSync(NodeControl& c);
  void UpdateNodeScript(NodeControl& c);
  void UpdateLookAt(NodeControl& c);
  // correction = correction x m for the control's node; the pose changed.
  void Apply(const NodeControl& c, const KRMatrix& m);
  void LookAt(const CharacterFXMessage& m, int32_t kind);
  void ResetNodes();
  IKRClient* Client() const;

  ObjectHandle object_ = 0;
  CCharacterFX* owner_ = nullptr;
  int32_t activeControls_ = 0;
  NodeControl controls_[kMaxControls];
  int32_t nodeCount_ = 0;
  ControlledNode nodes_[kMaxNodes];
  alignas(64) KRMatrix corrections_[kMaxNodes];
  bool poseChanged_ = false;
  bool callbackInstalled_ = false;
  // The first node record (index + 1, 0 none) of each model node below 256, so that the
  // callback finds a node's record without a search.
  static constexpr uint32_t kMappedModelNodes = 256;
  uint8_t recordOfModelNode_[kMappedModelNodes] = {};
  ConsoleVarHandle maxRotation_, frequency_;
};
