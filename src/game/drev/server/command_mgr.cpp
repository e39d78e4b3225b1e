/*
 * Runs text commands and keeps those that have to wait. ProcessCmd parses a text, finds each
 * command in kCommands and calls its handler; a handler acts at once, runs a nested command text
 * through ProcessCmd again, or queues it with AddDelayedCmd. Update counts the queue down and
 * sends what is due back through ProcessCmd. The index passed along is the queue slot the text
 * came from, or -1 for none, so that a running entry isn't replaced under Update. Save and Load
 * carry the whole queue across a saved game.
 */
#include "drev/server/command_mgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common_services.h"
#include "drev/shared/game_helpers.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/shared/name_compare.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

CCommandMgr* g_commandMgr = nullptr;

void CopyText(char* out, size_t size, const char* text) {
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

CommonServices* Services() { return g_pKRServer ? g_pKRServer->GetCommonServices() : nullptr; }

}  // namespace

// The third value counts the command's own name: MSG takes two arguments and lists 3. RAND2 to
// RAND8 share one handler, which tells them apart by that count.
const CCommandMgr::CommandSpec CCommandMgr::kCommands[17] = {
    {"LISTCOMMANDS", "Available Object Commands:", 1, &CCommandMgr::ListCommands},
    {"MSG", "  MSG <object name(s)> <object msg>", 3, &CCommandMgr::ProcessMsg},
    {"RAND", "  RAND <cmd1 percent> <cmd1> <cmd2>", 4, &CCommandMgr::ProcessRand},
    {"RAND2", "  RAND2 <cmd1> <cmd2>", 3, &CCommandMgr::ProcessRandN},
    {"RAND3", "  RAND3 <cmd1> <cmd2> <cmd3>", 4, &CCommandMgr::ProcessRandN},
    {"RAND4", "  RAND4 <cmd1> <cmd2> <cmd3> <cmd4>", 5, &CCommandMgr::ProcessRandN},
    {"RAND5", "  RAND5 <cmd1> <cmd2> <cmd3> <cmd4> <cmd5>", 6, &CCommandMgr::ProcessRandN},
    {"RAND6", "  RAND6 <cmd1> <cmd2> <cmd3> <cmd4> <cmd5> <cmd6>", 7, &CCommandMgr::ProcessRandN},
    {"RAND7", "  RAND7 <cmd1> <cmd2> <cmd3> <cmd4> <cmd5> <cmd6> <cmd7>", 8, &CCommandMgr::ProcessRandN},
    {"RAND8", "  RAND8 <cmd1> <cmd2> <cmd3> <cmd4> <cmd5> <cmd6> <cmd7> <cmd8>", 9, &CCommandMgr::ProcessRandN},
    {"REPEAT", "  REPEAT <min times> <max times> <min delay> <max delay> <cmd>", 6, &CCommandMgr::ProcessRepeat},
    {"REPEATID", "  REPEATID <cmd id> <min times> <max times> <min delay> <max delay> <cmd>", 7,
     &CCommandMgr::ProcessRepeatId},
    {"DELAY", "  DELAY <time> <cmd>", 3, &CCommandMgr::ProcessDelay},
    {"DELAYID", "  DELAYID <cmd id> <time> <cmd>", 4, &CCommandMgr::ProcessDelayId},
    {"LOOP", "  LOOP <min delay> <max delay> <cmd>", 4, &CCommandMgr::ProcessLoop},
    {"LOOPID", "  LOOPID <cmd id> <min delay> <max delay> <cmd>", 5, &CCommandMgr::ProcessLoopId},
    {"ABORT", "  ABORT <cmd id>", 2, &CCommandMgr::ProcessAbort},
};

CCommandMgr::CCommandMgr() { g_commandMgr = this; }

CCommandMgr::~CCommandMgr() {
  if (g_commandMgr == this) g_commandMgr = nullptr;
}

CCommandMgr* CCommandMgr::Instance() { return g_commandMgr; }

void CCommandMgr::Print(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_pKRServer) g_pKRServer->PrintToConsole("%s", text);
}

int CCommandMgr::PendingCount() const {
  int n = 0;
  for (const Pending& p : pending_) n += p.InUse() ? 1 : 0;
  return n;
}

