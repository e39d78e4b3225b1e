// The client bodies of the interface slots: client-world objects, message rotations,
// segment queries with their polygon handle, sounds through the sound front, the
// special-object slots and the static objects.
#include <gtest/gtest.h>

#include <cstring>

#include "app/base/cursor_hook.h"
#include "audio/sound_cache.h"
#include "audio/sound_context.h"
#include "audio/sound_front.h"
#include "audio/sound_warmup.h"
#include "audio/wav_decoder.h"
#include "client_test_env.h"
#include "engine/assets/vfs.h"
#include "engine/server/spatial_query.h"
#include "engine/world/model_service.h"
#include "support/assets/byte_writer.h"
#include "support/assets/dtx_writer.h"
#include "support/audio/sound_test_env.h"

namespace drev::test {
namespace {

using compat::ClientStores;

// CreateObject writes the handle through its first argument and returns that same pointer. One
// skin slot is filled here and the object's list must hold exactly one entry, so the unused slots
// of the request do not turn into empty skins.
TEST_F(ClientTest, CreateObjectCopiesTheRequest) {
  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ocs.flags = FLAG_VISIBLE | FLAG_SOLID;
  ocs.flags2 = 0x2;
  ocs.userFlags = 0x55;
  ocs.blendMode = 3;
  ocs.pos = {1, 2, 3};
  ocs.scale = {2, 2, 2};
  std::strcpy(ocs.name, "lamp");
  std::strcpy(ocs.fileName, "Models/Lamp.abc");
  std::strcpy(ocs.skinNames[0], "Skins/Lamp.dtx");
  ObjectHandle h = 0;
  EXPECT_EQ(client->CreateObject(&h, &ocs), &h);
  const compat::KRObject* o = compat::LookupObject(h);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type, OT_MODEL);
  EXPECT_EQ(o->name, "lamp");
  EXPECT_EQ(o->flags, ocs.flags);
  EXPECT_EQ(o->flags2, 0x2u);
  EXPECT_EQ(o->userFlags, 0x55u);
  EXPECT_EQ(o->blendMode, 3);
  EXPECT_EQ(o->fileName, "Models/Lamp.abc");
  EXPECT_EQ(o->skins, (std::vector<std::string>{"Skins/Lamp.dtx"}));
  EXPECT_EQ(o->scale.x, 2.0f);
  EXPECT_EQ(o->position.z, 3.0f);
  // Creation has to leave the client table current, since LookupObject takes a bare handle with no
  // table beside it.
  EXPECT_EQ(compat::GetCurrentTable(), &clientTable);

