// The list of the demo's themed levels and what every level builds on.
#include "support/demo/demo_levels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/assets/dtx_writer.h"
#include "support/assets/world_writer.h"

namespace drev::test {

// Holds the ordered list of themed levels and the helpers those levels are built from. The list is
// a local static, filled by calling each level's factory on first use and then handed out by
// reference; its order decides the mission a level falls in, so with ten to a mission the splash
// hall, eleventh, opens the next one. The record helpers append to attribute texts and work out
// free numbers from what is already there, so numbers depend on the order levels add their
// records. The hall helpers run as a pair around a DemoHall: start it, add brushes to its main
// model, then finish it.
const std::vector<DemoLevel>& DemoLevels() {
  static const std::vector<DemoLevel> levels = {
      // Each theme's level joins here (its world, theme, string block and writers).
      DemoWorksLevel(),
      DemoBarracksLevel(),
      DemoArmouryLevel(),
      DemoArmouryYardLevel(),
      DemoRangeLevel(),
      DemoKennelLevel(),
      DemoKennelYardLevel(),
      DemoArenaLevel(),
      DemoArenaStageLevel(),
      DemoEffectsLevel(),
      DemoSplashLevel(),
      DemoSplashMorgueLevel(),
      DemoTrainingLevel(),
      DemoCommandsLevel(),
      DemoVolumesLevel(),
      DemoGearLevel(),
  };
  return levels;
}

// One past the highest number in use, so gaps are not filled: with [Ammo0] and [Ammo4] the result
// is 5.
int NextRecordNumber(const ButeBuilder& builder, const std::string& prefix) {
  const std::string& text = builder.Text();
  const std::string open = "[" + prefix;
  int next = 0;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const char* digits = text.c_str() + at + open.size();
    char* end = nullptr;
    const long n = std::strtol(digits, &end, 10);
    // At least one digit with the bracket right behind it is required, so for the prefix "Weapon"
    // a header like [WeaponOrder] is passed over.
    if (end != digits && *end == ']' && n >= next) next = static_cast<int>(n) + 1;
  }
  return next;
}

void AddDemoAITemplates(DemoButes& b, const std::vector<AITemplateSpec>& templates) {
  std::string text = AIButesText(templates, {});
  text = text.substr(text.find("[AttributeTemplate0]"));
  int next = 0;
  // Counts headers instead of reading their numbers, which relies on the existing templates
  // running from 0 without gaps.
  for (size_t at = b.aiButes.find("[AttributeTemplate"); at != std::string::npos;
       at = b.aiButes.find("[AttributeTemplate", at + 1))
    ++next;
  // Renumbered from the last down, so that no new number is met again.
  for (size_t i = templates.size(); i-- > 0;) {
    // With 3 templates present and 2 to add, 1 becomes 4 and then 0 becomes 3.
    const std::string from = "[AttributeTemplate" + std::to_string(i) + "]";
    text.replace(text.find(from), from.size(), "[AttributeTemplate" + std::to_string(next + i) + "]");
  }
  b.aiButes += "\n" + text;
}

std::pair<std::string, std::string> DemoSkinFile(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
  DtxSpec d;
  d.mips = 1;
  // 64 opaque texels of one colour; the picture's size is not set here, so the count relies on
  // DtxSpec's defaults.
  for (int i = 0; i < 64; ++i) d.rgba.insert(d.rgba.end(), {r, g, b, 255});
  return {"chars/skins/" + name + ".dtx", WriteDtx(d)};
}

void AddDemoModelRecord(ButeBuilder& models, const std::string& name, int skeleton, double mass, double hitPoints) {
  // The number is worked out before Tag adds the new header, so the record does not count itself.
  models.Tag("Model" + std::to_string(NextRecordNumber(models, "Model")))
      .Str("Name", name)
      .Num("Skeleton", skeleton)
      .Num("Mass", mass)
      .Num("HitPoints", hitPoints)
      .Num("MaxHitPoints", hitPoints);
}

// Ammunition and weapons share one builder but are numbered apart; the weapon refers to its rounds
// by name, so their numbers need not match.
void AddDemoGuardPistol(ButeBuilder& weapons, const std::string& weapon, const std::string& ammo, double damage) {
  weapons.Tag("Ammo" + std::to_string(NextRecordNumber(weapons, "Ammo")))
      .Str("Name", ammo)
      .Num("Type", 0)
      .Num("InstDamage", damage)
      .Num("InstDamageType", 2);
  weapons.Tag("Weapon" + std::to_string(NextRecordNumber(weapons, "Weapon")))
      .Str("Name", weapon)
      .Numbered("AmmoName", {ammo})
      .Num("InfiniteAmmo", 1)
      .Num("ShotsPerClip", 8)
      .Num("FireDelay", 250)
      .Num("Range", 4000)
      .Num("VectorsPerRound", 1)
      .Num("AniType", 1)
      .Num("AIMinBurstShots", 1)
      .Num("AIMaxBurstShots", 2)
      .Num("AIMinBurstInterval", 2.0)
      .Num("AIMaxBurstInterval", 3.5)
      .Str("HHModel", kDemoPistolHandModel)
      .Str("HHSkin", "Guns\\Skins_HH\\DemoPistol_hh.dtx")
      .Str("FireSnd", "Snd\\DemoPistol.wav");
}

