// InterfaceMgr in the headset: the reticle that traces the player's aim into the world, and
// the tutorial signs of the training levels.
#include "drev/client/interface/vr_reticle_targets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/client/weapon_model.h"

namespace {

// One sign page placed in a level. The position is in world units, and page is the kind handed to
// BuildTutorialPage.
struct SignRow {
  const char* world;
  float x, y, z;
  int32_t page;
};
// Order matters where rows of one world lie close together: the first sets the sign's position and
// its opening lines, and later ones are appended. Page 8 of T01S02 joins page 0 this way.
constexpr SignRow kSignRows[] = {
    {"T01S02", 800.4f, 53, -1666.0f, 0},     {"T01S02", -112.2f, 53, -332.8f, 1},
    {"T01S03", -624.1f, -75, -1975.8f, 2},   {"T01S03", 643.5f, -75, 1822.7f, 3},
    {"T01S03", 2218.3f, -75, 1778.2f, 4},    {"T01S03", 2585.0f, -75, -1955.8f, 5},
    {"T01S03", 2792.1f, -75, -3173.3f, 6},   {"T01S03", 1424.0f, -75, -2900.0f, 7},
    {"T01S02", 772.8f, 53, -1682.9f, 8},     {"T01S03", 686.1f, -75, -2861.7f, 9},
    {"T02S01", 973.9f, -75, 361.4f, 10},     {"M02S01", -4039.9f, -587, -426.7f, 11},
    {"T08S01", -5696.0f, 576, 17344.0f, 12},
};

struct ControllerRow {
  const char* profile;
  int32_t kind;
  bool menu;
};
constexpr ControllerRow kControllers[] = {{"/interaction_profiles/oculus/touch_controller", 1, true},
                                          {"/interaction_profiles/valve/index_controller", 2, false},
                                          {"/interaction_profiles/khr/simple_controller", 3, true}};

// Kind 2 is the one listed kind that gives false. A kind missing from the table falls through to
// true, so BuildTutorialPage then leaves out the hold-for-menu line.
bool MenuFlag(int32_t kind) {
  for (const ControllerRow& row : kControllers)
    if (row.kind == kind) return row.menu;
  return true;
}

// Turns an ammo damage type into the user-flag bit of the objects that gadget works on, for
// example 27 into 0x20000. Zero means not a gadget, which also covers the -1 UpdateVrAim uses when
// there is no ammo record.
uint32_t GadgetFlags(int32_t ammoKind) {
  switch (ammoKind) {
    case 21: return 0x2000;
    case 22: return 0x4000;
    case 24: return 0x8000;
    case 25: return 0x10000;
    case 26: return 0x80000;
    case 27: return 0x20000;
    case 30: return 0x40000;
    default: return 0;
  }
}

KRVector Along(const KRVector& p, const KRVector& d, float t) { return {p.x + d.x * t, p.y + d.y * t, p.z + d.z * t}; }

}  // namespace

// The order of the tests is the priority: gadget target 3, innocent 4, usable object within 100
// units 2, otherwise 1. With no gadget flags and no innocent, user flag 0x200000 at 80 units gives
// 2, and at 150 units gives 1.
int ReticleKind(uint32_t userFlags, float distance, bool objectHit, uint32_t gadgetFlags, float range, bool innocent) {
  if (!objectHit) return 1;
  if (gadgetFlags && (userFlags & gadgetFlags) && distance <= range) return 3;
  if (innocent) return 4;
  if ((userFlags & 0x200000) && distance <= 100.0f) return 2;
  return 1;
}

// Filter for the casts in UpdateVrAim: 0 leaves an object out, 1 lets it be hit. The player's own
// object must be left out because the ray starts at the player's hand or head.
int AimRayFilter(ObjectHandle object, void*) {
  IKRClient* client = g_pKRClient;
  if (!client) return 1;
  ObjectHandle own = 0;
  client->GetClientObject(&own);
  if (own && object == own) return 0;
  uint16_t type = 0;
  if (drev::compat::GetObjectRecordInfo(object, &type, nullptr) && type >= 0x8000) return 0;
  uint32_t user = 0;
  client->GetObjectUserFlags(object, &user);
  return (user & 0x1000000) ? 0 : 1;
}

