// The AI's trigger commands, activation and its one-text command queue.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_world.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

constexpr uint32_t kUserFlagActivate = 0x200000;
constexpr uint32_t kFlagGravity = 0x20000;

// A null arg becomes an empty string, so a %s in the format has something to print.
void Console(const char* format, const char* arg = nullptr) {
  if (IKRServer* s = g_pKRServer) s->PrintToConsole(format, arg ? arg : "");
}

// "%f,%f,%f" with missing components 0.
KRVector ParsePoint(const char* text) {
  KRVector v;
  // Scanning stops at the first component that fails: "5,,7" gives 5,0,0.
  if (text) std::sscanf(text, "%f,%f,%f", &v.x, &v.y, &v.z);
  return v;
}

// The one object of that name, or 0 when none or several have it.
ObjectHandle FindOneObject(const char* name) {
  IKRServer* s = g_pKRServer;
  if (!s || !name) return 0;
  // Room for two hits is enough to tell a unique name from a shared one.
  ObjectHandle found[2];
  ObjectHandleArray list{found, 2, 0};
  uint32_t total = 0;
  s->FindNamedObjects(name, list, &total, 2);
  return total == 1 && list.count == 1 ? found[0] : 0;
}

// Any non-empty value counts as on, even "0".
bool Tunable(const char* name) {
  const char* v = drev::compat::GameTunable(name);
  return v && v[0];
}

}  // namespace

// While texts are held they are joined with semicolons, so "A" and then "B" are kept as "A;B".
// Otherwise each command in the text is run at once, in turn.
void CAI::HandleTriggerText(const char* text) {
  if (!text) return;
  if (holdTriggerTexts_) {
    // Kept whole, however many texts arrive before the first update ends.
    if (!heldTexts_.empty()) heldTexts_ += ';';
    heldTexts_ += text;
    return;
  }
  ForEachTriggerCommand(text, [this](const TriggerCommand& command) {
    // HandleCommand returns nothing, so this flag carries its verdict. Starting from true keeps an
    // empty command, which returns early, from being reported as unrecognized.
    commandHandled_ = true;
    HandleCommand(command.argv, command.argc);
    if (!commandHandled_ && command.argc > 0 && command.argv[0]) {
      if (IKRServer* s = g_pKRServer) s->PrintToConsole("Unrecognized command (\"%s\")", command.argv[0]);
    }
  });
}

void CAI::HandleCommand(const char* const* args, int32_t count) {
  IKRServer* s = g_pKRServer;
  if (s) {
    // Any command, even an unknown one, schedules an update almost at once and sets the
    // deactivation time to 10 seconds.
    s->SetNextUpdate(GetHandle(), 0.01f);
    s->SetDeactivationTime(GetHandle(), 10.0f);
  }
  if (!args || count <= 0) return;
  // The character's keywords first (its PLAYSOUND speaks as scripted dialogue, its TELEPORT
  // takes teleport points), then the state's and the AI's.
  CCharacter::HandleCommand(args, count);
  // The AI's own words are reached only when the character declined the command, which is how
  // PLAYSOUND and TELEPORT can appear in both.
  if (commandHandled_) return;
  commandHandled_ = HandleAICommand(args, count);
}

