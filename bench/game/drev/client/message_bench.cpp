// The game messages of one second of play (60 player actions, 10 weapon fires, one load
// request with client data), written with the client's writers into engine messages and
// read back with the readers, against memcpy of the same bytes through the same copies (the
// message's bytes, the reader's copy, the read-out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/server/message_buffer.h"
#include "drev/shared/game_messages.h"
#include "timing_reporter.h"

namespace {

using drev::compat::MessageBuffer;

constexpr double kGoal = 4.0;  // writers and readers / memcpy of the same bytes

// Ammunition ids 0..3 have the types 0..3.
int32_t AmmoType(uint8_t ammoId) { return ammoId < 4 ? ammoId : -1; }

struct SecondOfPlay {
  std::vector<PlayerActionBody> actions;
  std::vector<WeaponFireBody> fires;
  LoadGameBody load;
};

const SecondOfPlay& Play() {
  // Built once, on the first call, and then shared, so both benchmarks work from the same messages
  // and building them is not timed.
  static const SecondOfPlay play = [] {
    SecondOfPlay p;
    for (int i = 0; i < 60; ++i) {
      PlayerActionBody a;
      // Over 60 actions the remainder gives 20 movements, 20 flashlight points, 10 damages and 10
      // zipcord starts.
      switch (i % 6) {
        case 0:
        case 1:
          a.kind = PA_MOVEMENT;
          // These cases see remainders 0 and 1 of 6, so i % 3 is 0 or 1 and the event is 1 or 2: i
          // = 6 gives 1, i = 7 gives 2.
          a.event = static_cast<uint8_t>(1 + i % 3);
          break;
        case 2:
        case 3:
          a.kind = PA_FLASHLIGHT;
          a.event = FLASHLIGHT_BEAM_POINT;
          a.point = {120.5f + i, -8.25f, 640.75f - i};
          break;
        case 4:
          a.kind = PA_DAMAGE;
          a.damageType = 5;
          a.amount = 12.5f + i;
          a.direction = {0, 1, 0};
          a.target = 0x00010007;
          break;
        default:
          a.kind = PA_ZIPCORD;
          a.event = ZIPCORD_START;
          a.point = {10, 20 + static_cast<float>(i), 30};
          break;
      }
      p.actions.push_back(a);
    }
    for (int i = 0; i < 10; ++i) {
      WeaponFireBody f;
      f.firePosition = {100.0f + i, 50, -20};
      f.viewPosition = {100.0f + i, 55, -20};
      // A unit vector: 0.36 + 0.64 = 1.
      f.direction = {0.6f, 0, 0.8f};
      f.randomSeed = static_cast<uint8_t>(2 + i);
      f.weaponId = 3;
      // Cycles through 0 to 3, the ids AmmoType knows, so its -1 result does not occur with this
      // data.
      f.ammoId = static_cast<uint8_t>(i % 4);
      f.spread = 40;
      f.timeMs = 1000u * i;
      f.throwSpeed = 250;
      f.gadgetTarget = 0x00020005;
      p.fires.push_back(f);
    }
    p.load.loadType = LOAD_RESTORE;
    p.load.difficulty = 2;
    std::snprintf(p.load.world, sizeof p.load.world, "Worlds\\DemoAnnex");
    std::snprintf(p.load.saveFile, sizeof p.load.saveFile, "Save\\Slot09.sav");
    p.load.clientData.currentAmmo = 4;
    p.load.clientData.musicIntensity = 3;
    // Of the values filled in below, the first 12 objectives are 1000 to 1011 and the first 8
    // completed ones 2000 to 2007.
    p.load.clientData.data.objectiveCount = 12;
    p.load.clientData.data.completedCount = 8;
    for (int i = 0; i < 20; ++i) {
      p.load.clientData.data.objectives[i] = 1000u + i;
      p.load.clientData.data.completed[i] = 2000u + i;
    }
    return p;
  }();
  return play;
}

// One engine message round: written, handed to a reader over its bytes, read back.
template <typename Write, typename Read>
void RoundTrip(MessageBuffer* writer, MessageBuffer* reader, Write write, Read read) {
  // Clears the previous message first, so the bytes fetched below belong to this round alone.
  writer->ResetWriter();
  write(writer);
  uint64_t n = 0;
  const uint8_t* bytes = writer->GetWrittenBytes(&n);
  // The reader is given the writer's bytes, and the writer is left alone until the next round
  // starts, after the read is done.
  reader->ResetReader(bytes, n);
  read(reader);
}

void BM_MessagesWrittenAndRead(benchmark::State& state) {
  const SecondOfPlay& play = Play();
  // One writer and one reader serve the whole run, so creating them stays out of the timing. The
  // reader starts empty and gets its bytes in RoundTrip.
  MessageBuffer* writer = MessageBuffer::CreateWriter();
  MessageBuffer* reader = MessageBuffer::CreateReader(nullptr, 0);
  PlayerActionBody action;
  WeaponFireBody fire;
  LoadGameBody load;
  for (auto _ : state) {
    for (const PlayerActionBody& a : play.actions) {
      RoundTrip(writer, reader, [&](IKRMessage* m) { WritePlayerAction(m, a); },
                [&](IKRMessage* m) { ReadPlayerAction(m, &action); });
      benchmark::DoNotOptimize(action);
    }
    for (const WeaponFireBody& f : play.fires) {
      // The writer takes the ammunition type as a value, while the reader takes the function and
      // finds the type itself. Both must use the same mapping for the message to read back as
      // written.
      RoundTrip(writer, reader, [&](IKRMessage* m) { WriteWeaponFire(m, f, AmmoType(f.ammoId)); },
                [&](IKRMessage* m) { ReadWeaponFire(m, &fire, AmmoType); });
      benchmark::DoNotOptimize(fire);
    }
    RoundTrip(writer, reader, [&](IKRMessage* m) { WriteLoadGame(m, play.load); },
              [&](IKRMessage* m) { ReadLoadGame(m, &load); });
    benchmark::DoNotOptimize(load);
    benchmark::ClobberMemory();
  }
  writer->Release();
  reader->Release();
}

// The same bytes, copied as the message round copies them.
void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  const SecondOfPlay& play = Play();
  std::vector<std::vector<uint8_t>> messages;
  MessageBuffer* writer = MessageBuffer::CreateWriter();
  // Copies the finished message into its own vector before the reset lets the writer reuse its
  // buffer. That is also why the writer can be released before the timed loop.
  auto keep = [&] {
    uint64_t n = 0;
    const uint8_t* bytes = writer->GetWrittenBytes(&n);
    messages.emplace_back(bytes, bytes + n);
    writer->ResetWriter();
  };
  for (const PlayerActionBody& a : play.actions) {
    WritePlayerAction(writer, a);
    keep();
  }
  for (const WeaponFireBody& f : play.fires) {
    WriteWeaponFire(writer, f, AmmoType(f.ammoId));
    keep();
  }
  WriteLoadGame(writer, play.load);
  keep();
  writer->Release();
  // Each message has to fit in 1024 bytes, as the copies below do not check the size. The largest
  // named in main's report is 180.
  alignas(16) uint8_t written[1024], copied[1024], out[1024];
  for (auto _ : state) {
    for (const std::vector<uint8_t>& m : messages) {
      std::memcpy(written, m.data(), m.size());
      benchmark::ClobberMemory();
      std::memcpy(copied, written, m.size());
      benchmark::ClobberMemory();
      std::memcpy(out, copied, m.size());
      benchmark::DoNotOptimize(out);
    }
  }
}

BENCHMARK(BM_MessagesWrittenAndRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::TimingReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  // Results are found by the registered function names, so renaming a benchmark means changing its
  // string here too.
  const double messages = reporter.Nanoseconds("BM_MessagesWrittenAndRead");
  const double memcpyOnly = reporter.Nanoseconds("BM_MemcpyOfTheSameBytes");
  // Without a time for both benchmarks there is no ratio to print, and the test also keeps the
  // division from having a zero divisor.
  if (messages > 0 && memcpyOnly > 0) {
    // The sizes are fixed text, not computed, so a change of message layout must be carried over
    // by hand. They add up to 7140 + 1320 + 180 = 8640 bytes.
    std::printf("\nOne second of game messages (60 x 119, 10 x 132, one 180): %.0f ns written and read, "
                "%.0f ns memcpy\n",
                messages, memcpyOnly);
    // For example, 3000 ns against 1000 ns gives 3.00, which passes the goal of 4.0.
    const double ratio = messages / memcpyOnly;
    std::printf("Game messages written and read vs memcpy of the same bytes: ratio %.2f, goal <= %.1f, %s\n", ratio,
                kGoal, ratio <= kGoal ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
