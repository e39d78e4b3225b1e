/*
 * Builds the bytes of a large test world and the model and attribute files that go with it.
 * StressLevelBytes makes one RenderWorldBuilder and passes it through the Add functions, which
 * append brush models and objects. Objects and models find each other by name, so both sides build
 * their names from the same prefix and index. Places and choices follow from loop indices, with
 * nothing random, so the same arguments give the same layout. Class, brain and file names written
 * into the objects must agree with StressModelFiles and StressAttributeFiles.
 */
#include "support/demo/stress_level.h"

#include <cstdio>

#include "engine/server/interface/kr_math.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/render_core/render_world.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

constexpr float kHeight = 128;  // the volumes' height
constexpr float kStrip = 16;    // between the cells' volumes: bridged only by the doorways' volumes

// Cells count along x first, then along z: cell 6 is in column 6 % 4 = 2 and row 6 / 4 = 1, so its
// corner is (1024, 0, 512).
KRVector CellOrigin(int cell) {
  return KRVector{static_cast<float>(cell % kStressCells) * kStressCellSize, 0,
                  static_cast<float>(cell / kStressCells) * kStressCellSize};
}

// A negative `b` leaves the second number out: ("StressVolume", 3) gives "StressVolume3",
// ("StressPatrol", 3, 1) gives "StressPatrol3_1". The buffer holds 47 characters and snprintf cuts
// off the rest, so keep prefixes short or two names could become equal.
std::string Numbered(const char* prefix, int a, int b = -1) {
  char text[48];
  if (b < 0) {
    std::snprintf(text, sizeof text, "%s%d", prefix, a);
  } else {
    std::snprintf(text, sizeof text, "%s%d_%d", prefix, a, b);
  }
  return text;
}

// Name and Pos come first, then the class's own properties in the order given.
ObjectSpec Object(const char* cls, const std::string& name, const KRVector& at, std::vector<PropSpec> more = {}) {
  ObjectSpec o;
  o.class_name = cls;
  o.props = {PropString("Name", name), PropVector("Pos", at.x, at.y, at.z)};
  o.props.insert(o.props.end(), more.begin(), more.end());
  return o;
}

// Every reaction of a human, "Nothing": it notices, it does not act.
void AddQuietReactions(std::vector<PropSpec>& props) {
  static const char* const kCodes[] = {"SE",          "SEFalse",      "SEFlashlight",   "SEFlashlightFalse",
                                       "SEFootprint", "SADeath",      "HEFootstep",     "HEFootstepFalse",
                                       "HEWeaponFire", "HEWeaponImpact", "HEDisturbance", "HAPain",
                                       "HADeath",     "HAWeaponFire"};
  // Each code is written for both prefixes, with and without "1st": 2 x 14 x 2 = 56 properties,
  // from "ISE" to "GHAWeaponFire1st".
  for (const char* prefix : {"I", "G"}) {
    for (const char* code : kCodes) {
      props.push_back(PropString(std::string(prefix) + code, "Nothing"));
      props.push_back(PropString(std::string(prefix) + code + "1st", "Nothing"));
    }
  }
}

void AddCell(RenderWorldBuilder& w, int look, int cell) {
  const KRVector o = CellOrigin(cell);
  // The brush model and the AIVolume object carry this same name, which ties the object to its
  // shape; change them together.
  const std::string volume = Numbered("StressVolume", cell);
  RenderModelSpec space;
  space.name = volume;
  // Inset by half the strip between cells: neighbours meet only through the doorways.
  const KRVector in{kStrip / 2, 0, kStrip / 2};
  // Cell 0's volume runs from 8 to 504 in x and z. The inset has no y part, so it keeps the full
  // height from 0 to 128.
  space.brushes.AddBrush(LookedBox(o + in, o + KRVector{kStressCellSize, kHeight, kStressCellSize} - in, look));
  w.AddModel(std::move(space));
  w.AddObject(Object("AIVolume", volume, o + KRVector{kStressCellSize / 2, kHeight / 2, kStressCellSize / 2}));
  // The corners of a square of side 256, listed in walking order. AddHumans builds its routes from
  // these names and relies on there being four a cell.
  static const KRVector kLoop[4] = {{128, 20, 128}, {384, 20, 128}, {384, 20, 384}, {128, 20, 384}};
  for (int k = 0; k < 4; ++k) w.AddObject(Object("AINode", Numbered("StressPatrol", cell, k), o + kLoop[k]));
  // The cover node (z 176) and the vantage node (z 336) stand on the cell's middle line in x,
  // inside the patrol square and clear of its corners.
  w.AddObject(Object("AINode", Numbered("StressCover", cell), o + KRVector{256, 20, 176},
                     {PropBool("1WayStep", true), PropBool("IgnoreCoverDir", true), PropFloat("CoverRadius", 1500, 3),
                      PropFloat("CoverThreatRadius", 32, 3)}));
  w.AddObject(Object("AINode", Numbered("StressVantage", cell), o + KRVector{256, 20, 336},
                     {PropBool("Vantage", true), PropBool("IgnoreVantageDir", true),
                      PropFloat("VantageRadius", 1500, 3), PropFloat("VantageThreatRadius", 32, 3)}));
}