// Returns true when the word was consumed, including a known word whose argument is missing, since
// that prints its own message. False leads to the "Unrecognized command" line. The current state
// is asked first and can therefore take over any word below.
bool CAI::HandleAICommand(const char* const* args, int32_t count) {
  IKRServer* s = g_pKRServer;
  if (!args || count <= 0 || !args[0]) return false;
  if (state_ && state_->HandleCommand(args, count)) return true;
  const char* word = args[0];
  const char* arg = count > 1 ? args[1] : nullptr;
  const ObjectHandle self = GetHandle();
  if (SameWord(word, "GRAVITY")) {
    if (arg && s) {
      uint32_t flags = s->GetObjectFlags(self);
      if (AIBoolText(arg)) {
        flags |= kFlagGravity;
      } else {
        // The velocity is cleared before gravity goes off; otherwise the AI would drift on with
        // whatever speed it had.
        const KRVector zero{};
        s->SetVelocity(self, &zero);
        flags &= ~kFlagGravity;
      }
      s->SetObjectFlags(self, flags);
    }
  } else if (SameWord(word, "ALWAYSACTIVATE")) {
    alwaysActivate_ = AIBoolText(arg) ? 1 : 0;
    UpdateActivateFlag();
  } else if (SameWord(word, "DEBUG")) {
    debugLevel_ = arg ? std::atoi(arg) : 0;
  } else if (SameWord(word, "SENSES")) {
    if (arg && senseMgr_) senseMgr_->enabled = AIBoolText(arg) ? 1 : 0;
  } else if (SameWord(word, "MOVE")) {
    if (s) {
      // An offset from the current position, unlike TELEPORT, which takes an absolute point:
      // "5,0,0" at 100,0,20 moves to 105,0,20.
      const KRVector target = position_ + ParsePoint(arg);
      s->MoveObject(self, &target);
    }
  } else if (SameWord(word, "TELEPORT")) {
    // A point; other arguments (teleport point objects) are the character's.
    if (!arg || !ContainsNoLetters(arg)) return false;
    Move(ParsePoint(arg));
  } else if (SameWord(word, "SHOOTTHROUGH")) {
    if (arg) {
      shootThrough_ = AIBoolText(arg) ? 1 : 0;
    } else {
      Console("SHOOTTHROUGH missing argument");
    }
  } else if (SameWord(word, "SEETHROUGH")) {
    if (arg) {
      seeThrough_ = AIBoolText(arg) ? 1 : 0;
    } else {
      Console("SEETHROUGH missing argument");
    }
  } else if (SameWord(word, "FOVBIAS")) {
    if (arg) {
      const double degrees = std::atof(arg);
      // Stores the cosine of half the angle, as sin(90 - d/2) equals cos(d/2): 120 degrees gives
      // 0.5 and 180 gives 0, so a wider view means a smaller number.
      fovBias_ = static_cast<float>(std::sin((90.0 - degrees * 0.5) * 3.14159265358979323846 / 180.0));
    } else {
      Console("FOVBIAS missing argument");
    }
  } else if (SameWord(word, "PLAYSOUND")) {
    if (arg) {
      PlayDlgSnd(arg, 3);
    } else {
      Console("PLAYSOUND missing argument");
    }
  } else if (SameWord(word, "ATP")) {
    // Goes back through the trigger path as two commands, with the target chosen before the
    // attack.
    SendTriggerMsgToObject(this, self, "TARGETPLAYER;ATTACK");
  } else if (SameWord(word, "FACEOBJECT")) {
    // A name that is missing or shared by several objects leaves the facing as it is, without a
    // message.
    if (const ObjectHandle h = FindOneObject(arg)) FaceObject(h);
  } else if (SameWord(word, "FACEPOS")) {
    FacePosition(ParsePoint(arg));
  } else if (SameWord(word, "FACEDIR")) {
    // FacePosition wants a point, so the direction is laid off from the AI's own position.
    FacePosition(position_ + ParsePoint(arg));
  } else if (SameWord(word, "FACETARGET")) {
    if (target_ && target_->object && s) {
      KRVector p;
      s->GetObjectPos(target_->object, &p);
      FacePosition(p);
    }
  } else if (SameWord(word, "TARGET")) {
    if (arg) {
      if (const ObjectHandle h = FindOneObject(arg)) SetTarget(h);
    } else {
      Console("TARGET missing argument");
    }
  } else if (SameWord(word, "TARGETPLAYER")) {
    if (const ObjectHandle player = AIFirstPlayerHandle()) SetTarget(player);
  } else if (SameWord(word, "PING")) {
  } else if (SameWord(word, "PRESERVEACTIVATECMDS")) {
    preserveActivateCommands_ = 1;
  } else if (SameWord(word, "DELCMD")) {
    if (!arg) {
      Console("DELCMD missing argument");
    } else if (SameWord(arg, "ACTIVATEON")) {
      // Dropping a text can leave nothing to activate, so the user flag is worked out again.
      activateOn_.Clear();
      UpdateActivateFlag();
    } else if (SameWord(arg, "ACTIVATEOFF")) {
      activateOff_.Clear();
      UpdateActivateFlag();
    } else {
      Console("DELCMD %s - invalid command to delete", arg);
    }
  } else {
    return false;
  }
  return true;
}

