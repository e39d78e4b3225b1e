/*
 * Gives vehicle code one replaceable object through which it reaches the engine. Riding state, VR
 * input, hand masks and posed model queries are passed straight to drev::compat with their
 * arguments and results unchanged. Plain node and socket lookups go to the engine client's model
 * manager instead, where status codes are reduced to true or false. Callers use Get to obtain the
 * current object, and Replace decides which one that is.
 */
#include "drev/client/vehicle_services.h"

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "model_manager.h"

namespace cs = drev::compat;

namespace {

// Asked for on each call and not cached, so the lookups follow whatever g_pKRClient is at that
// moment. Null means there is no client or it has no manager.
ModelManager* Models() { return g_pKRClient ? g_pKRClient->GetModelManager() : nullptr; }

VehicleServices g_default;
// Points at the built-in object until Replace is called, so it is never null.
VehicleServices* g_current = &g_default;

}  // namespace

// A reference kept across a Replace still names the earlier object; call Get again to reach the
// new one.
VehicleServices& VehicleServices::Get() { return *g_current; }
// Only the pointer is stored, with no ownership taken, so a replacement must outlive its use. Pass
// null to go back to the default before destroying it.
void VehicleServices::Replace(VehicleServices* services) { g_current = services ? services : &g_default; }

void VehicleServices::SetPlayerOnVehicle(bool riding) { cs::SetPlayerOnVehicle(riding); }
void VehicleServices::SetVehicleModelObject(ObjectHandle handle) { cs::SetVehicleModelObject(handle); }
void VehicleServices::SetVehicleTransform(const KRVector* p, const KRRotation* r) { cs::SetVehicleTransform(p, r); }
void VehicleServices::SetVehicleLean(float radians) { cs::SetVehicleLean(radians); }
void VehicleServices::SetVehicleSeatOffset(const KRVector* offset) { cs::SetVehicleSeatOffset(offset); }
// An array parameter is really a pointer, so the compiler does not check its length: the caller
// must supply two 64-bit words.
void VehicleServices::SetVehicleHandsModel(ObjectHandle prop, const uint64_t mask[2]) {
  cs::SetVehicleHandsModel(prop, mask);
}
void VehicleServices::SetVehicleGripPoint(int hand, const KRVector* point, bool valid) {
  cs::SetVehicleGripPoint(hand, point, valid);
}
void VehicleServices::SetVehicleCameraYawDelta(float radians) { cs::SetVehicleCameraYawDelta(radians); }
void VehicleServices::SetWeaponModelObject(ObjectHandle handle) { cs::SetWeaponModelObject(handle); }
bool VehicleServices::IsVrModeActive() { return cs::IsVrModeActive(); }
// triggers must likewise point at two floats.
bool VehicleServices::GetVrVehicleStick(int* hand, float triggers[2]) { return cs::GetVrVehicleStick(hand, triggers); }
bool VehicleServices::GetVrHandPose(int hand, KRVector* p, KRRotation* r) { return cs::GetVrHandPose(hand, p, r); }
bool VehicleServices::GetVrHeadPose(KRVector* p, KRVector* lean) { return cs::GetVrHeadPose(p, lean); }
void VehicleServices::RequestVrHaptic(int hand, float amplitude, float seconds) {
  cs::RequestVrHaptic(hand, amplitude, seconds);
}

ObjectHandle VehicleServices::FindAttachmentByName(ObjectHandle object, const char* name) {
  return cs::FindAttachmentByName(object, name);
}
uint32_t VehicleServices::GetModelNodeCount(ObjectHandle object) { return cs::GetModelNodeCount(object); }
bool VehicleServices::GetNodePosInAnim(ObjectHandle o, const char* node, const char* anim, KRVector* p) {
  return cs::GetNodePosInAnim(o, node, anim, p);
}
bool VehicleServices::GetNodeVertexCentreInAnim(ObjectHandle o, const char* node, const char* anim, KRVector* c) {
  return cs::GetNodeVertexCentreInAnim(o, node, anim, c);
}
bool VehicleServices::GetNodeVertexBoundsInAnim(ObjectHandle o, const char* node, const char* anim, KRVector* lo,
                                                KRVector* hi, KRVector* c) {
  return cs::GetNodeVertexBoundsInAnim(o, node, anim, lo, hi, c);
}
bool VehicleServices::GetSocketTransformInAnim(ObjectHandle o, const char* socket, const char* anim, KRVector* p,
                                               KRRotation* r) {
  return cs::GetSocketTransformInAnim(o, socket, anim, p, r);
}
bool VehicleServices::GetNodeVertexBounds(ObjectHandle o, int32_t node, KRVector* lo, KRVector* hi, KRVector* a,
                                          KRVector* b) {
  return cs::GetNodeVertexBounds(o, node, lo, hi, a, b);
}
// The mask is writable here and has the same two-word form that SetVehicleHandsModel takes as
// read-only input.
bool VehicleServices::BuildHandOverlapMask(ObjectHandle prop, ObjectHandle view, const char* anim, const char* piece,
                                           float scale, const KRRotation& r, const KRVector& offset, uint64_t mask[2]) {
  return cs::BuildHandOverlapMask(prop, view, anim, piece, scale, r, offset, mask);
}
// False covers both a missing manager and a failed lookup, and callers cannot tell which. Without
// a manager the output is left unwritten, so it must not be read after false.
bool VehicleServices::FindNode(ObjectHandle o, const char* name, uint64_t* node) {
  ModelManager* m = Models();
  return m && m->FindNode(o, name, node) == KR_OK;
}
// node is the 64-bit value from FindNode, not the 32-bit node number that GetNodeVertexBounds
// takes.
bool VehicleServices::GetNodeTransform(ObjectHandle o, uint64_t node, KRVector* p, KRRotation* r) {
  ModelManager* m = Models();
  return m && m->GetNodeTransform(o, node, p, r) == KR_OK;
}
bool VehicleServices::FindSocket(ObjectHandle o, const char* name, uint64_t* socket) {
  ModelManager* m = Models();
  return m && m->FindSocket(o, name, socket) == KR_OK;
}
// Takes the value FindSocket gave for the same object; as with nodes, p and r count only when this
// returns true.
bool VehicleServices::GetSocketTransform(ObjectHandle o, uint64_t socket, KRVector* p, KRRotation* r) {
  ModelManager* m = Models();
  return m && m->GetSocketTransform(o, socket, p, r) == KR_OK;
}