// The sides between cells that hold a door: the first 20 of the 24 inner sides.
void AddDoors(RenderWorldBuilder& w, int look) {
  int made = 0;
  // `made` rises with `side`, so a door's number is also its side's number. The 20 doors take all
  // 12 sides across x and the first 8 across z: every row is linked along x and the first two
  // columns along z, so each cell can still be reached from any other through doorways.
  for (int side = 0; side < 24 && made < kStressDoors; ++side, ++made) {
    const bool alongX = side < 12;  // between a cell and its +x neighbour, else its +z one
    // `a` picks one of the three inner borders, `b` the row or column along it. Side 4 gives a =
    // 1, b = 1 and a door at (1024, 64, 768); side 14 gives a = 2, b = 0 and a door at (256, 64,
    // 1536).
    const int i = side % 12, a = i % 3, b = i / 3;
    const KRVector at = alongX ? KRVector{static_cast<float>(a + 1) * kStressCellSize, 64,
                                          static_cast<float>(b) * kStressCellSize + 256}
                               : KRVector{static_cast<float>(b) * kStressCellSize + 256, 64,
                                          static_cast<float>(a + 1) * kStressCellSize};
    // A door is 8 thick, 128 high and 96 wide; its thin axis is the one that crosses the border.
    const KRVector half = alongX ? KRVector{4, 64, 48} : KRVector{48, 64, 4};
    const std::string name = Numbered("StressDoor", made);
    // The doorway's own volume across the strip, holding the door.
    const KRVector reach = alongX ? KRVector{kStrip / 2, 0, 48} : KRVector{48, 0, kStrip / 2};
    const KRVector floorAt{at.x, 0, at.z};
    RenderModelSpec doorway;
    doorway.name = Numbered("StressDoorway", made);
    // Side 0's doorway spans x 504 to 520, so it exactly touches the volumes of cells 0 and 1. A
    // shorter reach would leave a gap and cut the cells off from each other.
    doorway.brushes.AddBrush(LookedBox(floorAt - reach, floorAt + reach + KRVector{0, kHeight, 0}, look));
    w.AddModel(std::move(doorway));
    w.AddObject(Object("AIVolume", Numbered("StressDoorway", made), floorAt + KRVector{0, kHeight / 2, 0}));
    RenderModelSpec door;
    door.name = name;
    door.brushes.AddBrush(LookedBox(at - half, at + half, look));
    w.AddModel(std::move(door));
    w.AddObject(Object("Door", name, at,
                       {PropRotation("Rotation", 0, 0, 0), PropVector("MoveDir", 0, 1, 0), PropFloat("MoveDist", 112, 3),
                        PropFloat("Speed", 112, 3), PropString("OpenSound", ""), PropString("CloseSound", ""),
                        PropBool("AITriggerable", true)}));
  }
}

// Lifts high over the floor, each pushed round a loop of three keys.
void AddLifts(RenderWorldBuilder& w, int look) {
  for (int i = 0; i < kStressLifts; ++i) {
    // Lifts are 180 apart. Each is 64 wide and travels 100 in x, so it sweeps 164 and stays clear
    // of the next one.
    const KRVector at{200.0f + 180.0f * static_cast<float>(i), 400, 1024};
    const std::string name = Numbered("StressLift", i);
    RenderModelSpec lift;
    lift.name = name;
    lift.brushes.AddBrush(LookedBox(at - KRVector{32, 4, 32}, at + KRVector{32, 4, 32}, look));
    w.AddModel(std::move(lift));
    w.AddObject(Object("TranslucentWorldModel", name, at));
    const KRVector keys[3] = {at, at + KRVector{100, 0, 0}, at + KRVector{100, 0, 100}};
    const std::string base = Numbered("StressPath", i) + "_";
    for (int k = 0; k < 3; ++k) {
      // The first key's name ends in "0" and the later ones in "01" and "02": lift 3 has
      // "StressPath3_0", "StressPath3_01" and "StressPath3_02".
      w.AddObject(Object("Key", base + (k ? "0" : "") + std::to_string(k), keys[k],
                         {PropFloat("TimeStamp", k ? 1.0f : 0.0f, 3)}));
    }
    // The keyframer names the lift it moves and the common start of its keys' names, so `name` and
    // `base` must match what was used above.
    w.AddObject(Object("KeyFramer", Numbered("StressMover", i), at,
                       {PropString("ObjectName", name), PropString("BaseKeyName", base), PropBool("StartActive", true),
                        PropBool("Looping", true)}));
  }
}