  // A null request still writes the output: the stale 99 becomes 0, so a caller cannot mistake an
  // old handle for a new object.
  ObjectHandle none = 99;
  EXPECT_EQ(client->CreateObject(&none, nullptr), &none);
  EXPECT_EQ(none, 0u);
}

// Getters on a handle that resolves to nothing still fill their outputs with usable values:
// position zero, the identity rotation, scale 1 and colour 1. The return codes are not uniform,
// though: GetObjectPos answers KR_OK while GetObjectUserFlags and GetObjectDims answer KR_ERROR.
// Position and rotation start from other values, so an output left untouched would fail the
// checks.
TEST_F(ClientTest, ObjectGettersOfAMissingObjectAnswerNeutrally) {
  // This test has created no object so far, so the handle cannot resolve.
  const ObjectHandle missing = MakeObjectHandle(0x8123, 7);
  KRVector pos{9, 9, 9}, scale;
  KRRotation rot{1, 1, 1, 1};
  EXPECT_EQ(client->GetObjectPos(missing, &pos), KR_OK);
  EXPECT_EQ(pos.x, 0.0f);
  EXPECT_EQ(client->GetObjectPos(missing, nullptr), KR_ERROR);
  EXPECT_EQ(client->GetObjectRotation(missing, &rot), KR_OK);
  EXPECT_EQ(rot.w, 1.0f);
  EXPECT_EQ(rot.x, 0.0f);
  client->GetObjectScale(missing, &scale);
  EXPECT_EQ(scale.y, 1.0f);
  float r = 0, a = 0;
  // Null outputs are skipped one by one; red and alpha are still written although green and blue
  // are null.
  client->GetObjectColor(missing, &r, nullptr, nullptr, &a);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(a, 1.0f);
  uint32_t flags = 5;
  EXPECT_EQ(client->GetObjectUserFlags(missing, &flags), KR_ERROR);
  uint16_t code = 9;
  EXPECT_EQ(client->GetContainerCode(missing, &code), 0u);
  EXPECT_EQ(code, 0);
  uint32_t w = 0, h = 0;
  // No screen information has been set on this client, and surface 0 then measures 640 by 480.
  client->GetSurfaceDims(0, &w, &h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);

  const ObjectHandle o = NewObject(OT_MODEL);
  compat::LookupObject(o)->containerCode = 12;
  EXPECT_EQ(client->GetContainerCode(o, &code), 1u);
  EXPECT_EQ(code, 12);
  const KRVector bad{NAN, 0, 0};
  const KRVector good{5, 6, 7};
  EXPECT_EQ(client->SetObjectPos(o, &good), KR_OK);
  EXPECT_EQ(client->SetObjectPos(o, &bad), KR_OK);  // refused, the object keeps its place
  client->GetObjectPos(o, &pos);
  EXPECT_EQ(pos.y, 6.0f);
  // This rotation has length 2, so storing it normalised gives w = 2 / 2 = 1.
  const KRRotation unnormalised{0, 0, 0, 2};
  client->SetObjectRotation(o, &unnormalised);
  client->GetObjectRotation(o, &rot);
  EXPECT_FLOAT_EQ(rot.w, 1.0f);

  // The movement's physics slots: a missing object answers zero and refuses changes; a box
  // that is not finite is refused and the object keeps its own.
  KRVector dims{1, 1, 1};
  EXPECT_EQ(client->GetObjectDims(missing, &dims), KR_ERROR);
  EXPECT_EQ(dims.x, 0.0f);
  EXPECT_EQ(client->SetObjectDims(missing, &good), KR_ERROR);
  EXPECT_EQ(client->MoveObjectTo(missing, &good, 1), KR_ERROR);
  EXPECT_EQ(client->GetObjectTeleportSerial(missing), 0u);
  EXPECT_EQ(client->SetObjectDims(o, &good), KR_OK);
  // Unlike SetObjectPos, which swallows the same NaN vector with KR_OK, this setter reports the
  // refusal. The next read must still return the box 5, 6, 7 set just before.
  EXPECT_EQ(client->SetObjectDims(o, &bad), KR_ERROR);
  EXPECT_EQ(client->GetObjectDims(o, &dims), KR_OK);
  EXPECT_EQ(dims, good);
  // The serial is written straight into the object so that the getter can be checked without a
  // teleport taking place.
  compat::LookupObject(o)->teleportSerial = 4;
  EXPECT_EQ(client->GetObjectTeleportSerial(o), 4u);
  const KRVector there{50, 60, 70};
  EXPECT_EQ(client->MoveObjectTo(o, &there, 1), KR_OK);  // placed: no collision world here
  client->GetObjectPos(o, &pos);
  EXPECT_EQ(pos, there);
}

// Two rotations reach the message: q, and the identity that stands in for a null one. Each is four
// floats of 4 bytes, so 2 x 16 = 32 bytes; the write to a null message must add nothing and must
// not crash.
TEST_F(ClientTest, RotationsTravelAsFourFloats) {
  IKRMessage* m = client->CreateMessage();
  const KRRotation q{0.1f, -0.2f, 0.3f, 0.9f};
  client->WriteMsgRotation(m, &q);
  client->WriteMsgRotation(m, nullptr);  // the identity
  client->WriteMsgRotation(nullptr, &q);
  uint64_t n = 0;
  static_cast<compat::MessageBuffer*>(m)->GetWrittenBytes(&n);
  EXPECT_EQ(n, 32u);
  // The clone is a separate object with its own lifetime: it is released below, while the original
  // goes back through FreeMessage.
  compat::MessageBuffer* reader = static_cast<compat::MessageBuffer*>(m)->CloneAsReader();
  KRRotation back, identity{5, 5, 5, 5};
  client->ReadMsgRotation(reader, &back);
  client->ReadMsgRotation(reader, &identity);
  // A byte comparison, because rotations must come through bit for bit, with no rounding or
  // packing on the way.
  EXPECT_EQ(std::memcmp(&back, &q, sizeof q), 0);
  EXPECT_EQ(identity.w, 1.0f);
  EXPECT_EQ(identity.x, 0.0f);
  // Reading from a null message overwrites the output with the identity instead of leaving q in
  // it.
  client->ReadMsgRotation(nullptr, &back);
  EXPECT_EQ(back.w, 1.0f);
  reader->Release();
  client->FreeMessage(m);
}

// The collision layer's seams replaced by fixed answers.
struct FakeTraces {
  // The query hooks are plain function pointers, which leave no place for a fixture pointer, so
  // the canned answers have to be static. They therefore outlive a test: SetUp resets the three
  // flags and the world trace, and a test that uses the model or object trace sets the fields it
  // relies on.
  static inline bool worldHit = false, modelHit = false, objectHit = false;
  static inline compat::SpatialTrace world, model, object;
  static inline ObjectHandle modelObject = 0, objectObject = 0;
  static inline std::vector<std::string> names{"Tex/Stone.dtx"};
  static bool World(const KRVector&, const KRVector&, void*, void*, bool, compat::SpatialTrace& out) {
    // The trace is written on a miss as well; the returned flag alone says whether it counts. The
    // other two fakes do the same.
    out = world;
    return worldHit;
  }
  static bool Models(const KRVector&, const KRVector&, compat::SpatialTrace& out, ObjectHandle* h) {
    out = model;
    *h = modelObject;
    return modelHit;
  }
  static bool Objects(const KRVector&, const KRVector&, const IntersectQuery&, compat::SpatialTrace& out,
                      ObjectHandle* h) {
    out = object;
    *h = objectObject;
    return objectHit;
  }
};

// Replaces the three process-wide collision hooks for the length of one test. The previous set is
// kept in hooks_ and put back in TearDown, so tests that run later in the same process see the
// hooks they expect.
class IntersectTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A copy of the whole hook set, taken before the first replacement; copying later would save
    // the fakes.
    hooks_ = compat::GetSpatialQueryHooks();
    compat::GetSpatialQueryHooks().intersectWorld = &FakeTraces::World;
    compat::GetSpatialQueryHooks().intersectWorldModels = &FakeTraces::Models;
    compat::GetSpatialQueryHooks().intersectObjects = &FakeTraces::Objects;
    // A non-null tree is what marks a world as loaded. The fakes ignore the pointers they receive,
    // so the address of an int is enough.
    compat::GetEngineGlobals().collisionTree = &tree_;
    DtxSpec dtx;
    // The texture's user flags are where the surface type in the polygon handle comes from; the
    // tests expect 0x12 out of this value.
    dtx.user_flags = 0x00AB0012;
    const std::string bytes = WriteDtx(dtx);
    vfs_.AddMemoryFile("Tex/Stone.dtx", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    FakeTraces::worldHit = FakeTraces::modelHit = FakeTraces::objectHit = false;
    FakeTraces::world = {};
    // Point and fraction agree: half way along the segment from z = 0 to z = 100 is z = 50.
    FakeTraces::world.point = {0, 0, 50};
    FakeTraces::world.fraction = 0.5f;
    FakeTraces::world.textureIndex = 0;
    FakeTraces::world.textureNames = &FakeTraces::names;
    FakeTraces::world.word = 0x11;
    query_.from = {0, 0, 0};
    query_.to = {0, 0, 100};
  }
  void TearDown() override {
    compat::GetSpatialQueryHooks() = hooks_;
    // The pointer refers to a member of this fixture, so it is cleared before the fixture goes
    // away.
    compat::GetEngineGlobals().collisionTree = nullptr;
    ClientTest::TearDown();
  }
  compat::SpatialQueryHooks hooks_;
  int tree_ = 0;
  drev::assets::VFS vfs_;
  IntersectQuery query_;
  IntersectInfo info_;
};

