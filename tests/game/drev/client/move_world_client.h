#pragma once
// A client engine interface for the movement's tests and benchmark: the object state, the
// segment and container queries and the moves go to a real engine client over a collision
// scene (the client collision the program uses); time, frame time, input commands and
// console variables come from fields, and the game messages are recorded.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/client/engine_client.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/shared/game_messages.h"
#include "shell_test_client.h"
#include "support/world/collision_scene.h"

namespace drev::test {

class MoveWorldClient : public ShellTestClient {
 public:
  explicit MoveWorldClient(CollisionScene& scene) : scene_(scene) {
    drev::compat::InstallSpatialQueryCollision();
    frameTime = 1.0f / 60.0f;
  }
  ~MoveWorldClient() override { drev::compat::GetEngineWorlds().clientPlayerObject = 0; }

  // The player: a solid model with the standing box, feet at `feet`, flagged as characters
  // are (gravity, and 0x40000: the collision steps it up ledges of 32).
  ObjectHandle AddPlayer(const KRVector& feet) {
    drev::compat::KRObject* o =
        scene_.AddModel("player", {feet.x, feet.y + 53, feet.z}, {24, 53, 24}, FLAG_SOLID | FLAG_VISIBLE | FLAG_GRAVITY | 0x40000);
    clientObject = scene_.HandleOf(o);
    drev::compat::GetEngineWorlds().clientPlayerObject = clientObject;
    return clientObject;
  }
  // A volume with a container code (not solid: the player moves through it).
  ObjectHandle AddContainer(const KRVector& min, const KRVector& max, uint16_t code) {
    const KRVector centre{(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    const KRVector half{(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2};
    drev::compat::KRObject* o = scene_.AddModel("volume", centre, half, FLAG_CONTAINER);
    o->containerCode = code;
    return scene_.HandleOf(o);
  }
  drev::compat::KRObject* Player() { return drev::compat::LookupObject(clientObject); }
  KRVector Feet() {
    const drev::compat::KRObject* o = Player();
    return {o->position.x, o->position.y - o->dims.y, o->position.z};
  }

  KRRESULT GetObjectPos(ObjectHandle o, KRVector* p) override { return real.GetObjectPos(o, p); }
  KRRESULT SetObjectPos(ObjectHandle o, const KRVector* p) override { return real.SetObjectPos(o, p); }
  KRRESULT GetObjectRotation(ObjectHandle o, KRRotation* r) override { return real.GetObjectRotation(o, r); }
  KRRESULT SetObjectRotation(ObjectHandle o, const KRRotation* r) override { return real.SetObjectRotation(o, r); }
  uint32_t GetObjectFlags(ObjectHandle o) override { return real.GetObjectFlags(o); }
  KRRESULT GetObjectDims(ObjectHandle o, KRVector* d) override { return real.GetObjectDims(o, d); }
  KRRESULT SetObjectDims(ObjectHandle o, const KRVector* d) override { return real.SetObjectDims(o, d); }
  KRRESULT MoveObjectTo(ObjectHandle o, const KRVector* p, uint32_t f) override {
    ++moves;
    return real.MoveObjectTo(o, p, f);
  }
  uint32_t GetObjectTeleportSerial(ObjectHandle o) override { return real.GetObjectTeleportSerial(o); }
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* i) override {
    ++segments;
    return real.IntersectSegment(q, i);
  }
  uint32_t FindContainersAtPoint(const KRVector* p, ObjectHandle* h, uint32_t n) override {
    return real.FindContainersAtPoint(p, h, n);
  }
  KRRESULT GetContainerCode(ObjectHandle o, uint16_t* c) override { return real.GetContainerCode(o, c); }
  uint32_t IsCommandOn(uint32_t command) override { return commandsOn.count(command) ? 1 : 0; }
  ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) override { return real.CreateObject(out, ocs); }
  KRRESULT RemoveObject(ObjectHandle o) override { return real.RemoveObject(o); }
  KRRESULT GetObjectUserFlags(ObjectHandle o, uint32_t* f) override { return real.GetObjectUserFlags(o, f); }
  void SetObjectScale(ObjectHandle o, const KRVector* s) override { real.SetObjectScale(o, s); }
  KRRESULT SetNodeControl(ObjectHandle o, NodeControlFn fn, void* user) override {
    nodeControls[o] = fn;
    return KR_OK;
  }
  // Sounds: the file names played, oldest first; handles count up from 1.
  KRRESULT PlaySound(PlaySoundInfo* info) override {
    sounds.push_back(info->fileName);
    info->soundHandle = ++lastSound;
    return KR_OK;
  }
  KRRESULT KillSound(HSOUNDDE sound) override {
    ++killedSounds;
    return KR_OK;
  }
  int CountSounds(const std::string& part) const {
    int n = 0;
    for (const std::string& s : sounds) n += s.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  // The bodies of the 119 messages sent, oldest first.
  std::vector<PlayerActionBody> Actions() const {
    std::vector<PlayerActionBody> out;
    for (const SentMessage& m : Sent(MID_PLAYER_ACTION)) {
      GameBodyView view(m.bytes.data(), m.bytes.size());
      PlayerActionBody body;
      ReadPlayerAction(view, &body);
      out.push_back(body);
    }
    return out;
  }
  int CountActions(uint8_t kind, int event = -1) const {
    int n = 0;
    for (const PlayerActionBody& b : Actions())
      if (b.kind == kind && (event < 0 || b.event == event)) ++n;
    return n;
  }

  drev::compat::EngineClient real;
  std::set<uint32_t> commandsOn;
  int moves = 0;
  int segments = 0;
  std::vector<std::string> sounds;
  uintptr_t lastSound = 0;
  int killedSounds = 0;
  std::map<ObjectHandle, NodeControlFn> nodeControls;

 private:
  CollisionScene& scene_;
};

}  // namespace drev::test