// Crates along the edges of the cells, away from the nodes and the doors' sides.
void AddProps(RenderWorldBuilder& w) {
  for (int i = 0; i < kStressProps; ++i) {
    // `k` is the crate's turn within its cell. The first seven line the z = 40 edge, the rest the
    // x = 40 edge: crate 199 is in cell 7 with k = 12, at (40, 16, 416) from the cell's corner.
    // Cells 0 to 7 get 13 crates, the others 12.
    const int cell = i % (kStressCells * kStressCells), k = i / (kStressCells * kStressCells);  // k < 13
    const KRVector o = CellOrigin(cell);
    const KRVector at = o + (k < 7 ? KRVector{64.0f + 64.0f * static_cast<float>(k), 16, 40}
                                   : KRVector{40, 16, 96.0f + 64.0f * static_cast<float>(k - 7)});
    std::vector<PropSpec> props = {PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                                   PropVector("Scale", 0.5f, 0.5f, 0.5f), PropBool("MoveToFloor", true),
                                   PropBool("Solid", true), PropBool("RayHit", true)};
    // With 16 cells, i % 4 equals cell % 4, so the 50 crates with hit points all stand in the
    // column of cells at x = 0.
    if (i % 4 == 0) {
      props.push_back(PropFloat("HitPoints", 20, 3));
      props.push_back(PropFloat("MaxHitPoints", 20, 3));
    } else {
      props.push_back(PropBool("NeverDestroy", true));
    }
    w.AddObject(Object("Prop", Numbered("StressCrate", i), at, std::move(props)));
  }
}

void AddCameras(RenderWorldBuilder& w) {
  for (int i = 0; i < kStressCameras; ++i) {
    // Four cameras at z = 8 and four at z = 2040, each over the middle of a cell's side; the
    // second row is turned by half a circle to face the other way.
    const KRVector at{256.0f + 512.0f * static_cast<float>(i % 4), 200, i < 4 ? 8.0f : 2040.0f};
    w.AddObject(Object("SecurityCamera", Numbered("StressCamera", i), at,
                       {PropString("Filename", "Props/Models/DemoSecurityCamera.abc"),
                        PropString("Skin", kDemoCrateSkin), PropVector("Scale", 0.3f, 0.3f, 0.3f),
                        PropBool("MoveToFloor", false), PropRotation("Rotation", 0, i < 4 ? 0.0f : 3.14159265f, 0),
                        PropFloat("Yaw1", -40, 3), PropFloat("Yaw2", 40, 3), PropFloat("YawTime", 4, 3),
                        PropFloat("FOV", 60, 3), PropFloat("VisualRange", 700, 3)}));
  }
}

void AddHumans(RenderWorldBuilder& w, int humans, bool frozen) {
  const int cells = kStressCells * kStressCells;
  for (int i = 0; i < humans; ++i) {
    // Humans are dealt round the cells, then fill rows of five, 40 apart. Human 37 is in cell 5
    // with k = 2, at (768, 40, 768). Up to 560 humans (k at most 34) stay within their own cell's
    // volume, as the last row is then at z = 496.
    const int cell = i % cells, k = i / cells;
    const KRVector at = CellOrigin(cell) + KRVector{176.0f + 40.0f * static_cast<float>(k % 5), 40,
                                                     256.0f + 40.0f * static_cast<float>(k / 5)};
    // Of every eight humans, one is a bystander (7), two are good guards (1 and 5) and five are
    // bad ones. The bystander test comes first, since 7 would otherwise fall to the bad guards.
    const char* cls = !StressHumanArmed(i) ? "AI_NEUTRAL_MaleBystander"
                      : i % 4 == 1         ? "AI_GOOD_WinterGuard"
                                           : "AI_BAD_WinterGuard";
    std::vector<PropSpec> props = {PropRotation("Rotation", 0, 0.7853982f * static_cast<float>(i % 8), 0),
                                   PropString("Brain", "DemoBrain"), PropString("ModelStyle", "Default")};
    if (StressHumanArmed(i)) props.push_back(PropString("RightHand", "DemoPistol"));
    if (frozen) {
      AddQuietReactions(props);
    } else {
      std::string route = "PATROL PTS=";
      // Each turn starts one node further on, so cell mates spread round the loop: k = 2 in cell 5
      // gives "StressPatrol5_2,StressPatrol5_3,StressPatrol5_0,StressPatrol5_1".
      for (int n = 0; n < 4; ++n) route += (n ? "," : "") + Numbered("StressPatrol", cell, (n + k) % 4);
      props.push_back(PropString("Initial", route));
    }
    w.AddObject(Object(cls, StressHumanName(i), at, std::move(props)));
  }
}

}  // namespace

