#pragma once
// Small helpers the combat objects share: console variables registered with their
// defaults, vector arithmetic, and the object tests of the projectile family.
#include <cmath>
#include <cstdio>

#include "drev/server/console_var_tracker.h"
#include "drev/server/server_globals.h"

namespace combat {

// A missing server console variable is made with its default.
inline void RegisterVar(const char* name, float value) { RegisterServerVar(g_pKRServer, name, value); }

inline KRVector Add(const KRVector& a, const KRVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline KRVector Sub(const KRVector& a, const KRVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline KRVector Scale(const KRVector& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
inline float Dot(const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline KRVector Cross(const KRVector& a, const KRVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const KRVector& a) { return std::sqrt(Dot(a, a)); }
// Unit length; a vector shorter than 1e-6 stays as it is.
inline KRVector Unit(const KRVector& a) {
  const float l = Length(a);
  return l > 1e-6f ? Scale(a, 1.0f / l) : a;
}

inline KRVector ObjectPos(ObjectHandle h) {
  KRVector p;
  if (g_pKRServer && h) g_pKRServer->GetObjectPos(h, &p);
  return p;
}

inline KRVector ObjectDims(ObjectHandle h) {
  KRVector d;
  if (g_pKRServer && h) g_pKRServer->GetObjectDims(h, &d);
  return d;
}

}  // namespace combat
