// The demo room's movement course and its motorcycle bay, both out of sight of the start's
// view along +z. Behind the start, through a doorway in the -z wall, a wing holds two risers of
// 32 up to a landing 64 high whose far edge drops 400 into a pit (a ladder climbs its far
// wall), a step of 33 beside them, a crawlway under a ceiling 80 high, a pool 128 deep and a
// zip hook high on the far wall. Left of the start, through a doorway in the -x wall, the bay
// keeps the motorcycle behind a curb the player cannot step over.
#include "support/assets/world_writer.h"
#include "support/demo/demo_data.h"
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

ObjectSpec Object(const std::string& className, const std::string& name, const KRVector& at,
                  std::vector<PropSpec> props) {
  return DemoObject(className, name, at, std::move(props));
}

// A volume brush: its world model (named like it) and its object at the box's centre.
void AddVolume(RenderWorldBuilder& w, const char* className, const char* name, const KRVector& min,
               const KRVector& max, int look, std::vector<PropSpec> props) {
  RenderModelSpec model;
  model.name = name;
  model.brushes.AddBrush(LookedBox(min, max, look));
  w.AddModel(std::move(model));
  w.AddObject(Object(className, name, {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2},
                     std::move(props)));
}

// A hole of the box's x and z below the floor, down to its y: walls and a floor 32 thick
// around it under the room's floor level.
void AddPit(WorldModelBuilder& m, const KRVector& lo, const KRVector& hi, int look) {
  const float t = 32;
  m.AddBrush(LookedBox({lo.x - t, lo.y - t, lo.z - t}, {hi.x + t, lo.y, hi.z + t}, look));  // its floor
  m.AddBrush(LookedBox({lo.x - t, lo.y, lo.z - t}, {lo.x, -t, hi.z + t}, look));          // -x
  m.AddBrush(LookedBox({hi.x, lo.y, lo.z - t}, {hi.x + t, -t, hi.z + t}, look));          // +x
  m.AddBrush(LookedBox({lo.x, lo.y, lo.z - t}, {hi.x, -t, lo.z}, look));                  // -z
  m.AddBrush(LookedBox({lo.x, lo.y, hi.z}, {hi.x, -t, hi.z + t}, look));                  // +z
}

}  // namespace