void CCommandMgr::Clear() {
  for (Pending& p : pending_) p = Pending{};
}

bool CCommandMgr::CheckArgs(const CommandSpec& spec, const Args& args) {
  if (args.argc == spec.argCount) return true;
  Print("CCommandMgr::CheckArgs() ERROR!");
  Print("%s command had %d arguments instead of the %d required!", spec.name, args.argc, spec.argCount);
  for (int i = 0; i < args.argc; ++i) Print("  Arg[%d] = '%s'", i, args.argv[i]);
  return false;
}

bool CCommandMgr::IsValidCmd(const char* text) {
  if (!text || !text[0]) return false;
  CommonServices* services = Services();
  if (!services) return false;
  CommandParseRecord parse(text);
  // Parses once, so only the first command of the text is checked, and command texts nested in its
  // arguments are not.
  if (services->Parse(&parse) != KR_OK) return false;
  const Args args{parse.argc, parse.argv};
  for (const CommandSpec& spec : kCommands) {
    if (SameNoCase(args.argv[0], spec.name)) return CheckArgs(spec, args);
  }
  return false;
}

int CCommandMgr::ProcessCmd(const char* text, int index) {
  if (!text || !text[0]) return 0;
  CommonServices* services = Services();
  if (!services) return 0;
  // RAND texts and the full-queue path of AddDelayedCmd come back here, so the limit bounds the
  // recursion. DepthScope lowers the count again on every way out.
  if (depth_ >= kMaxDepth) {
    Print("CCommandMgr::ProcessCmd() ERROR!");
    Print("Commands nested deeper than %d; '%s' not run!", kMaxDepth, text);
    return 0;
  }
  struct DepthScope {
    int& depth;
    explicit DepthScope(int& d) : depth(d) { ++depth; }
    ~DepthScope() { --depth; }
  } scope(depth_);
  // Each call parses into its own record: a handler that runs a nested command text
  // never disturbs the command list this call walks.
  LentParseRecord parse(text);
  while (services->Parse(parse.get()) == KR_OK) {
    const Args args{parse->argc, parse->argv};
    for (const CommandSpec& spec : kCommands) {
      if (!SameNoCase(args.argv[0], spec.name)) continue;
      // An unknown name or a wrong argument count skips that command and goes on with the next,
      // and the result can still be 1; a handler's 0 ends the whole text.
      if (!CheckArgs(spec, args)) continue;
      if (!spec.handler) {
        Print("CCommandMgr::ProcessCmd() ERROR!");
        Print("s_ValidCmds[%d].pProcessFn is Invalid!", static_cast<int>(&spec - kCommands));
        return 0;
      }
      if (!(this->*spec.handler)(args, index)) return 0;
    }
  }
  return 1;
}

int CCommandMgr::ListCommands(const Args&, int) {
  for (const CommandSpec& spec : kCommands) Print("%s", spec.syntax);
  return 1;
}

int CCommandMgr::ProcessMsg(const Args& args, int) {
  CommonServices* services = Services();
  if (!services) return 0;
  LentParseRecord names(args.argv[1]);
  bool any = false;
  while (services->Parse(names.get()) == KR_OK) {
    any = true;
    // The name argument can itself hold several names, parsed as a list of its own.
    for (int i = 0; i < names->argc; ++i) SendTriggerMsgToNamedObjects(nullptr, names->argv[i], args.argv[2]);
  }
  if (!any) {
    Print("CCommandMgr::ProcessMsg() ERROR!");
    Print("Could not parse object name(s) '%s'!", args.argv[1]);
    return 0;
  }
  return 1;
}

int CCommandMgr::ProcessRand(const Args& args, int index) {
  const float percent = static_cast<float>(std::atof(args.argv[1]));
  // The percent is a fraction from 0.001 to 1, so 25 is refused; text that isn't a number reads as
  // 0 and is refused too.
  if (percent < 0.001f || percent > 1.0f) return 0;
  const float r = GetRandomFloat(0.0f, 1.0f);
  // With 0.25, a draw of 0.1 runs the first command and 0.7 the second.
  return ProcessCmd(percent > r ? args.argv[2] : args.argv[3], index);
}

