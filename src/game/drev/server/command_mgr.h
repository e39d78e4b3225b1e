#pragma once
// CCommandMgr: the level command language of trigger texts. MSG sends trigger text to
// objects by name; RAND..RAND8 pick one of several commands; DELAY, LOOP and REPEAT (and
// their ...ID forms) run a command later under an optional id that ABORT cancels. One
// instance lives in the server shell; the server update ticks it and the shell's save
// blob carries its pending commands.
#include <cstdint>

#include "ikr_message.h"

class CCommandMgr {
 public:
  static constexpr int kMaxPending = 100;
  static constexpr int kCommandBytes = 256;
  static constexpr int kIdBytes = 16;
  // Nested commands (RAND inside RAND, MSG to an object whose trigger runs a command)
  // stop at this depth with an error instead of exhausting the stack.
  static constexpr int kMaxDepth = 32;

  struct Pending {
    float delay = 0;
    float minDelay = 0;
    float maxDelay = 0;
    int32_t times = -1;
    int32_t minTimes = -1;
    int32_t maxTimes = -1;
    char command[kCommandBytes] = {};
    char id[kIdBytes] = {};
    bool InUse() const { return command[0] != 0; }
  };

  struct DelayedRequest {
    float delay = 0;
    float minDelay = 0;
    float maxDelay = 0;
    int32_t minTimes = 0;
    int32_t maxTimes = 0;
    const char* command = nullptr;
    const char* id = nullptr;
  };

  // All entries free; becomes the process-wide instance.
  CCommandMgr();
  ~CCommandMgr();
  CCommandMgr(const CCommandMgr&) = delete;
  CCommandMgr& operator=(const CCommandMgr&) = delete;

  static CCommandMgr* Instance();

  // True when the first command of the text names a command with the right count.
  bool IsValidCmd(const char* text);
  // Runs every command of the text; index is the pending entry being run, or -1.
  // 0 when the text is empty or a handler failed (the rest of the text is not run).
  int ProcessCmd(const char* text, int index = -1);
  // 1 when queued; entry index (the running one) is never reused or cleared.
  int AddDelayedCmd(const DelayedRequest& request, int index);
  void Update();
  void Save(IKRMessage* msg);
  void Load(IKRMessage* msg);
  // Every entry back to free (a new world).
  void Clear();
  // At most 256 bytes, printed on the engine console.
  void Print(const char* format, ...);

  const Pending& Entry(int i) const { return pending_[i]; }
  int PendingCount() const;

 private:
  struct Args {
    int argc;
    const char* const* argv;
  };
  using Handler = int (CCommandMgr::*)(const Args& args, int index);
  struct CommandSpec {
    const char* name;
    const char* syntax;
    int argCount;
    Handler handler;
  };
  static const CommandSpec kCommands[17];

  bool CheckArgs(const CommandSpec& spec, const Args& args);
  int ListCommands(const Args& args, int index);
  int ProcessMsg(const Args& args, int index);
  int ProcessRand(const Args& args, int index);
  int ProcessRandN(const Args& args, int index);
  int ProcessDelay(const Args& args, int index);
  int ProcessDelayId(const Args& args, int index);
  int ProcessLoop(const Args& args, int index);
  int ProcessLoopId(const Args& args, int index);
  int ProcessRepeat(const Args& args, int index);
  int ProcessRepeatId(const Args& args, int index);
  int ProcessAbort(const Args& args, int index);

  Pending pending_[kMaxPending];
  int depth_ = 0;
};