TEST_F(IntersectTest, WorldHitCarriesTheTexturesSurfaceType) {
  FakeTraces::worldHit = true;
  EXPECT_EQ(client->IntersectSegment(&query_, &info_), 1u);
  EXPECT_EQ(info_.poly, INVALID_HPOLY);  // no file system: no polygon handle
  EXPECT_EQ(HandleIndex(info_.object), compat::ObjectTable::kWorldObjectIndex);
  client->SetFileSystem(&vfs_);
  ASSERT_EQ(client->IntersectSegment(&query_, &info_), 1u);
  // The handle is 0x40000000 with the texture's 0x12 in its low bits; the 0x00AB0000 part of the
  // user flags does not appear in it. GetPolySurfaceType below gets 0x12 back from the handle.
  EXPECT_EQ(info_.poly, 0x40000012u);
  EXPECT_EQ(info_.traceWord, 0x11u);
  EXPECT_EQ(info_.point.z, 50.0f);
  uint32_t surface = 0;
  EXPECT_EQ(client->GetPolySurfaceType(info_.poly, &surface), KR_OK);
  EXPECT_EQ(surface, 0x12u);
  // The invalid handle is not an error: the call succeeds and replaces the earlier 0x12 with 0.
  EXPECT_EQ(client->GetPolySurfaceType(INVALID_HPOLY, &surface), KR_OK);
  EXPECT_EQ(surface, 0u);

  // A hit 0.3 units before the end point is no hit.
  FakeTraces::world.point = {0, 0, 99.7f};
  // The fraction is still 0.5, so the refusal comes from the distance between the hit point and
  // the end of the segment: 100 - 99.7 = 0.3.
  EXPECT_EQ(client->IntersectSegment(&query_, &info_), 0u);
  compat::GetEngineGlobals().collisionTree = nullptr;
  // The point goes back to a good hit, which leaves the missing tree as the sole reason for the
  // next refusal.
  FakeTraces::world.point = {0, 0, 50};
  EXPECT_EQ(client->IntersectSegment(&query_, &info_), 0u);  // no world loaded
}