// Writes one page into lines and returns how many it wrote, or 0 for an unknown kind. The caller
// must supply kMaxLines rows of 96 characters. A handFlag of 1 means the right hand is the main
// one, and controller 2 switches to the longer button names.
int32_t BuildTutorialPage(int32_t kind, int32_t handFlag, char lines[][96], int32_t controller) {
  const char* first = handFlag == 1 ? "RIGHT" : "LEFT";
  const char* second = handFlag == 1 ? "LEFT" : "RIGHT";
  const bool index = controller == 2;
  // The main hand's buttons: A/B on the right controller, X/Y on the left.
  const bool right = handFlag == 1;
  const char* reload = index ? (right ? "RIGHT A" : "LEFT A") : (right ? "A" : "X");
  // The flashlight sits on the other hand from reload. With handFlag 0, reload is X and light is
  // A; on controller 2 they become LEFT A and RIGHT A.
  const char* light = index ? (right ? "LEFT A" : "RIGHT A") : (right ? "X" : "A");
  const char* wheel = index ? (right ? "RIGHT B" : "LEFT B") : (right ? "B" : "Y");
  const char* panel = index ? "LEFT B" : "Y";
  int32_t n = 0;
  // Lines past kMaxLines are dropped and longer text is cut to 95 characters plus the terminator.
  // Formats with fewer than two %s ignore the spare arguments.
  auto line = [&](const char* format, const char* a = nullptr, const char* b = nullptr) {
    if (n < TutorialSign::kMaxLines) std::snprintf(lines[n++], 96, format, a, b);
  };
  switch (kind) {
    case 0:
      line("CALIBRATION");
      line("Stand straight, then click the %s stick: sets your height.", first);
      line("Arms out zombie-style, hold BOTH stick clicks ~1s: hand length.");
      line("The %s stick moves you.", second);
      line("OPTIONS > VR: DEVELOPER PANEL adds the calib pages.");
      break;
    case 1:
      line("MOVEMENT");
      line("%s stick up: JUMP", first);
      line("%s stick down: CROUCH (or just crouch physically)", first);
      line("Click the %s stick: RUN / WALK toggle (you start running).", second);
      break;
    case 2:
      line("ACTIVATE");
      line("Point at doors, switches and items,");
      line("then squeeze the %s GRIP to use them.", first);
      break;
    case 3:
      line("STEALTH");
      line("Move with the %s stick; Crouch with the", second);
      line("%s stick down or physically: SILENT,", first);
      line("but slower when WALKING. Click the %s stick", second);
      line("to toggle RUN: faster but AUDIBLE. Guards hear running.");
      break;
    case 4:
      line("FLASHLIGHT");
      line("Press %s to toggle the flashlight.", light);
      line("Guards can spot the beam.");
      break;
    case 5:
      line("WEAPONS");
      line("Tap %s: weapon wheel. %s stick chooses; tap again.", wheel, first);
      line("Tap %s: RELOAD. Hold %s: switch ammo.", reload, reload);
      break;
    case 6:
      line("TWO-HANDED + SCOPE");
      line("Grab the marked fore-grip with your %s hand", second);
      line("to steady rifles. Raise a scoped rifle to");
      line("your eye to look through the scope.");
      break;
    case 7:
      line("MELEE");
      line("SWING a hand to strike up close.");
      line("A blade's poison mode stabs with a");
      line("swing. Guns need a fast, deliberate swing.");
      break;
    case 8:
      line("PANEL");
      line("Tap %s to toggle the objectives panel.", panel);
      line("It lists your current objectives.");
      if (!MenuFlag(controller)) line("Hold %s about half a second: MENU (pause).", panel);
      break;
    case 9:
      line("THROWABLES");
      line("With a grenade or coin in hand:");
      line("hold the %s TRIGGER, swing your arm,", first);
      line("and RELEASE it to throw. A still hand");
      line("just drops it at your feet.");
      break;
    case 10:
      line("SUNGLASSES ZOOM");
      line("With the camera view up, raise your");
      line("%s hand to the side of your head and", first);
      line("squeeze the %s GRIP to cycle the zoom.", first);
      break;
    case 11:
      line("LADDER");
      line("%s stick up: climb UP.", first);
      line("%s stick down: climb DOWN.", first);
      line("Hold %s GRIP to climb faster.", second);
      break;
    case 12:
      line("MOTORCYCLE");
      line("Hands near the grips take them. %s TRIGGER: throttle.", first);
      line("%s TRIGGER: brake; held at a stop, reverse.", second);
      line("LEAN your body to steer. Click the %s stick: recenter.", first);
      line("Squeeze the %s GRIP to get off.", first);
      break;
    default: return 0;
  }
  return n;
}

