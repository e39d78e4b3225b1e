// The game messages a server sends the client shell: each input is one message, its id
// first and then its body, delivered to a started shell that is in a world and playing; the
// shell then takes a second of steps (a level exit or a failed load acts on the next step)
// and leaves the world again.
#include <cmath>

#include "engine/server/message_buffer.h"
#include "fuzz/fuzz_readers.h"
#include "game/drev/client/shell_test_client.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::fuzz {

namespace {

// Holds one started shell and its test client, which are shared by all inputs of the process.
// DriveClientMessages therefore wraps each input in a full visit: it resets the clock, enters the
// world, forces the playing state, delivers the message, steps the shell and exits. Between those
// steps it checks the view angles, boss bar and objective counts, and at the end it empties the
// client's records. What the shell itself keeps after OnExitWorld carries over to the next input.
struct ShellWorld {
  ShellWorld() {
    // The files must be in the client before OnEngineInitialized runs, because the shell starts
    // over this data.
    for (const auto& [path, text] : test::StartUpGameData()) client.SetFile(path, text);
    shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
    started = shell->OnEngineInitialized(nullptr, nullptr) == KR_OK;
  }
  test::ShellTestClient client;
  CGameClientShell* shell = nullptr;
  bool started = false;
};

// The ids the shell or its interface act on; the rest are dropped unread.
bool Handled(uint8_t id) {
  switch (id) {
    case MID_DECISION:
    case MID_EXIT_LEVEL:
    case MID_PLAYER_INFO:
    case MID_PLAYER_STATE:
    case MID_CLIENT_DATA:
    case MID_CREDITS:
    case MID_WEAPON_CHANGE:
    case MID_MUSIC:
    case MID_GEAR_ACQUIRED:
    case MID_SERVER_FAILURE:
    case MID_MOVE_PHYSICS:
    case MID_EFFECT_MESSAGE:
    case MID_DISPLAY_TIMER:
    case MID_DISPLAY_METER:
      return true;
    default:
      return false;
  }
}

// Builds a seed in the layout DriveClientMessages expects, with the id as byte 0 and the body
// after it. The writer runs at once inside the call, so a callback may hold locals by reference.
template <typename WriteFn>
Seed Message(const char* name, uint8_t id, WriteFn write) {
  auto* msg = compat::MessageBuffer::CreateWriter();
  write(msg);
  uint64_t n = 0;
  const uint8_t* bytes = msg->GetWrittenBytes(&n);
  Seed seed{name, std::string(1, static_cast<char>(id))};
  // The body is copied into the seed before Release gives the writer up.
  seed.bytes.append(reinterpret_cast<const char*>(bytes), n);
  msg->Release();
  return seed;
}

}  // namespace