// One row of the nearest-hit table. The fractions are to be read against the world hit, which
// SetUp places at 0.5; flags 1 asks for objects as well as the world.
struct ObjectPassCase {
  const char* name;
  uint32_t flags;
  bool modelHit;
  float modelFraction;
  bool filterAccepts;
  bool objectHit;
  float objectFraction;
  int expected;  // 0 world, 1 world model, 2 object
};

TEST_F(IntersectTest, ObjectPassPicksTheNearestAcceptedHit) {
  // The world hit at 0.5 is the yardstick. A world model at 0.5005 lies 0.0005 behind it and still
  // wins, while one at 0.6 loses, so the comparison has a small tolerance in favour of world
  // models. Between a model at 0.3 and an object at 0.2 the object wins. With flags 0 even an
  // object at 0.05 is ignored.
  const ObjectPassCase cases[] = {
      {"objects not asked for", 0, true, 0.1f, true, true, 0.05f, 0},
      {"world model just behind the world counts", 1, true, 0.5005f, true, false, 0, 1},
      {"world model further behind does not", 1, true, 0.6f, true, false, 0, 0},
      {"filter refuses the world model", 1, true, 0.1f, false, false, 0, 0},
      {"object nearer than the world model", 1, true, 0.3f, true, true, 0.2f, 2},
      {"object behind the world", 1, false, 0, true, true, 0.7f, 0},
  };
  for (const ObjectPassCase& c : cases) {
    FakeTraces::worldHit = true;
    FakeTraces::modelHit = c.modelHit;
    FakeTraces::model.fraction = c.modelFraction;
    // 77 and 88 are mere labels that show which pass supplied the answer; the test does not look
    // the handles up.
    FakeTraces::modelObject = 77;
    FakeTraces::objectHit = c.objectHit;
    FakeTraces::object.fraction = c.objectFraction;
    FakeTraces::objectObject = 88;
    // The filter must convert to a plain function pointer, so the lambda cannot capture; it reads
    // this static instead. The value is assigned on a separate line because a static initialiser
    // would run for the first case and no other.
    static bool accepts;
    accepts = c.filterAccepts;
    query_.flags = c.flags;
    query_.filter = [](ObjectHandle, void*) { return accepts ? 1 : 0; };
    ASSERT_EQ(client->IntersectSegment(&query_, &info_), 1u) << c.name;
    // Indexed by the case's expected column: 0 world, 1 world model, 2 object.
    const ObjectHandle expected[] = {MakeObjectHandle(compat::ObjectTable::kWorldObjectIndex, 0), 77, 88};
    EXPECT_EQ(info_.object, expected[c.expected]) << c.name;
  }
}