// Fills signs with the pages for one world, matched without regard to case, and returns how many
// signs were used. Pages whose rows lie near an existing sign are added to it instead of taking a
// new one.
int32_t CollectTutorialSigns(const char* world, int32_t handFlag, TutorialSign* signs, int32_t maximum,
                             int32_t controller) {
  int32_t count = 0;
  if (!world || !signs) return 0;
  char page[TutorialSign::kMaxLines][96];
  for (const SignRow& row : kSignRows) {
    if (drev::compat::CompareNoCase(row.world, world) != 0) continue;
    const int32_t n = BuildTutorialPage(row.page, handFlag, page, controller);
    if (n <= 0) continue;
    TutorialSign* sign = nullptr;
    for (int32_t i = 0; i < count && !sign; ++i) {
      const float dx = signs[i].position.x - row.x, dy = signs[i].position.y - row.y, dz = signs[i].position.z - row.z;
      // Squared distance against 200 squared, which saves the root. The two T01S02 rows at (800.4,
      // 53, -1666.0) and (772.8, 53, -1682.9) give about 762 + 286 = 1048, so they share a sign.
      if (dx * dx + dy * dy + dz * dz <= 40000.0f) sign = &signs[i];
    }
    if (!sign) {
      // Carries on instead of stopping, since a later row may still merge into a sign already
      // made.
      if (count >= maximum) continue;
      sign = &signs[count++];
      *sign = TutorialSign{};
      sign->position = KRVector{row.x, row.y, row.z};
    }
    for (int32_t k = 0; k < n && sign->lineCount < TutorialSign::kMaxLines; ++k) {
      std::memcpy(sign->lines[sign->lineCount], page[k], 96);
      // The first line of each page is its heading, so a merged sign can hold several. Page 0 has
      // five lines, which puts the heading of a page joined to it at index 5 if kMaxLines leaves
      // room.
      sign->title[sign->lineCount] = k == 0;
      ++sign->lineCount;
    }
  }
  return count;
}