int CCommandMgr::ProcessRandN(const Args& args, int index) {
  // argv[0] is the name, so the choices start at 1: RAND3 has an argc of 4 and n is 3.
  const int n = args.argc - 1;
  const int k = GetRandom(1, n);
  return ProcessCmd(args.argv[k], index);
}

int CCommandMgr::ProcessDelay(const Args& args, int index) {
  DelayedRequest r;
  r.delay = static_cast<float>(std::atof(args.argv[1]));
  r.command = args.argv[2];
  return AddDelayedCmd(r, index);
}

int CCommandMgr::ProcessDelayId(const Args& args, int index) {
  DelayedRequest r;
  r.id = args.argv[1];
  r.delay = static_cast<float>(std::atof(args.argv[2]));
  r.command = args.argv[3];
  return AddDelayedCmd(r, index);
}

int CCommandMgr::ProcessLoop(const Args& args, int index) {
  DelayedRequest r;
  r.minDelay = static_cast<float>(std::atof(args.argv[1]));
  r.maxDelay = static_cast<float>(std::atof(args.argv[2]));
  r.command = args.argv[3];
  return AddDelayedCmd(r, index);
}

int CCommandMgr::ProcessLoopId(const Args& args, int index) {
  DelayedRequest r;
  r.id = args.argv[1];
  r.minDelay = static_cast<float>(std::atof(args.argv[2]));
  r.maxDelay = static_cast<float>(std::atof(args.argv[3]));
  r.command = args.argv[4];
  return AddDelayedCmd(r, index);
}

int CCommandMgr::ProcessRepeat(const Args& args, int index) {
  DelayedRequest r;
  r.minTimes = static_cast<int32_t>(std::atol(args.argv[1]));
  r.maxTimes = static_cast<int32_t>(std::atol(args.argv[2]));
  r.minDelay = static_cast<float>(std::atof(args.argv[3]));
  r.maxDelay = static_cast<float>(std::atof(args.argv[4]));
  r.command = args.argv[5];
  return AddDelayedCmd(r, index);
}

int CCommandMgr::ProcessRepeatId(const Args& args, int index) {
  DelayedRequest r;
  r.id = args.argv[1];
  r.minTimes = static_cast<int32_t>(std::atol(args.argv[2]));
  r.maxTimes = static_cast<int32_t>(std::atol(args.argv[3]));
  r.minDelay = static_cast<float>(std::atof(args.argv[4]));
  r.maxDelay = static_cast<float>(std::atof(args.argv[5]));
  r.command = args.argv[6];
  return AddDelayedCmd(r, index);
}

int CCommandMgr::ProcessAbort(const Args& args, int) {
  const char* id = args.argv[1];
  if (!id || !id[0]) {
    Print("CCommandMgr::ProcessAbort() ERROR!");
    Print("Invalid Command Id!");
    return 0;
  }
  for (Pending& p : pending_) {
    // Clears the first match. An entry may abort itself while it runs: Update sees it is no longer
    // in use and leaves it. An id not found returns 0, which also stops the commands after ABORT.
    if (p.InUse() && SameNoCase(p.id, id)) {
      p = Pending{};
      return 1;
    }
  }
  Print("CCommandMgr::ProcessAbort() WARNING!");
  Print("Could not find command associated with id '%s'!", id);
  return 0;
}

