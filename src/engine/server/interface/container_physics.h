#pragma once
// What a container (a volume) receives with engine message 9 (MID_AFFECTPHYSICS) when the
// float argument is 1: once a server step, for each object whose centre lies inside it, the
// object's motion. The volume may change the velocity, the acceleration and the gravity
// bit; the engine keeps the velocity and acceleration for the object.
#include "kr_types.h"

struct ContainerPhysics {
  KRVector acceleration;
  KRVector velocity;
  uint32_t flags = 0;  // the object's flags (0x20000 gravity)
  ObjectHandle object = 0;
};
