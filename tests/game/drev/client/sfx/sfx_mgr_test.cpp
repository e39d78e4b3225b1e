// The effect manager and the router: lists by id, the factory's failure paths, removal,
// game message 231 and the framing of effect messages.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/server/message_buffer.h"
#include "drev/shared/game_helpers.h"
#include "drev/client/sfx/sfx_create_structs.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "sfx_test_client.h"

using drev::compat::MessageBuffer;
using drev::test::SfxTestClient;
using drev::test::SfxTestHost;

namespace {

// What the probe effects saw, shared by every probe.
struct ProbeLog {
  // The counters live outside the effects because a failed or evicted probe is deleted before the
  // test can ask it anything. Tests start a new phase by assigning a fresh ProbeLog, which also
  // clears the failure switches.
  int made = 0, inits = 0, messageInits = 0, creates = 0, terms = 0, deletes = 0, updates = 0, serverMessages = 0;
  ObjectHandle lastHandle = 0;
  uint8_t firstPayloadByte = 0;
  uint8_t serverMessageByte = 0;
  const SFXCREATESTRUCT* lastStruct = nullptr;
  // Copies rather than pointers, so the tests can still read them after the router has returned,
  // however long the struct handed to Init lived.
  DEBRISCREATESTRUCT debris;
  PGCREATESTRUCT grid;
  bool failInit = false, failCreate = false, failUpdate = false;
};
ProbeLog g_log;

// The id is a template parameter because a factory is a plain function without arguments: each id
// gets its own MakeProbe instance, and GetSFXId can then prove which factory ran.
template <uint8_t Id>
class ProbeFX : public CSpecialFX {
 public:
  ProbeFX() { ++g_log.made; }
  ~ProbeFX() override { ++g_log.deletes; }
  bool Init(const SFXCREATESTRUCT* cs) override {
    ++g_log.inits;
    g_log.lastStruct = cs;
    // The casts tell which struct type arrived; a plain SFXCREATESTRUCT matches neither and leaves
    // both copies as they were.
    if (auto* d = dynamic_cast<const DEBRISCREATESTRUCT*>(cs)) g_log.debris = *d;
    if (auto* g = dynamic_cast<const PGCREATESTRUCT*>(cs)) g_log.grid = *g;
    // The base runs first, so a forced failure comes after the base has taken its data from the
    // struct, as a derived effect's own late failure would.
    return CSpecialFX::Init(cs) && !g_log.failInit;
  }
  bool InitFromMessage(ObjectHandle h, IKRMessage* msg) override {
    ++g_log.messageInits;
    g_log.lastHandle = h;
    // This read moves the message on by one byte before the base sees it. It yields the first byte
    // after the id only if the caller has already consumed the id.
    g_log.firstPayloadByte = msg ? msg->ReadU8() : 0;
    return CSpecialFX::InitFromMessage(h, msg) && !g_log.failInit;
  }
  bool CreateObject(IKRClient* c) override {
    ++g_log.creates;
    return CSpecialFX::CreateObject(c) && !g_log.failCreate;
  }
  void Term() override { ++g_log.terms; }
  bool Update() override {
    ++g_log.updates;
    // Returning false asks the manager to remove the effect in the same pass.
    return !g_log.failUpdate;
  }
  bool OnServerMessage(IKRMessage* msg) override {
    ++g_log.serverMessages;
    g_log.serverMessageByte = msg->ReadU8();
    return true;
  }
  uint8_t GetSFXId() const override { return Id; }
};

template <uint8_t Id>
CSpecialFX* MakeProbe() {
  return new ProbeFX<Id>();
}

// Puts a probe factory on every id for the test's life.
class SFXMgrTest : public ::testing::Test {
 protected:
  // The factories go in before the manager exists, so no effect it makes can come from a real
  // factory. The log is cleared first because it is global and keeps the counts of the previous
  // test.
  void SetUp() override {
    g_log = ProbeLog();
    // The sequence runs from 0 to 44 and Install adds 1, which gives ids 1 to 45; id 0 gets no
    // probe.
    Install(std::make_integer_sequence<uint8_t, 45>());
    mgr = std::make_unique<CSFXMgr>();
    mgr->SetHost(&host);
    ASSERT_TRUE(mgr->Init(&client));
  }
  void TearDown() override {
    // The manager goes first, so that it is gone before the factories change. These are static and
    // outlast the test, so the saved ones have to be put back for whatever runs next in the
    // process.
    mgr.reset();
    for (uint8_t id = 1; id < 46; ++id) CSFXMgr::SetFactory(id, saved[id]);
  }
  template <uint8_t... I>
  void Install(std::integer_sequence<uint8_t, I...>) {
    ((saved[I + 1] = CSFXMgr::SetFactory(I + 1, MakeProbe<I + 1>)), ...);
  }
  // Routes one message: the id, then the payload.
  void Route(ObjectHandle object, const std::vector<uint8_t>& bytes) {
    MessageBuffer* msg = MessageBuffer::CreateReader(bytes.data(), bytes.size());
    mgr->HandleSFXMsg(object, msg);
    msg->Release();
  }
  // Sums the lists by id only. The camera list is separate, so a live camera effect does not show
  // up in this count.
  int Live() {
    int n = 0;
    for (int id = 0; id < CSFXMgr::kNumSFXLists; ++id) n += static_cast<int>(mgr->List(id).Count());
    return n;
  }

