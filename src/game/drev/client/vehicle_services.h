#pragma once
// What the player's vehicle and its VR rig call outside the movement: the render bridge's
// vehicle hand-overs and VR input, and the model service's node, socket and vertex queries.
// The default forwards to the client services and the model service; tests and the
// benchmark put a fake in its place.
#include <cstdint>

#include "kr_types.h"

class VehicleServices {
 public:
  virtual ~VehicleServices() = default;

  // ---- Render bridge ----
  virtual void SetPlayerOnVehicle(bool riding);
  virtual void SetVehicleModelObject(ObjectHandle handle);
  virtual void SetVehicleTransform(const KRVector* position, const KRRotation* rotation);
  virtual void SetVehicleLean(float radians);
  virtual void SetVehicleSeatOffset(const KRVector* offset);
  virtual void SetVehicleHandsModel(ObjectHandle prop, const uint64_t mask[2]);
  virtual void SetVehicleGripPoint(int hand, const KRVector* point, bool valid);
  virtual void SetVehicleCameraYawDelta(float radians);
  virtual void SetWeaponModelObject(ObjectHandle handle);
  virtual bool IsVrModeActive();
  virtual bool GetVrVehicleStick(int* mainHand, float triggers[2]);
  virtual bool GetVrHandPose(int hand, KRVector* position, KRRotation* rotation);
  virtual bool GetVrHeadPose(KRVector* position, KRVector* leanOffset);
  virtual void RequestVrHaptic(int hand, float amplitude, float seconds);

  // ---- Model service (node indices 0-based unless told) ----
  virtual ObjectHandle FindAttachmentByName(ObjectHandle object, const char* name);
  virtual uint32_t GetModelNodeCount(ObjectHandle object);
  virtual bool GetNodePosInAnim(ObjectHandle object, const char* node, const char* animation, KRVector* position);
  virtual bool GetNodeVertexCentreInAnim(ObjectHandle object, const char* node, const char* animation,
                                         KRVector* centre);
  virtual bool GetNodeVertexBoundsInAnim(ObjectHandle object, const char* node, const char* animation,
                                         KRVector* minimum, KRVector* maximum, KRVector* centre);
  virtual bool GetSocketTransformInAnim(ObjectHandle object, const char* socket, const char* animation,
                                        KRVector* position, KRRotation* rotation);
  virtual bool GetNodeVertexBounds(ObjectHandle object, int32_t node, KRVector* minimum, KRVector* maximum,
                                   KRVector* end1, KRVector* end2);
  virtual bool BuildHandOverlapMask(ObjectHandle prop, ObjectHandle viewModel, const char* animation,
                                    const char* piece, float scale, const KRRotation& rotation,
                                    const KRVector& offset, uint64_t mask[2]);
  // The model manager's: node and socket by name (1-based index, false when missing) and their
  // current world transforms.
  virtual bool FindNode(ObjectHandle object, const char* name, uint64_t* node);
  virtual bool GetNodeTransform(ObjectHandle object, uint64_t node, KRVector* position, KRRotation* rotation);
  virtual bool FindSocket(ObjectHandle object, const char* name, uint64_t* socket);
  virtual bool GetSocketTransform(ObjectHandle object, uint64_t socket, KRVector* position, KRRotation* rotation);

  // The process's instance (the default one unless replaced; null restores it).
  static VehicleServices& Get();
  static void Replace(VehicleServices* services);
};