// Floor and ceiling reach 32 past the inside on each side and the x walls run the full depth,
// corners included. The z walls fit between the x walls, so the brushes meet without overlapping.
void AddDemoHallShell(WorldModelBuilder& m, const DemoLooks& l, KRVector a, KRVector b) {
  const float t = 32;
  m.AddBrush(LookedBox({a.x - t, a.y - t, a.z - t}, {b.x + t, a.y, b.z + t}, l.floor));
  m.AddBrush(LookedBox({a.x - t, b.y, a.z - t}, {b.x + t, b.y + t, b.z + t}, l.ceiling));
  m.AddBrush(LookedBox({a.x - t, a.y, a.z - t}, {a.x, b.y, b.z + t}, l.wall));
  m.AddBrush(LookedBox({b.x, a.y, a.z - t}, {b.x + t, b.y, b.z + t}, l.wall));
  m.AddBrush(LookedBox({a.x, a.y, a.z - t}, {b.x, b.y, a.z}, l.wall));
  m.AddBrush(LookedBox({a.x, a.y, b.z}, {b.x, b.y, b.z + t}, l.wall));
}

DemoHall DemoHallStart(RenderWorldBuilder& w, const DemoLooks& l, KRVector a, KRVector b, KRVector start,
                       float start_yaw, std::vector<PropSpec> more) {
  w.SetTexelSize(32);
  w.SetAmbient(0.30f, 0.30f, 0.32f);
  const KRVector lamp{(a.x + b.x) / 2, b.y - 40, (a.z + b.z) / 2};
  // The lamp reaches as far as the longer horizontal side: 1024 in a hall 512 by 1024.
  const float reach = std::max(b.x - a.x, b.z - a.z);
  w.AddLight({lamp, reach, 1.0f, 0.9f, 0.75f, true});
  // The ambient light again on a 0 to 255 scale: 0.30 gives about 76 and 0.32 about 82. Change it
  // together with SetAmbient.
  w.SetInfo("AmbientLight 76 76 82 LightTableRes 64");
  DemoHall hall;
  hall.min = a;
  hall.max = b;
  hall.main.name = "PhysicsBSP";
  hall.main.tree = true;
  const float t = 32;
  AddDemoHallShell(hall.main.brushes, l, a, b);
  // The leaf must enclose the shell too: it goes 8 beyond the outer faces at the sides and below,
  // and 10 above.
  hall.main.leaves.push_back({{a.x - 40, a.y - 40, a.z - 40}, {b.x + 40, b.y + t + 10, b.z + 40}, {}, true});
  ObjectSpec startPoint;
  startPoint.class_name = "GameStartPoint";
  startPoint.props = {PropString("Name", "GameStartPoint0"), PropVector("Pos", start.x, start.y, start.z),
                      PropRotation("Rotation", 0, start_yaw, 0), PropString("GameType", "Single")};
  w.AddObject(startPoint);
  // The same lamp as an object, sharing position and radius with the light added above.
  ObjectSpec lampObject;
  lampObject.class_name = "Light";
  lampObject.props = {PropString("Name", "HallLamp0"), PropVector("Pos", lamp.x, lamp.y, lamp.z),
                      PropFloat("LightRadius", reach, 3), PropVector("LightColor", 255, 230, 190, 2),
                      PropBool("LightObjects", true)};
  w.AddObject(lampObject);
  // A level is saved with its world properties (a save of a world without them is refused).
  ObjectSpec properties;
  properties.class_name = "WorldProperties";
  properties.props = {PropString("Name", "WorldProperties0")};
  properties.props.insert(properties.props.end(), more.begin(), more.end());
  w.AddObject(properties);
  return hall;
}

void DemoHallFinish(RenderWorldBuilder& w, DemoHall& hall) {
  const float t = 32;
  const KRVector a = hall.min, b = hall.max;
  // Moves the model out of the hall, so brushes added to it afterwards never reach the world, and
  // a hall is finished once.
  w.AddModel(std::move(hall.main));
  w.SetExtents({a.x - t, a.y - t, a.z - t}, {b.x + t, b.y + t, b.z + t});
}

ObjectSpec DemoObject(const std::string& className, const std::string& name, const KRVector& at,
                      std::vector<PropSpec> props) {
  ObjectSpec o;
  o.class_name = className;
  o.props = {PropString("Name", name), PropVector("Pos", at.x, at.y, at.z)};
  o.props.insert(o.props.end(), props.begin(), props.end());
  return o;
}

}  // namespace drev::test
