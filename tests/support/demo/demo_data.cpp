#include "support/demo/demo_data.h"
#include "support/demo/demo_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/assets/bute_builder.h"
#include "support/audio/music_level_fixture.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/audio/wav_writer.h"
#include "support/client/font_writer.h"
#include "support/client/pcx_writer.h"
#include "support/client/pe_writer.h"
#include "support/assets/world_writer.h"
#include "support/render_core/render_world.h"
#include "support/world/model_fixtures.h"
#include "support/world/world_model_builder.h"
#include "engine/server/interface/kr_math.h"

namespace drev::test {
namespace {

// Texels of the demo's textures: small procedural patterns, so the room reads as a room.
std::array<uint8_t, 4> BrickTexel(int x, int y) {
  const int row = y / 8;
  const int bx = (x + (row % 2) * 8) % 16;
  if (y % 8 == 7 || bx == 15) return {150, 146, 138, 255};  // mortar
  const uint8_t shade = static_cast<uint8_t>(((row * 7 + (x + (row % 2) * 8) / 16 * 13) % 5) * 6);
  return {static_cast<uint8_t>(150 + shade), static_cast<uint8_t>(70 + shade / 2), 52, 255};
}
std::array<uint8_t, 4> FloorTexel(int x, int y) {
  const bool dark = ((x / 16) + (y / 16)) % 2 == 0;
  const bool grout = x % 16 == 0 || y % 16 == 0;
  if (grout) return {90, 90, 92, 255};
  return dark ? std::array<uint8_t, 4>{120, 124, 130, 255} : std::array<uint8_t, 4>{196, 198, 200, 255};
}
std::array<uint8_t, 4> StoneTexel(int x, int y) {
  const uint8_t n = static_cast<uint8_t>(((x * 37 + y * 91 + (x * y) % 17) % 23) * 2);
  return {static_cast<uint8_t>(140 + n), static_cast<uint8_t>(138 + n), static_cast<uint8_t>(130 + n), 255};
}
std::array<uint8_t, 4> StripeTexel(int x, int y) {
  return ((x + y) / 8) % 2 ? std::array<uint8_t, 4>{235, 190, 30, 255} : std::array<uint8_t, 4>{40, 40, 44, 255};
}
std::array<uint8_t, 4> CrateTexel(int x, int y) {
  const bool edge = x < 3 || y < 3 || x > 28 || y > 28;
  const bool brace = std::abs(x - y) < 2;
  if (edge || brace) return {96, 58, 26, 255};
  const uint8_t grain = static_cast<uint8_t>((y * 5 + x / 4) % 9 * 4);
  return {static_cast<uint8_t>(176 + grain), static_cast<uint8_t>(128 + grain), 64, 255};
}
std::array<uint8_t, 4> DoorTexel(int x, int y) {
  const uint8_t grain = static_cast<uint8_t>((x % 8 == 0 ? 0 : 20) + (y * 3 % 7));
  return {static_cast<uint8_t>(110 + grain), static_cast<uint8_t>(70 + grain / 2), 40, 255};
}
// The figure's skin (64 x 64): a green jacket with a woven pattern and darker seams, and
// a patch of face colour in the top right corner that the head's texture coordinates
// point at.
std::array<uint8_t, 4> FigureSkinTexel(int x, int y) {
  if (x >= 48 && y < 16) return {224, 180, 140, 255};
  if (y % 16 == 15) return {22, 104, 44, 255};
  if ((x + y) % 8 < 2) return {56, 190, 92, 255};
  return {34, 150, 64, 255};
}

// The figure model with texture coordinates into its skin: the body, hands and cape take
// their place on the jacket from their bind-pose positions (the figure stands about 80
// high and 60 wide), the head takes the face patch.
ModelFileSpec SkinnedDemoFigureModel() {
  ModelFileSpec m = DemoFigureModel();
  for (ModelPieceSpec& piece : m.pieces) {
    for (ModelTriangleSpec& t : piece.triangles) {
      for (int k = 0; k < 3; ++k) {
        if (piece.name == "head") {
          t.u[k] = 0.875f;
          t.v[k] = 0.125f;
          continue;
        }
        const KRVector& p = piece.vertices[t.index[k]].position;
        t.u[k] = std::clamp(0.35f + (p.x + 0.4f * p.z) / 100.0f, 0.02f, 0.7f);
        t.v[k] = std::clamp(0.98f - p.y / 100.0f, 0.3f, 0.98f);
      }
    }
  }
  return m;
}

std::array<uint8_t, 4> SkySideTexel(int, int y) {
  // Deeper blue at the top rows, lighter toward the horizon.
  const float t = static_cast<float>(y) / 31.0f;
  return {static_cast<uint8_t>(70 + 110 * t), static_cast<uint8_t>(120 + 90 * t), static_cast<uint8_t>(200 + 50 * t),
          255};
}
std::array<uint8_t, 4> SkyUpTexel(int x, int y) {
  const bool cloud = ((x * 5 + y * 3) % 29) < 4;
  return cloud ? std::array<uint8_t, 4>{235, 240, 250, 255} : std::array<uint8_t, 4>{60, 110, 200, 255};
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      if (error) *error = "cannot write " + temp.string();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    if (error) *error = "cannot rename " + temp.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

namespace {

ObjectSpec LevelObject(const std::string& className, const std::string& name, const KRVector& at,
                       std::vector<PropSpec> props) {
  return DemoObject(className, name, at, std::move(props));
}

// The room's game objects (the world properties and the start point are with the room).
void AddDemoLevelObjects(RenderWorldBuilder& w) {
  w.AddObject(LevelObject("PropType", kDemoCrateName, kDemoCrate, {PropString("Type", kDemoCrateType)}));
  w.AddObject(LevelObject("Spawner", "CrateSpawner", {470, 40, 240},
                          {PropString("DefaultSpawn", std::string("PropType Name ") + kDemoSpawnedCrateName +
                                                          ";Type " + kDemoCrateType)}));
  // The alarm box on the -z wall beside the start, in the crate's looks and half its size.
  w.AddObject(LevelObject("Alarm", "Alarm01", {520, 120, 20},
                          {PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                           PropVector("Scale", 0.5f, 0.5f, 0.5f), PropString("ActivateTarget", kDemoChimeName),
                           PropString("ActivateMessage", "ON")}));
  // What the player picks up where it starts (the server's touch pass gives them to the
  // standing player at once): the pistol with a clip's worth of rounds and a box of more. They
  // stay where they are put, inside the player's box, instead of settling on the player.
  const KRVector atFeet{kDemoStart.x, 40, kDemoStart.z};
  w.AddObject(LevelObject("WeaponItem", "Pickup01", atFeet,
                          {PropString("WeaponType", "DemoPistol"), PropFloat("AmmoAmount", 8, 6),
                           PropBool("MoveToFloor", false)}));
  w.AddObject(LevelObject("AmmoBox", "AmmoBox01", atFeet,
                          {PropString("AmmoType1", "DemoRounds"), PropFloat("AmmoCount1", 24, 6),
                           PropBool("MoveToFloor", false), PropString("Filename", ""), PropString("Skin", "")}));
  // The same at the foot of the pillar straight ahead, in view of the first frames of play
  // (taken by the player who walks up to the pillar and stands on them): the pistol lying
  // across the way and the box beside it.
  w.AddObject(LevelObject("WeaponItem", "Pickup02", kDemoPistolPickup,
                          {PropString("WeaponType", "DemoPistol"), PropFloat("AmmoAmount", 8, 6),
                           PropRotation("Rotation", 0, 1.5707963f, 0)}));
  w.AddObject(LevelObject("AmmoBox", "AmmoBox02", kDemoAmmoBoxPickup,
                          {PropString("AmmoType1", "DemoRounds"), PropFloat("AmmoCount1", 24, 6),
                           PropString("Filename", kDemoAmmoBoxFile), PropString("Skin", "Powerups/Skins/DemoAmmoBox.dtx"),
                           PropVector("Scale", 1.5f, 1.5f, 1.5f)}));
  // A motorcycle parked in the bay left of the start, behind the curb.
  w.AddObject(LevelObject("PlayerVehicle", kDemoBikeName, kDemoBike, {PropString("VehicleType", "Motorcycle")}));
  w.AddObject(LevelObject("Trigger", kDemoTriggerName, {384, 40, 520},
                          {PropVector("Dims", 96, 40, 24), PropString("ActivationSound", "Snd/DemoClick.wav"),
                           PropString("TargetName1", kDemoChimeName), PropString("MessageName1", "ON"),
                           PropString("TargetName2", kDemoClockName), PropString("MessageName2", "START 30"),
                           PropString("TargetName3", kDemoQuakeName), PropString("MessageName3", "ON"),
                           PropString("TargetName4", "CrateSpawner"), PropString("MessageName4", "DEFAULT"),
                           PropString("TargetName5", kDemoFaderName), PropString("MessageName5", "FADE ALPHA 0 3"),
                           PropString("TargetName6", kDemoDoorName), PropString("MessageName6", "TRIGGER"),
                           PropString("TargetName7", "Player"),
                           PropString("MessageName7", "MissionText " + std::to_string(kDemoMissionTextId)),
                           PropString("TargetName8", "Player"),
                           PropString("MessageName8", "Objective Add " + std::to_string(kDemoObjectiveTextId)),
                           PropString("TargetName9", kDemoBlastName), PropString("MessageName9", "START"),
                           PropString("TargetName10", "Player"),
                           PropString("MessageName10", "ACQUIREWEAPON DemoGrenade,DemoFrag")}));
  // Near the guard's post: whoever walks in has the guard turn its head to them and hail them.
  w.AddObject(LevelObject("Trigger", kDemoGuardHailName, kDemoGuardHail,
                          {PropVector("Dims", 48, 40, 40), PropString("TargetName1", kDemoGuardName),
                           PropString("MessageName1", "TRACKPLAYER 8"), PropString("TargetName2", kDemoGuardName),
                           PropString("MessageName2", std::string("PLAYSOUND ") + kDemoGuardLineFile)}));
  // The blast by the door that the trigger sets off: it reaches the trigger (weakly) past the
  // pillar.
  w.AddObject(LevelObject("Explosion", kDemoBlastName, kDemoBlast,
                          {PropString("ImpactFXName", "DemoBlastFX"), PropFloat("DamageRadius", kDemoBlastRadius, 3),
                           PropFloat("MaxDamage", kDemoBlastDamage, 3), PropString("DamageType", "EXPLODE")}));
  // A box of grenades on the floor right of the start.
  w.AddObject(LevelObject("AmmoBox", kDemoGrenadeBoxName, kDemoGrenadeBox,
                          {PropString("AmmoType1", "DemoFrag"), PropFloat("AmmoCount1", 3, 6),
                           PropString("Filename", ""), PropString("Skin", "")}));
  // The platform by the stage rides its three keys up (and stays there, its last key turning
  // the keyframer off) once the switch on the -z wall is pressed; the switch starts its
  // keyframer.
  w.AddObject(LevelObject("Door", kDemoPlatformName, kDemoPlatform, {PropBool("IsKeyframed", true)}));
  const KRVector up{kDemoPlatform.x, kDemoPlatform.y + 56, kDemoPlatform.z};
  w.AddObject(LevelObject("Key", "Base0", kDemoPlatform, {}));
  w.AddObject(LevelObject("Key", "Base01", up, {PropFloat("TimeStamp", 2, 3)}));
  w.AddObject(LevelObject("Key", "Base02", up,
                          {PropFloat("TimeStamp", 2, 3), PropString("MessageTarget", kDemoKeyFramerName),
                           PropString("MessageName", "OFF")}));
  w.AddObject(LevelObject("KeyFramer", kDemoKeyFramerName, kDemoPlatform,
                          {PropString("ObjectName", kDemoPlatformName), PropString("BaseKeyName", "Base")}));
  w.AddObject(LevelObject("Switch", kDemoSwitchName, kDemoSwitch,
                          {PropVector("MoveDir", 0, 0, -1), PropString("OnTriggerTarget", kDemoKeyFramerName),
                           PropString("OnTriggerMessage", "ON"), PropString("OnSound", "Snd/DemoClick.wav"),
                           PropString("OffSound", "Snd/DemoClick.wav")}));
  // The mission's intelligence item: a dossier in the crate's looks, picked up by activation.
  w.AddObject(LevelObject("Intelligence", kDemoIntelName, {200, 24, 480},
                          {PropString("Type", "DemoDossier"), PropBool("MoveToFloor", false)}));
  // The exit (an exit trigger is not touched: the passage's trigger sends it its TRIGGER).
  w.AddObject(LevelObject("ExitTrigger", kDemoExitName, kDemoExit,
                          {PropVector("Dims", 40, 60, 32), PropFloat("FadeOutTime", 0, 3)}));
  w.AddObject(LevelObject("Trigger", kDemoPassageTriggerName, kDemoExit,
                          {PropVector("Dims", 40, 60, 32), PropString("TargetName1", kDemoExitName),
                           PropString("MessageName1", "TRIGGER")}));
}

}  // namespace

DemoLooks MakeDemoLooks(RenderWorldBuilder& w) {
  DemoLooks l;
  auto add = [&w](const char* texture, bool lightmap, uint32_t flags = 0x1, const char* effect = "",
                  const char* parameter = "") {
    SurfaceLook s;
    s.texture = texture;
    s.lightmap = lightmap;
    s.flags = flags;
    s.effect = effect;
    s.parameter = parameter;
    return w.AddLook(s);
  };
  l.wall = add("Tex/Brick.dtx", true);
  l.floor = add("Tex/Floor.dtx", true);
  l.ceiling = add("Tex/Ceiling.dtx", true);
  l.stone = add("Tex/Stone.dtx", true);
  l.sky_portal = add("Tex/SkyPortal.dtx", false, 0x11);
  l.mirror = add("Tex/Glass.dtx", false, 0x1, "mirror");
  l.conveyor = add("Tex/Stripes.dtx", true, 0x1, "pan", "0.5 0");
  l.stage = add("Tex/Stage.dtx", true);
  l.door = add("Tex/Door.dtx", true);
  l.water = add("tex/water/pool.dtx", false, 0x8);
  l.sky_up = add("Tex/Sky/Up.dtx", false);
  l.sky_side = add("Tex/Sky/Side.dtx", false);
  l.sky_down = add("Tex/Sky/Down.dtx", false);
  l.vault = add("Tex/Vault.dtx", false);
  return l;
}

// The room's AI navigation: volumes over the floor (their world models are hidden by name), a
// doorway volume by "Door01", a stairs volume over the ramp, patrol, cover, vantage and search
// nodes, a region holding the search nodes and a group.

// Each volume: a hidden world model of its box and the AIVolume object at its centre.
void AddDemoVolumes(RenderWorldBuilder& w, const DemoLooks& l, const std::vector<DemoVolume>& volumes) {
  for (const DemoVolume& v : volumes) {
    RenderModelSpec model;
    model.name = v.name;
    model.brushes.AddBrush(LookedBox(v.min, v.max, l.stone));
    w.AddModel(std::move(model));
    ObjectSpec o;
    o.class_name = "AIVolume";
    o.props = {PropString("Name", v.name), PropVector("Pos", (v.min.x + v.max.x) / 2, (v.min.y + v.max.y) / 2,
                                                      (v.min.z + v.max.z) / 2)};
    if (v.stairs) o.props.push_back(PropString("StairsDir", v.stairs));
    w.AddObject(o);
  }
}

void AddDemoNavigation(RenderWorldBuilder& w, const DemoLooks& l) {
  AddDemoVolumes(w, l, {std::begin(kDemoRoomVolumes), std::end(kDemoRoomVolumes)});
  struct Node {
    const char* name;
    KRVector at;
    std::vector<const char*> flags;
    std::vector<PropSpec> more;
  } nodes[] = {
      {"PatrolA", {100, 20, 100}, {}},
      {"PatrolB", {500, 20, 400}, {}},
      {"PatrolC", {740, 20, 600}, {}},
      // Made up: cover for any side, a guard there takes half as much again of its hit points,
      // and after a while it goes to look round the west floor and search the region.
      {"CoverPillar",
       {330, 20, 384},
       {"Duck", "IgnoreCoverDir"},
       {PropFloat("CoverHitpointsBoost", 1.5f, 3), PropFloat("CoverThreatRadius", 64, 3),
        PropFloat("CoverTimeout", kDemoCoverTimeout, 3), PropString("CoverTimeoutCmd", kDemoCoverTimeoutCmd)}},
      {"VantageCorner", {650, 20, 700}, {"Vantage"}},
      {"SearchNook", {60, 20, 700}, {"Alert1"}},
      {"SearchCorner", {740, 20, 60}, {"LookLeft"}},
  };
  for (const Node& n : nodes) {
    ObjectSpec o;
    o.class_name = "AINode";
    o.props = {PropString("Name", n.name), PropVector("Pos", n.at.x, n.at.y, n.at.z)};
    for (const char* flag : n.flags) o.props.push_back(PropBool(flag, true));
    o.props.insert(o.props.end(), n.more.begin(), n.more.end());
    w.AddObject(o);
  }
  ObjectSpec region;
  region.class_name = "AIRegion";
  region.props = {PropString("Name", "DemoRegion"), PropString("PostSearchMsg1", "IDLE")};
  for (size_t i = 0; i < std::size(kDemoRegionVolumes); ++i) {
    region.props.push_back(PropString("Volume" + std::to_string(i + 1), kDemoRegionVolumes[i]));
  }
  w.AddObject(region);
  ObjectSpec group;
  group.class_name = "AIGroup";
  group.props = {PropString("Name", "DemoSquad")};
  w.AddObject(group);
  // A ready-made patrol command over the room's route (nothing at run time reads it).
  ObjectSpec patrol;
  patrol.class_name = "AICmdPatrol";
  patrol.props = {PropString("Name", "PatrolCmd01"), PropString("Node1", "PatrolA"), PropString("Node2", "PatrolB"),
                  PropString("Node3", "PatrolC")};
  w.AddObject(patrol);
}

void BuildDemoRoom(RenderWorldBuilder& w, const DemoLooks& l) {
  w.AddTexture({"Tex/Brick", 32, BrickTexel, ""});
  w.AddTexture({"Tex/Floor", 32, FloorTexel, ""});
  w.AddTexture(SolidTexture("Tex/Ceiling", {214, 210, 200}));
  w.AddTexture({"Tex/Stone", 32, StoneTexel, ""});
  w.AddTexture(SolidTexture("Tex/SkyPortal", {255, 0, 255}));
  w.AddTexture(SolidTexture("Tex/Glass", {200, 210, 220}));
  w.AddTexture({"Tex/Stripes", 32, StripeTexel, ""});
  w.AddTexture(SolidTexture("Tex/Stage", {170, 170, 176}));
  w.AddTexture({"Tex/Door", 32, DoorTexel, ""});
  w.AddTexture(SolidTexture("tex/water/pool", {40, 110, 150}, 150));
  w.AddTexture({"Tex/Sky/Up", 32, SkyUpTexel, ""});
  w.AddTexture({"Tex/Sky/Side", 32, SkySideTexel, ""});
  w.AddTexture(SolidTexture("Tex/Sky/Down", {70, 110, 70}));
  w.AddTexture(SolidTexture("Tex/Vault", {255, 0, 255}));
  w.AddTexture({kDemoFigureSkinName, 64, FigureSkinTexel, ""});
  // The player's skins ("Player" in its "Default" style): body and head.
  w.AddTexture(SolidTexture("chars/skins/Player_Default", {62, 72, 60}));
  w.AddTexture(SolidTexture("chars/skins/Player_Default_head", {214, 170, 132}));
  w.AddTexture(SolidTexture("chars/skins/DemoGuide_Action", {90, 120, 170}));
  // The guard's ("WinterGuard" in its "Default" style): a violet parka no surface of the room has.
  w.AddTexture(SolidTexture("chars/skins/WinterGuard_Default", {150, 70, 210}));
  w.AddTexture(SolidTexture("chars/skins/WinterGuard_Default_head", {214, 170, 132}));
  // The clerk's ("MaleBystander" in its "Default" style): an orange coat.
  w.AddTexture(SolidTexture("chars/skins/MaleBystander_Default", {230, 120, 20}));
  w.AddTexture(SolidTexture("chars/skins/MaleBystander_Default_head", {214, 170, 132}));
  // The annex's dog: a sandy coat, a darker head.
  w.AddTexture(SolidTexture("chars/skins/Dog_Default", {176, 132, 80}));
  w.AddTexture(SolidTexture("chars/skins/Dog_Default_head", {120, 86, 52}));
  w.AddTexture({"Props/Skins/DemoCrate", 32, CrateTexel, ""});
  // The player-view weapons' skins: the gunmetal and the default style's hands.
  w.AddTexture(SolidTexture("Guns/Skins/DemoGun", {70, 74, 82}));
  w.AddTexture(SolidTexture("Guns/Skins/DemoFrag", {20, 40, 250}));
  // The pickups' skins: the hand-held pistol cyan, the box of rounds violet (colours nothing
  // else in the rooms has).
  w.AddTexture(SolidTexture("Guns/Skins_HH/DemoPistol_hh", {20, 200, 230}));
  w.AddTexture(SolidTexture("Powerups/Skins/DemoAmmoBox", {170, 60, 230}));
  w.AddTexture(SolidTexture("Debris/Plaster", {205, 196, 178}));
  w.AddTexture(SolidTexture("guns/skins_pv/DefaultHands_pv", {214, 170, 132}));
  AddDemoVehicleTextures(w);
  AddDemoFlashlightTextures(w);
  w.SetTexelSize(32);
  w.SetAmbient(0.32f, 0.32f, 0.34f);
  w.AddLight({{200, 220, 200}, 700, 1.0f, 0.85f, 0.6f, true});
  w.AddLight({{600, 220, 560}, 600, 0.5f, 0.6f, 0.9f, true});
  // The same two lights and the room's ambient light the models through the light grid.
  w.SetInfo("AmbientLight 82 82 87 LightTableRes 64");
  w.AddLightAnimation({kDemoLampAnimation, {l.stage}, {380, 60, 690}, 220, {{0, 0, 0}, {220, 60, 20}, {120, 30, 10}}});
  w.AddLightAnimation({std::string(kDemoDoorName) + "_LA_0", {l.door}, {740, 100, 312}, 200,
                       {{40, 40, 40}, {160, 140, 100}, {255, 230, 160}}});

  const KRVector a = kDemoRoomMin, b = kDemoRoomMax;
  const float t = 32;
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  WorldModelBuilder& m = main.brushes;
  m.AddBrush(LookedBox({a.x - t, a.y - t, a.z - t}, {b.x + t, a.y, b.z + t}, l.floor));
  // The ceiling, with a skylight opening onto the sky above it.
  m.AddBrush(LookedBox({a.x - t, b.y, a.z - t}, {b.x + t, b.y + t, kDemoSkylightMin.z}, l.ceiling));
  m.AddBrush(LookedBox({a.x - t, b.y, kDemoSkylightMax.z}, {b.x + t, b.y + t, b.z + t}, l.ceiling));
  m.AddBrush(LookedBox({a.x - t, b.y, kDemoSkylightMin.z}, {kDemoSkylightMin.x, b.y + t, kDemoSkylightMax.z},
                       l.ceiling));
  m.AddBrush(LookedBox({kDemoSkylightMax.x, b.y, kDemoSkylightMin.z}, {b.x + t, b.y + t, kDemoSkylightMax.z},
                       l.ceiling));
  m.AddBrush(LookedBox({kDemoSkylightMin.x, b.y + t, kDemoSkylightMin.z},
                       {kDemoSkylightMax.x, b.y + 2 * t, kDemoSkylightMax.z}, l.sky_portal, WorldMaterial::kSky));
  // The -x wall with the doorway to the motorcycle's bay, the -z wall with the one to the course.
  const float west0 = kDemoDoorwayWestMinZ, west1 = kDemoDoorwayWestMaxZ;
  const float south0 = kDemoDoorwaySouthMinX, south1 = kDemoDoorwaySouthMaxX, lintel = 128;
  m.AddBrush(LookedBox({a.x - t, a.y, a.z - t}, {a.x, b.y, west0}, l.wall));
  m.AddBrush(LookedBox({a.x - t, a.y, west1}, {a.x, b.y, b.z + t}, l.wall));
  m.AddBrush(LookedBox({a.x - t, lintel, west0}, {a.x, b.y, west1}, l.wall));
  // The +x wall with the way behind "Door01" to the passage.
  const KRVector p0 = kDemoPassageMin, p1 = kDemoPassageMax;
  m.AddBrush(LookedBox({b.x, a.y, a.z - t}, {b.x + t, b.y, p0.z}, l.wall));
  m.AddBrush(LookedBox({b.x, a.y, p1.z}, {b.x + t, b.y, b.z + t}, l.wall));
  m.AddBrush(LookedBox({b.x, p1.y, p0.z}, {b.x + t, b.y, p1.z}, l.wall));
  // The passage: floor, ceiling, its two sides and its end.
  m.AddBrush(LookedBox({p0.x, a.y - t, p0.z - t}, {p1.x + t, a.y, p1.z + t}, l.floor));
  m.AddBrush(LookedBox({p0.x, p1.y, p0.z - t}, {p1.x + t, p1.y + t, p1.z + t}, l.ceiling));
  m.AddBrush(LookedBox({p0.x, a.y, p0.z - t}, {p1.x + t, p1.y, p0.z}, l.wall));
  m.AddBrush(LookedBox({p0.x, a.y, p1.z}, {p1.x + t, p1.y, p1.z + t}, l.wall));
  m.AddBrush(LookedBox({p1.x, a.y, p0.z}, {p1.x + t, p1.y, p1.z}, l.wall));
  m.AddBrush(LookedBox({a.x, a.y, a.z - t}, {south0, b.y, a.z}, l.wall));
  m.AddBrush(LookedBox({south1, a.y, a.z - t}, {b.x, b.y, a.z}, l.wall));
  m.AddBrush(LookedBox({south0, lintel, a.z - t}, {south1, b.y, a.z}, l.wall));
  m.AddBrush(LookedBox({a.x, a.y, b.z}, {b.x, b.y, b.z + t}, l.wall));          // +z wall
  m.AddBrush(LookedBox({352, 0, 352}, {416, 256, 416}, l.stone));  // pillar in the middle
  m.AddBrush(LookedBox({96, 0, 512}, {224, 20, 640}, l.stone));    // step (lower than a stride)
  m.AddBrush(LookedBox({544, 0, 512}, {672, 64, 640}, l.stone));   // block (higher than a stride)
  Brush ramp = RampBrush(544, 0, 128, 64, 256);
  for (BrushFace& f : ramp.faces) f.look = l.stone;
  m.AddBrush(ramp);
  m.AddBrush(LookedBox({608, 0, 128}, {768, 64, 256}, l.stone));  // ledge at the top of the ramp
  // A mirror on the -x wall, a scrolling strip on the +z wall, a low stage under a lamp.
  m.AddBrush(LookedBox({0, 48, 320}, {4, 208, 480}, {l.stone, l.mirror, l.stone, l.stone, l.stone, l.stone}));
  m.AddBrush(LookedBox({160, 150, 760}, {608, 190, 768}, {l.wall, l.wall, l.wall, l.wall, l.conveyor, l.wall}));
  m.AddBrush(LookedBox({300, 0, 640}, {460, 6, 740}, {l.stone, l.stone, l.stone, l.stage, l.stone, l.stone}));
  // A basin with a low curb; its water is a world model of its own.
  m.AddBrush(LookedBox({80, 0, 160}, {288, 16, 176}, l.stone));
  m.AddBrush(LookedBox({80, 0, 352}, {288, 16, 368}, l.stone));
  m.AddBrush(LookedBox({80, 0, 176}, {96, 16, 352}, l.stone));
  m.AddBrush(LookedBox({272, 0, 176}, {288, 16, 352}, l.stone));
  // Behind the +z wall, seen from nowhere: its leaf is in no other leaf's visible set.
  main.detail.push_back(WallSheet(300, 40, 460, 200, 900, l.vault));
  AddDemoCourse(w, l, m);
  const KRVector low{kDemoBayMin.x - 40, kDemoPitMin.y - 40, kDemoWingMin.z - 40};
  main.leaves.push_back({low, {kDemoPassageMax.x + t + 40, b.y + 2 * t + 10, b.z + 40}, {}, true});
  main.leaves.push_back({{250, 0, 880}, {500, 250, 920}, {}, false});
  w.AddModel(std::move(main));

  RenderModelSpec door;
  door.name = kDemoDoorName;
  door.brushes.AddBrush(LookedBox({756, 0, 280}, {768, 128, 344}, l.door));
  w.AddModel(std::move(door));

  RenderModelSpec platform;
  platform.name = kDemoPlatformName;
  const KRVector p = kDemoPlatform, k = kDemoSwitch;
  platform.brushes.AddBrush(LookedBox({p.x - 32, p.y - 4, p.z - 32}, {p.x + 32, p.y + 4, p.z + 32}, l.stone));
  w.AddModel(std::move(platform));

  RenderModelSpec button;
  button.name = kDemoSwitchName;
  button.brushes.AddBrush(LookedBox({k.x - 8, k.y - 8, k.z - 3}, {k.x + 8, k.y + 8, k.z + 3}, l.stage));
  w.AddModel(std::move(button));

  RenderModelSpec water;
  water.name = "PoolWater";
  water.brushes.AddBrush(FloorSheet(96, 176, 272, 352, kDemoWaterHeight, l.water));
  w.AddModel(std::move(water));

  // The rain's volume from the floor up through the skylight (nothing draws it).
  RenderModelSpec rain;
  rain.name = kDemoRainName;
  rain.brushes.AddBrush(LookedBox({kDemoSkylightMin.x, 0, kDemoSkylightMin.z},
                                  {kDemoSkylightMax.x, b.y + t, kDemoSkylightMax.z}, l.water));
  w.AddModel(std::move(rain));

  RenderModelSpec sky;
  sky.name = "SkyBox";
  const KRVector c = kDemoSkyCentre;
  Brush box = InwardBox({c.x - 256, c.y - 256, c.z - 256}, {c.x + 256, c.y + 256, c.z + 256}, l.sky_side);
  for (BrushFace& f : box.faces) f.look = f.normal.y < -0.5f ? l.sky_up : (f.normal.y > 0.5f ? l.sky_down : l.sky_side);
  sky.brushes.AddBrush(box);
  w.AddModel(std::move(sky));

  ObjectSpec start;
  start.class_name = "GameStartPoint";
  start.props = {PropString("Name", "GameStartPoint0"), PropVector("Pos", kDemoStart.x, kDemoStart.y, kDemoStart.z),
                 PropRotation("Rotation", 0, 0, 0), PropString("GameType", "Single")};
  w.AddObject(start);
  // The animated figure: a bare model in world-only boots, waving with a nod layered over.
  ObjectSpec figure;
  figure.class_name = "Prop";
  figure.props = {PropString("Name", kDemoFigureName), PropVector("Pos", kDemoFigure.x, kDemoFigure.y, kDemoFigure.z),
                  PropRotation("Rotation", 0, 3.14159265f, 0), PropString("Filename", kDemoFigureFile),
                  PropString("Skin", std::string(kDemoFigureSkinName) + ".dtx"),
                  PropString("Animation", "Wave"), PropString("LayerAnimation", "Nod"),
                  PropString("LayerWeightSet", "Head")};
  w.AddObject(figure);
  const struct {
    const char* name;
    KRVector at;
    float radius;
    KRVector colour;
  } lamps[] = {{"Light0", {200, 220, 200}, 700, {255, 217, 153}}, {"Light1", {600, 220, 560}, 600, {128, 153, 230}}};
  for (const auto& lamp : lamps) {
    ObjectSpec light;
    light.class_name = "Light";
    light.props = {PropString("Name", lamp.name), PropVector("Pos", lamp.at.x, lamp.at.y, lamp.at.z),
                   PropFloat("LightRadius", lamp.radius, 3),
                   PropVector("LightColor", lamp.colour.x, lamp.colour.y, lamp.colour.z, 2),
                   PropBool("LightObjects", true)};
    w.AddObject(light);
  }
  ObjectSpec properties;
  properties.class_name = "WorldProperties";
  properties.props = {PropString("Name", "WorldProperties0"), PropBool("FogEnable", true),
                      PropVector("FogColor", 60, 66, 80, 2), PropFloat("FogNearZ", 400, 3),
                      PropFloat("FogFarZ", 2600, 3),
                      PropString("MusicControlFile", std::string(kDemoMusicDirectory) + "\\" + kDemoMusicControlFile),
                      PropBool("PanSky", true), PropString("PanSkyTexture", "Tex/Sky/Up.dtx"),
                      PropString("EnvironmentMap", "Tex/Glass.dtx"),
                      PropBool("StartActive", true)};
  w.AddObject(properties);
  AddDemoLevelObjects(w);
  ObjectSpec sun;
  sun.class_name = "StaticSunLight";
  sun.props = {PropString("Name", "Sun0"), PropVector("InnerColor", 255, 236, 200, 2), PropFloat("BrightScale", 1, 3),
               PropRotation("Rotation", 1.0f, 0.6f, 0)};
  w.AddObject(sun);
  // A lamp that lights the figure and the players individually: its light casts their
  // shadows onto the floor and the stage. It hangs near the figure and reaches far, so that
  // the shadow lights' scoring prefers it to "Light0" over the corner.
  ObjectSpec lamp;
  lamp.class_name = "Light";
  lamp.props = {PropString("Name", "FigureLamp"), PropVector("Pos", kDemoFigureLamp.x, kDemoFigureLamp.y, kDemoFigureLamp.z),
                PropFloat("LightRadius", 800, 3), PropVector("LightColor", 255, 214, 170, 2),
                PropFloat("BrightScale", 1, 3)};
  w.AddObject(lamp);
  ObjectSpec door_object;
  door_object.class_name = "Door";
  // The door slides up out of the way when "Trigger01" fires; its light animation
  // ("Door01_LA_0") brightens as it opens. AIs may open it: the doorway's AI volume holds it.
  door_object.props = {PropString("Name", kDemoDoorName), PropVector("Pos", kDemoDoor.x, kDemoDoor.y, kDemoDoor.z),
                       PropRotation("Rotation", 0, 0, 0), PropVector("MoveDir", 0, 1, 0),
                       PropFloat("MoveDist", 112, 3), PropFloat("Speed", 112, 3),
                       PropString("ShadowLights", "DoorGlow"), PropString("OpenSound", "Snd/DemoClick.wav"),
                       PropString("CloseSound", "Snd/DemoClick.wav"), PropString("LockedSound", "Snd/DemoClick.wav"),
                       PropBool("AITriggerable", true)};
  w.AddObject(door_object);
  AddDemoNavigation(w, l);
  ObjectSpec water_object;
  water_object.class_name = "Water";
  // The pool's rippling surface (a ring-plasma poly grid), in the blues of water; no sprite
  // surface (the demo data has none).
  water_object.props = {PropString("Name", "PoolWater"), PropVector("SurfaceColor1", 30, 70, 120, 2),
                        PropVector("SurfaceColor2", 80, 140, 185, 2), PropFloat("SurfaceAlpha", 0.6f, 3),
                        PropString("SpriteSurfaceName", "")};
  w.AddObject(water_object);
  AddDemoEffectObjects(w);
  AddDemoMechanismObjects(w, l);
  AddDemoCourseObjects(w, l);
  w.SetExtents({kDemoBayMin.x - 2 * t, kDemoPitMin.y - 2 * t, kDemoWingMin.z - 2 * t}, {kDemoPassageMax.x + t, b.y + 2 * t, b.z + t});
}

RenderWorldBuilder& DemoWorld() {
  // Lit once per process: the shadow rays of the lightmaps are the slow part.
  static RenderWorldBuilder* world = [] {
    auto* w = new RenderWorldBuilder();
    BuildDemoRoom(*w, MakeDemoLooks(*w));
    w->WorldBytes();
    return w;
  }();
  return *world;
}

std::string DemoWorldBytes() { return DemoWorld().WorldBytes(); }

std::vector<std::string> DemoHumanDeathAnimations() {
  return {"DeathF",          "DeathB",         "Twitch",         "DSit2",          "DLaser1",
          "DLaser2",         "DLaser3",        "DLaser4",        "DXFStart",       "DXFLoop",
          "DXFStop",         "DXBStart",       "DXBLoop",        "DXBStop",        "SwimDeath",
          "SwimDeathStart",  "SwimDeathStop",  "FallDownStairs", "FallDownStairsBack",
          "FallDownStairsStart", "FallDownStairsStop", "FallOffLedge", "FallOffLedgeBack",
          "FallOffLedgeStart",   "FallOffLedgeStop",   "DCrush",       "DPoison",
          "DAcid",           "DArrow"};
}

ModelFileSpec DemoHumanModel() {
  ModelFileSpec m = HumanoidFigureModel(DemoHumanDeathAnimations());
  // Seated on a vehicle ("LRdM", "LRdS") the body sits lower and a little forward with the arms
  // reaching ahead to the handlebar, the hands just below and ahead of the player's eye; the
  // vehicle props ride on sockets at the feet, which the seated body takes with it.
  const Skeleton s = HumanoidSkeleton();
  // The legs' walking, running and crouching animations put each foot down once a cycle
  // (their "FOOTSTEP_KEY" keys: "1" the right foot, "2" the left).
  for (ModelAnimSpec& a : m.animations) {
    static const char* const kStepping[] = {"LWF", "LWB", "LWL", "LWR", "LRF", "LRB",
                                            "LRL", "LRR", "LCF", "LCB", "LCL", "LCR"};
    if (std::find(std::begin(kStepping), std::end(kStepping), a.name) == std::end(kStepping)) continue;
    a.keyframes = {{0, ""}, {125, "FOOTSTEP_KEY 1"}, {375, "FOOTSTEP_KEY 2"}, {500, ""}};
    a.keys = s.Keys(a.keyframes.size(), [](int, size_t) { return KRRotation{}; });
  }
  for (ModelAnimSpec& a : m.animations) {
    if (a.name != "LRdM" && a.name != "LRdS") continue;
    const size_t frames = a.keyframes.size();
    for (size_t k = 0; k < frames; ++k) {
      KRVector& root = a.keys[static_cast<size_t>(s.Index("root")) * frames + k].position;
      root = KRVector{root.x + kDemoSeatDrop.x, root.y + kDemoSeatDrop.y, root.z + kDemoSeatDrop.z};
      a.keys[static_cast<size_t>(s.Index("Left_armu_node")) * frames + k].rotation = AxisAngle({0, 1, 0}, 1.5707963f);
      a.keys[static_cast<size_t>(s.Index("Right_armu_node")) * frames + k].rotation = AxisAngle({0, 1, 0}, -1.5707963f);
    }
  }
  const uint32_t root = static_cast<uint32_t>(s.Index("root"));
  const KRVector origin{0, -s.BindPosition(static_cast<int>(root)).y, 0};
  for (const char* socket : {"Motorcycle", "Snowmobile"}) m.sockets.push_back({root, socket, KRRotation{}, origin});
  // A sleeve inside each arm, one mesh from the upper arm over the forearm to the hand: where
  // it passes from the forearm to the hand is the body's wrist seam, which the headset fits a
  // view weapon's forearm to (its faces along the forearm bound the fit).
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -1.0f : 1.0f;
    const std::string S = side == 0 ? "Left" : "Right";
    const int upper = s.Index(S + "_armu_node"), fore = s.Index(S + "_arml_node");
    const int hand = s.Index(side == 0 ? "Left_arml_hand_node" : "right_arml_hand_node");
    const KRVector f = s.BindPosition(fore), h = s.BindPosition(hand);
    ModelPieceSpec sleeve;
    sleeve.name = side == 0 ? "sleeve_l" : "sleeve_r";
    const auto ring = [&](int node, KRVector centre, float half) {
      const KRVector at = s.BindPosition(node);
      const float ys[4] = {-half, -half, half, half}, zs[4] = {-half, half, half, -half};
      for (int k = 0; k < 4; ++k) {
        ModelVertexSpec v;
        v.position = {centre.x, centre.y + ys[k], centre.z + zs[k]};
        v.weights.push_back({static_cast<uint32_t>(node), v.position - at, 1});
        sleeve.vertices.push_back(v);
      }
    };
    ring(upper, f - KRVector{2 * x, 0, 0}, 1.0f);
    ring(fore, f + KRVector{x, 0, 0}, 1.0f);
    ring(fore, h - KRVector{x, 0, 0}, 1.0f);
    ring(hand, h + KRVector{x, 0, 0}, 0.5f);
    for (uint16_t r = 0; r < 3; ++r) {
      for (uint16_t k = 0; k < 4; ++k) {
        const uint16_t a0 = static_cast<uint16_t>(4 * r + k), a1 = static_cast<uint16_t>(4 * r + (k + 1) % 4);
        sleeve.triangles.push_back({{a0, a1, static_cast<uint16_t>(a1 + 4)}});
        sleeve.triangles.push_back({{a0, static_cast<uint16_t>(a1 + 4), static_cast<uint16_t>(a0 + 4)}});
      }
    }
    m.pieces.push_back(sleeve);
  }
  return m;
}

std::vector<std::string> DemoGuardAnimations() {
  return {"GuardStand", "GuardAim", "GuardFire", "GuardReload", "GuardCrouchReload", "CrouchAim", "CrouchFire",
          "DRun",       "DRun2",    "DCrouch2",  "DCrouch3",    "DCrouch4",          "DCrouch5",  "DProne",
          "GuardSearchLight", "CrouchIdle"};
}

ModelFileSpec DemoGuardModel() {
  std::vector<std::string> names = DemoHumanDeathAnimations();
  for (const std::string& n : DemoGuardAnimations()) names.push_back(n);
  for (const std::string& n : DemoGuardPosedAnimations()) names.push_back(n);
  ModelFileSpec m = HumanoidFigureModel(names);
  PoseDemoGuard(m);
  MarkDemoDeathFalls(m);
  // The fire animations' "FIRE" key counts a shot of the burst; the search with the flashlight
  // shows the flashlight and switches it on at its start, and off and away at its end.
  for (ModelAnimSpec& a : m.animations) {
    if ((a.name == "GuardFire" || a.name == "CrouchFire") && a.keyframes.size() > 1) a.keyframes[1].command = "FIRE";
    // Its keyframes are posed at 0, 50, 2950 and 3000 ms.
    if (a.name == "GuardSearchLight" && a.keyframes.size() == 4) {
      const char* const commands[] = {"FL_SHOW", "FL_ON", "FL_OFF", "FL_HIDE"};
      for (size_t k = 0; k < 4; ++k) a.keyframes[k].command = commands[k];
    }
  }
  const Skeleton s = HumanoidSkeleton();
  m.sockets = {{static_cast<uint32_t>(s.Index("right_arml_hand_node")), "RightHand", KRRotation{}, {2, 0, 0}},
               {static_cast<uint32_t>(s.Index("Left_arml_hand_node")), "LeftHand", KRRotation{}, {-2, 0, 0}}};
  // A character's box is centred on its position: the figure (feet at its origin, 76 tall)
  // goes down by half its height and its box is as tall as it is, so the feet stand on the
  // floor and shots at the box meet the figure's hit nodes.
  constexpr float kHalfHeight = 38;
  for (ModelNodeSpec& n : m.nodes) n.bind[7] -= kHalfHeight;
  for (ModelPieceSpec& p : m.pieces)
    for (ModelVertexSpec& v : p.vertices) v.position.y -= kHalfHeight;
  for (ModelAnimSpec& a : m.animations) {
    a.dims = {16, kHalfHeight, 16};
    // The keys are node-major and the root is node 0: its keys come first.
    for (size_t k = 0; k < a.keyframes.size() && k < a.keys.size(); ++k) a.keys[k].position.y -= kHalfHeight;
  }
  // A character's head bone: its right axis the vertical, its up axis where the face looks,
  // its forward axis to the side; the jaw ("LowerJaw") turns with it, opening about that side
  // axis. The head's vertices and the eyes keep their places.
  const int head = s.Index("Head_node"), jaw = s.Index("Jaw_node");
  const KRRotation turn{0.5f, 0.5f, 0.5f, 0.5f}, back{-0.5f, -0.5f, -0.5f, 0.5f};
  m.nodes[static_cast<size_t>(jaw)].name = "LowerJaw";
  for (int n : {head, jaw}) {
    float r[16];
    QuatToRotationElements(turn, r);
    float* bind = m.nodes[static_cast<size_t>(n)].bind;
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) bind[i] = r[i];
  }
  for (ModelAnimSpec& a : m.animations) {
    const size_t frames = a.keyframes.size();
    for (size_t k = 0; k < frames; ++k) {
      NodeTransform& h = a.keys[static_cast<size_t>(head) * frames + k];
      h.rotation = QuatMultiply(turn, h.rotation);
      for (int c = 0; c < static_cast<int>(s.Count()); ++c) {
        if (s.ParentOf(c) != head) continue;
        NodeTransform& t = a.keys[static_cast<size_t>(c) * frames + k];
        t.position = QuatRotate(back, t.position);
        if (c != jaw) t.rotation = QuatMultiply(back, t.rotation);
      }
    }
  }
  for (ModelPieceSpec& piece : m.pieces)
    for (ModelVertexSpec& v : piece.vertices)
      for (ModelWeightSpec& w : v.weights)
        if (w.node == static_cast<uint32_t>(head)) w.offset = QuatRotate(back, w.offset);
  // Poses held a while: the draw (its "DRAW" key hands the holstered weapon to the hand), the
  // pulse check, the head turns and the corner steps, made from the stand, aim and reload.
  const struct {
    const char *from, *name, *key;
  } held[] = {{"GuardFire", "GuardDraw", "DRAW"},        {"GuardReload", "GuardCheckPulse", nullptr},
              {"GuardAim", "GuardLookLeft", nullptr},    {"GuardAim", "GuardLookRight", nullptr},
              {"GuardAim", "GuardCornerLeft", nullptr},  {"GuardAim", "GuardCornerRight", nullptr},
              // The bosses' (whose models are the guard's figure): the punches and sword strokes
              // from the shot (their keys land the blow), the slam and the defeat from the crouch.
              {"GuardAim", "BossBox", nullptr},          {"GuardFire", "BossPunch1", "PUNCH"},
              {"GuardFire", "BossPunch2", "PUNCH"},      {"GuardFire", "BossPunch3", "PUNCH"},
              {"GuardFire", "BossPunch4", "PUNCH"},      {"GuardCrouchReload", "BossSlam", "SLAM"},
              {"GuardLookLeft", "BossTaunt", nullptr},   {"GuardStand", "BossVictory", nullptr},
              {"GuardCrouchReload", "BossDefeat", nullptr}, {"GuardStand", "BossSing", nullptr},
              {"GuardFire", "BossSword1", "SWING"},      {"GuardFire", "BossSword2", "SWING"}};
  for (const auto& h : held) CopyDemoAnimation(m, h.from, h.name, h.key);
  return m;
}

void CopyDemoAnimation(ModelFileSpec& m, const std::string& from, const std::string& name, const char* key) {
  auto it = std::find_if(m.animations.begin(), m.animations.end(), [&](const ModelAnimSpec& a) { return a.name == from; });
  if (it == m.animations.end()) return;
  ModelAnimSpec a = *it;
  a.name = name;
  for (ModelKeyframeSpec& k : a.keyframes) k.command.clear();
  if (key && a.keyframes.size() > 1) a.keyframes[1].command = key;
  m.animations.push_back(std::move(a));
}

ObjectSpec DemoGuardObject() {
  ObjectSpec o;
  o.class_name = "AI_BAD_WinterGuard";
  o.props = {PropString("Name", kDemoGuardName), PropVector("Pos", kDemoGuard.x, kDemoGuard.y, kDemoGuard.z),
             PropRotation("Rotation", 0, kDemoGuardYaw, 0), PropString("RightHand", "DemoPistol"),
             PropString("Brain", "DemoBrain"), PropString("ModelStyle", "Default"),
             // A sentry: it attacks what it sees (and chases it) and looks toward shots, other
             // noises and glimpses, so what it only hears does not start a fight.
             PropString("IHEWeaponFire", "Look at"), PropString("IHEWeaponImpact", "Look at"),
             PropString("IHEDisturbance", "Look at"), PropString("ISEFalse", "Look at"),
             PropString("ISEFlashlightFalse", "Look at"), PropString("ISEFootprint", "Look at")};
  return o;
}

ObjectSpec DemoPatrolGuardObject() {
  ObjectSpec o = DemoGuardObject();
  o.props.push_back(PropString("Initial", kDemoGuardPatrol));
  o.props.push_back(PropString("ISE", "Attack from cover (stay)"));
  return o;
}

ObjectSpec DemoRousedGuardObject() {
  ObjectSpec o = DemoGuardObject();
  // The sentry's reactions give way to its own.
  std::erase_if(o.props, [](const PropSpec& p) { return p.name.rfind("ISE", 0) == 0 || p.name.rfind("IHE", 0) == 0; });
  o.props.push_back(PropString("Initial", kDemoGuardPatrol));
  // What it sees of the player and hears but its shots: nothing, alone or as one of a group (a
  // reaction of its own that is nothing gives way to the group's).
  for (const char* prefix : {"I", "G"})
    for (const char* sense : {"SE", "SEFalse", "SEFlashlight", "SEFlashlightFalse", "SEFootprint", "HEFootstep",
                              "HEFootstepFalse", "HEWeaponImpact", "HEDisturbance"})
      o.props.push_back(PropString(std::string(prefix) + sense, "Nothing"));
  o.props.push_back(PropString("IHEWeaponFire", "Attack from cover (stay)"));
  return o;
}

std::string DemoHumanAnimationScript() {
  // Made up for the demo: how a human of the demo stands, moves and holds its weapon.
  return "// The human animations, chosen by their properties.\n"
         "[properties]\n"
         "Posture { Stand Crouch Prone Unasked Sit }\n"
         "Movement { Still Walk Run }\n"
         "Weapon { Pistol Knife Grenade }\n"
         "Action { Aim Fire Reload Flashlight Draw CheckPulse }\n"
         "Look { LookLeft LookRight }\n"
         "Step { CornerLeft CornerRight }\n"
         "Boss { Box Punch1 Punch2 Punch3 Punch4 Slam Taunting Victory Defeat Sing Sword1 Sword2 }\n"
         "[animations]\n"
         "StandAimPistol { Stand Still Pistol Aim }\n"
         "StandFirePistol { Stand Still Pistol Fire }\n"
         "StandReloadPistol { Stand Still Pistol Reload }\n"
         "WalkAim { Stand Walk Aim AnyWeapon }\n"
         "RunAim { Stand Run AnyAction AnyWeapon }\n"
         "CrouchAim { Crouch AnyMovement Aim AnyWeapon }\n"
         "CrouchFire { Crouch AnyMovement Fire AnyWeapon }\n"
         "ProneAim { Prone Still AnyAction AnyWeapon }\n"
         "KnifeStand { Stand Still Knife }\n"
         "ThrowGrenade { Stand Grenade Fire }\n"
         "Idle { }\n"
         // The guard's: standing idle, aiming, firing and reloading, reloading crouched,
         // crouching and searching with its flashlight.
         "GuardStand { Stand }\n"
         "GuardAim { Stand Aim }\n"
         "GuardFire { Stand Fire }\n"
         "GuardReload { Stand Reload }\n"
         "GuardCrouchReload { Crouch Reload }\n"
         // Crouched and doing nothing else (a bystander cowering, a guard between shots).
         "CrouchIdle { Crouch AnyMovement AnyWeapon }\n"
         // Seated (a guard told to sit): its crouch serves for a seat.
         "CrouchIdle { Sit AnyMovement AnyAction AnyWeapon }\n"
         // Its search with the hand-held flashlight (the model's keys show it and switch it on).
         "GuardSearchLight { Stand AnyMovement Flashlight AnyWeapon }\n"
         // Drawing the holstered weapon, feeling a body's pulse, the head turns toward a glimpse.
         "GuardDraw { Stand AnyMovement Draw AnyWeapon }\n"
         "GuardCheckPulse { Stand AnyMovement CheckPulse AnyWeapon }\n"
         "GuardLookLeft { Stand AnyMovement AnyWeapon LookLeft }\n"
         "GuardLookRight { Stand AnyMovement AnyWeapon LookRight }\n"
         // Stepping out past a corner and back, either side.
         "GuardCornerLeft { Stand AnyMovement AnyAction AnyWeapon CornerLeft }\n"
         "GuardCornerRight { Stand AnyMovement AnyAction AnyWeapon CornerRight }\n"
         // The bosses' own: the boxer's stance, punches, slam, taunt, victory and defeat, the
         // singer's song and sword strokes, whatever they hold or do besides (the models' keys
         // land the blows).
         "BossBox { Stand AnyMovement AnyAction AnyWeapon Box }\n"
         "BossPunch1 { Stand AnyMovement AnyAction AnyWeapon Punch1 }\n"
         "BossPunch2 { Stand AnyMovement AnyAction AnyWeapon Punch2 }\n"
         "BossPunch3 { Stand AnyMovement AnyAction AnyWeapon Punch3 }\n"
         "BossPunch4 { Stand AnyMovement AnyAction AnyWeapon Punch4 }\n"
         "BossSlam { Stand AnyMovement AnyAction AnyWeapon Slam }\n"
         "BossTaunt { Stand AnyMovement AnyAction AnyWeapon Taunting }\n"
         "BossVictory { Stand AnyMovement AnyAction AnyWeapon Victory }\n"
         "BossDefeat { Stand AnyMovement AnyAction AnyWeapon Defeat }\n"
         "BossSing { Stand AnyMovement AnyAction AnyWeapon Sing }\n"
         "BossSword1 { Stand AnyMovement AnyAction AnyWeapon Sword1 }\n"
         "BossSword2 { Stand AnyMovement AnyAction AnyWeapon Sword2 }\n"
         // Declared last, so first in the table: what a request no record matches plays, the
         // standing idle. Its posture is one no AI asks for: a driver starts on the table's
         // first record and does not start it when the first request picks it, so a standing
         // AI's request picks the "GuardStand" above instead.
         "GuardStand { Unasked }\n"
         "[transitions]\n"
         "KneelDown { Stand } + { Crouch } ~ { } = { } ! { Run }\n"
         "StandUp { Crouch } + { Stand } ~ { } = { } ! { }\n"
         "GoProne { Crouch } + { Prone } ~ { } = { Still } ! { }\n";
}

namespace {

// The annex: a plain hall in the room's brick and tiles, two stone pillars and a low
// platform, a warm and a cool lamp, a start point facing along +z.
void BuildDemoAnnex(RenderWorldBuilder& w, const DemoLooks& l, bool treeless) {
  w.SetTexelSize(32);
  w.SetAmbient(0.30f, 0.30f, 0.32f);
  w.AddLight({{128, 150, 192}, 480, 1.0f, 0.8f, 0.55f, true});
  w.AddLight({{400, 150, 280}, 420, 0.55f, 0.65f, 1.0f, true});
  w.SetInfo("AmbientLight 76 76 82 LightTableRes 64");
  const KRVector a = kDemoAnnexMin, b = kDemoAnnexMax;
  const float t = 32;
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = !treeless;
  WorldModelBuilder& m = main.brushes;
  AddDemoHallShell(m, l, a, b);
  m.AddBrush(LookedBox({160, 0, 224}, {208, 192, 272}, l.stone));
  m.AddBrush(LookedBox({304, 0, 224}, {352, 192, 272}, l.stone));
  m.AddBrush(LookedBox({192, 0, 320}, {320, 12, 384}, {l.stone, l.stone, l.stone, l.stage, l.stone, l.stone}));
  // The dog's fence across the east corner, low enough to see and shoot over.
  m.AddBrush(LookedBox(kDemoDogFenceMin, kDemoDogFenceMax, l.stone));
  main.leaves.push_back({{a.x - 40, a.y - 40, a.z - 40}, {b.x + 40, b.y + t + 10, b.z + 40}, {}, true});
  w.AddModel(std::move(main));

  ObjectSpec start;
  start.class_name = "GameStartPoint";
  start.props = {PropString("Name", "GameStartPoint0"), PropVector("Pos", 256, 80, 64),
                 PropRotation("Rotation", 0, 0, 0), PropString("GameType", "Single")};
  w.AddObject(start);
  const struct {
    const char* name;
    KRVector at;
    float radius;
    KRVector colour;
  } lamps[] = {{"AnnexLight0", {128, 150, 192}, 480, {255, 204, 140}},
               {"AnnexLight1", {400, 150, 280}, 420, {140, 166, 255}}};
  for (const auto& lamp : lamps) {
    ObjectSpec light;
    light.class_name = "Light";
    light.props = {PropString("Name", lamp.name), PropVector("Pos", lamp.at.x, lamp.at.y, lamp.at.z),
                   PropFloat("LightRadius", lamp.radius, 3),
                   PropVector("LightColor", lamp.colour.x, lamp.colour.y, lamp.colour.z, 2),
                   PropBool("LightObjects", true)};
    w.AddObject(light);
  }
  // A mine on the floor between the start and the pillars: a step on it sets it off.
  w.AddObject(LevelObject("Mine", kDemoMineName, kDemoMine,
                          {PropString("ImpactFXName", "DemoBlastFX"), PropVector("Dims", 12, 6, 12),
                           PropFloat("ActivateDelay", 0.3f, 3), PropString("DamageType", "EXPLODE")}));
  // The annex's walkable floor around the two pillars: a strip along the near wall, the
  // ways past either pillar, the gap between them and the far strip over the platform.
  AddDemoVolumes(w, l,
                 {{"AIVolumeAnnexNear", {0, 0, 0}, {512, 128, 224}, nullptr},
                  {"AIVolumeAnnexWest", {0, 0, 224}, {160, 128, 384}, nullptr},
                  {"AIVolumeAnnexGap", {208, 0, 224}, {304, 128, 288}, nullptr},
                  {"AIVolumeAnnexEast", {352, 0, 224}, {512, 128, 384}, nullptr},
                  {"AIVolumeAnnexFar", {160, 0, 288}, {352, 128, 384}, nullptr}});
  // The guard dog behind its fence.
  w.AddObject(DemoDogObject());
  for (const ObjectSpec& node : DemoDogNodes()) w.AddObject(node);
  // The mission's end: the trigger by the far wall rolls the credits.
  w.AddObject(LevelObject("Trigger", kDemoFinaleName, {256, 40, 352},
                          {PropVector("Dims", 96, 40, 24), PropString("TargetName1", "Player"),
                           PropString("MessageName1", "Credits ON")}));
  ObjectSpec properties;
  properties.class_name = "WorldProperties";
  // The room's score plays on.
  properties.props = {PropString("Name", "WorldProperties0"), PropString("EnvironmentMap", "Tex/Glass.dtx"),
                      PropString("MusicControlFile", std::string(kDemoMusicDirectory) + "\\" + kDemoMusicControlFile)};
  w.AddObject(properties);
  w.SetExtents({a.x - t, a.y - t, a.z - t}, {b.x + t, b.y + t, b.z + t});
}

}  // namespace

std::string DemoAnnexWorldBytes(bool treeless) {
  auto build = [](bool polygons) {
    RenderWorldBuilder w;
    BuildDemoAnnex(w, MakeDemoLooks(w), polygons);
    return w.WorldBytes();
  };
  static const std::string bytes = build(false);
  if (!treeless) return bytes;
  static const std::string polygons = build(true);
  return polygons;
}

std::vector<std::pair<std::string, std::string>> DemoGameAttributeFiles() {
  // Names resolve across the files (effects name debris, ammunition names effects,
  // surfaces name effects, the mission names the weapon), so loading logs nothing.
  ButeBuilder debris, fx, filters, weapons, models, surfaces, missions, attachments, options, sounds, butes, music,
      clientButes, clientSounds, props, intel;
  // The mission's intelligence item: a made-up dossier in the crate's looks.
  intel.Tag("Intel0")
      .Str("Name", "DemoDossier")
      .Num("DefaultTextId", kDemoDossierTextId)
      .Str("Filename", kDemoCrateFile)
      .Str("Skin", kDemoCrateSkin);
  debris.Tag("Debris0")
      .Str("Name", "Plaster")
      .Numbered("Model", {"Debris\\Plaster1.abc", "Debris\\Plaster2.abc"}, 1)
      .Str("Skin", "Debris\\Plaster.dtx")
      .Numbered("BounceSnd", {"Snd\\PlasterTap.wav"}, 1)
      .Vec("MinVel", -20, 60, -20)
      .Vec("MaxVel", 20, 120, 20)
      .Num("MinScale", 0.5)
      .Num("MaxScale", 1)
      .Num("MinLifetime", 2)
      .Num("MaxLifetime", 3)
      .Num("GravityScale", 1)
      .Num("Alpha", 1)
      .Num("Number", 4);
  // Every shot flashes (a light, a sprite and a line of particles at the muzzle), ejects a
  // shell, draws a tracer and hits with a mark, sparks, a spray of grit, plaster debris and a
  // brief light.
  fx.Tag("ScaleFX0")
      .Num("Type", 1)
      .Str("Name", "DemoSpark")
      .Str("File", "Sprites\\Spark.spr")
      .Vec("InitialScale", 0.3, 0.3, 0.3)
      .Vec("FinalScale", 0.6, 0.6, 0.6)
      .Vec("InitialColor", 255, 230, 160)
      .Vec("FinalColor", 255, 120, 40)
      .Num("InitialAlpha", 1)
      .Num("FinalAlpha", 0)
      .Num("Additive", 1)
      .Num("LifeTime", 0.25);
  fx.Tag("ScaleFX1")
      .Num("Type", 1)
      .Str("Name", "DemoMuzzleSprite")
      .Str("File", "Sprites\\Spark.spr")
      .Vec("InitialScale", 0.2, 0.2, 0.2)
      .Vec("FinalScale", 0.4, 0.4, 0.4)
      .Vec("InitialColor", 255, 240, 200)
      .Vec("FinalColor", 255, 200, 120)
      .Num("InitialAlpha", 1)
      .Num("FinalAlpha", 0)
      .Num("Additive", 1)
      .Num("LifeTime", 0.25);
  fx.Tag("PShowerFX0")
      .Str("Name", "DemoGrit")
      .Num("MinParticles", 6)
      .Num("MaxParticles", 10)
      .Vec("Color1", 200, 190, 170)
      .Vec("Color2", 240, 230, 210)
      .Num("MinVel", 80)
      .Num("MaxVel", 160)
      .Num("MinDuration", 0.4)
      .Num("MaxDuration", 0.7)
      .Num("EmissionRadius", 1)
      .Num("Radius", 600)
      .Num("Gravity", -400)
      .Str("Texture", "SFX\\Particle\\particle.dtx");
  fx.Tag("DLightFX0")
      .Str("Name", "DemoImpactLight")
      .Vec("Color", 255, 200, 120)
      .Num("MinRadius", 40)
      .Num("MaxRadius", 90)
      .Num("MinTime", 0)
      .Num("MaxTime", 0.05)
      .Num("RampUpTime", 0.02)
      .Num("RampDownTime", 0.1);
  fx.Tag("DLightFX1")
      .Str("Name", "DemoMuzzleLight")
      .Vec("Color", 255, 220, 150)
      .Num("MinRadius", 60)
      .Num("MaxRadius", 140)
      .Num("MinTime", 0)
      .Num("MaxTime", 0.04)
      .Num("RampUpTime", 0.01)
      .Num("RampDownTime", 0.06);
  fx.Tag("ImpactFX0")
      .Str("Name", "DemoImpact")
      .Str("Sound", "SURFACE")
      .Str("Mark", "SURFACE")
      .Num("SoundRadius", 800)
      .Num("CreateMark", 1)
      .Num("MarkScale", 0.15)
      .Num("DoSurfaceFX", 1)
      .Numbered("DebrisName", {"Plaster"})
      .Numbered("ScaleName", {"DemoSpark"})
      .Numbered("PShowerName", {"DemoGrit"})
      .Numbered("DLightName", {"DemoImpactLight"});
  fx.Tag("ImpactFX1")
      .Str("Name", "DemoBlastFX")
      .Str("Sound", "Snd\\DemoBlast.wav")
      .Num("SoundRadius", 1500)
      .Num("AISoundRadius", 1500)
      .Numbered("ScaleName", {"DemoSpark"})
      .Numbered("PShowerName", {"DemoGrit"})
      .Numbered("DLightName", {"DemoImpactLight"});
  fx.Tag("ParticleMuzzleFX0")
      .Str("Name", "DemoMuzzleLine")
      .Num("Length", 12)
      .Num("NumParticles", 6)
      .Num("Duration", 0.25)
      .Num("Radius", 800)
      .Num("MaxScale", 1.5)
      .Num("Additive", 1)
      .Str("File", "SFX\\Particle\\particle.dtx");
  fx.Tag("MuzzleFX0")
      .Str("Name", "DemoMuzzle")
      .Str("PMuzzleFXName", "DemoMuzzleLine")
      .Str("ScaleFXName", "DemoMuzzleSprite")
      .Str("DLightFXName", "DemoMuzzleLight");
  fx.Tag("FireFX0")
      .Str("Name", "DemoFire")
      .Num("MuzzleLight", 1)
      .Num("EjectShells", 1)
      .Num("FireSound", 1)
      .Str("ShellModel", kDemoShellFile)
      .Str("ShellSkin", "Guns\\Skins\\DemoGun.dtx")
      .Vec("ShellScale", 2, 2, 2);  // casings 2.4 units long: a few pixels from a player's eye
  fx.Tag("TracerFX0")
      .Str("Name", "DemoTracer")
      .Num("Frequency", 1)
      .Str("Texture", "SFX\\Particle\\particle.dtx")
      .Num("Velocity", 6000)
      .Num("Width", 1.5)
      .Num("InitialAlpha", 0.9)
      .Num("FinalAlpha", 0.3)
      .Vec("Color", 255, 230, 170);
  // The thrown grenade: a small box in a blue nothing else in the rooms has, trailing smoke,
  // with a pink flare, a faint light and a ticking sound on its way.
  fx.Tag("ProjectileFX0")
      .Str("Name", "DemoGrenadeFX")
      .Str("Class", "CGrenade")
      .Num("Velocity", 900)
      .Num("Lifetime", 3)
      .Num("Gravity", 1)
      .Str("Model", kDemoGrenadeFile)
      .Str("Skin", "Guns\\Skins\\DemoFrag.dtx")
      .Vec("ModelScale", 1, 1, 1)
      .Num("SmokeTrail", 1)
      .Num("Flare", 1)
      .Str("FlareSprite", "SFX\\Flares\\DemoFlare.spr")
      .Num("FlareScale", 0.02)  // about a unit across: a glint, not a board in front of the eye
      .Num("Light", 1)
      .Vec("LightColor", 255, 120, 200)
      .Num("LightRadius", 60)
      .Num("FlySound", 1)
      .Str("Sound", "Snd\\DemoChime.wav")
      .Num("SoundRadius", 400);
  filters.Tag("SoundFilter0").Str("Name", "Dry").Str("FilterName", "UnFiltered");
  filters.Tag("SoundFilter1").Str("Name", "Hall").Str("FilterName", "Reverb").Str("Var0", "Decay").Num("Value0", 1.5);
  weapons.Tag("Ammo0")
      .Str("Name", "DemoRounds")
      .Num("NameId", 4034)
      .Num("Type", 0)
      .Num("InstDamage", 20)
      .Num("InstDamageType", 2)
      .Num("SelectionAmount", 24)
      .Num("MaxAmount", 120)
      .Str("ImpactFXName", "DemoImpact")
      .Str("FireFXName", "DemoFire")
      .Str("TracerFXName", "DemoTracer");
  // The player's kit: a pistol (its silencer is a mod the kit does not start with, so its
  // shots flash), a knife (melee), a grenade thrown by hand in the headset, and the
  // sunglasses' camera; each but the sunglasses with a made-up view model.
  weapons.Tag("Ammo1").Str("Name", "DemoBlade").Num("Type", 0).Num("InstDamage", 30).Num("InstDamageType", 13);
  weapons.Tag("Ammo2")
      .Str("Name", "DemoFrag")
      .Num("Type", 1)
      .Num("AreaDamage", 80)
      .Num("AreaDamageRadius", 200)
      .Str("ImpactFXName", "DemoBlastFX")
      .Num("SelectionAmount", 3)
      .Num("MaxAmount", 6)
      .Str("ProjectileFXName", "DemoGrenadeFX");
  weapons.Tag("Ammo3").Str("Name", "DemoFilm").Num("Type", 3).Num("InstDamageType", 27);
  // The gadgets' charges for the room's lock (the lock pick) and keypad (the code breaker).
  weapons.Tag("Ammo4").Str("Name", "DemoLockPick").Num("Type", 3).Num("InstDamageType", 24);
  weapons.Tag("Ammo5").Str("Name", "DemoCodeBreaker").Num("Type", 3).Num("InstDamageType", 22);
  weapons.Tag("Mod0")
      .Str("Name", "DemoSilencer")
      .Num("NameId", 4030)
      .Num("DescriptionId", 4031)
      .Num("Type", 0)
      .Str("Socket", "Silencer")
      .Str("AttachModel", kDemoModViewModel)
      .Str("AttachSkin", "Guns\\Skins\\DemoGun.dtx");
  weapons.Tag("Mod1")
      .Str("Name", "Sunglasses Scope")
      .Num("Type", 2)
      .Num("ZoomLevel", 2)
      .Str("ZoomInSound", "Snd\\DemoClick.wav")
      .Str("ZoomOutSound", "Snd\\DemoClick.wav");
  // A strong scope for the pistol (not in the kit: the spawner at the start gives it).
  weapons.Tag("Mod2")
      .Str("Name", "DemoScope")
      .Num("NameId", 4032)
      .Num("DescriptionId", 4033)
      .Num("Type", 2)
      .Num("ZoomLevel", 2)
      .Str("Socket", "Scope")
      .Str("AttachModel", kDemoModViewModel)
      .Str("AttachSkin", "Guns\\Skins\\DemoGun.dtx");
  weapons.Tag("Gear0").Str("Name", "DemoVest").Num("NameId", 4010).Num("DescriptionId", 4011).Num("Exclusive", 1);
  weapons.Tag("Weapon0")
      .Str("Name", "DemoPistol")
      .Num("NameId", 4020)
      .Num("DescriptionId", 4021)
      .Numbered("AmmoName", {"DemoRounds"})
      .Numbered("ModName", {"DemoSilencer", "DemoScope"})
      .Num("MinPerturb", 10)
      .Num("MaxPerturb", 40)
      .Num("ShotsPerClip", 8)
      .Num("FireDelay", 250)
      .Num("Range", 4000)
      .Num("VectorsPerRound", 1)
      .Num("AniType", 1)
      // A guard with it fires bursts of one or two shots two to three and a half seconds apart.
      .Num("AIMinBurstShots", 1)
      .Num("AIMaxBurstShots", 2)
      .Num("AIMinBurstInterval", 2.0)
      .Num("AIMaxBurstInterval", 3.5)
      .Vec("MuzzlePos", 0, 0, 1.4)
      .Num("HHBreachOffset", 6)
      .Str("HHMuzzleFXName", "DemoMuzzle")
      .Str("PVMuzzleFXName", "DemoMuzzle")
      .Str("PVModel", kDemoPistolViewModel)
      .Str("SmallIcon", kDemoPistolIcon)
      .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
      .Str("HHModel", kDemoPistolHandModel)
      .Str("HHSkin", "Guns\\Skins_HH\\DemoPistol_hh.dtx")
      .Vec("HHModelScale", 1.5, 1.5, 1.5)
      .Str("FireSnd", "Snd\\DemoPistol.wav")
      .Str("SilencedFireSnd", "Snd\\DemoClick.wav")
      .Str("AltFireSnd", "Snd\\DemoClick.wav")  // what a silenced shot plays
      .Str("DryFireSnd", "Snd\\DemoClick.wav");
  weapons.Tag("Weapon1")
      .Str("Name", "DemoKnife")
      .Num("NameId", 4022)
      .Num("DescriptionId", 4023)
      .Numbered("AmmoName", {"DemoBlade"})
      .Num("InfiniteAmmo", 1)
      .Num("Range", 96)
      .Num("AniType", 3)
      .Str("PVModel", kDemoKnifeViewModel)
      .Str("SmallIcon", kDemoKnifeIcon)
      .Str("PVSkin", "Hands");
  weapons.Tag("Weapon2")
      .Str("Name", "DemoGrenade")
      .Num("NameId", 4024)
      .Num("DescriptionId", 4025)
      .Numbered("AmmoName", {"DemoFrag"})
      .Num("ShotsPerClip", 1)
      .Num("VectorsPerRound", 1)
      .Num("AniType", 4)
      .Str("PVModel", kDemoGrenadeViewModel)
      .Str("SmallIcon", kDemoGrenadeIcon)
      .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
      .Str("FireSnd", "Snd\\DemoClick.wav");
  weapons.Tag("Weapon3")
      .Str("Name", "Sunglasses")
      .Num("NameId", 4026)
      .Num("DescriptionId", 4027)
      .Num("Gadget", 1)
      .Numbered("AmmoName", {"DemoFilm"})
      .Numbered("ModName", {"Sunglasses Scope"})
      .Str("SmallIcon", kDemoSunglassesIcon)
      .Num("InfiniteAmmo", 1)
      .Num("Range", 100000);
  // The player's bare hands: the weapon its attachments hold from the start (not in the
  // order, so never chosen or announced).
  weapons.Tag("Weapon4")
      .Str("Name", "Fisty Cuffs")
      .Numbered("AmmoName", {"DemoBlade"})
      .Num("InfiniteAmmo", 1)
      .Num("Range", 64)
      .Num("AniType", 3);
  // The code breaker a keypad keeps once it has done its work (not in the order).
  weapons.Tag("Weapon5")
      .Str("Name", "Code Breaker")
      .Num("NameId", 4028)
      .Num("DescriptionId", 4029)
      .Num("Gadget", 1)
      .Numbered("AmmoName", {"DemoCodeBreaker"})
      .Num("InfiniteAmmo", 1)
      .Num("Range", 64);
  // The player's weapon order (written after the levels' records: a level may add to it).
  std::vector<std::string> weaponOrder = {"DemoPistol", "DemoKnife", "DemoGrenade", "Sunglasses"};
  models.Tag("Skeleton0")
      .Str("DefaultFrontDeathAni", "DeathF")
      .Str("DefaultBackDeathAni", "DeathB")
      .Str("Node0Name", "Head")
      .Num("Node0DamageFactor", 2)
      .Str("Node1Name", "Torso");
  // The guard's skeleton: its hit nodes are the humanoid figure's nodes (head, chest, belly and
  // legs), their spheres about as wide as the figure's boxes there; the jaw its client half
  // turns has a hit radius of 0 (without one it would take the default of 10). A shake of the
  // head as a node script.
  models.Tag("Skeleton1")
      .Str("DefaultFrontDeathAni", "DeathF")
      .Str("DefaultBackDeathAni", "DeathB")
      .Str("Node0Name", "Head_node")
      .Num("Node0DamageFactor", 2)
      .Num("Node0Location", 1)
      .Num("Node0Radius", 6)
      .Num("Node0Priority", 3)
      .Str("Node1Name", "Torso_u_node")
      .Num("Node1DamageFactor", 1)
      .Num("Node1Location", 2)
      .Num("Node1Radius", 10)
      .Num("Node1Priority", 2)
      .Str("Node2Name", "Torso_node")
      .Num("Node2DamageFactor", 1)
      .Num("Node2Location", 2)
      .Num("Node2Radius", 9)
      .Num("Node2Priority", 2);
  for (int side = 0; side < 2; ++side) {
    const std::string s = side ? "Right" : "Left";
    const std::string upper = "Node" + std::to_string(3 + 2 * side), lower = "Node" + std::to_string(4 + 2 * side);
    for (const std::string& n : {upper, lower}) {
      models.Str(n + "Name", s + (n == upper ? "_legu_node" : "_legl_node")).Num(n + "DamageFactor", 0.5);
      models.Num(n + "Location", 4).Num(n + "Radius", 5).Num(n + "Priority", 1);
    }
  }
  // A hit on any of them makes the guard flinch, back from the front, forward from behind.
  for (int n = 0; n < 7; ++n) {
    const std::string node = "Node" + std::to_string(n);
    models.Str(node + "FrontShortRecoilAni", kDemoGuardHitFront).Str(node + "BackShortRecoilAni", kDemoGuardHitBack);
  }
  models.Str("Node7Name", "LowerJaw").Num("Node7Radius", 0);
  models.Tag("NodeScript0")
      .Str("NodeName", "Head_node")
      .Num("Pt0Time", 0)
      .Num("Pt1Time", 0.4)
      .Vec("Pt1RotOffset", 20, 0, 0)
      .Num("Pt2Time", 0.8)
      .Vec("Pt2RotOffset", -20, 0, 0)
      .Num("Pt3Time", 1.2);
  // The dog's skeleton: body and head, Death2 its death either way; their hit spheres about
  // as wide as the model's body and head boxes.
  models.Tag("Skeleton2")
      .Str("DefaultFrontDeathAni", "Death2")
      .Str("DefaultBackDeathAni", "Death2")
      .Str("Node0Name", "jnt1")
      .Num("Node0DamageFactor", 1)
      .Num("Node0Location", 2)
      .Num("Node0Radius", 10)
      .Num("Node0Priority", 1)
      .Str("Node1Name", "jnt5_1")
      .Num("Node1DamageFactor", 2)
      .Num("Node1Location", 1)
      .Num("Node1Radius", 6)
      .Num("Node1Priority", 2);
  models.Tag("Style0").Str("Name", "Default");
  models.Tag("Model0")
      .Str("Name", "DemoAgent")
      .Num("Skeleton", 0)
      .Num("Type", 1)
      .Num("Mass", 150)
      .Num("HitPoints", 100)
      .Num("MaxHitPoints", 100);
  models.Tag("Model2")
      .Str("Name", "WinterGuard")
      .Num("Skeleton", 1)
      .Num("Mass", 90)
      .Num("HitPoints", 60)
      .Num("MaxHitPoints", 60);
  models.Tag("Model4")
      .Str("Name", "MaleBystander")
      .Num("Skeleton", 1)
      .Num("Mass", 80)
      .Num("HitPoints", 40)
      .Num("MaxHitPoints", 40);
  models.Tag("Model3")
      .Str("Name", "Dog")
      .Num("Skeleton", 2)
      .Num("Mass", 30)
      .Num("HitPoints", 15)
      .Num("MaxHitPoints", 15);
  models.Tag("Model1")
      .Str("Name", "Player")
      .Num("Skeleton", 0)
      .Num("Mass", 80)
      .Num("HitPoints", 100)
      .Num("MaxHitPoints", 100)
      .Num("Armor", 0)
      .Num("MaxArmor", 100);
  // The demo's textures carry surface id 7 in their headers (the texture writer's default):
  // every wall, floor and pillar of the rooms is plaster.
  surfaces.Tag("Surface0")
      .Str("Name", "Plaster")
      .Num("Id", kDemoSurfaceId)
      .Num("ShowsMark", 1)
      .Str("BulletHoleSpr", "Marks\\Hole.spr")
      .Num("BulletHoleMinScale", 0.8)
      .Num("BulletHoleMaxScale", 1.2)
      .Numbered("BulletImpactSnd", {"Snd\\PlasterHit.wav", "Snd\\PlasterTap.wav"}, 1)
      .Numbered("RtFootSnd", {"Snd\\StepR.wav"}, 1)
      .Numbered("LtFootSnd", {"Snd\\StepL.wav"}, 1)
      .Num("Hardness", 0.5)
      .Str("ShellImpactSnd1", "Snd\\DemoClick.wav")
      .Num("ShellSndRadius", 400)
      .Numbered("ImpactScaleName", {"DemoSpark"});
  AddDemoBodyFallSounds(surfaces);
  missions.Tag("MissionRating").Num("SuccessPoints", 10);
  // Its menus: a name, description and briefing (with its voice) from the string table, two
  // objectives, two weapon slots (the pistol required, a default for the free one) and one
  // gear slot with one exclusive item to pick; no gadget or mod screens.
  missions.Tag("Mission0")
      .Num("NameId", 4008)
      .Num("DescriptionId", 4001)
      .Num("BriefingId", 4002)
      .Str("ObjectiveIds", "4003,4009")
      .Num("NumWeapons", 2)
      .Str("RequiredWeapons", "DemoPistol")
      .Num("NumGear", 1)
      .Str("AllowedGear", "DemoVest")
      .Str("DefaultWeapons", "DemoPistol,DemoKnife,DemoGrenade")
      .Str("DefaultGadgets", "Sunglasses")
      .Str("AllowedAmmo", "DemoRounds,DemoBlade,DemoFrag,DemoFilm")
      .Str("Photo", "Interface\\Photos\\DemoMission.pcx")
      .Str("Level0", std::string("Worlds\\") + kDemoWorldName)
      .Str("Level1", std::string("Worlds\\") + kDemoAnnexWorldName);
  attachments.Tag("Attachment0").Str("Name", "Holster").Num("Type", 0).Str("Model", "Props\\Holster.abc");
  // What the menus' guide holds (a silencer on each hand's socket, see the layout's "FolderHost").
  attachments.Tag("Attachment1")
      .Str("Name", "GuideBadge")
      .Num("Type", 0)
      .Str("Model", "Guns\\DemoSilencer.abc")
      .Str("Skin", "Guns\\Skins\\DemoGun.dtx");
  attachments.Tag("Requirement0").Str("Model", "DemoAgent").Str("Attachment", "Holster").Str("Socket", "Hip");
  options.Tag("Option0").Str("Variable", "FragLimit").Num("Default", 10).Str("SliderRange", "[0,50]");
  sounds.Tag("DemoAgent").Numbered("Pain", {"Snd\\Pain0.wav"});
  // The dog's voice (its model record's name): a bark, a yelp when hit and its death.
  sounds.Tag("Dog")
      .Numbered("Bark", {"Snd\\DogBark.wav"})
      .Numbered("Pain", {"Snd\\DogYelp.wav"})
      .Numbered("Death", {"Snd\\DogDeath.wav"});
  sounds.Tag("Paths").Str("Dialogue", "Snd\\Dialogue\\");
  // The room's security camera: how long it focuses per difficulty, its lights.
  butes.Tag("SecurityCamera")
      .Num("EasyFocusTime", 2)
      .Num("NormalFocusTime", 1.5)
      .Num("HardFocusTime", 1)
      .Num("VeryHardFocusTime", 0.5)
      .Num("LightTimer", 0.5)
      .Num("LightScale", 0.2)
      .Str("GreenLight", "Sprites\\Spark.spr")
      .Str("YellowLight", "Sprites\\Spark.spr")
      .Str("RedLight", "Sprites\\Spark.spr");
  butes.Tag("Misc").Num("SummaryDelay", 15);
  // The player's movement (the speeds its client moves it with) and its reach for "use".
  butes.Tag("Player")
      .Num("WalkSpeed", 140)
      .Num("RunSpeed", 280)
      .Num("SwimSpeed", 175)
      .Num("JumpSpeed", 550)
      .Num("LadderSpeed", 200)
      .Num("ZipCordSpeed", 500)
      .Str("MotorcycleModel", "Props\\Models\\DemoBike.abc")
      .Str("MotorcycleSkin", "Props\\Skins\\DemoBike.dtx")
      .Num("ActivateDistance", 100)
      .Num("WalkFootstepVolume", 0.5)
      .Num("RunFootstepVolume", 1);
  // With no one about the level's mood is "None": its intensity starts the score on entry. A
  // guard that investigates or attacks raises the score to its second intensity (through the
  // score's transition segment), and a death plays the style's second pattern as a motif.
  music.Tag(kDemoWorldName)
      .Num("None0", 1)
      .Num("Routine0", 1)  // intensities are numbers
      .Num("Investigate0", 2)
      .Num("Aggressive0", 2)
      .Str("AIDie0", "Pattern1");
  music.Tag("settings").Num("DieChance", 1).Num("DodgeChance", 0.25);
  clientButes.Tag("SpecialFX")
      .Str("FireTex", "SFX\\Demo\\Flame.dtx")
      .Str("FireTex2", "SFX\\Demo\\Flame2.dtx")
      .Str("FireSmokeTex", "SFX\\Demo\\Smoke.dtx")
      .Str("FireSnd", "Snd\\DemoFire.wav")
      .Str("SearchBeam", "Models\\DemoBeam.abc")
      .Str("SearchSkin", "SFX\\Demo\\Beam.dtx");
  // Rain falls (a negative velocity) 900 units a second, about 1,700 lines in the skylight's
  // column.
  clientButes.Tag("Weather")
      .Num("RainVelNormal", -900)
      .Num("RainNumNormalDrops", 500000)
      .Num("SnowParticleRadius", 2)
      // Snow drifts down 60 units a second, some ten flakes a second in a small room's column.
      .Str("SnowParticle", "SFX\\Demo\\Smoke.dtx")
      .Num("SnowVelNormal", -60)
      .Num("SnowNumNormalFlakes", 2000000);
  clientSounds.Tag("Paths").Str("Dialogue", "Snd\\Dialogue\\").Str("Voice", "Snd\\Voice\\");
  clientSounds.Tag("DemoPickup").Numbered("Sound", {"Snd\\Pickup.wav"});
  // Every record states all of its keys: a missing one reads as 0.
  props.Tag("PropType0")
      .Str("Type", kDemoCrateType)
      .Str("Filename", kDemoCrateFile)
      .Str("Skin", kDemoCrateSkin)
      .Str("TouchSound", "Snd/CrateBump.wav")
      .Str("DebrisType", "Plaster")
      .Vec("Scale", 1, 1, 1)
      .Vec("ObjectColor", 255, 255, 255)
      .Num("Alpha", 1)
      .Num("Visible", 1)
      .Num("Solid", 1)
      .Num("Shadow", 1)
      .Num("Gravity", 0)
      .Num("MoveToFloor", 1)
      .Num("DetailTexture", 0)
      .Num("Chrome", 0)
      .Num("Chromakey", 0)
      .Num("Additive", 0)
      .Num("Multiply", 0)
      .Num("RayHit", 1)
      .Num("TouchSoundRadius", 400)
      .Num("HitPoints", 10);
  // The themed levels' mission and the records each level adds.
  std::string aiButes = DemoAIButesText();
  if (!DemoLevels().empty()) {
    // A mission holds at most ten levels: the themed levels fill as many missions as they need.
    const size_t count = DemoLevels().size();
    for (size_t first = 0; first < count; first += kDemoLevelsPerMission) {
      const int32_t part = static_cast<int32_t>(first / kDemoLevelsPerMission);
      missions.Tag("Mission" + std::to_string(kDemoProvingMission + part))
          .Num("NameId", kDemoProvingNameId + 3 * part)
          .Num("DescriptionId", kDemoProvingDescriptionId + 3 * part)
          .Num("BriefingId", kDemoProvingBriefingId + 3 * part)
          .Str("ObjectiveIds", "")
          .Num("NumWeapons", 2)
          .Str("RequiredWeapons", "DemoPistol")
          .Num("NumGear", 1)
          .Str("AllowedGear", "DemoVest")
          .Str("DefaultWeapons", "DemoPistol,DemoKnife,DemoGrenade")
          // Its loadout also has gadget and mod pages: two gadgets to choose from and the
          // pistol's two mods.
          .Num("NumGadgets", 2)
          .Str("DefaultGadgets", "Sunglasses")
          .Str("AllowedGadgets", "Sunglasses,Code Breaker")
          .Num("NumWeaponMods", 2)
          .Str("AllowedMods", "DemoSilencer,DemoScope")
          .Str("AllowedAmmo", "DemoRounds,DemoBlade,DemoFrag,DemoFilm")
          .Str("Photo", "Interface\\Photos\\DemoMission.pcx");
      for (size_t i = first; i < count && i < first + kDemoLevelsPerMission; ++i)
        missions.Str("Level" + std::to_string(i - first), std::string("Worlds\\") + DemoLevels()[i].world);
    }
    DemoButes all{debris, fx,   filters,     weapons,      models, surfaces, missions, attachments, options,
                  sounds, butes, music, clientButes, clientSounds, props,  intel,    aiButes, weaponOrder};
    for (const DemoLevel& level : DemoLevels())
      if (level.butes) level.butes(all);
  }
  weapons.Tag("WeaponOrder")
      .Numbered("Weapon", weaponOrder)
      .Num("FirstPlayerWeapon", 0)
      .Num("LastPlayerWeapon", static_cast<double>(weaponOrder.size()) - 1);
  return {{"Attributes/Debris.txt", debris.Text()},           {"Attributes/Fx.txt", fx.Text()},
          {"Attributes/SoundFilters.txt", filters.Text()},    {"Attributes/Weapons.txt", weapons.Text()},
          {"Attributes/ModelButes.txt", models.Text()},       {"Attributes/Surface.txt", surfaces.Text()},
          {"Attributes/Missions.txt", missions.Text()},       {"Attributes/Attachments.txt", attachments.Text()},
          {"Attributes/ServerOptions.txt", options.Text()},   {"Attributes/ServerSnd.txt", sounds.Text()},
          {"Attributes/ServerButes.txt", butes.Text()},       {"Attributes/Music.txt", music.Text()},
          {"Attributes/ClientButes.txt", clientButes.Text()}, {"Attributes/ClientSnd.txt", clientSounds.Text()},
          {"Attributes/PropTypes.txt", props.Text()},         {"Attributes/AIButes.txt", aiButes},
          {"Attributes/IntelItems.txt", intel.Text()}};
}

namespace {

// A pickup's model: one box of the given half extents around its origin on a single node,
// with the animations "World" (what a pickup plays) and "Hand" (what a hand-held weapon
// plays), each with the box's own dims, so the item's touch box is the box it shows.
ModelFileSpec DemoPickupModel(const KRVector& half) {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec box;
  box.name = "pickup";
  s.AddBox(box, s.Index("root"), half);
  m.pieces = {box};
  // Where others' shots flash on the weapon in hand: the front face.
  m.sockets = {{static_cast<uint32_t>(s.Index("root")), "Flash", KRRotation{}, {0, 0, half.z}}};
  for (const char* name : {"World", "Hand"}) {
    ModelAnimSpec a;
    a.name = name;
    a.dims = half;
    a.keyframes = {{0, ""}, {500, ""}};
    m.animations.push_back(a);
  }
  return m;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DemoViewWeaponFiles() {
  return {{kDemoPistolViewModel, WriteModelFile(DemoViewWeaponModel({0.15f, 0.3f, 0.7f}))},
          {kDemoKnifeViewModel, WriteModelFile(DemoViewWeaponModel({0.05f, 0.1f, 0.6f}))},
          {kDemoGrenadeViewModel, WriteModelFile(DemoViewWeaponModel({0.2f, 0.2f, 0.2f}, true))},
          {kDemoModViewModel, WriteModelFile(DemoViewWeaponModel({0.1f, 0.1f, 0.3f}))},
          {kDemoSilencerFile, WriteModelFile(DemoViewWeaponModel({1, 1, 3}))}};
}

namespace {

// A plain picture of one palette colour.
std::string DemoPicture(uint16_t width, uint16_t height, uint8_t r, uint8_t g, uint8_t b) {
  PcxSpec spec;
  spec.width = width;
  spec.height = height;
  spec.data.assign(static_cast<size_t>(width) * height, 1);
  spec.palette.assign(768, 0);
  spec.palette[3] = r;
  spec.palette[4] = g;
  spec.palette[5] = b;
  return WritePcx(spec);
}

// A 16x16 block arrow (a shaft and a head) in the colour, pointing right, left, up or down
// (dx, dy), on magenta: the menus draw their arrows keyed on magenta, so only the arrow shows.
std::string DemoArrow(int dx, int dy, uint8_t r, uint8_t g, uint8_t b) {
  constexpr int kSize = 16;
  PcxSpec spec;
  spec.width = kSize;
  spec.height = kSize;
  spec.data.assign(kSize * kSize, 0);
  spec.palette.assign(768, 0);
  spec.palette[0] = 255;
  spec.palette[2] = 255;
  spec.palette[3] = r;
  spec.palette[4] = g;
  spec.palette[5] = b;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Along the arrow (0 at its tail) and across it, as for one pointing right.
      const int along = dx > 0 ? x : dx < 0 ? kSize - 1 - x : dy > 0 ? y : kSize - 1 - y;
      const int across = dx != 0 ? y : x;
      const float off = std::fabs(across + 0.5f - kSize / 2.0f);
      const bool shaft = along <= 8 && off <= 5.0f;
      const bool head = along >= 8 && off <= 8.0f * (15.5f - static_cast<float>(along)) / 7.5f;
      if (shaft || head) spec.data[static_cast<size_t>(y) * kSize + x] = 1;
    }
  return WritePcx(spec);
}

}  // namespace

const char* DemoFontFile() {
  static const char* const kCandidates[] = {
#ifdef DREV_DEMO_FONT_TTF
      DREV_DEMO_FONT_TTF,
#endif
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"};
  for (const char* path : kCandidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return nullptr;
}

bool DemoFontFiles(std::vector<std::pair<std::string, std::string>>* files, std::string* error) {
  const char* path = DemoFontFile();
  if (!path) {
    if (error)
      *error = "no TrueType font for the demo's text (looked for DejaVuSans-Bold.ttf; install fonts-dejavu-core, "
               "scripts/install-deps.sh)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The interface's fonts by name, with the heights of their strips in the 640x480 screen (the
  // bug form lays its keys out by the small one's height, its program test clicks them).
  const std::pair<const char*, int32_t> kFonts[] = {
      {"FONT_SMALL_0", 12}, {"FONT_MED_0", 14}, {"FONT_LARGE_0", 16}, {"FONT_HELP", 12}, {"FONT_TITLE", 24}};
  std::vector<FontRecordSpec> records;
  std::vector<std::pair<std::string, std::string>> strips;
  for (const auto& [name, height] : kFonts) {
    RasterisedFont font;
    std::string why;
    if (!RasteriseFont(ttf, height, std::string("Fonts\\") + name + ".pcx", &font, &why)) {
      if (error) *error = std::string(path) + ": " + why;
      return false;
    }
    records.push_back(font.record);
    strips.push_back({std::string("Fonts/") + name + ".pcx", std::move(font.strip)});
  }
  files->push_back({"FontData.fnt", WriteFontFile(records)});
  for (auto& strip : strips) files->push_back(std::move(strip));
  return true;
}

std::vector<std::pair<std::string, std::string>> DemoInterfaceFiles() {
  ButeBuilder layout;
  // The menus draw unselected items and the help line in black, the selected item and the title
  // in white and disabled items in grey: the shades cover the whole page in a light slate that
  // all of them read on; between the two bars below the help line a strip of the page fill shows
  // (dark blue, or the 3D pass of a folder with a character or scale effect).
  layout.Tag("Basic").Key("TopShadeHeight", "430").Key("BottomShadeHeight", "40").Key("BarHeight", "2")
      .Key("ShadeColor", "<150, 162, 184>").Key("BarColor", "<200, 160, 40>");
  // The footer: the back arrow, then "Back"; "Continue" (65 pixels in the medium font), then its
  // arrow with a gap as wide as the back item's. The help line keeps to the pages' item column,
  // where the feedback page's form covers it (beside the form it showed through).
  layout.Tag("BasicLayout").Key("BackPos", "(40, 446)").Key("ContinuePos", "(527, 446)").Key("ArrowBackPos", "(16, 448)")
      .Key("ArrowNextPos", "(600, 448)").Key("HelpRect", "(80, 400, 560, 430)");
  layout.Tag("GenericFolder").Key("PageRect", "(80, 90, 560, 390)").Key("ItemSpace", "6").Key("TitlePos", "(320, 40)")
      .Key("TitleAlign", "2").Key("UpArrowPos", "(580, 90)").Key("DownArrowPos", "(580, 370)");
  layout.Tag("FolderMain").Key("SinglePlayerPos", "(100, 130)").Key("ResumePos", "(100, 162)")
      .Key("MultiPlayerPos", "(100, 194)").Key("OptionsPos", "(100, 226)").Key("QuitPos", "(100, 258)");
  layout.Tag("SelectionLayout").Key("ListRect", "(100, 100, 330, 380)").Key("NameRect", "(350, 100, 600, 130)")
      .Key("DescriptionRect", "(350, 140, 600, 380)").Key("SlotOffset", "(0, 0)").Key("ListFontSize", "0");
  layout.Tag("FolderInventory").Key("StartPos", "(520, 446)");
  layout.Tag("FolderObjectives").Key("SkipPos", "(540, 446)").Key("SelectPos", "(440, 446)").Key("StartPos", "(540, 446)");
  layout.Tag("Credits").Key("FadeInTime", "0.5").Key("HoldTime", "2").Key("FadeOutTime", "0.5").Key("DelayTime", "0.25");
  layout.Tag("MissionText").Key("Pos", "(40, 80)").Key("Width", "560").Key("LetterDelay", "0.03")
      .Key("FadeDelay", "2").Key("FadeTime", "1");
  layout.Tag("Miscellaneous").Key("MsgForeFont", "\"Fonts\\FONT_LARGE_0.pcx\"").Key("CrosshairGapMin", "4")
      .Key("CrosshairGapMax", "9").Key("CrosshairBarMin", "5").Key("CrosshairBarMax", "9");
  layout.Tag("Character0").Key("Name", "\"Guide\"").Key("Model", "\"DemoGuide\"").Key("Pos", "<0, -40, 120>");
  // Folder 26 (a plain folder) shows the guide with a spark, and six attachments of which the
  // first five are taken: one names a socket the guide's model lacks.
  layout.Tag("FolderHost").Key("Character", "\"guide\"").Key("ScaleName0", "\"DemoSpark\"");
  const char* const held[] = {"GuideBadge;RightHand", "GuideBadge;LeftHand", "GuideBadge;Nowhere",
                              "GuideBadge;RightHand", "GuideBadge;LeftHand", "GuideBadge;RightHand"};
  for (int i = 0; i < 6; ++i) layout.Key("Attachment" + std::to_string(i), std::string("\"") + held[i] + "\"");
  // The string table image: one block of texts from 4000 on, and the credits' three pages.
  PeSpec strings;
  PeStringBlock block;
  block.blockId = 4000 / 16 + 1;
  block.strings = {u"",
                   u"A dossier of made-up names.",
                   u"Reach the annex before the clock runs out.",
                   u"Open the door.",
                   u"Quiet in here. Too quiet.",
                   u"Do we go in?",
                   u"Go in.",
                   u"Wait.",
                   u"Demo Run",
                   u"Reach the annex.",
                   u"Padded Vest",
                   u"Soft and made up.",
                   u"Halt. Who goes there?"};
  strings.blocks.push_back(block);
  // The menus' own texts: titles, items and their help lines, the options screens' labels and
  // values, the key binding actions, the briefing and objectives pages.
  const std::pair<int32_t, std::u16string> menuTexts[] = {
      // Titles, the main and single-player menus, the back and continue items and their help.
      {2, u"MENU"}, {3, u"DIFFICULTY"}, {4, u"OPTIONS"}, {6, u"LOAD GAME"}, {7, u"SAVE GAME"}, {9, u"DISPLAY"},
      {11, u"PERFORMANCE"}, {12, u"SOUND"}, {13, u"KEYBOARD"}, {14, u"MOUSE"}, {15, u"JOYSTICK"},
      {16, u"Single Player"}, {17, u"Multiplayer"}, {18, u"Options"}, {20, u"Quit"}, {21, u"New Game"},
      {22, u"Load Game"}, {23, u"Save Game"}, {25, u"Display"}, {26, u"Sound"}, {27, u"Keyboard"},
      {28, u"Mouse"}, {29, u"Joystick"}, {30, u"Back"}, {33, u"On"}, {34, u"Off"}, {35, u"Yes"}, {36, u"No"},
      {37, u"Simple"}, {53, u"CONTROLS"}, {55, u"KEY BINDINGS"}, {56, u"Key Bindings"},
      {59, u"Briefing:"}, {61, u"Objectives:"}, {70, u"Continue"},
      {71, u"Start"}, {76, u"BRIEFING"}, {78, u"WEAPONS"}, {80, u"CROSSHAIR"}, {81, u"Opacity"}, {82, u"Red"},
      {93, u"Empty"}, {101, u"Resume"}, {102, u"Continue"}, {105, u"Green"}, {106, u"Blue"},
      {107, u"Head Bob"}, {108, u"Weapon Sway"}, {109, u"How much the view bobs as you walk."},
      {110, u"How much the weapon sways as you move."}, {111, u"How long pickup notices stay up."},
      {112, u"Pickup Notices"}, {119, u"Crosshair Style"}, {120, u"Cross"}, {121, u"Dot"}, {122, u"Circle"},
      {123, u"Bracket"}, {124, u"Gap Cross"}, {125, u"Wide Cross"}, {126, u"Dynamic Crosshair"},
      {127, u"Crosshair"}, {128, u"Main Menu"}, {130, u"Start playing the demo mission."},
      {131, u"Play or host a game with others."}, {132, u"Change the settings."},
      {133, u"Leave the demo."}, {134, u"Start a new game."}, {135, u"Load a saved game."},
      {136, u"Save the game in play."}, {139, u"Back to the page before."}, {140, u"How hard the guards fight."},
      {141, u"Screen and picture settings."}, {142, u"Volume settings."}, {143, u"Keys, mouse and joystick."},
      {144, u"The renderer to draw with."}, {145, u"The window size and mode."}, {148, u"More display settings."},
      {150, u"Run without holding the run key."}, {151, u"Show the crosshair."}, {152, u"Show blood."},
      {153, u"How shadows are drawn."}, {154, u"Detailed"}, {167, u"Choose the key for each action."},
      {168, u"Mouse look and sensitivity."}, {169, u"Joystick settings."}, {173, u"Volume of the sounds."},
      {174, u"Finer sound at a cost."}, {176, u"Volume of the music."}, {178, u"Play with a joystick."},
      {198, u"The crosshair's look."}, {199, u"Page up."}, {200, u"Page down."},
      {208, u"Go on from your last save."}, {209, u"How solid the crosshair is."}, {210, u"Red part of its colour."},
      {211, u"Green part of its colour."}, {212, u"Blue part of its colour."}, {213, u"The crosshair's shape."},
      {214, u"The crosshair opens as you move."}, {218, u"Go on to the next page."}, {220, u"MULTIPLAYER"},
      {221, u"Player Setup"}, {222, u"Join Game"}, {223, u"Host Game"}, {224, u"Your name and look."},
      {225, u"Join a game on the network."}, {226, u"Start a game for others."}, {235, u"OBJECTIVES"},
      {239, u"Movement"}, {240, u"Weapons"}, {241, u"View"}, {242, u"Other"}, {243, u"Keyboard turning speeds."},
      {244, u"GAME"}, {245, u"Game"}, {246, u"Subtitles, gore and more."}, {247, u"Skip"},
      {248, u"Start the mission with this loadout."}, {249, u"Select"}, {250, u"Take the selected item."},
      {252, u"INVENTORY"}, {254, u"Subtitles"}, {255, u"Show subtitles of spoken lines."},
      // The key binding screen's actions.
      {256, u"Forward"}, {257, u"Backward"}, {258, u"Turn Left"}, {259, u"Turn Right"}, {260, u"Strafe"},
      {261, u"Step Left"}, {262, u"Step Right"}, {263, u"Centre View"}, {264, u"Run"}, {265, u"Fire"},
      {266, u"Activate"}, {267, u"Jump"}, {268, u"Reload"}, {269, u"Crouch"}, {270, u"Next Weapon"},
      {271, u"Previous Weapon"}, {272, u"Look Up"}, {273, u"Look Down"}, {274, u"Mouse Look"},
      {275, u"Inventory"}, {276, u"Quick Load"}, {277, u"Holster"}, {278, u"Quick Save"}, {279, u"Talk"},
      {281, u"Alternate Fire"}, {282, u"Run Lock"}, {283, u"Map"}, {284, u"Objectives"}, {295, u"Zoom In"},
      {296, u"Zoom Out"}, {298, u"Flashlight"}, {299, u"Team Talk"},
      {335, u"Fade Bodies"}, {336, u"Bodies fade away after a while."}, {340, u"Performance"},
      {341, u"Detail and speed settings."}, {342, u"Effects"}, {343, u"Effect settings."},
      {344, u"Sound Filters"}, {345, u"Echo in rooms."}, {350, u"ADVANCED DISPLAY"}, {351, u"Textures"},
      {352, u"Texture settings."}, {353, u"Light Maps"}, {354, u"Draw the lit surfaces."}, {355, u"Portals"},
      {356, u"Draw the portals."}, {357, u"Shadows"}, {358, u"16-bit"}, {359, u"8-bit"},
      {383, u"Crosshair"}, {385, u"Full"}, {386, u"Compact"}, {387, u"None"}, {388, u"HUD Layout"},
      {389, u"How much the HUD shows."}, {419, u"Gore"}, {425, u"Music Volume"}, {427, u"Sound Volume"},
      {428, u"Sound Quality"}, {434, u"Highest"}, {443, u"Use Joystick"}, {459, u"Run Lock"},
      {460, u"Easy"}, {461, u"Normal"}, {462, u"Hard"}, {463, u"Expert"}, {465, u"Renderer"},
      {466, u"Resolution"}, {467, u"Difficulty"}, {468, u"Controls"}, {564, u"Detail"},
      {565, u"Trade detail for speed."}, {566, u"Low"}, {567, u"Medium"}, {568, u"High"},
      {588, u"Hardware Cursor"}, {589, u"Let the system draw the mouse."}, {599, u"Quick Join"},
      {606, u"Join the first game found."}, {614, u"Guards are slow to see you."}, {615, u"The demo as meant."},
      {616, u"Guards see and shoot well."}, {617, u"One mistake ends it."},
      {618, u"Choose how hard the demo mission is."}, {621, u"Objective Notices"},
      {622, u"Announce new objectives."},
      // The mission list's and the loadout's titles and the mods' descriptions.
      {5, u"MISSIONS"}, {96, u"MODS"}, {97, u"GEAR"}, {73, u"Fits the barrel: quieter shots."},
      {74, u"Fits under the barrel: a steadier aim."}, {251, u"A scope that sees in the dark."},
      {98, u"Built into the weapon."}, {390, u"Nothing to choose here."}, {94, u"GADGETS"},
      // The loadout's weapons, gadgets and mods: their names and descriptions.
      {4020, u"Pistol"}, {4021, u"A made-up sidearm."}, {4022, u"Knife"}, {4023, u"Quiet and close."},
      {4024, u"Grenade"}, {4025, u"Throw it and duck."}, {4026, u"Sunglasses"}, {4027, u"Dark lenses that zoom."},
      {4028, u"Code Breaker"}, {4029, u"Opens a keypad's lock."}, {4030, u"Silencer"}, {4031, u"Quieter shots."},
      {4032, u"Scope"}, {4033, u"Sees twice as far."}, {4034, u"Rounds"},
      // The mouse and keyboard pages' labels and help lines.
      {435, u"Mouse Look"}, {185, u"Look around with the mouse."}, {438, u"Mouse Sensitivity"},
      {186, u"How fast the view follows the mouse."}, {439, u"Input Rate"}, {187, u"How often the mouse is read."},
      {437, u"Invert Mouse"}, {184, u"Pushing the mouse forward looks down."}, {64, u"Turn Speed"},
      {189, u"How fast the turn keys turn."}, {65, u"Fast Turn Speed"}, {190, u"How fast they turn while running."},
      {66, u"Look Speed"}, {191, u"How fast the look keys tilt the view."}, {436, u"Look Spring"},
      {149, u"The view levels out as you walk."},
      // The effects page.
      {411, u"EFFECTS"}, {412, u"Tracers"}, {413, u"Show the bullets' trails."}, {557, u"Shell Casings"},
      {559, u"Spent shells fly from the weapon."}, {575, u"Muzzle Light"}, {576, u"Firing lights up the room."},
      {420, u"Weather"}, {421, u"Rain and snow."}, {422, u"Impacts"}, {553, u"How much a hit shows."},
      {554, u"Debris"}, {555, u"How much debris flies."}, {431, u"Few"}, {432, u"Some"}, {433, u"Many"},
      // The load and save pages: the quick save, the slots' heading, a free slot and their help.
      {360, u"Quick Save"}, {361, u"Quick Save"}, {556, u"Saved Games"}, {661, u"Empty"},
      {201, u"Save the game as the quick save."}, {202, u"Save the game in this slot."},
      {203, u"Load the quick save."}, {204, u"Load this game."},
      // The failure page's line when the player has died.
      {1013, u"You were shot down."}};
  std::vector<std::pair<int32_t, std::u16string>> texts(std::begin(menuTexts), std::end(menuTexts));
  // The themed levels' mission and each level's own texts.
  if (!DemoLevels().empty()) {
    for (size_t first = 0, part = 0; first < DemoLevels().size(); first += kDemoLevelsPerMission, ++part) {
      const int32_t at = static_cast<int32_t>(3 * part);
      texts.push_back({kDemoProvingNameId + at, part == 0 ? u"Proving Grounds" : u"Proving Grounds II"});
      texts.push_back({kDemoProvingDescriptionId + at, u"Small rooms that try out one thing each."});
      texts.push_back({kDemoProvingBriefingId + at, u"Walk each room and see what it holds."});
    }
  }
  for (const DemoLevel& level : DemoLevels())
    if (level.strings)
      for (auto& text : level.strings()) texts.push_back(std::move(text));
  for (const auto& [id, text] : texts) {
    const uint32_t blockId = static_cast<uint32_t>(id) / 16 + 1;
    auto it = std::find_if(strings.blocks.begin(), strings.blocks.end(),
                           [&](const PeStringBlock& b) { return b.blockId == blockId; });
    if (it == strings.blocks.end()) {
      strings.blocks.push_back({blockId, {}});
      it = strings.blocks.end() - 1;
    }
    if (it->strings.size() <= static_cast<size_t>(id % 16)) it->strings.resize(id % 16 + 1);
    it->strings[id % 16] = text;
  }
  std::sort(strings.blocks.begin(), strings.blocks.end(),
            [](const PeStringBlock& a, const PeStringBlock& b) { return a.blockId < b.blockId; });
  strings.texts.push_back({"CREDITS",
                           ">TIME:2\r\n>BIG\r\nVORLEN DEMO\r\n##\r\n>POS:UL\r\nLevels\r\nA. Placeholder\r\n##\r\n"
                           ">POS:LR\r\nThanks for playing\r\n##\r\n"});
  std::vector<std::pair<std::string, std::string>> files = {
      {"CRes.dll", WritePeImage(strings)},
      {"Attributes/Layout.txt", layout.Text()},
      {"Menu/Art/splash.pcx", DemoPicture(640, 480, 24, 40, 72)},
      {"interface/ArrowBack.pcx", DemoArrow(-1, 0, 200, 200, 200)},
      {"interface/ArrowBackH.pcx", DemoArrow(-1, 0, 255, 255, 255)},
      {"interface/ArrowContinue.pcx", DemoArrow(1, 0, 200, 200, 200)},
      {"interface/ArrowContinueH.pcx", DemoArrow(1, 0, 255, 255, 255)},
      // A page arrow is made only with all three of its images (normal, highlighted, disabled).
      {"interface/ArrowUp.pcx", DemoArrow(0, -1, 200, 200, 200)},
      {"interface/ArrowUpH.pcx", DemoArrow(0, -1, 255, 255, 255)},
      {"interface/ArrowUpD.pcx", DemoArrow(0, -1, 96, 96, 96)},
      {"interface/ArrowDn.pcx", DemoArrow(0, 1, 200, 200, 200)},
      {"interface/ArrowDnH.pcx", DemoArrow(0, 1, 255, 255, 255)},
      {"interface/ArrowDnD.pcx", DemoArrow(0, 1, 96, 96, 96)},
      {"StatBar/Art/Activate.pcx", DemoPicture(12, 12, 80, 220, 80)},
      {"StatBar/Art/Innocent.pcx", DemoPicture(12, 12, 230, 200, 40)},
      // The headset's vitals cards show these beside the health, armour and air numbers.
      {"StatBar/Art/Icon_Health.pcx", DemoPicture(12, 12, 220, 60, 60)},
      {"StatBar/Art/Icon_Armor.pcx", DemoPicture(12, 12, 70, 110, 200)},
      {"StatBar/Art/Icon_Air.pcx", DemoPicture(12, 12, 60, 200, 220)},
      // The weapons' small icons (the headset's weapon wheel shows them), a colour each.
      {DemoIconFile(kDemoPistolIcon), DemoPicture(16, 16, 230, 150, 40)},
      {DemoIconFile(kDemoKnifeIcon), DemoPicture(16, 16, 180, 180, 200)},
      {DemoIconFile(kDemoGrenadeIcon), DemoPicture(16, 16, 60, 160, 70)},
      {DemoIconFile(kDemoSunglassesIcon), DemoPicture(16, 16, 150, 70, 190)},
  };
  for (const auto& [file, hz] : {std::pair<const char*, double>{"interface/Snd/select.wav", 880},
                                 {"interface/Snd/selectchange.wav", 660},
                                 {"interface/Snd/pagenext.wav", 440}}) {
    std::vector<int16_t> tone(2205);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>(6000 * std::sin(6.2831853 * hz * static_cast<double>(i) / 22050.0));
    const std::vector<uint8_t> wav = PcmWav(1, 22050, 16, Pcm16Bytes(tone));
    files.push_back({file, std::string(wav.begin(), wav.end())});
  }
  std::string error;
  if (!DemoFontFiles(&files, &error)) std::fprintf(stderr, "demo data: %s\n", error.c_str());
  return files;
}

std::vector<ObjectSpec> DemoClerkObjects() {
  ObjectSpec clerk;
  clerk.class_name = "AI_NEUTRAL_MaleBystander";
  clerk.props = {PropString("Name", kDemoClerkName), PropVector("Pos", kDemoClerk.x, kDemoClerk.y, kDemoClerk.z),
                 PropRotation("Rotation", 0, kDemoClerkYaw, 0), PropString("Brain", "DemoBrain"),
                 PropString("ModelStyle", "Default"),
                 // A shot it hears, or its bullet's impact, sends it to the alarm.
                 PropString("IHEWeaponFire1st", "Sound alarm"), PropString("IHEWeaponFire", "Sound alarm"),
                 PropString("IHEWeaponImpact1st", "Sound alarm"), PropString("IHEWeaponImpact", "Sound alarm")};
  ObjectSpec use;
  use.class_name = "AINode";
  use.props = {PropString("Name", kDemoAlarmUseNode), PropVector("Pos", kDemoAlarmUse.x, kDemoAlarmUse.y, kDemoAlarmUse.z),
               PropString("UseObject", "Alarm01"), PropFloat("UseObjectRadius", 2000, 3)};
  ObjectSpec panic;
  panic.class_name = "AINode";
  panic.props = {PropString("Name", kDemoClerkPanicNode),
                 PropVector("Pos", kDemoClerkPanic.x, kDemoClerkPanic.y, kDemoClerkPanic.z), PropBool("Crouch", true),
                 PropFloat("PanicRadius", 2000, 3), PropString("PanicObject", kDemoTriggerName)};
  return {clerk, use, panic};
}

std::vector<ObjectSpec> DemoGuardObjects(DemoGuard guard) {
  switch (guard) {
    case DemoGuard::kSentry: return {DemoGuardObject()};
    case DemoGuard::kPatrol: return {DemoPatrolGuardObject()};
    case DemoGuard::kSearcher: return DemoSearcherObjects();
    case DemoGuard::kRoused: return {DemoRousedGuardObject()};
    case DemoGuard::kNone: break;
  }
  return {};
}

std::string DemoArchiveBytes(DemoGuard guard, bool effects, bool clerk, bool treeless) {
  ButeBuilder attributes;
  attributes.Tag("DemoRoom")
      .Key("Name", "\"Demo room\"")
      .Key("World", std::string("\"") + kDemoWorldName + "\"")
      .Key("Inside", "<0.0, 0.0, 0.0> <768.0, 256.0, 768.0>");
  std::vector<std::pair<std::string, std::string>> extra = DemoGameAttributeFiles();
  extra.push_back({"Attributes/DemoRoom.txt", attributes.Text()});
  extra.push_back({kDemoFigureFile, WriteModelFile(SkinnedDemoFigureModel())});
  extra.push_back({kDemoCrateFile, WriteModelFile(DemoCrateModel())});
  // The menus' guide (model "DemoGuide" in the default style "Action"): the humanoid with
  // "RightHand" and "LeftHand" sockets.
  extra.push_back({"chars/models/DemoGuide_Action.abc", WriteModelFile(HumanoidModel())});
  // The player's model (the "Player" record in its "Default" style): a small synthetic figure
  // with every animation and weight set the player's animators and the character look up.
  extra.push_back({kDemoPlayerModelFile, WriteModelFile(DemoHumanModel())});
  // The guard's model (the "WinterGuard" record in its "Default" style), and its hail: a
  // voice-like hum whose loudness rises and falls four times a second.
  extra.push_back({kDemoGuardModelFile, WriteModelFile(DemoGuardModel())});
  // The clerk's ("MaleBystander" in its "Default" style): the guard's figure.
  extra.push_back({kDemoClerkModelFile, WriteModelFile(DemoGuardModel())});
  extra.push_back({kDemoDogModelFile, WriteModelFile(DemoDogModel())});
  {
    std::vector<int16_t> line(22050 * 5 / 2);
    for (size_t i = 0; i < line.size(); ++i) {
      const double t = static_cast<double>(i) / 22050.0;
      line[i] = static_cast<int16_t>(9000 * std::sin(6.2831853 * 180 * t) * (0.55 - 0.45 * std::cos(6.2831853 * 4 * t)));
    }
    const std::vector<uint8_t> wav = PcmWav(1, 22050, 16, Pcm16Bytes(line));
    std::string path = kDemoGuardLineFile;
    std::replace(path.begin(), path.end(), '\\', '/');
    extra.push_back({path, std::string(wav.begin(), wav.end())});
  }
  extra.push_back({"Attributes/AnimationsHuman.txt", DemoHumanAnimationScript()});
  for (auto& file : DemoViewWeaponFiles()) extra.push_back(std::move(file));
  for (auto& file : DemoVehicleFiles()) extra.push_back(std::move(file));
  // A spent shell and the plaster debris pieces: small made-up models.
  extra.push_back({kDemoShellFile, WriteModelFile(DemoViewWeaponModel({0.4f, 0.4f, 1.2f}))});
  extra.push_back({kDemoGrenadeFile, WriteModelFile(DemoViewWeaponModel({5, 5, 5}))});
  // The pistol in hand (and as a pickup) and the box of rounds.
  extra.push_back({kDemoPistolHandModel, WriteModelFile(DemoPickupModel({2, 3, 8}))});
  extra.push_back({kDemoAmmoBoxFile, WriteModelFile(DemoPickupModel({7, 5, 5}))});
  extra.push_back({"Debris/Plaster1.abc", WriteModelFile(DemoViewWeaponModel({1.5f, 0.6f, 1.2f}))});
  extra.push_back({"Debris/Plaster2.abc", WriteModelFile(DemoViewWeaponModel({1, 0.8f, 1}))});
  for (auto& file : DemoInterfaceFiles()) extra.push_back(std::move(file));
  for (auto& file : DemoClientPropFiles()) extra.push_back(std::move(file));
  for (const auto& [file, hz] : {std::pair<const char*, double>{"Snd/DemoClick.wav", 1760}, {"Snd/CrateBump.wav", 220},
                                 {"Powerups/Snd/pu_weapon.wav", 880}, {"Powerups/Snd/pu_ammo.wav", 660},
                                 {"Powerups/Snd/Pickup.wav", 990}, {"Powerups/Snd/Respawn.wav", 330},
                                 {"Snd/PlasterHit.wav", 140}, {"Snd/PlasterTap.wav", 1200}, {"Snd/StepL.wav", 90},
                                 {"Snd/StepR.wav", 100}, {"Snd/DemoBlast.wav", 60}, {"Snd/DemoPistol.wav", 180},
                                 {"voice/4002.wav", 300}, {"Snd/DogBark.wav", 420}, {"Snd/DogYelp.wav", 1300},
                                 {"Snd/DogDeath.wav", 110},
                                 // The player's own pain and death cries, which the game names.
                                 {"Chars/Snd/Player/pain01.wav", 520}, {"Chars/Snd/Player/pain02.wav", 560},
                                 {"Chars/Snd/Player/pain03.wav", 600}, {"Chars/Snd/Player/pain04.wav", 640},
                                 {"Chars/Snd/Player/pain05.wav", 680}, {"Chars/Snd/Player/death01.wav", 150},
                                 {"Chars/Snd/Player/death02.wav", 130}, {"Chars/Snd/Player/death03.wav", 120}}) {
    std::vector<int16_t> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>(8000 * std::sin(6.2831853 * hz * static_cast<double>(i) / 22050.0) *
                                     (1.0 - static_cast<double>(i) / tone.size()));
    const std::vector<uint8_t> wav = PcmWav(1, 22050, 16, Pcm16Bytes(tone));
    extra.push_back({file, std::string(wav.begin(), wav.end())});
  }
  // The room's score: a small level of the music system's own format.
  MemoryMusicFiles music;
  LevelFixtureSize size;
  size.samplesPerWave = 2205;
  size.intensities = 2;
  size.segmentsPerIntensity = 1;
  WriteLevelFixture(music, "Music/DemoScore", size, kDemoMusicControlFile);
  // The menu theme, which the menus start as they open outside the world.
  WriteLevelFixture(music, "MUSIC/ZERAREVOD", size, "theme.txt");
  for (const auto& [path, bytes] : music.Files()) extra.push_back({path, std::string(bytes.begin(), bytes.end())});
  extra.push_back({std::string("WORLDS/") + kDemoAnnexWorldName + ".dat", DemoAnnexWorldBytes(treeless)});
  for (const DemoLevel& level : DemoLevels()) {
    extra.push_back({std::string("WORLDS/") + level.world + ".dat", level.world_bytes()});
    if (level.files)
      for (auto& file : level.files()) extra.push_back(std::move(file));
  }
  for (auto& file : DemoEffectFiles()) extra.push_back(std::move(file));
  // The fire's flame and smoke textures (every fire needs all three systems' textures).
  for (auto& file : DemoBrazierFiles()) extra.push_back(std::move(file));
  for (auto& file : DemoMechanismFiles()) extra.push_back(std::move(file));
  if (guard == DemoGuard::kSearcher)
    for (auto& file : DemoSearcherFiles()) extra.push_back(std::move(file));
  std::vector<ObjectSpec> more = DemoGuardObjects(guard);
  if (effects) {
    for (ObjectSpec& o : DemoEffectPieceObjects()) more.push_back(std::move(o));
    for (auto& [path, text] : extra)
      if (path == "Attributes/ClientButes.txt") text = WithDemoBrazierButes(text);
  }
  if (clerk)
    for (ObjectSpec& o : DemoClerkObjects()) more.push_back(std::move(o));
  return DemoWorld().ArchiveBytes(kDemoWorldName, extra, more);
}

std::string DemoProfileText(const std::string& data_folder) {
  return std::string("# World-only boot of the demo room (made at build time)\n") +
         "id = drev\n"
         "name = VorLen demo room\n"
         "boot_mode = world\n"
         "boot_world = " + kDemoWorldName + "\n" +
         "data_dir = " + data_folder + "\n" +
         "world_rez = " + kDemoArchiveName + "\n" +
         "rez_file = " + kDemoArchiveName + " @ 0\n" +
         "data_probe = " + kDemoAttributeFile + "\n";
}

std::string DemoGameProfileText(const std::string& data_folder) {
  std::string text = DemoProfileText(data_folder);
  const std::string world_only = "boot_mode = world";
  text.replace(text.find(world_only), world_only.size(), "boot_mode = campaign");
  text.replace(0, text.find('\n'), "# The demo room as a local game with the game's server shell (made at build time)");
  return text;
}

std::string DemoMissionProfileText(const std::string& data_folder) {
  std::string text = DemoProfileText(data_folder);
  const std::string world_only = "boot_mode = world\nboot_world = " + std::string(kDemoWorldName) + "\n";
  text.replace(text.find(world_only), world_only.size(), "");
  const std::string name = "name = VorLen demo room";
  text.replace(text.find(name), name.size(), "name = VorLen demo mission");
  text.replace(0, text.find('\n'),
               "# The demo mission (the room, then the annex) with the game's client and server shells (made at build "
               "time)");
  return text;
}

bool WriteDemoData(const std::filesystem::path& folder, std::string* error, DemoGuard guard, bool effects, bool clerk,
                   bool treeless) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (error) *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  // The menus, HUD and briefing are unreadable without the font: refuse rather than write them blank.
  std::vector<std::pair<std::string, std::string>> fonts;
  if (!DemoFontFiles(&fonts, error)) return false;
  return WriteFileAtomically(folder / kDemoArchiveName, DemoArchiveBytes(guard, effects, clerk, treeless), error) &&
         WriteFileAtomically(folder / kDemoProfileName, DemoProfileText(folder.string()), error) &&
         WriteFileAtomically(folder / kDemoGameProfileName, DemoGameProfileText(folder.string()), error) &&
         WriteFileAtomically(folder / kDemoMissionProfileName, DemoMissionProfileText(folder.string()), error);
}

}  // namespace drev::test
