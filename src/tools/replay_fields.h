/*
 * Spells out, field by field, the order in which replay data is handed to a visitor. That call
 * order is the stored layout, so after moving, adding or dropping a call, data written in the old
 * order no longer fits. Larger functions call smaller ones for nested parts and pass v.list a
 * lambda that visits one element. Nothing here tests a flag before visiting: whether a polygrid or
 * view group is present is the caller's decision.
 */
#pragma once
// The field lists of replay records and view-state groups, written once and walked
// by three visitors: the encoder (one value), the decoder (one value) and the
// equality test (two values). Each Visit function takes one or two objects as a
// pack; `v.f32(x.a...)` hands the visitor x.a of each. Internal to the replay code.
#include <cstddef>
#include <cstdint>

#include "tools/replay_frame.h"

namespace drev::engine::replay_fields {

// Smallest encoded sizes, used to check stored counts against the bytes left.
constexpr size_t kMinObjectRecordBytes = 241;
// Eleven 4-byte numbers and one byte shared by the six flags: 44 + 1.
constexpr size_t kTrackerBytes = 45;
// The 4 bytes are the tag. A stored count of 1000 elements thus needs at least 49000 bytes left; a
// constant above the true minimum would refuse good data.
constexpr size_t kTrackerElementBytes = kTrackerBytes + 4;
// 12 for the vec, 4 for the f32 and 16 for the color.
constexpr size_t kParticleBytes = 32;
constexpr size_t kLineSegmentBytes = 56;
// An empty name takes 2, the two flags 1 each and an empty float array 4.
constexpr size_t kMinCanvasPolyBytes = 8;
constexpr size_t kLightBytes = 29;
// 2 for an empty name, 12 for the position, 16 each for rotation and color, 3 for the flags.
constexpr size_t kMinWorldModelBytes = 49;
constexpr size_t kMinStringBytes = 2;

// 28 bytes: 12 for the vec and 16 for the rot.
template <class V, class... T>
void VisitNodeTransform(V& v, T&... t) {
  v.vec(t.position...);
  v.rot(t.rotation...);
}

template <class V, class... T>
void VisitNodeLink(V& v, T&... l) {
  v.i32(l.nodeA...);
  v.i32(l.nodeB...);
  v.flags(l.linkFlagA..., l.linkFlagB..., l.linkFlagC...);
  v.f32(l.weight...);
  v.vec(l.offset...);
}

// The 45-byte tracker layout (the tag of a list element follows it separately).
template <class V, class... T>
void VisitTracker(V& v, T&... t) {
  v.u32(t.animIndex...);
  v.f32(t.animTime...);
  v.u32(t.trackerWord...);
  // The flags share one call and one byte, so their order in the argument list is part of the
  // layout, just like the order of calls.
  v.flags(t.trackerFlagA..., t.trackerFlagB..., t.trackerFlagC..., t.trackerFlagD...,
          t.trackerFlagE..., t.trackerFlagF...);
  v.f32(t.trackerValueA...);
  v.f32(t.trackerValueB...);
  v.u32(t.blendAnimIndex...);
  for (size_t i = 0; i < 4; ++i) v.f32(t.blendValues[i]...);
  v.f32(t.trackerValueC...);
}

template <class V, class... T>
void VisitParticle(V& v, T&... p) {
  v.vec(p.position...);
  v.f32(p.size...);
  v.color(p.color...);
}

template <class V, class... T>
void VisitLineSegment(V& v, T&... s) {
  v.vec(s.start...);
  v.color(s.startColor...);
  v.vec(s.end...);
  v.color(s.endColor...);
}

template <class V, class... T>
void VisitCanvasPoly(V& v, T&... c) {
  v.str(c.textureName...);
  v.b(c.blendFlagA...);
  v.b(c.blendFlagB...);
  v.floats(c.vertexData...);
}

// Record fields from id to extraB.
template <class V, class... R>
void VisitRecordHead(V& v, R&... r) {
  // This part has a fixed size of 120 bytes, since it holds no string or list.
  v.u32(r.id...);
  v.u8(r.objectType...);
  v.u8(r.auxByte...);
  v.u8(r.drawFlags...);
  v.u8(r.renderFlags...);
  v.u32(r.flags...);
  v.u32(r.flags2...);
  v.u32(r.userFlags...);
  v.vec(r.position...);
  v.rot(r.rotation...);
  v.vec(r.scale...);
  v.color(r.color...);
  v.vec(r.dims...);
  v.vec(r.extents...);
  v.f32(r.lightValue...);
  v.u64(r.extraA...);
  v.u64(r.extraB...);
}

// Record fields from animPose to canvasPolys (after the optional strings).
template <class V, class... R>
void VisitRecordBody(V& v, R&... r) {
  v.floats(r.animPose...);
  v.floats(r.renderPose...);
  // Two links are visited with no count, so a change of the bound changes the layout.
  for (size_t i = 0; i < 2; ++i) VisitNodeLink(v, r.nodeLinks[i]...);
  VisitTracker(v, r.mainTracker...);
  // The generic lambda takes one element or a matching pair, as the visitor passes them.
  // mainTracker above has no tag and takes 45 bytes, an element here 49.
  v.list(kTrackerElementBytes, [&v](auto&... t) {
    VisitTracker(v, t...);
    v.u32(t.trackerTag...);
  }, r.trackers...);
  v.list(kParticleBytes, [&v](auto&... p) { VisitParticle(v, p...); }, r.particles...);
  v.list(kLineSegmentBytes, [&v](auto&... s) { VisitLineSegment(v, s...); }, r.lineSegments...);
  v.list(kMinCanvasPolyBytes, [&v](auto&... c) { VisitCanvasPoly(v, c...); }, r.canvasPolys...);
}

// The polygrid block, present only when hasPolyGrid is set.
template <class V, class... R>
void VisitPolyGrid(V& v, R&... r) {
  // The data comes before its width and height, so checking it against them has to wait until all
  // three are read.
  v.blob(r.polyGridData...);
  v.u32(r.polyGridWidth...);
  v.u32(r.polyGridHeight...);
  v.table(r.polyGridTable...);
  v.str(r.polyGridTextureA...);
  v.str(r.polyGridTextureB...);
  for (size_t i = 0; i < 4; ++i) v.f32(r.polyGridParams[i]...);
}

// bit is a group number, not a mask: 3 selects the world models, not groups 0 and 1. Each case
// touches only its own member of s. A number outside 0 to 15 visits nothing and reports nothing,
// so a caller that cares has to reject it first.
template <class V, class... G>
void VisitViewGroup(V& v, int bit, G&... s) {
  switch (bit) {
    case 0:
      // The light's color is a vec of three, not the four-part color operation: 12 + 4 + 12 + 1
      // makes kLightBytes.
      v.list(kLightBytes, [&v](auto&... l) {
        v.vec(l.position...);
        v.f32(l.radius...);
        v.vec(l.color...);
        v.b(l.flashlightLight...);
      }, s.lights.lights...);
      v.b(s.lights.flashlightOn...);
      v.vec(s.lights.flashlightPosition...);
      v.vec(s.lights.flashlightDirection...);
      break;
    case 1:
      // fogValid and fogEnable do not gate what follows: the group takes 31 bytes even when both
      // are false.
      v.b(s.fog.fogValid...);
      v.b(s.fog.fogEnable...);
      v.vec(s.fog.fogColor...);
      v.f32(s.fog.fogNearZ...);
      v.f32(s.fog.fogFarZ...);
      v.b(s.fog.skyFogEnable...);
      v.f32(s.fog.skyFogNearZ...);
      v.f32(s.fog.skyFogFarZ...);
      break;
    case 2:
      v.b(s.sky.skyValid...);
      v.vec(s.sky.skyBoxMin...);
      v.vec(s.sky.skyBoxMax...);
      v.vec(s.sky.skyViewMin...);
      v.vec(s.sky.skyViewMax...);
      v.list(kMinStringBytes, [&v](auto&... n) { v.str(n...); }, s.sky.skyObjectNames...);
      break;
    case 3:
      v.list(kMinWorldModelBytes, [&v](auto&... m) {
        v.str(m.name...);
        v.vec(m.position...);
        v.rot(m.rotation...);
        v.color(m.color...);
        v.b(m.visible...);
        v.b(m.drawFlag...);
        v.b(m.noPlacement...);
      }, s.worldModels.worldModels...);
      break;
    case 4:
      v.b(s.cameraOverride.hasOverridePoint...);
      v.vec(s.cameraOverride.overridePoint...);
      v.b(s.cameraOverride.interfaceVisible...);
      break;
    case 5:
      v.b(s.infrared.infraredActive...);
      v.vec(s.infrared.infraredColorA...);
      v.vec(s.infrared.infraredColorB...);
      break;
    case 6:
      v.i32(s.reticle.reticleKind...);
      v.vec(s.reticle.reticlePoint...);
      v.b(s.reticle.reticleShown...);
      v.f32(s.reticle.weaponPerturb...);
      break;
    case 7:
      v.i32(s.scopes.sunglassesScopeMode...);
      v.f32(s.scopes.sunglassesLens...);
      v.b(s.scopes.weaponScope...);
      v.f32(s.scopes.weaponScopeLens...);
      break;
    case 8:
      v.b(s.handedness.rightHandMain...);
      v.f32(s.handedness.referenceHeight...);
      break;
    case 9:
      v.b(s.handsRig.rigActive...);
      v.b(s.handsRig.rigFlag...);
      v.u32(s.handsRig.handsEntryId...);
      v.b(s.handsRig.rigWeaponFlag...);
      // f32bits, not f32, here and for aimValue in the gun group; a visitor can treat the two
      // differently, so they are not interchangeable.
      v.f32bits(s.handsRig.rigValueA...);
      v.f32bits(s.handsRig.rigValueB...);
      v.rot(s.handsRig.rigRotationA...);
      v.rot(s.handsRig.rigRotationB...);
      VisitNodeTransform(v, s.handsRig.rigTransformA...);
      VisitNodeTransform(v, s.handsRig.rigTransformB...);
      v.vec(s.handsRig.rigPoint...);
      VisitNodeTransform(v, s.handsRig.weaponTransform...);
      VisitNodeTransform(v, s.handsRig.rigTransformC...);
      // The one part of this group whose size varies.
      v.floats(s.handsRig.rigNodePose...);
      break;
    case 10:
      v.b(s.vehicleHands.vehicleHandsActive...);
      v.u32(s.vehicleHands.vehiclePlayerId...);
      v.u32(s.vehicleHands.vehicleModelId...);
      v.b(s.vehicleHands.vehicleFlagA...);
      v.b(s.vehicleHands.vehicleFlagB...);
      for (size_t i = 0; i < 4; ++i) v.i32(s.vehicleHands.vehicleNodes[i]...);
      v.rot(s.vehicleHands.vehicleRotationA...);
      v.rot(s.vehicleHands.vehicleRotationB...);
      break;
    case 11:
      // Fields behind flags such as gunAimValid and pointerValid are visited whether the flag is
      // set or not, so an equality test is also handed values marked invalid.
      v.u32(s.gun.weaponEntryId...);
      v.b(s.gun.gunPosed...);
      v.b(s.gun.gunRightHandMain...);
      v.i32(s.gun.gunMode...);
      v.vec(s.gun.gunAnchor...);
      v.f32(s.gun.gunYaw...);
      v.f32(s.gun.gunPitch...);
      v.f32(s.gun.gunRoll...);
      v.f32(s.gun.gunHeight...);
      v.vec(s.gun.gunMountOffset...);
      v.vec(s.gun.gunPoint...);
      v.f32(s.gun.gunValue...);
      v.b(s.gun.gunFlag...);
      v.u32(s.gun.gunCounter...);
      v.u32(s.gun.gunCode...);
      v.f32(s.gun.twoHandYaw...);
      v.f32(s.gun.twoHandPitch...);
      v.vec(s.gun.gunAxis...);
      v.b(s.gun.gunAimValid...);
      v.vec(s.gun.gunAimPoint...);
      v.vec(s.gun.gunAimPointB...);
      v.b(s.gun.poseFlagA...);
      v.vec(s.gun.posePointA...);
      v.b(s.gun.poseFlagB...);
      v.vec(s.gun.posePointB...);
      v.b(s.gun.aimValid...);
      v.b(s.gun.aimFlag...);
      v.vec(s.gun.aimOrigin...);
      v.vec(s.gun.aimDirection...);
      v.f32bits(s.gun.aimValue...);
      v.vec(s.gun.aimEndPoint...);
      v.b(s.gun.pointerValid...);
      v.vec(s.gun.pointerPoint...);
      v.b(s.gun.mainHandSocketFound...);
      v.vec(s.gun.mainHandSocketPosition...);
      break;
    case 12:
      // Stored field by field, not mod by mod: three flags, three positions, three rotations, 3 +
      // 36 + 48 = 87 bytes. Merging the loops would change the order.
      for (size_t i = 0; i < 3; ++i) v.b(s.weaponMods.modPosed[i]...);
      for (size_t i = 0; i < 3; ++i) v.vec(s.weaponMods.modPosition[i]...);
      for (size_t i = 0; i < 3; ++i) v.rot(s.weaponMods.modRotation[i]...);
      break;
    case 13:
      v.b(s.offHandSocket.socketValid...);
      v.b(s.offHandSocket.socketRightHandMain...);
      v.vec(s.offHandSocket.socketPosition...);
      v.rot(s.offHandSocket.socketRotation...);
      v.f32(s.offHandSocket.socketReferenceHeight...);
      break;
    case 14:
      v.b(s.vrHands.vrHandsValid...);
      v.rot(s.vrHands.vrBodyRotation...);
      v.f32(s.vrHands.vrBodyValueA...);
      v.f32(s.vrHands.vrBodyValueB...);
      v.f32(s.vrHands.vrBodyValueC...);
      v.f32(s.vrHands.vrStandingHeight...);
      // Here one hand is complete before the next begins: 1 + 16 + 16 + 4 * 28 = 145 bytes each,
      // 290 for both.
      for (size_t h = 0; h < 2; ++h) {
        v.b(s.vrHands.hands[h].valid...);
        v.rot(s.vrHands.hands[h].rotation...);
        for (size_t i = 0; i < 4; ++i) v.i32(s.vrHands.hands[h].nodes[i]...);
        for (size_t i = 0; i < 4; ++i) VisitNodeTransform(v, s.vrHands.hands[h].nodeTransforms[i]...);
      }
      break;
    case 15:
      v.vec(s.vrBody.vrAnchorPosition...);
      v.f32(s.vrBody.vrWorldScale...);
      v.b(s.vrBody.vrAnchorActive...);
      v.b(s.vrBody.vrReferenceCaptured...);
      v.f32(s.vrBody.vrBodyHeight...);
      v.f32(s.vrBody.vrHeadHeight...);
      break;
    default:
      break;
  }
}

}  // namespace drev::engine::replay_fields