void AddDemoCourse(RenderWorldBuilder& w, const DemoLooks& l, WorldModelBuilder& m) {
  const float t = 32;
  // The wing: walls, ceiling and a floor with the pit's and the pool's holes.
  const KRVector a = kDemoWingMin, b = kDemoWingMax;
  m.AddBrush(LookedBox({a.x - t, 0, a.z - t}, {a.x, b.y, b.z}, l.wall));   // -x
  m.AddBrush(LookedBox({b.x, 0, a.z - t}, {b.x + t, b.y, b.z}, l.wall));   // +x
  m.AddBrush(LookedBox({a.x, 0, a.z - t}, {b.x, b.y, a.z}, l.wall));       // -z
  m.AddBrush(LookedBox({a.x - t, b.y, a.z - t}, {b.x + t, b.y + t, b.z}, l.ceiling));
  const KRVector pit = kDemoPitMin, pitTop = kDemoPitMax, pool = kDemoPoolMin, poolTop = kDemoPoolMax;
  const float slab = -t;
  // The floor in bands along z: whole, or either side of the pit or the pool.
  const float west = a.x - t, east = b.x + t;
  m.AddBrush(LookedBox({west, slab, pitTop.z}, {east, 0, b.z}, l.floor));
  m.AddBrush(LookedBox({west, slab, pit.z}, {pit.x, 0, pitTop.z}, l.floor));
  m.AddBrush(LookedBox({pitTop.x, slab, pit.z}, {east, 0, pitTop.z}, l.floor));
  m.AddBrush(LookedBox({west, slab, poolTop.z}, {east, 0, pit.z}, l.floor));
  m.AddBrush(LookedBox({west, slab, pool.z}, {pool.x, 0, poolTop.z}, l.floor));
  m.AddBrush(LookedBox({poolTop.x, slab, pool.z}, {east, 0, poolTop.z}, l.floor));
  m.AddBrush(LookedBox({west, slab, a.z - t}, {east, 0, pool.z}, l.floor));
  AddPit(m, pit, {pitTop.x, 0, pitTop.z}, l.stone);
  AddPit(m, pool, {poolTop.x, 0, poolTop.z}, l.stone);
  // The stairs: two risers of 32 to the landing, whose far edge is the pit's near wall.
  const float x0 = kDemoDoorwaySouthMinX, x1 = kDemoDoorwaySouthMaxX;
  m.AddBrush(LookedBox({x0, 0, pitTop.z}, {x1, 32, kDemoStairsZ}, l.stone));
  m.AddBrush(LookedBox({x0, 32, pitTop.z}, {x1, 64, kDemoStairsZ - 32}, l.stone));
  // Beside them a step of 33, one unit too high to step onto.
  m.AddBrush(LookedBox({x1 + 40, 0, pitTop.z}, {x1 + 120, 33, kDemoStairsZ}, l.stone));
  // On the other side a crawlway: a ceiling 80 high, under which only a crouching player fits.
  m.AddBrush(LookedBox({x0 - 120, kDemoCrawlHeight, pitTop.z}, {x0 - 32, b.y, kDemoStairsZ}, l.ceiling));
  w.AddLight({{416, 180, -360}, 640, 0.9f, 0.85f, 0.75f, true});

  // The bay: walls, ceiling and the curb.
  const KRVector c = kDemoBayMin, d = kDemoBayMax;
  m.AddBrush(LookedBox({c.x - t, 0, c.z}, {c.x, d.y, d.z}, l.wall));            // -x
  m.AddBrush(LookedBox({c.x - t, 0, c.z - t}, {d.x, d.y, c.z}, l.wall));        // -z
  m.AddBrush(LookedBox({c.x - t, 0, d.z}, {d.x, d.y, d.z + t}, l.wall));        // +z
  m.AddBrush(LookedBox({c.x - t, d.y, c.z - t}, {d.x, d.y + t, d.z + t}, l.ceiling));
  m.AddBrush(LookedBox({c.x - t, -t, c.z - t}, {d.x, 0, d.z + t}, l.floor));
  m.AddBrush(LookedBox({kDemoBayCurbX - 32, 0, c.z}, {kDemoBayCurbX, 48, d.z}, l.stone));
  w.AddLight({{-150, 130, 96}, 300, 0.9f, 0.9f, 0.9f, true});
}

void AddDemoCourseObjects(RenderWorldBuilder& w, const DemoLooks& l) {
  const KRVector pit = kDemoPitMin, pitTop = kDemoPitMax, pool = kDemoPoolMin, poolTop = kDemoPoolMax;
  // The pit's ladder, against its far wall east of where the runner falls, from the bottom to
  // the floor above.
  AddVolume(w, "Ladder", kDemoPitLadderName, {pitTop.x - 48, pit.y, pit.z}, {pitTop.x - 8, 0, pit.z + 16}, l.stone,
            {PropBool("ShowSurface", false)});
  // The pool's water up to 8 below the floor (no sprite surface: the demo data has none).
  AddVolume(w, "Water", kDemoPoolName, pool, {poolTop.x, -8, poolTop.z}, l.water, {PropString("SpriteSurfaceName", "")});
  // At the start, a spawner whose DEFAULT leaves the pistol's scope under the player's feet.
  w.AddObject(Object("Spawner", kDemoScopeSpawnerName, {kDemoStart.x, 40, kDemoStart.z},
                     {PropString("DefaultSpawn", "ModItem ModType DemoScope;MoveToFloor 0")}));
  // The zip hook high on the far wall (in the crate's looks, a fifth of its size).
  w.AddObject(Object("ZipHook", kDemoZipHookName, {384, 200, kDemoWingMin.z + 8},
                     {PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                      PropVector("Scale", 0.2f, 0.2f, 0.2f)}));
}

}  // namespace drev::test