std::string StressHumanName(int i) { return Numbered("StressHuman", i); }
bool StressHumanArmed(int i) { return i % 8 != 7; }

std::string StressLevelBytes(int humans, bool frozen) {
  RenderWorldBuilder w;
  // The look must be added before any brush, because every brush refers to it by this index.
  const int look = w.AddLook({"Tex/Floor.dtx"});
  const float size = kStressCells * kStressCellSize;
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  // The floor slab's top is at y = 0, the level the cells are placed on, and it reaches 64 past
  // the cells on each side.
  main.brushes.AddBrush(LookedBox({-64, -32, -64}, {size + 64, 0, size + 64}, look));
  // This leaf's box equals the extents set at the end; keep the two alike when the level grows.
  main.leaves.push_back({{-100, -72, -100}, {size + 100, 600, size + 100}, {}, true});
  w.AddModel(std::move(main));
  w.AddObject(Object("WorldProperties", "WorldProperties", {}));
  w.AddObject(Object("GameStartPoint", "GameStartPoint0", kStressPlayer));
  for (int cell = 0; cell < kStressCells * kStressCells; ++cell) AddCell(w, look, cell);
  AddDoors(w, look);
  AddLifts(w, look);
  AddProps(w);
  AddCameras(w);
  AddHumans(w, humans, frozen);
  w.SetExtents({-100, -72, -100}, {size + 100, 600, size + 100});
  return w.WorldBytes();
}

std::vector<std::pair<std::string, ModelFileSpec>> StressModelFiles() {
  // The paths must be those the objects name; the camera's is spelled out again in AddCameras.
  // Clerks share the guard's model and cameras the crate's.
  return {{kDemoGuardModelFile, DemoGuardModel()},
          {kDemoClerkModelFile, DemoGuardModel()},
          {kDemoPistolHandModel, DemoViewWeaponModel({2, 3, 8})},
          {kDemoCrateFile, DemoCrateModel()},
          {"Props/Models/DemoSecurityCamera.abc", DemoCrateModel()}};
}

std::vector<std::pair<std::string, std::string>> StressAttributeFiles() {
  std::vector<std::pair<std::string, std::string>> files = DemoGameAttributeFiles();
  AITemplateSpec bad{"AI_BAD_WinterGuard"};
  bad.senseDistance = 1200;
  bad.hitPoints = 60;
  bad.armor = 0;
  bad.accuracy = 0.5;
  // Copied once the shared values are set, so both sides fight on equal terms and differ in name
  // and alignment alone.
  AITemplateSpec good = bad;
  good.name = "AI_GOOD_WinterGuard";
  good.alignment = "GOOD";
  AITemplateSpec clerk{"AI_NEUTRAL_MaleBystander"};
  clerk.alignment = "NEUTRAL";
  clerk.senseDistance = 1200;
  clerk.hitPoints = 40;
  clerk.armor = 0;
  std::string ai = AIButesText({bad, good, clerk}, {"Default", "DemoBrain"});
  const std::string brain = "Name = \"DemoBrain\"\n";
  // The keys go right after the brain's Name line, so that they land inside its record and not in
  // another one.
  const size_t at = ai.find(brain);
  if (at != std::string::npos) {
    ai.insert(at + brain.size(), "AttackPoseCrouchChance = 1\nAttackChaseTime = 4\nAttackChaseTimeRandom = [1, 2]\n"
                                 "AttackFromCoverCoverTime = 4\nAttackFromCoverUncoverTime = 1\n");
  }
  // Only an entry already in the demo's list is replaced; none is added.
  for (auto& [name, text] : files) {
    if (name == "Attributes/AIButes.txt") text = ai;
  }
  return files;
}

}  // namespace drev::test