// Runs the client against a loopback sound system with one cached sound. The front, cache and
// context are process-wide, so they are reset on both sides of a test.
class ClientSoundTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    system_ = MakeLoopbackSoundSystem();
    ASSERT_NE(system_, nullptr);
    audio::ResetSoundFrontForTest();
    audio::SoundCache::Instance().Clear();
    // The reader returns no bytes for any path, so the samples of snd/tone.wav have to come from
    // the cache entry inserted below.
    audio::InstallSoundFiles(
        system_.get(), [](const char*) { return std::vector<uint8_t>{}; },
        [](const char* path) { return std::string(path) == "snd/known.wav"; });
    // 44100 samples are what GetSoundDuration later reports as one second.
    audio::WavData tone = *MakeSound(std::vector<int16_t>(44100, 8000));
    audio::SoundCache::Instance().Insert("snd/tone.wav", std::move(tone));
  }
  void TearDown() override {
    audio::SoundWarmup::Instance().ResetForTest();
    // The context is cleared while system_ is still alive, since that member is destroyed with the
    // fixture, after TearDown.
    audio::ClearSoundContext();
    audio::ResetSoundFrontForTest();
    audio::SoundCache::Instance().Clear();
    ClientTest::TearDown();
  }
  // Declared before system_, so it is built first and destroyed last.
  ManualSoundClock clock_;
  std::unique_ptr<audio::SoundSystem> system_;
};

TEST_F(ClientSoundTest, PlaySoundGoesThroughTheSoundFront) {
  EXPECT_EQ(client->PlaySound(nullptr), KR_MISSING_OUTPUT);
  PlaySoundInfo info;
  // The handle field is an output even when there is nothing to play: the stale 1234 must come
  // back as 0.
  info.soundHandle = 1234;
  EXPECT_EQ(client->PlaySound(&info), KR_OK);  // no file: handle 0, the front untouched
  EXPECT_EQ(info.soundHandle, 0u);

  std::strcpy(info.fileName, "snd/tone.wav");
  info.flags = 0;  // the client asks for the handle itself
  EXPECT_EQ(client->PlaySound(&info), KR_OK);
  ASSERT_NE(info.soundHandle, 0u);
  EXPECT_EQ(client->IsSoundDone(info.soundHandle), 0u);
  float seconds = 0;
  EXPECT_EQ(client->GetSoundDuration(info.soundHandle, &seconds), KR_OK);
  EXPECT_FLOAT_EQ(seconds, 1.0f);
  const KRVector there{1, 2, 3};
  // A null position is refused even though the handle belongs to a playing sound.
  EXPECT_EQ(client->SetSoundPosition(info.soundHandle, nullptr), KR_MISSING_OUTPUT);
  EXPECT_EQ(client->SetSoundPosition(info.soundHandle, &there), KR_OK);
  EXPECT_EQ(client->KillSound(info.soundHandle), KR_OK);
  EXPECT_EQ(client->IsSoundDone(info.soundHandle), 1u);

  // A play that fails still returns KR_OK. The caller can tell from the zero handle, and the log
  // names the file.
  std::strcpy(info.fileName, "snd/missing.wav");
  info.soundHandle = 99;
  EXPECT_EQ(client->PlaySound(&info), KR_OK);
  EXPECT_EQ(info.soundHandle, 0u);
  EXPECT_TRUE(LogHas("EngineClient::PlaySound: failed to play 'snd/missing.wav'"));

  audio::SoundVector p{4, 5, 6};
  audio::SetListener(0, &p, nullptr);
  uint32_t inside = 7;
  KRVector pos;
  // The null third output is skipped, while the inside flag and the position are still written.
  client->GetListener(&inside, &pos, nullptr);
  EXPECT_EQ(inside, 0u);
  EXPECT_EQ(pos.z, 6.0f);
  float level = 0;
  EXPECT_EQ(client->GetSoundLevel(12345, 0.1f, nullptr), KR_MISSING_OUTPUT);
  // An unknown handle is not an error here either; the level -1 is how the caller learns that
  // there is no such sound.
  EXPECT_EQ(client->GetSoundLevel(12345, 0.1f, &level), KR_OK);
  EXPECT_EQ(level, -1.0f);
}