// Casts the aim ray, decides which reticle kind suits what it meets, and hands kind and point to
// SetVrAimPoint. Kind 0 with no point is sent when there is nothing to aim.
void InterfaceMgr::UpdateVrAim() {
  if (!drev::compat::IsVrModeActive() || !client_) return;
  stats_.ApplyCrosshairStyle();
  if (state_ != GS_PLAYING || !stats_.IsCrosshairOn() || !shell_ || CinematicLive()) {
    drev::compat::SetVrAimPoint(0, nullptr);
    return;
  }
  WeaponModel& weapon = shell_->GetWeaponModel();
  const bool sunglasses = weapon.IsSunglasses();
  KRVector origin, direction;
  // With the sunglasses the ray follows the listener's forward axis, so the player aims by
  // looking; other weapons use the tracked gun aim.
  if (sunglasses) {
    KRRotation rot;
    client_->GetListener(nullptr, &origin, &rot);
    KRVector right, up;
    client_->GetMathInterface()->GetRotationAxes(rot, right, up, direction);
  } else if (!drev::compat::GetVrGunAim(&origin, &direction)) {
    drev::compat::SetVrAimPoint(0, nullptr);
    return;
  }
  const AmmoRecord* ammo = weapon.GetAmmoRecord();
  const WeaponRecord* record = weapon.GetWeaponRecord();
  const int32_t ammoKind = ammo ? ammo->eInstDamageType : -1;
  // Base kind 5 marks the sunglasses with ammo type 27. It is swapped back in near the end, after
  // the ordinary kinds have been worked out.
  const int baseKind = sunglasses && ammoKind == 27 ? 5 : 1;
  // The end stays fixed while q.from moves forward in the loop, so the total reach remains 1280
  // units from the origin however many surfaces are passed.
  const KRVector end = Along(origin, direction, 1280.0f);
  IntersectQuery q;
  q.from = origin;
  q.to = end;
  q.flags = 7;
  q.filter = &AimRayFilter;
  IntersectInfo hit;
  bool stopped = false;
  // Each pass goes through one see-through thing. After eight of them, or when a cast meets
  // nothing, stopped stays false and the reticle goes to the far end.
  for (int cast = 0; cast < 8 && !stopped; ++cast) {
    // Cleared for each cast so that no field of the previous hit survives into the next one.
    hit = IntersectInfo{};
    if (!client_->IntersectSegment(&q, &hit)) break;
    bool through = false;
    uint16_t type = 0;
    uint32_t flags = 0;
    const bool world = drev::compat::IsWorldObjectHandle(hit.object) || !hit.object;
    // Inside the loop this bool hides the weapon record of the same name, which is used again
    // after the loop.
    const bool record = !world && drev::compat::GetObjectRecordInfo(hit.object, &type, &flags);
    // Objects whose flags lack 0x1000 do not stop the ray. World hits and objects without record
    // info are judged by their surface instead, and an unknown surface stops it.
    if (!world && record && !(flags & 0x1000)) {
      through = true;
    } else {
      const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
      const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(GetSurfaceTypeFromIntersection(hit)) : nullptr;
      through = surface && surface->bCanSeeThrough;
    }
    if (!through) {
      stopped = true;
      break;
    }
    // Restarts two units past the hit, since a cast from the exact point could meet the same
    // surface again.
    q.from = Along(hit.point, direction, 2.0f);
  }
  if (!stopped) {
    drev::compat::SetVrAimPoint(baseKind, &end);
    return;
  }
  // Measured from the origin and not from q.from, which has moved if the ray passed through
  // something.
  const KRVector d{hit.point.x - origin.x, hit.point.y - origin.y, hit.point.z - origin.z};
  const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const bool objectHit = hit.object && !drev::compat::IsWorldObjectHandle(hit.object);
  uint32_t user = 0;
  if (objectHit) client_->GetObjectUserFlags(hit.object, &user);
  uint32_t gadget = 0;
  float range = 0;
  bool innocent = false;
  if (ammo && record) {
    gadget = GadgetFlags(ammoKind);
    if (ammoKind == 27) {
      const int32_t zoom = weapon.GetSunglassesZoomLevel();
      // Reach grows with the zoom: 100 units at level 0, 700 at level 1, and beyond that a figure
      // far above the 1280-unit ray, so in effect no limit.
      range = zoom == 0 ? 100.0f : zoom == 1 ? 700.0f : 1000000.0f;
    } else {
      range = static_cast<float>(record->nRange);
    }
    // Needs both user bits, 0x1000 and 0x10, and a hit within the weapon's range. Gadgets are
    // excluded, so kind 4 does not appear while one is in use.
    innocent = !gadget && objectHit && (user & 0x1000) && (user & 0x10) && distance <= range;
  }
  // Passing 0 for the gadget flags keeps ReticleKind from returning 3. FindGadgetTarget decides
  // that instead, and its answer overrides the kind found here.
  int kind = ReticleKind(user, distance, objectHit, 0, range, innocent);
  if (gadget && weapon.FindGadgetTarget(origin, direction, false)) kind = 3;
  // The sunglasses have two kinds of their own: a found target turns 3 into 6, and anything else
  // becomes 5.
  if (baseKind == 5) kind = kind == 3 ? 6 : 5;
  else if (kind != 3 && kind != 4 && kind != 2) kind = 1;
  drev::compat::SetVrAimPoint(kind, &hit.point);
  // Scripted headset runs follow the reticle through its changes of kind.
  static int lastTraced = -1;
  // The comparison comes first, so the tunable is looked up only when the kind differs from the
  // last one logged.
  if (kind != lastTraced && drev::compat::GameTunable("VORLEN_RETICLE_TRACE")) {
    lastTraced = kind;
    drev::compat::GameLog(0, "[reticle] kind %d at (%.0f, %.0f, %.0f), %.0f units, user flags 0x%x", kind,
                          hit.point.x, hit.point.y, hit.point.z, distance, user);
  }
}

