#pragma once
// The character effect tests' world: model attributes made for them (a hero skeleton with a
// head, a jaw, a node that spins, a node the model lacks and a torso; a skeleton of 40 nodes;
// node scripts), a character object whose model has those nodes (the head turned so that its
// up axis faces where the character faces, as a character's head bone does) and message 231
// sent through the manager.
#include <cmath>
#include <memory>

#include "drev/client/sfx/character_fx.h"
#include "drev/shared/model_bute_mgr.h"
#include "sfx_fixture.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/game_data_engine.h"

namespace drev::test {

constexpr float kCharPi = 3.14159265f;
constexpr const char* kCharModelButes = "Attributes\\ModelButes.txt";
// Skeleton 0's nodes.
constexpr int kHeadNode = 0, kJawNode = 1, kSpinNode = 2, kTailNode = 3, kTorsoNode = 4;

inline std::string CharacterModelButesText() {
  ButeBuilder b;
  b.Tag("Skeleton0")
      .Str("Node0Name", "Head_node")
      .Str("Node1Name", "LowerJaw")
      .Str("Node2Name", "Spinner")
      .Num("Node2Flags", 0x10)
      .Str("Node3Name", "Tail")
      .Str("Node4Name", "Torso");
  auto& many = b.Tag("Skeleton1");
  for (int i = 0; i < 40; ++i) many.Str("Node" + std::to_string(i) + "Name", "N" + std::to_string(i));
  // Two points at the start: the node jumps to the second at once.
  b.Tag("NodeScript0")
      .Str("NodeName", "Torso")
      .Num("Pt0Time", 0)
      .Num("Pt1Time", 0)
      .Vec("Pt1PosOffset", 0, 2, 0)
      .Num("Pt2Time", 1)
      .Vec("Pt2PosOffset", 0, 4, 0)
      .Vec("Pt2RotOffset", 0, 0, 90);
  b.Tag("NodeScript1")
      .Str("NodeName", "Torso")
      .Num("Pt0Time", 0)
      .Num("Pt1Time", 1)
      .Vec("Pt1PosOffset", 2, 4, 6)
      .Vec("Pt1RotOffset", 30, 60, 90);
  b.Tag("NodeScript2").Str("NodeName", "Torso").Num("Pt0Time", 0);
  b.Tag("NodeScript3").Str("NodeName", "Tail").Num("Pt0Time", 0).Num("Pt1Time", 5);
  b.Tag("Style0").Str("Name", "Default");
  b.Tag("Model0").Str("Name", "Hero").Num("Skeleton", 0);
  b.Tag("Model1").Str("Name", "Many").Num("Skeleton", 1);
  b.Tag("Model2").Str("Name", "Plain").Num("Skeleton", 7);
  return b.Text();
}

class CharacterFixture : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    engine = std::make_unique<GameDataEngine>(GameDataFiles{{kCharModelButes, CharacterModelButesText()}});
    ASSERT_EQ(models.Init(engine.get(), kCharModelButes), 1);
  }
  void TearDown() override { mgr.RemoveAll(); }

  // A character at the place with the model's nodes (not "Tail"); the head's axes: right
  // up, up ahead (+z), forward to +x.
  ObjectHandle AddCharacter(const KRVector& at) {
    const ObjectHandle h = client.AddObject(at);
    host.AddNode(h, "Head_node", at + KRVector{0, 60, 0}, kHeadFrame);
    host.AddNode(h, "LowerJaw", at + KRVector{0, 58, 2});
    host.AddNode(h, "Spinner", at + KRVector{0, 30, -4});
    host.AddNode(h, "Torso", at + KRVector{0, 40, 0});
    return h;
  }
  // The character effect of a character of the model (player flag as given).
  CCharacterFX* MakeCharacter(ObjectHandle object, uint8_t modelId = 0, bool player = false, uint8_t flags = 0) {
    CHARCREATESTRUCT_FX cs;
    cs.hServerObj = object;
    CHARCREATESTRUCT body;
    body.modelId = modelId;
    body.subclassByte0 = player ? 1 : 0;
    body.effectFlags = flags;
    cs.SetBody(body);
    return dynamic_cast<CCharacterFX*>(mgr.CreateSFX(SFX_CHARACTER, &cs));
  }
  // Game message 231 through the manager.
  void Send(const CharacterFXMessage& m) {
    GameMessageWriter w;
    WriteCharacterFXMessage(w, m);
    auto* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleObjectFXMsg(msg);
    msg->Release();
  }
  static CharacterFXMessage Sub(ObjectHandle object, uint8_t subId) {
    CharacterFXMessage m;
    m.object = object;
    m.subId = subId;
    return m;
  }
  // The rotation part of a matrix as three rows.
  static void ExpectRotation(const KRMatrix& m, const float (&rows)[3][3], float tolerance = 1e-5f) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r * 4 + c], rows[r][c], tolerance) << "row " << r << " col " << c;
  }

  // Columns right (0, 1, 0), up (0, 0, 1), forward (1, 0, 0).
  static constexpr KRRotation kHeadFrame{0.5f, 0.5f, 0.5f, 0.5f};
  std::unique_ptr<GameDataEngine> engine;
  CModelButeMgr models;
};

}  // namespace drev::test
