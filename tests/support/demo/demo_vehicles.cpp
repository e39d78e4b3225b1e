// The demo's motorcycle: the prop the rider carries (the parked "Bike01" and the one on the
// rider's "Motorcycle" socket) and the player-view model with the handlebar and the hands, both
// made up of boxes. The prop's handlebar lies where the rider's seated pose ("LRdM") holds its
// hands, so the headset's rig fits the view model's grips onto it.
#include "support/demo/demo_data.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

constexpr KRRotation kIdentity{};

ModelAnimSpec StillAnimation(const Skeleton& s, const std::string& name, uint32_t length, const KRVector& dims) {
  ModelAnimSpec a;
  a.name = name;
  a.dims = dims;
  a.interpolationTime = 100;
  a.keyframes = {{0, ""}, {length, ""}};
  a.keys = s.Keys(2, [](int, size_t) { return kIdentity; });
  return a;
}

// The parked motorcycle: a frame between two wheels ("Front" and "Rear", turned by the rig's
// wheel control), the handlebar across at the seated hands and, on its own node, the rider's
// left hand on it ("HandLeft_zTex1", which the view model's hand hides).
ModelFileSpec DemoBikePropModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("frame", "root", {0, 30, 10});
  s.Add("Front", "root", {0, 14, 50});
  s.Add("Rear", "root", {0, 14, -30});
  s.Add("bar", "root", kDemoSeatedHandsCentre);
  s.Add("handL", "bar", {-(kDemoSeatedHandsHalfSpan + 5), 0, 0});
  ModelFileSpec m;
  m.commandText = "demo motorcycle";
  m.nodes = s.Nodes();
  ModelPieceSpec body, hand;
  body.name = "bike";
  s.AddBox(body, s.Index("frame"), {6, 12, 40});
  s.AddBox(body, s.Index("Front"), {3, 14, 14});
  s.AddBox(body, s.Index("Rear"), {3, 14, 14});
  s.AddBox(body, s.Index("bar"), {kDemoSeatedHandsHalfSpan + 8, 1.5f, 1.5f});
  hand.name = "HandLeft_zTex1";
  s.AddBox(hand, s.Index("handL"), {3, 3, 3});
  m.pieces = {body, hand};
  m.animations = {StillAnimation(s, "World", 1000, {20, 44, 48})};
  return m;
}

// The player-view motorcycle: the handlebar ("brace") with its grips ("grip" left, "grip1"
// right, 32 apart outside to outside, so the rig fits it at scale 1), the two dials ("dail",
// "dail2") and the forearms up to the wrists ("wristL", "wristR") with the hands on the grips
// in the hands' skin (skin 1). Its animations are the ride's, all still.
ModelFileSpec DemoBikeViewModel() {
  const float half = kDemoSeatedHandsHalfSpan + 5;  // the grips' centres
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("brace", "root", {0, 0, 0});
  s.Add("grip", "brace", {-half, 0, 0});
  s.Add("grip1", "brace", {half, 0, 0});
  s.Add("dail", "root", {-4, 4, 4});
  s.Add("dail2", "root", {4, 4, 4});
  s.Add("armL", "root", {-half, -6, -14});
  s.Add("wristL", "armL", {0, 6, 12});
  s.Add("armR", "root", {half, -6, -14});
  s.Add("wristR", "armR", {0, 6, 12});
  ModelFileSpec m;
  m.commandText = "demo motorcycle view";
  m.nodes = s.Nodes();
  ModelPieceSpec bike, hands;
  bike.name = "bike";
  s.AddBox(bike, s.Index("brace"), {half - 3, 1, 1});
  s.AddBox(bike, s.Index("grip"), {3, 1.5f, 1.5f});
  s.AddBox(bike, s.Index("grip1"), {3, 1.5f, 1.5f});
  s.AddBox(bike, s.Index("dail"), {2, 2, 0.5f});
  s.AddBox(bike, s.Index("dail2"), {2, 2, 0.5f});
  hands.name = "hands";
  hands.texture = 1;
  for (const char* side : {"L", "R"}) {
    s.AddBox(hands, s.Index(std::string("arm") + side), {1.5f, 1.5f, 6}, {0, 3, 6});
    s.AddBox(hands, s.Index(std::string("wrist") + side), {2.5f, 2, 3}, {0, 1, 2});
  }
  m.pieces = {bike, hands};
  for (const char* name : {"Select", "Deselect", "Idle_0", "Clutch", "Accellerate", "BrakeOn", "Fire"})
    m.animations.push_back(StillAnimation(s, name, std::string(name) == "Idle_0" ? 1000 : 300, {16, 16, 16}));
  return m;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DemoVehicleFiles() {
  return {{kDemoBikePropFile, WriteModelFile(DemoBikePropModel())},
          {kDemoBikeViewModelFile, WriteModelFile(DemoBikeViewModel())}};
}

void AddDemoVehicleTextures(RenderWorldBuilder& w) {
  w.AddTexture(SolidTexture("Props/Skins/DemoBike", {150, 30, 30}));
  // A teal no wall, floor or prop of the demo has.
  w.AddTexture(SolidTexture("Guns/Skins_PV/moto_pv", {20, 190, 180}));
}

}  // namespace drev::test