// Cheap to call repeatedly: the signs are rebuilt only when the key made from world, main hand and
// controller changes.
void InterfaceMgr::UpdateTutorialSigns() {
  if (!drev::compat::IsVrModeActive() || !client_) return;
  char world[64] = {};
  drev::compat::GetCurrentWorldName(world, sizeof world);
  HCONSOLEVAR hand = static_cast<IKRCSBase*>(client_)->GetConsoleVar("vr_main_hand");
  // A missing variable counts as the right hand. Code 1 gives handFlag 1, and code 2, for a value
  // of 0, gives handFlag 0.
  const int32_t handCode = hand && client_->GetVarValueFloat(hand) == 0.0f ? 2 : 1;
  const int32_t handFlag = handCode & 1;
  const int32_t controller = drev::compat::GetVrControllerKind();
  // Hand in the low bits, controller from bit 4 up: right hand with controller 2 starts at 1 | 32
  // = 33. The world name is then mixed in.
  uint32_t key = static_cast<uint32_t>(handCode) | (static_cast<uint32_t>(controller) << 4);
  for (const char* c = world; *c; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    // Folded to upper case to agree with the caseless match in CollectTutorialSigns; a change of
    // case alone does not rebuild the signs.
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
    key = (key ^ u) * 16777619u;
  }
  if (key == signKey_) return;
  signKey_ = key;
  // The old labels go before the new ones are collected, so a world without rows ends up with
  // none.
  for (SurfaceHandle& s : labels_) DeleteSurface(s);
  drev::compat::HideControllerLabels();
  CGameFont* font = res_.GetMessageFont();
  if (!font) return;
  TutorialSign signs[8];
  const int32_t n = CollectTutorialSigns(world, handFlag, signs, 8, controller);
  int32_t made = 0;
  for (int32_t i = 0; i < n && made < 8; ++i) {
    const TutorialSign& sign = signs[i];
    if (sign.lineCount == 0) continue;
    int32_t widest = 0;
    for (int32_t k = 0; k < sign.lineCount; ++k) {
      int32_t w = 0;
      font->GetTextExtent(sign.lines[k], &w, nullptr);
      widest = std::max(widest, w);
    }
    if (widest == 0) continue;
    // Three pixels of margin on each side, matching the 3 in the line's y below. A widest line of
    // 200 and five lines of height 16 give 206 by 86.
    const int32_t w = widest + 6, h = sign.lineCount * font->Height() + 6;
    const SurfaceHandle s = client_->CreateSurface(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // Skipping leaves made unchanged, so the label slots in use stay consecutive.
    if (!s) continue;
    const KRRect all{0, 0, w, h};
    client_->FillRect(s, &all, 0x80000000u);
    for (int32_t k = 0; k < sign.lineCount; ++k) {
      const int32_t y = 3 + k * font->Height();
      // A black copy one pixel right and down serves as a shadow; it has to be drawn before the
      // coloured text that covers it.
      font->DrawString(sign.lines[k], s, w / 2 + 1, y + 1, CGameFont::kAlignCentre, 0);
      font->DrawString(sign.lines[k], s, w / 2, y, CGameFont::kAlignCentre, sign.title[k] ? 0xffd040 : 0xebebeb);
    }
    labels_[made] = s;
    // Counts on across rebuilds, so a slot that is used again is published with a new number.
    ++labelVersion_;
    // Raised 58 units above the row's position: a row at y 53 puts its label at 111.
    const float anchor[3] = {sign.position.x, sign.position.y + 58.0f, sign.position.z};
    drev::compat::PublishControllerLabel(made, s, w, h, labelVersion_, anchor);
    drev::compat::GameLog(0, "[tutorial] sign %d in %s: '%s', %d lines, at (%.0f, %.0f, %.0f)", made, world,
                          sign.lines[0], sign.lineCount, sign.position.x, sign.position.y, sign.position.z);
    ++made;
  }
}
