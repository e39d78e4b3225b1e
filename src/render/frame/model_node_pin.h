#pragma once
// The 28-byte record that carries one node pin from the VR hands rig through the render
// snapshot into the model renderer. The rig writes two of them per model entry (the
// snapshot's "hands-rig layers", the rig's wrist segments) and the entry drawing hands
// both to ModelRenderer::Pose unchanged. One record, three readings:
//
//   field           model renderer           wrist segment (VR rig)        default
//   node            pinned node              node A (forearm / hand)       -1
//   target          node whose posed         node B (wrist / hand)         -1
//                   position is the pin
//   handPiecesOnly  collapse hand pieces     rig segment                   0
//                   only
//   stretchParent   stretch the parent bone  hide hand (body model)        0
//   placeNode       move the node instead    seam fit                      0
//                   of collapsing it
//   spare           -                        spare                         0
//   squash          0 < s < 1 squashes the   stretch scale (1 = none)      1.0
//                   placed node
//   offset          added to the pin point   seam offset                   0, 0, 0
//
// Every field is part of the entry's pose key, so a changed byte or float re-poses it.
#include <cstdint>

namespace drev::engine {

struct ModelNodePin {
  int32_t node = -1;
  int32_t target = -1;
  uint8_t handPiecesOnly = 0;
  uint8_t stretchParent = 0;
  uint8_t placeNode = 0;
  uint8_t spare = 0;
  float squash = 1.0f;
  float offset[3] = {0, 0, 0};
};
static_assert(sizeof(ModelNodePin) == 28, "the hands-rig record is 28 bytes");

// The snapshot's and the VR rig's names for the same record.
using HandsRigLayer = ModelNodePin;
using WristSegment = ModelNodePin;

}  // namespace drev::engine