// ACTIVATE toggles between on and off, and activated_ flips even when the new side has no text.
// With only an on text set, the first message sends it and the second just switches back to off.
void CAI::HandleTriggerMessage(ObjectHandle, const char* text) {
  if (!text || !SameWord(text, "ACTIVATE")) return;
  if (!alwaysActivate_ && !(state_ && state_->CanActivate())) return;
  const bool turningOn = !activated_;
  activated_ = turningOn ? 1 : 0;
  KeptString& command = turningOn ? activateOn_ : activateOff_;
  if (!command.IsSet()) return;
  AISendTexts(this, GetHandle(), command.Text());
  // Texts are one-shot unless PRESERVEACTIVATECMDS was given. Clearing comes after sending because
  // the send reads the kept string.
  if (!preserveActivateCommands_) command.Clear();
  UpdateActivateFlag();
}

// Starts at 1 because args[0] is not a pair. The split is at the first '=', so "A=B=C" gives "A"
// and "B=C". Names are cut to 63 characters and values to 255, and without a state the pairs are
// parsed and dropped.
void CAI::HandleNameValuePairs(const char* const* args, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const char* pair = args[i];
    if (!pair) continue;
    const char* eq = std::strchr(pair, '=');
    if (!eq) {
      Console("Garbage name/value pair = %s", pair);
      continue;
    }
    char name[64];
    char value[256];
    const size_t n = static_cast<size_t>(eq - pair) < sizeof name - 1 ? static_cast<size_t>(eq - pair) : sizeof name - 1;
    std::memcpy(name, pair, n);
    name[n] = 0;
    std::snprintf(value, sizeof value, "%s", eq + 1);
    if (state_) state_->HandleNameValuePair(name, value);
  }
}

// The queue holds one command: while one is waiting, a new one is dropped, not swapped in.
void CAI::QueueCommand(const char* format, ...) {
  if (queued_.IsSet() || !format) return;
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // real formatting.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  QueueCommandText(text.c_str());
}

void CAI::QueueCommandText(const char* text) {
  if (queued_.IsSet() || !text) return;
  IKRServer* s = g_pKRServer;
  queued_.Set(text);
  // Stamped with the current time, so the command is already due when RunQueuedCommand next looks.
  queuedTime_ = s ? s->GetTime() : 0.0f;
}

void CAI::RunQueuedCommand() {
  IKRServer* s = g_pKRServer;
  if (!s || !queued_.IsSet() || s->GetTime() < queuedTime_) return;
  Dispatch(&queued_);
}

void CAI::Dispatch(KeptString* command) {
  IKRServer* s = g_pKRServer;
  if (!s || !command->IsSet()) return;
  // Read once per process, at the first dispatch; later changes to the tunable have no effect.
  static const bool trace = Tunable("VORLEN_ACT_TRACE");
  if (trace) {
    drev::compat::GameLog(0, "[aistate] '%s' dispatch '%s'", s->GetObjectName(GetHandle()), command->Text());
  }
  // The text is taken out of the slot before it is sent, so a command queued while it is being
  // handled finds the slot free instead of being refused. Ownership comes along with it, hence the
  // FreeString below.
  HSTRING text = command->Release();
  AISendTexts(this, GetHandle(), drev::compat::HStringText(text));
  s->FreeString(text);
}

// Sets the activate bit only when an on or off text remains and activation is allowed, and keeps
// the other user flags. It must run after any change to those inputs, which include the state's
// CanActivate.
void CAI::UpdateActivateFlag() {
  IKRServer* s = g_pKRServer;
  if (!s || !GetHandle()) return;
  const bool commands = activateOn_.IsSet() || activateOff_.IsSet();
  const bool allowed = alwaysActivate_ || (state_ && state_->CanActivate());
  uint32_t flags = s->GetObjectUserFlags(GetHandle());
  flags = commands && allowed ? (flags | kUserFlagActivate) : (flags & ~kUserFlagActivate);
  s->SetObjectUserFlags(GetHandle(), flags);
}