int CCommandMgr::AddDelayedCmd(const DelayedRequest& r, int index) {
  if ((r.delay < 0 && r.maxDelay < 0) || !r.command || !r.command[0]) {
    Print("CCommandMgr::AddDelayedCmd() ERROR!");
    Print("Invalid arguments:");
    Print("  Delay %.2f", r.delay);
    Print("  MinTimes %d", r.minTimes);
    Print("  MaxTimes %d", r.maxTimes);
    Print("  MinDelay %.2f", r.minDelay);
    Print("  MaxDelay %.2f", r.maxDelay);
    Print("  Command %s", r.command ? r.command : "NULL");
    Print("  Id %s", r.id ? r.id : "NULL");
    return 0;
  }
  if (r.id && r.id[0]) {
    for (int i = 0; i < kMaxPending; ++i) {
      // A new command replaces waiting ones with the same id, whatever the case of its letters.
      // The slot being run is passed over, so a command may queue a successor under its own id.
      if (i != index && pending_[i].InUse() && SameNoCase(pending_[i].id, r.id)) pending_[i] = Pending{};
    }
  }
  int slot = -1;
  for (int i = 0; i < kMaxPending && slot < 0; ++i) {
    // The running slot is passed over even if it has just been freed, so that Update doesn't take
    // the new command for the one it ran.
    if (i != index && !pending_[i].InUse()) slot = i;
  }
  if (slot < 0) {
    Print("CCommandMgr::AddDelayedCmd() WARNING!");
    Print("Pending command buffer overflow!");
    Print("Could not delay command '%s'!", r.command);
    Print("Processing command now!");
    // With the queue full the command runs now, once and without its delay, and the 0 returned
    // stops the rest of the text that asked for it.
    ProcessCmd(r.command, -1);
    return 0;
  }
  Pending& p = pending_[slot];
  p = Pending{};
  if (r.maxTimes > 0) {
    p.minTimes = r.minTimes;
    p.maxTimes = r.maxTimes;
    p.times = GetRandom(r.minTimes, r.maxTimes);
  }
  if (r.maxDelay > 0) {
    p.minDelay = r.minDelay;
    p.maxDelay = r.maxDelay;
    // The range applies to the first wait as well: LOOP 2 5 first runs after 2 to 5 seconds, not
    // at once.
    p.delay = GetRandomFloat(r.minDelay, r.maxDelay);
  } else {
    p.delay = r.delay;
  }
  CopyText(p.id, sizeof p.id, r.id);
  CopyText(p.command, sizeof p.command, r.command);
  return 1;
}

void CCommandMgr::Update() {
  const float t = g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f;
  for (int i = 0; i < kMaxPending; ++i) {
    Pending& p = pending_[i];
    if (!p.InUse()) continue;
    // Each entry runs at most once per update, and time beyond the due moment isn't carried over.
    // An entry queued into a later slot during this loop is counted down in the same pass; one in
    // an earlier slot waits for the next.
    p.delay -= t;
    if (p.delay > 0) continue;
    // The command runs from a copy: what it queues or aborts may rewrite this entry.
    char command[kCommandBytes];
    std::memcpy(command, p.command, sizeof command);
    ProcessCmd(command, i);
    // The command may have freed this entry or put another in its place; its count and delay then
    // must not be touched.
    if (!p.InUse() || std::strcmp(p.command, command) != 0) continue;
    // A count of 3 goes to 2, 1 and 0 and is freed after the third run. A negative count is never
    // lowered, so an entry with a delay range repeats until aborted, replaced or cleared.
    if (p.times >= 0 && --p.times <= 0) {
      p = Pending{};
    } else if (p.maxDelay > 0) {
      p.delay = GetRandomFloat(p.minDelay, p.maxDelay);
    } else {
      p = Pending{};
    }
  }
}

namespace {

// One entry's saved fields, walked by Save and Load.
template <class V, class P>
void PendingFields(V& v, P& p) {
  // Save writes every slot, used or not, in this order and without a count, so changing the fields
  // or kMaxPending changes the save format.
  v.f32(p.delay);
  v.f32(p.minDelay);
  v.f32(p.maxDelay);
  v.floatCount(p.times, -1);
  v.floatCount(p.minTimes, -1);
  v.floatCount(p.maxTimes, -1);
  v.text(p.command);
  v.text(p.id);
}

}  // namespace

void CCommandMgr::Save(IKRMessage* msg) {
  if (!g_pKRServer || !msg) return;
  LevelSaveWriter w(msg);
  for (const Pending& p : pending_) PendingFields(w, p);
}

void CCommandMgr::Load(IKRMessage* msg) {
  if (!g_pKRServer || !msg) return;
  LevelSaveReader r(msg);
  for (Pending& p : pending_) {
    p = Pending{};
    PendingFields(r, p);
  }
  for (int i = 0; i < kMaxPending; ++i) {
    if (!pending_[i].InUse() || !pending_[i].id[0]) continue;
    for (int j = i + 1; j < kMaxPending; ++j) {
      Pending& q = pending_[j];
      // Of entries with the same id and the same command, the lowest slot stays. Entries without
      // an id are kept even when identical, and so are equal ids with different commands.
      if (q.InUse() && SameNoCase(q.id, pending_[i].id) && SameNoCase(q.command, pending_[i].command)) q = Pending{};
    }
  }
}