  SfxTestClient client;
  SfxTestHost host;
  std::unique_ptr<CSFXMgr> mgr;
  // Indexed directly by id, hence 46 entries for ids 1 to 45, with entry 0 left null.
  SFXFactoryFn saved[46] = {};
};

TEST_F(SFXMgrTest, ListsTakeTheirCapacitiesAndEachIdItsOwnList) {
  const std::pair<int, uint32_t> capacities[] = {{0, 10},  {2, 1},   {6, 1},    {12, 200}, {15, 200}, {16, 100},
                                                 {24, 200}, {26, 500}, {29, 10}, {32, 20},  {37, 200}, {45, 10}};
  for (auto [id, capacity] : capacities) EXPECT_EQ(mgr->List(id).Capacity(), capacity) << "id " << id;
  EXPECT_EQ(mgr->Cameras().Capacity(), 20u);
  EXPECT_EQ(CSFXMgr::Current(), mgr.get());

  SFXCREATESTRUCT cs;
  for (uint8_t id : {3, 20, 41}) {
    CSpecialFX* fx = mgr->CreateSFX(id, &cs);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetSFXId(), id);
    EXPECT_EQ(mgr->List(id).Get(0), fx);
  }
  // The camera effect lives in the camera list, not in list 13.
  CSpecialFX* camera = mgr->CreateSFX(SFX_CAMERA, &cs);
  EXPECT_EQ(mgr->Cameras().Get(0), camera);
  EXPECT_EQ(mgr->List(SFX_CAMERA).Count(), 0u);
  // Id 0 has a list of capacity 10 but still makes nothing, so having a list is not enough; 46 and
  // 255 lie beyond the last id.
  for (int id : {0, 46, 255}) EXPECT_EQ(mgr->CreateSFX(static_cast<uint8_t>(id), &cs), nullptr);
}