// Every play fails without a sound device: the first is said once, the rest are only counted
// (a game plays a sound for every step and shot). A started system still names each failure.
TEST_F(ClientTest, PlaysWithoutASoundDeviceAreSaidOnceNotOnceASound) {
  audio::SoundSystem notStarted;  // what a machine without a sound card is left with
  std::unique_ptr<audio::SoundSystem> started = MakeLoopbackSoundSystem();
  ASSERT_NE(started, nullptr);
  struct Case {
    const char* what;
    // Borrowed: the systems live in the locals above, and the null entry stands for having none.
    audio::SoundSystem* system;
    int unavailable, failed;  // lines after three plays
  };
  const Case cases[] = {{"no sound system", nullptr, 1, 0},
                        {"a system that did not start", &notStarted, 1, 0},
                        {"a started system, files it does not have", started.get(), 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogRing::Instance().ResetForTest();
    // The "already said" state and the drop counter must start afresh, because the first two cases
    // each expect a notice of their own.
    audio::ResetSoundFrontForTest();
    audio::InstallSoundFiles(
        c.system, [](const char*) { return std::vector<uint8_t>{}; }, [](const char*) { return false; });
    // snd/step.wav is both first and last, so a notice repeated on the third play would raise the
    // count to 2 instead of 1.
    for (const char* file : {"snd/step.wav", "snd/shot.wav", "snd/step.wav"}) {
      PlaySoundInfo info;
      std::strcpy(info.fileName, file);
      info.soundHandle = 99;
      EXPECT_EQ(client->PlaySound(&info), KR_OK);
      EXPECT_EQ(info.soundHandle, 0u);
    }
    int unavailable = 0, failed = 0;
    for (const std::string& line : LogRing::Instance().NewestLines()) {
      // The comparison yields 0 or 1, so this adds up the matching lines.
      unavailable += line.find("Sound is unavailable: 'snd/step.wav'") != std::string::npos;
      failed += line.find("EngineClient::PlaySound: failed to play") != std::string::npos;
    }
    EXPECT_EQ(unavailable, c.unavailable);
    EXPECT_EQ(failed, c.failed);
    // The counter includes the play that was announced, hence 3 and not 2. A started system that
    // lacks the file does not count as missing output.
    EXPECT_EQ(audio::SoundsDroppedWithoutOutput(), c.system == started.get() ? 0u : 3u);
    // The installed system pointer is dropped before the locals it refers to go out of scope.
    audio::ClearSoundContext();
  }
  audio::ResetSoundFrontForTest();
}

TEST_F(ClientTest, SpecialObjectSlotsCheckTheObjectType) {
  const ObjectHandle particles = NewObject(OT_PARTICLESYSTEM);
  const ObjectHandle grid = NewObject(OT_POLYGRID);
  const ObjectHandle lines = NewObject(OT_LINESYSTEM);
  const ObjectHandle canvas = NewObject(OT_CANVAS);

  // An object of the wrong type gets the same KR_MISSING_OUTPUT as a null name. KR_ERROR is kept
  // for a grid that has not been through InitPolyGrid yet; once that has run, the same call
  // succeeds.
  EXPECT_EQ(client->SetPolyGridTexture(particles, "Tex/Water.dtx"), KR_MISSING_OUTPUT);
  EXPECT_EQ(client->SetPolyGridTexture(grid, nullptr), KR_MISSING_OUTPUT);
  EXPECT_EQ(client->SetPolyGridTexture(grid, "Tex/Water.dtx"), KR_ERROR);  // no record yet
  // InitPolyGrid answers 1 for success and 0 for failure, the opposite sense of a result code
  // where KR_OK means success.
  EXPECT_EQ(client->InitPolyGrid(particles, 4, 4, 0), 0u);
  EXPECT_EQ(client->InitPolyGrid(grid, 10, 20, 0), 1u);
  EXPECT_EQ(client->SetPolyGridTexture(grid, "Tex/Water.dtx"), KR_OK);
  uint8_t* heights = nullptr;
  uint32_t w = 0, h = 0;
  PolyGridColor* colors = nullptr;
  ASSERT_EQ(client->GetPolyGridInfo(grid, &heights, &w, &h, &colors), KR_OK);
  EXPECT_EQ(w * h, 200u);
  ASSERT_NE(heights, nullptr);
  ASSERT_NE(colors, nullptr);
  // The fitted position is the middle of the box: (0 + 100) / 2 = 50, (-127 + 127) / 2 = 0 and (0
  // + 200) / 2 = 100. For the 10 by 20 grid the scale is 100 / 10 = 10 along x and 200 / 20 = 10
  // along z, and a height span of 254 gives about 1 along y.
  const KRVector lo{0, -127, 0}, hi{100, 127, 200};
  KRVector position, scale;
  EXPECT_EQ(client->FitPolyGrid(grid, &lo, &hi, &position, nullptr), KR_MISSING_OUTPUT);
  ASSERT_EQ(client->FitPolyGrid(grid, &lo, &hi, &position, &scale), KR_OK);
  EXPECT_FLOAT_EQ(position.x, 50);
  EXPECT_FLOAT_EQ(position.y, 0);
  EXPECT_FLOAT_EQ(position.z, 100);
  EXPECT_FLOAT_EQ(scale.x, 10);
  EXPECT_NEAR(scale.y, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(scale.z, 10);

  EXPECT_EQ(client->SetupParticleSystem(grid, "Tex/Spark.dtx", -10, 0, 2), KR_MISSING_OUTPUT);
  EXPECT_EQ(client->SetupParticleSystem(particles, "Tex/Spark.dtx", -10, 0, 2), KR_OK);
  // A line system is refused with a null particle, so callers have to check the result before
  // writing to it.
  EXPECT_EQ(client->AddParticle(lines, nullptr, nullptr, nullptr, 1), nullptr);
  const KRVector at{1, 2, 3};
  KRParticle* p = client->AddParticle(particles, &at, nullptr, nullptr, 2.5f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->size, 2.0f);
  KRParticle *first = nullptr, *last = nullptr;
  EXPECT_EQ(client->GetParticles(particles, &first, &last), 1u);
  EXPECT_EQ(first, p);
  EXPECT_EQ(client->GetParticles(grid, &first, &last), 0u);
  float life = 0;
  client->GetParticleTotalLifetime(particles, p, &life);
  EXPECT_EQ(life, 2.5f);
  // A null particle gives lifetime 0, replacing the 2.5 left in the variable by the call before.
  client->GetParticleLifetime(particles, nullptr, &life);
  EXPECT_EQ(life, 0.0f);

  EXPECT_EQ(client->AddLine(particles, nullptr), nullptr);
  // A null description still makes a line, with defaults; the check below finds its second end
  // point at alpha 1.
  KRLine* line = client->AddLine(lines, nullptr);
  ASSERT_NE(line, nullptr);
  KRLineInfo info;
  client->GetLineInfo(line, &info);
  EXPECT_EQ(info.points[1].a, 1.0f);
  // Passing null starts the walk and passing a line asks for its successor; null marks the end.
  EXPECT_EQ(client->GetNextLine(lines, nullptr), line);
  EXPECT_EQ(client->GetNextLine(lines, line), nullptr);

  EXPECT_EQ(client->SetCanvasFn(0, nullptr, nullptr), KR_ERROR);
  EXPECT_EQ(client->SetCanvasRadius(canvas, 40), KR_OK);

  // Removing an object drops its records with it.
  const compat::KRObject* pRecord = compat::LookupObject(particles);
  EXPECT_EQ(client->RemoveObject(particles), KR_OK);
  // The stores are searched by object pointer, which had to be fetched while the handle still
  // resolved. The record must be gone as soon as RemoveObject returns, before the table is
  // flushed.
  EXPECT_EQ(ClientStores::Instance().FindParticleSystem(pRecord), nullptr);
  EXPECT_EQ(ClientStores::Instance().LiveParticles(), 0u);
  client->RemoveObject(grid);
  client->RemoveObject(lines);
  client->RemoveObject(canvas);
  // The handle is checked after the flush, the step that completes removals in the table.
  clientTable.FlushRemovals();
  EXPECT_EQ(compat::LookupObject(particles), nullptr);
}

TEST_F(ClientTest, FixedAnswersAndStaticObjects) {
  // Index 2 is out of range for writing, yet reading it back gives a neutral 1 instead of the
  // refused 3. Index 0 accepts the same values.
  EXPECT_EQ(client->SetGlobalPanInfo(2, 1, 2, 3, 4), KR_ERROR);
  EXPECT_EQ(client->GetGlobalPan(2).values[2], 1.0f);
  EXPECT_EQ(client->SetGlobalPanInfo(0, 1, 2, 3, 4), KR_OK);
  EXPECT_EQ(client->SetGlobalPanTexture(0, "Sky/Clouds.dtx"), KR_OK);
  EXPECT_EQ(client->GetGlobalPan(0).values[3], 4.0f);
  EXPECT_EQ(client->GetGlobalPan(0).texture, "Sky/Clouds.dtx");
  client->SetGlobalPanTexture(0, nullptr);
  EXPECT_EQ(client->GetGlobalPan(0).texture, "");

  int32_t id = 5;
  EXPECT_EQ(client->GetLocalClientID(&id), KR_OK);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(client->GetPointStatus(nullptr), KR_MISSING_OUTPUT);
  const KRVector anywhere;
  EXPECT_EQ(client->GetPointStatus(&anywhere), KR_UNSUPPORTED);
  EXPECT_EQ(client->Reserved148(), 1u);
  EXPECT_EQ(client->Reserved223(), 1u);
  EXPECT_EQ(client->Reserved183(), 0.0f);
  EXPECT_EQ(client->GetSpareServices(), client->GetSpareServices());
  // Starts as a non-null pointer so that the check below proves a failed CreateVideo clears it.
  void* video = &id;
  EXPECT_EQ(client->GetVideoMgr()->CreateVideo("Movies/Intro.bik", 0, &video), KR_ERROR);
  EXPECT_EQ(video, nullptr);

  // Static because the hook lambda captures nothing. It is cleared by hand since its contents
  // would survive a repeated run in the same process.
  static std::vector<bool> shown;
  shown.clear();
  engine::SetCursorHook([](bool show) { shown.push_back(show); });
  IKRCursor* cursor = client->GetCursor();
  cursor->SetCursorMode(1);
  cursor->SetCursorMode(0);
  cursor->RefreshCursor();
  uint32_t mode = 9;
  cursor->GetCursorMode(&mode);
  EXPECT_EQ(mode, 0u);
  // Mode 1 shows the cursor and mode 0 hides it; the third entry comes from RefreshCursor, which
  // sends the current mode to the hook again.
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(cursor->IsCursorModeAvailable(2), KR_NO);
  // The hook is process-wide and would go on recording into the list during later tests.
  engine::SetCursorHook(nullptr);

  // Without a renderer the scene calls still answer consistently.
  EXPECT_EQ(client->End3D(), KR_NOT_IN_SCENE);
  EXPECT_EQ(client->Start3D(), KR_OK);
  // A second start is refused but does not disturb the open scene, so the End3D that follows still
  // succeeds.
  EXPECT_EQ(client->Start3D(), KR_ALREADY_IN_SCENE);
  EXPECT_EQ(client->End3D(), KR_OK);
}

// Slots 15, 44 to 50 and 142 are the model service's.
TEST_F(ClientTest, ModelSlotsReachTheModelService) {
  EXPECT_EQ(client->GetModelManager(), compat::GetModelManager());
  const NodeControlFn control = [](ObjectHandle, uint32_t, float*, void*) {};
  EXPECT_EQ(client->SetNodeControl(MakeObjectHandle(0x8123, 3), control, nullptr), KR_ERROR);
  const ObjectHandle o = NewObject(OT_MODEL);
  // The function and the user pointer are stored unchanged on the object, which the next two
  // checks read directly.
  EXPECT_EQ(client->SetNodeControl(o, control, this), KR_OK);
  EXPECT_EQ(compat::LookupObject(o)->nodeControl, control);
  EXPECT_EQ(compat::LookupObject(o)->nodeControlUser, this);
  EXPECT_EQ(client->GetAnimIndex(o, "Idle_0"), 0xFFFFFFFFu);  // no model file
  client->SetModelLooping(o, 0);
  EXPECT_EQ(client->GetModelLooping(o), 0u);
}

TEST_F(ClientTest, OpenFileReadsThroughTheFileSystem) {
  // A non-null dummy that is not dereferenced: it shows that a failed open sets the output to
  // null.
  IKRStream* stream = reinterpret_cast<IKRStream*>(1);
  EXPECT_EQ(client->OpenFile("Attributes/Fonts.txt", &stream), KR_ERROR);  // no file system
  EXPECT_EQ(stream, nullptr);
  drev::assets::VFS vfs;
  vfs.AddMemoryFile("Attributes/Fonts.txt", ToBytes("abc"));
  client->SetFileSystem(&vfs);
  // The file was added as Attributes/Fonts.txt; lookup ignores case and accepts a backslash as a
  // separator.
  ASSERT_EQ(client->OpenFile("attributes\\fonts.txt", &stream), KR_OK);
  uint32_t length = 0;
  stream->GetLen(&length);
  EXPECT_EQ(length, 3u);
  // The caller owns an opened stream and has to release it.
  stream->Release();
  EXPECT_EQ(client->OpenFile("Attributes/None.txt", &stream), KR_ERROR);
}

}  // namespace
}  // namespace drev::test