Outcome DriveClientMessages(const uint8_t* data, size_t size) {
  static ShellWorld world;
  Check(world.started, "the shell starts over the start-up data");
  if (size == 0) return Outcome::kRefused;
  CGameClientShell& shell = *world.shell;
  // Each input starts at the same clock value, so timers do not depend on how many inputs ran
  // before.
  world.client.time = 10.0f;
  shell.OnEnterWorld();
  shell.Interface().ChangeState(GS_PLAYING);
  // The empty input was refused above, so size - 1 cannot wrap. A lone id gives a reader with an
  // empty body.
  auto* msg = compat::MessageBuffer::CreateReader(data + 1, size - 1);
  shell.OnMessage(data[0], msg);
  msg->Release();
  // The pitch limit is a quarter turn less 0.1 radian: 1.5707963 - 0.1 = 1.4707963. The yaw only
  // has to be finite.
  Check(std::isfinite(shell.GetPitch()) && std::fabs(shell.GetPitch()) <= 1.4707963f && std::isfinite(shell.GetYaw()),
        "the view keeps a direction");
  // 255 is the one value outside the range that is let through.
  Check(shell.GetBossBar() == 255 || shell.GetBossBar() <= 100, "the boss bar stays within 0..100");
  CPlayerStats& stats = shell.Interface().PlayerStats();
  Check(stats.Objectives().count <= CPlayerStats::kMaxObjectives &&
            stats.CompletedObjectives().count <= CPlayerStats::kMaxObjectives,
        "the objective lists hold at most their room");
  for (int i = 0; i < 60; ++i) {
    world.client.time += 1.0f / 60;
    shell.PreUpdate();
    shell.Update();
  }
  shell.OnExitWorld();
  // The client outlives the input, so what it recorded is dropped here; otherwise these lists
  // would grow from run to run.
  world.client.sent.clear();
  world.client.console.clear();
  world.client.commands.clear();
  world.client.sounds.clear();
  // The outcome follows the id alone: a handled message with a short or damaged body still counts
  // as read.
  return Handled(data[0]) ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> ClientMessagesSeeds() {
  std::vector<Seed> seeds;
  ClientData view;
  view.kind = 2;
  view.difficulty = 2;
  view.level = 1;
  view.pitch = 0.25f;
  view.yaw = 1.5f;
  // The counts have to match the entries filled in: two objectives here, one completed below.
  view.objectiveCount = 2;
  view.objectives[0] = 100;
  view.objectives[1] = 101;
  view.completedCount = 1;
  view.completed[0] = 90;
  seeds.push_back(Message("client-data.bin", MID_CLIENT_DATA, [&](IKRMessage* m) { WriteClientDataMessage(m, view); }));
  seeds.push_back(Message("weapon-ammo.bin", MID_PLAYER_INFO,
                          [](IKRMessage* m) { WritePlayerInfo(m, PlayerInfoBody{IC_WEAPON_AMMO, 0, 0, 12}); }));
  seeds.push_back(Message("weapon-change.bin", MID_WEAPON_CHANGE,
                          [](IKRMessage* m) { WriteWeaponChange(m, WeaponChangeBody{20, -1.0f}); }));
  DecisionBody decision;
  decision.promptId = 5;
  std::snprintf(decision.ids, sizeof decision.ids, "%s", "11 12\t13");
  seeds.push_back(Message("decision.bin", MID_DECISION, [&](IKRMessage* m) { WriteDecision(m, decision); }));
  seeds.push_back(Message("music.bin", MID_MUSIC, [](IKRMessage* m) {
    GameMessageWriter w;
    w.String("MUSIC I 1 measure; MUSIC PM * Sting Beat");
    w.WriteTo(m);
  }));
  MovePhysicsBody physics;
  physics.flags = MOVEPHYS_GRAVITY | MOVEPHYS_CONTAINERS | MOVEPHYS_MODEL;
  physics.globalForce = KRVector{0, -1000, 0};
  physics.containerCount = 1;
  physics.containers[0].code = 1;
  physics.physicsModel = 1;
  seeds.push_back(Message("move-physics.bin", MID_MOVE_PHYSICS, [&](IKRMessage* m) { WriteMovePhysics(m, physics); }));
  seeds.push_back(Message("display-meter.bin", MID_DISPLAY_METER, [](IKRMessage* m) { WriteByteBody(m, 150); }));
  // An empty body, so the whole seed is the id byte.
  seeds.push_back(Message("exit-level.bin", MID_EXIT_LEVEL, [](IKRMessage*) {}));
  seeds.push_back(Message("load-refused.bin", MID_SERVER_FAILURE, [](IKRMessage* m) { WriteByteBody(m, 1); }));
  // Damaged forms: a view of no direction, a client-data block cut inside its objectives.
  ClientData lost = view;
  // Feeds the check that the pitch stays finite after the message.
  lost.pitch = std::nanf("");
  Seed nan = Message("client-data-no-direction.bin", MID_CLIENT_DATA,
                     [&](IKRMessage* m) { WriteClientDataMessage(m, lost); });
  nan.damaged = true;
  seeds.push_back(nan);
  // This relies on client-data.bin being the first seed pushed; another seed placed before it
  // would be cut instead.
  Seed cut = seeds.front();
  cut.name = "client-data-cut.bin";
  cut.bytes.resize(cut.bytes.size() - 6);
  cut.damaged = true;
  seeds.push_back(cut);
  return seeds;
}

}  // namespace drev::fuzz