TEST_F(SFXMgrTest, FailedStepsLeaveNothingAndNoListTakesAnOrphan) {
  struct Case {
    const char* name;
    bool failInit, failCreate, unallocated;
  } cases[] = {
      {"Init fails", true, false, false},
      {"CreateObject fails", false, true, false},
      {"the list was never allocated", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_log = ProbeLog();
    g_log.failInit = c.failInit;
    g_log.failCreate = c.failCreate;
    // Destroying the list lasts for the rest of the test, so this case has to come last, and the
    // check after the loop uses another id's list.
    if (c.unallocated) mgr->List(SFX_SMOKE).Destroy();
    SFXCREATESTRUCT cs;
    EXPECT_EQ(mgr->CreateSFX(SFX_SMOKE, &cs), nullptr);
    EXPECT_EQ(g_log.made, 1);
    // Whichever step fails, the half-made effect gets exactly one Term and one delete.
    EXPECT_EQ(g_log.terms, 1);
    EXPECT_EQ(g_log.deletes, 1);
    // A failed Init stops the sequence before CreateObject. With the unallocated list both steps
    // succeed and only the storing fails, so creates is 1 there.
    EXPECT_EQ(g_log.creates, c.failInit ? 0 : 1);
    EXPECT_EQ(Live(), 0);
  }
  // Neither struct nor message: no initialisation, still stored.
  g_log = ProbeLog();
  EXPECT_NE(mgr->CreateSFX(SFX_TRACER, nullptr), nullptr);
  EXPECT_EQ(g_log.inits + g_log.messageInits, 0);
  EXPECT_EQ(mgr->List(SFX_TRACER).Count(), 1u);
}

TEST_F(SFXMgrTest, AFullListEvictsItsFirstEntry) {
  SFXCREATESTRUCT cs;
  CSpecialFX* first = mgr->CreateSFX(SFX_PARTICLETRAIL, &cs);
  CSpecialFX* second = mgr->CreateSFX(SFX_PARTICLETRAIL, &cs);
  // By now this pointer refers to a deleted effect, so it may be compared but not dereferenced.
  EXPECT_NE(first, nullptr);
  // This list holds a single effect, so the second creation already finds it full and takes over
  // entry 0.
  EXPECT_EQ(mgr->List(SFX_PARTICLETRAIL).Get(0), second);
  EXPECT_EQ(g_log.deletes, 1);
  EXPECT_EQ(g_log.terms, 0);  // eviction deletes without Term
}

TEST_F(SFXMgrTest, RemovalByRequestByServerObjectAndOnLeavingTheWorld) {
  SFXCREATESTRUCT bound;
  bound.hServerObj = 77;
  SFXCREATESTRUCT loose;
  CSpecialFX* a = mgr->CreateSFX(SFX_SMOKE, &bound);
  mgr->CreateSFX(SFX_MARK, &bound);
  CSpecialFX* c = mgr->CreateSFX(SFX_SMOKE, &loose);
  ASSERT_TRUE(a && c);
  EXPECT_EQ(mgr->FindFX(SFX_SMOKE, 77), a);

  // Removal is in two stages: this call only flags the effects bound to object 77 and clears their
  // handle, so all three are still counted. The next manager pass takes the two flagged ones out,
  // with Term, and updates the one that is left.
  mgr->OnObjectRemove(77);
  EXPECT_TRUE(a->IsWaitingForRemove());
  EXPECT_EQ(a->GetServerObj(), 0u);
  EXPECT_EQ(Live(), 3);
  g_log.updates = 0;
  mgr->UpdateSpecialFX();
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(g_log.updates, 1);  // flagged effects are not updated
  EXPECT_EQ(g_log.terms, 2);

  g_log.failUpdate = true;  // Update false removes too
  mgr->UpdateSpecialFX();
  EXPECT_EQ(Live(), 0);
  g_log.failUpdate = false;

  mgr->CreateSFX(SFX_SMOKE, &loose);
  mgr->CreateSFX(SFX_CAMERA, &loose);
  mgr->RemoveAll();
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(mgr->Cameras().Count(), 1u);  // the camera list is untouched
  // The lists are already empty here; a repeated removal and a further pass have to cope with
  // that.
  mgr->RemoveAll();
  mgr->UpdateSpecialFX();
}

TEST_F(SFXMgrTest, ObjectMessagesReachTheBoundEffectAndMakeOnlyCharacterEffects) {
  // The object handle travels inside this message, between the id and the payload, whereas
  // HandleSFXMsg gets it as an argument.
  auto send = [&](uint8_t id, ObjectHandle object, uint8_t payload) {
    GameMessageWriter w;
    w.U8(id);
    w.Object(object);
    w.U8(payload);
    MessageBuffer* msg = MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr->HandleObjectFXMsg(msg);
    msg->Release();
  };
  send(SFX_STEAM, 50, 9);  // no effect, not a character: dropped
  EXPECT_EQ(g_log.made, 0);
  send(SFX_CHARACTER, 0, 9);  // no object: dropped
  EXPECT_EQ(g_log.made, 0);
  send(SFX_CHARACTER, 50, CFX_STEALTH);
  EXPECT_EQ(g_log.made, 1);
  // The payload reaches a newly made effect through OnServerMessage, just as it reaches an
  // existing one, so the message that creates the effect is not lost on it.
  EXPECT_EQ(g_log.serverMessageByte, CFX_STEALTH);
  ASSERT_NE(mgr->FindCharacterFX(50), nullptr);
  send(SFX_CHARACTER, 50, CFX_HEAT_ON);  // the existing one gets it
  EXPECT_EQ(g_log.made, 1);
  EXPECT_EQ(g_log.serverMessages, 2);
  // An id beyond the last list finds no effect and makes none, so the count stays at 2.
  send(200, 50, 1);
  EXPECT_EQ(g_log.serverMessages, 2);

  // The player's own character effect rebuilds the view weapon when it is up.
  host.viewWeaponUp = true;
  client.playerObject = 60;
  send(SFX_CHARACTER, 60, CFX_STATUS);
  // Exactly 1 also shows that the earlier messages for object 50, which is not the player's,
  // rebuilt nothing.
  EXPECT_EQ(host.rebuilds, 1);
}

TEST_F(SFXMgrTest, RouterFramesMessageBuiltIdsAndReadsStructsItself) {
  const uint8_t messageBuilt[] = {38, 19, 6, 36, 24, 30, 21, 35, 33, 3, 39, 28, 42, 40, 31};
  for (uint8_t id : messageBuilt) {
    g_log = ProbeLog();
    // For id 38 this sends the bytes 38 and 39 for object 938. The router consumes the id, so the
    // probe's first read must give 39; a 38 would mean that the id was left in the message.
    Route(900 + id, {id, static_cast<uint8_t>(id + 1)});
    EXPECT_EQ(g_log.messageInits, 1) << "id " << int(id);
    EXPECT_EQ(g_log.lastHandle, 900u + id);
    EXPECT_EQ(g_log.firstPayloadByte, id + 1);
    EXPECT_EQ(mgr->List(id).Count(), 1u);
  }

  // Debris: a router-read struct; the position truncated toward zero, the server object bound.
  g_log = ProbeLog();
  GameMessageWriter w;
  w.U8(SFX_DEBRIS);
  DebrisFX debris;
  debris.position = KRVector{-5.7f, 12.9f, 40000.0f};
  debris.debrisId = 3;
  WriteDebrisFX(w, debris);
  Route(0, std::vector<uint8_t>(w.Data(), w.Data() + w.Size()));
  EXPECT_EQ(g_log.inits, 1);
  // Truncation and rounding down differ only below zero: -5.7 becomes -5 here, where rounding down
  // would give -6.
  EXPECT_EQ(g_log.debris.vPos.x, -5.0f);
  EXPECT_EQ(g_log.debris.vPos.y, 12.0f);
  // 40000 is above 32767, the largest signed 16-bit value, so it comes back as 40000 - 65536 =
  // -25536.
  EXPECT_EQ(g_log.debris.vPos.z, 40000.0f - 65536.0f);  // wraps
  EXPECT_EQ(g_log.debris.nDebrisId, 3);
  EXPECT_TRUE(g_log.debris.bCollide);
  EXPECT_EQ(g_log.debris.fGravityScale, 1.0f);

  // A poly grid's 5:6:5 white arrives as (248, 252, 248); a truncated one reads as zeros.
  g_log = ProbeLog();
  // The writer still holds the debris message, and without this the grid would be appended to it.
  w.Clear();
  w.U8(SFX_POLYGRID);
  PolyGridFXBody grid;
  grid.dims = KRVector{1, 2, 3};
  grid.color1 = PackRGB565(KRVector{255, 255, 255});
  grid.numPolies = 16;
  WritePolyGridFX(w, grid);
  Route(44, std::vector<uint8_t>(w.Data(), w.Data() + w.Size()));
  // Five bits hold 255 as 31 and six bits as 63; scaled back that is 31 * 8 = 248 and 63 * 4 =
  // 252, so white does not return as 255.
  EXPECT_EQ(g_log.grid.Colour1(), (KRVector{248, 252, 248}));
  EXPECT_EQ(g_log.grid.hServerObj, 44u);
  EXPECT_EQ(g_log.grid.body.numPolies, 16);
  // Three payload bytes do not even fill the first float. The grid is still created from the
  // zeroed struct, which is why the list holds two afterwards.
  Route(45, {SFX_POLYGRID, 0, 0, 0x80});
  EXPECT_EQ(g_log.grid.body.dims, (KRVector{}));
  EXPECT_EQ(g_log.grid.body.numPolies, 0);
  EXPECT_EQ(mgr->List(SFX_POLYGRID).Count(), 2u);
}

TEST_F(SFXMgrTest, UnroutedIdsBelow32AreLoggedOnceAndMakeNothing) {
  for (uint8_t id : {0, 11, 13, 25, 26, 29, 32, 44, 45, 200}) {
    Route(5, {id, 1, 2, 3});
    Route(5, {id});
  }
  // Ids such as 26, 29 and 45 have both a probe factory and a list in this fixture, so a count of
  // 0 shows that the router itself drops them.
  EXPECT_EQ(g_log.made, 0);
  for (uint8_t id : {0, 11, 13, 25, 26, 29}) EXPECT_TRUE(CSFXMgr::WasUnroutedLogged(id)) << int(id);
  // Only ids below 32 are noted as unrouted; from 32 up they are dropped without a note.
  for (uint8_t id : {32, 44, 45}) EXPECT_FALSE(CSFXMgr::WasUnroutedLogged(id));
  // Nothing is routed without a client.
  CSFXMgr bare;
  // The byte is id 3, which the router does pass on when the manager has a client, so nothing
  // being made here is due to the missing Init.
  MessageBuffer* msg = MessageBuffer::CreateReader("\x03", 1);
  bare.HandleSFXMsg(1, msg);
  msg->Release();
  EXPECT_EQ(g_log.made, 0);
}

}  // namespace
