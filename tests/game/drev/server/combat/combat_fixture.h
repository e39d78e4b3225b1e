#pragma once
// What the combat tests share: the character fixture with a scene of boxes answering the
// segment queries (each box an engine object: its position and dims, its surface in the
// user flags), boxes that keep the damage they receive, characters with hit boxes, and
// the weapon effect messages read back.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drev/server/combat/body.h"
#include "drev/server/combat/body_states.h"
#include "drev/server/character_mgr.h"
#include "drev/server/combat/explosion.h"
#include "game/drev/server/characters/character_fixture.h"
#include "drev/server/combat/hit_box.h"
#include "drev/server/object_messages.h"
#include "drev/server/combat/projectile.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon_fx_message.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {

class CombatTest : public ::testing::Test {
 protected:
  CombatTest() {
    f.engine.intersect = [this](IntersectQuery* q, IntersectInfo* info) { return Intersect(q, info); };
  }
  ~CombatTest() override { f.engine.intersect = nullptr; }

  // The nearest box the segment enters from outside and the query's filter accepts.
  uint32_t Intersect(IntersectQuery* q, IntersectInfo* info) {
    const KRVector a = q->from, b = q->to;
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(b.x) ||
        !std::isfinite(b.y) || !std::isfinite(b.z)) {
      ++nonFiniteQueries;
      return 0;
    }
    ++queries;
    float best = 2;
    for (ObjectHandle h : scene) {
      if (!f.engine.HandleToObject(h)) continue;
      if (q->filter && !q->filter(h, q->userData)) continue;
      KRVector p, d;
      f.engine.GetObjectPos(h, &p);
      f.engine.GetObjectDims(h, &d);
      const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
      const float lo[3] = {p.x - d.x, p.y - d.y, p.z - d.z}, hi[3] = {p.x + d.x, p.y + d.y, p.z + d.z};
      float tIn = 0, tOut = 1;
      int axis = -1;
      float sign = 0;
      bool miss = false;
      for (int i = 0; i < 3 && !miss; ++i) {
        const float dir = to[i] - from[i];
        if (std::fabs(dir) < 1e-9f) {
          miss = from[i] < lo[i] || from[i] > hi[i];
          continue;
        }
        float t0 = (lo[i] - from[i]) / dir, t1 = (hi[i] - from[i]) / dir;
        float s = -1;
        if (t0 > t1) {
          std::swap(t0, t1);
          s = 1;
        }
        if (t0 > tIn) {
          tIn = t0;
          axis = i;
          sign = s;
        }
        tOut = std::fmin(tOut, t1);
        miss = tIn > tOut;
      }
      // A segment that starts inside a box does not hit it.
      if (miss || axis < 0 || tIn >= best) continue;
      best = tIn;
      info->object = h;
      info->point = KRVector{a.x + (b.x - a.x) * tIn, a.y + (b.y - a.y) * tIn, a.z + (b.z - a.z) * tIn};
      info->planeNormal = KRVector{axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0};
      info->poly = INVALID_HPOLY;
    }
    return best <= 1 ? 1 : 0;
  }

  // A box of the scene that keeps what reaches it.
  TestPickup* Box(const char* name, KRVector pos, KRVector half, int32_t surface) {
    auto* box = f.Make<TestPickup>(TestPickup_ClassRecord, name, pos, nullptr);
    f.engine.SetObjectDims(box->GetHandle(), &half);
    f.engine.SetObjectUserFlags(box->GetHandle(), USRFLG_HAS_SURFACE | SurfaceToUserFlags(surface));
    f.engine.SetObjectFlags(box->GetHandle(), f.engine.GetObjectFlags(box->GetHandle()) | 0x2000);
    scene.push_back(box->GetHandle());
    return box;
  }

  // A character of 1000 hit points and no armour whose hit box is in the scene.
  TestCharacter* Character(const char* name, KRVector pos, int32_t alignment) {
    auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, name, pos);
    c->SetAlignment(alignment);
    c->Destructible().SetMaxHitPoints(1000);
    c->Destructible().Reset(1000, 0);
    const KRVector dims{10, 30, 10};
    f.engine.SetObjectDims(c->GetHandle(), &dims);
    if (CCharacterHitBox* box = HitBoxOfHandle(c->HitBox())) {
      const KRVector boxDims{12, 36, 12};
      f.engine.SetObjectDims(box->GetHandle(), &boxDims);
      box->Update();
      scene.push_back(box->GetHandle());
    }
    return c;
  }

  void ResetScene() {
    for (ObjectHandle h : scene) f.engine.RemoveObject(h);
    f.engine.FlushPendingFrees();
    scene.clear();
    ClearSent();
  }
  void ClearSent() { f.engine.sent.clear(); }

  // The weapon effect messages sent so far.
  std::vector<WeaponFX> Impacts() const {
    std::vector<WeaponFX> out;
    for (const SentMessage* m : f.engine.Sent(0)) {
      GameBodyView r = m->Body();
      if (r.U8() != SFX_WEAPON) continue;
      WeaponFX fx;
      ReadWeaponFX(r, &fx);
      out.push_back(fx);
    }
    return out;
  }

  // The damage amounts a box received, in order.
  static std::vector<float> DamageTo(TestPickup* box) {
    std::vector<float> out;
    for (const auto& [id, bytes] : box->received) {
      if (id != MID_DAMAGE || bytes.size() < 20) continue;
      float amount = 0;
      std::memcpy(&amount, bytes.data() + 16, 4);
      out.push_back(amount);
    }
    return out;
  }
  // The damage a character took (hit points lost).
  static std::vector<float> DamageTo(TestCharacter* c) {
    const float lost = 1000 - c->Destructible().GetHitPoints();
    return lost > 0 ? std::vector<float>{lost} : std::vector<float>{};
  }

  CharacterFixture f;
  CCharacterMgr mgr{nullptr};
  std::vector<ObjectHandle> scene;
  int nonFiniteQueries = 0;
  int queries = 0;
  TestCharacter* shooter = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Shooter", KRVector{0, 10, -50});
};

}  // namespace drev::test
