// The human AI's sense reactions: a reaction name (or any command text) becomes the
// command the AI queues for itself.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_brain.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/character_mgr.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

// Returns an empty string instead of null for a missing server, handle or name, so the result can
// go straight into a "%s".
const char* NameOf(IKRServer* s, ObjectHandle h) {
  const char* n = s && h ? s->GetObjectName(h) : nullptr;
  return n ? n : "";
}

// The killer of the ally whose body (or dying character) is the stimulus: the body's death
// record, else the character's own last damager.
ObjectHandle KillerOf(ObjectHandle stimulus) {
  if (!stimulus) return 0;
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) {
    // A body record settles the answer even when its killer is 0; the last damager is asked only
    // when there is no record.
    if (const BodyDeathRecord* r = mgr->FindBody(stimulus)) return r->killer;
  }
  if (CCharacter* c = CharacterOfHandle(stimulus)) return c->Destructible().GetLastDamager();
  return 0;
}

// The object the reaction is aimed at, before the fallbacks.
ObjectHandle ReactionTarget(const CAISense& sense) {
  switch (sense.GetType()) {
    case kSenseHearAllyPain: {
      CCharacter* c = CharacterOfHandle(sense.stimulusObject);
      // The ally in pain is the stimulus, but the reaction aims at whoever last damaged that ally.
      return c ? c->Destructible().GetLastDamager() : 0;
    }
    case kSenseSeeAllyDeath:
    case kSenseHearAllyDeath: return KillerOf(sense.stimulusObject);
    default: return sense.stimulusObject;
  }
}

// A command text that refuses to grow past its bound instead of being cut; built in place.
class BoundedText {
 public:
  // The limit counts the terminating zero and is clamped to the buffer, so the checks against
  // limit_ also keep Put inside text_.
  explicit BoundedText(size_t limit) : limit_(limit < sizeof text_ ? limit : sizeof text_) {}
  // Starts the text afresh but leaves over_ set: after one refusal every later Append does
  // nothing, and Over() stays true for the life of the object.
  void Set(const char* text) {
    size_ = 0;
    text_[0] = 0;
    Append("%s", text);
  }
  void Append(const char* format, ...) {
    if (over_) return;
    char part[CAIHuman::kMaxCommandText + 64];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(part, sizeof part, format, args);
    va_end(args);
    // The extra 1 is the terminating zero. With a limit of 100 and 90 characters held, 9 more fit
    // (90 + 9 + 1 = 100) and 10 are refused whole, leaving the text as it was.
    if (n < 0 || static_cast<size_t>(n) >= sizeof part || size_ + static_cast<size_t>(n) + 1 > limit_) {
      over_ = true;
      return;
    }
    Put(part, static_cast<size_t>(n));
  }
  // Appends a text as it stands (never read as a format).
  void AppendText(const char* text) {
    if (over_ || !text) return;
    const size_t n = std::char_traits<char>::length(text);
    if (size_ + n + 1 > limit_) {
      over_ = true;
      return;
    }
    Put(text, n);
  }
  bool Over() const { return over_; }
  const char* Text() const { return text_; }

 private:
  // Does no check of its own; both callers must have made sure that n bytes and the terminating
  // zero fit.
  void Put(const char* bytes, size_t n) {
    std::memcpy(text_ + size_, bytes, n);
    size_ += n;
    text_[size_] = 0;
  }
  char text_[CAIHuman::kMaxCommandText] = {};
  size_t limit_;
  size_t size_ = 0;
  bool over_ = false;
};

}  // namespace

// Turns one reaction into one command text: the matching branch below rewrites the initial "PING",
// and the result is queued at the end. The lambdas share text, target and the sense values by
// reference, so the order of Set, Append and returnSuffix matters.
void CAIHuman::ReactToSense(const char* reaction, CAISense& sense, bool firstSound) {
  IKRServer* s = g_pKRServer;
  if (!reaction || !s) return;
  const char* self = NameOf(s, GetHandle());
  BoundedText text(kMaxCommandText);
  // The default that is queued when no branch replaces it, for example "Attack" with a sense type
  // outside the known range.
  text.Set("PING");
  s->PrintToConsole("%s doing reaction \"%s\" to %s %s", self, reaction, sense.GetName(),
                    sense.outcome == 3 ? "(false alarm)" : "");
  // Leaves before the banner, the queue and the reacted mark, so this reaction is logged to the
  // console and has no other effect here.
  if (SameWord(reaction, "Nothing")) return;

  const char* t = firstSound ? "TRUE" : "FALSE";
  const int type = sense.GetType();
  const bool known = type >= 0 && type <= 10;

  // The target name with its fallbacks.
  // The engine's own name text (it lives as long as the object, past this call).
  const char* target = nullptr;
  // Runs only when a command needs a target, so the "Danger" lines are not printed for reactions
  // without one. A non-empty name is kept for later calls.
  auto targetName = [&]() -> const char* {
    if (target && target[0]) return target;
    const ObjectHandle h = ReactionTarget(sense);
    // The AI must not target itself, as it would when it was the last to damage the ally; that
    // case takes the same fallback as having no target at all.
    if (h && h != GetHandle()) {
      target = NameOf(s, h);
    } else if (Alignment() == 2) {
      s->PrintToConsole("Danger, could not resolve target properly, using player.");
      target = "Player";
    } else {
      s->PrintToConsole("Danger, could not resolve target properly, using no one.");
      target = "noone";
    }
    return target;
  };
  const KRVector& p = sense.stimulusPosition;
  const double px = p.x, py = p.y, pz = p.z;
  // Appends to whatever the text holds, so it must come after the command is built; a later Set
  // would wipe it out. Without a returnable state or a return command the text stays as it is.
  auto returnSuffix = [&]() {
    if (!humanState_ || !humanState_->IsReturnable()) return;
    const char* back = humanState_->GetReturnCommand();
    if (!back) return;
    text.AppendText(" RETURN=(");
    text.AppendText(back);
    text.AppendText(")");
  };
  // The investigation forms: stay, search (" SEARCH=TRUE") and return (the suffix).
  auto investigate = [&](bool search, bool back) {
    if (known) {
      const char* searchText = search ? " SEARCH=TRUE" : "";
      // The two names differ here: TARGET is the killer found by ReactionTarget, while BODY is the
      // stimulus itself.
      if (type == kSenseSeeAllyDeath || type == kSenseHearAllyDeath) {
        text.Set("");
        text.Append("TARGET (%s);CHECKBODY BODY=(%s)%s FIRSTSOUND=%s", targetName(), NameOf(s, sense.stimulusObject),
                    searchText, t);
      } else if (type == kSenseSeeEnemyFootprint) {
        text.Set("");
        text.Append("TARGET (%s);FOLLOWFOOTPRINT%s FIRSTSOUND=%s", targetName(), searchText, t);
      } else {
        text.Set("");
        text.Append("INVESTIGATE ENEMY=(%s) POSITION=%f,%f,%f SENSE=%d%s FIRSTSOUND=%s", targetName(), px, py, pz, type,
                    searchText, t);
      }
    }
    // Stands outside the check of the sense type, so an unknown type can give "PING RETURN=(...)".
    if (back) returnSuffix();
  };
  // The format gets the target name first and the first-sound flag second, both as strings. A
  // format with a single "%s", such as the one for COVER, simply leaves the flag unused; one with
  // more than two would read past the arguments.
  auto simple = [&](const char* format) {
    if (!known) return;
    text.Set("");
    text.Append(format, targetName(), t);
  };
  auto deprecated = [&]() { s->PrintToConsole("Using deprecated reaction: %s", reaction); };
  CAINodeMgr* nodes = CAINodeMgr::Instance();

  if (SameWord(reaction, "Sound alarm") || SameWord(reaction, "Hit switch")) {
    const bool alarm = SameWord(reaction, "Sound alarm");
    if (known) {
      // Both reactions share this branch and differ in the kind of node looked up, nearest to the
      // AI's own position. With no node manager or no such node, the AI attacks instead.
      const CAINode* node = nodes ? nodes->FindNearestUseObjectNode(position_, alarm ? "Alarm" : "Switch") : nullptr;
      text.Set("");
      if (node) {
        text.Append(alarm ? "TARGET (%s);USEOBJECT DEST=%s MOVE=RUN FIRSTSOUND=%s"
                          : "TARGET (%s);USEOBJECT DEST=%s FIRSTSOUND=%s",
                    targetName(), node->Name(), t);
      } else if (alarm) {
        text.Append("TARGET (%s);ATTACK FIRSTSOUND=%s", targetName(), t);
      } else {
        text.Append("TARGET (%s);ATTACK", targetName());
      }
    }
  } else if (SameWord(reaction, "Get backup")) {
    if (known) {
      const CAINode* node = nodes ? nodes->FindNearestBackupNode(position_) : nullptr;
      text.Set("");
      if (node) {
        text.Append("TARGET (%s);GETBACKUP DEST=%s MOVE=RUN FIRSTSOUND=%s", targetName(), node->Name(), t);
      } else {
        text.Append("TARGET (%s);ATTACK FIRSTSOUND=%s", targetName(), t);
      }
    }
  } else if (SameWord(reaction, "Go for cover")) {
    simple("TARGET (%s);COVER");
  } else if (SameWord(reaction, "Panic") || SameWord(reaction, "Surrender")) {
    simple("TARGET (%s);PANIC");
  } else if (SameWord(reaction, "Distress")) {
    simple("TARGET (%s);DISTRESS");
  } else if (SameWord(reaction, "Charge")) {
    if (known) {
      // Works with the handle rather than targetName() because the distances below need the
      // object's position.
      ObjectHandle h = ReactionTarget(sense);
      if (!h || h == GetHandle()) {
        h = 0;
        if (Alignment() == 2) {
          s->PrintToConsole("Danger, could not resolve target properly, using player.");
          CCharacterMgr* mgr = CCharacterMgr::Instance();
          IServerPlayer* player = mgr ? mgr->GetFirstPlayer() : nullptr;
          BaseClass* object = player ? player->PlayerObject() : nullptr;
          // Stays 0 when there is no manager, player or player object, which leads to the plain
          // "AWARE" below.
          h = object ? object->GetHandle() : 0;
        } else {
          s->PrintToConsole("Danger, could not resolve target properly, using NULL.");
        }
      }
      text.Set("");
      if (h) {
        KRVector at;
        s->GetObjectPos(h, &at);
        const double d = VectorMagnitude(at - position_);
        // The distances scale with the current gap: at 1000 units the command gets ATTACKDIST=850,
        // YELLDIST=1000 and STOPDIST=100. The stop distance is fixed whatever the gap.
        text.Append("TARGET (%s);CHARGE ATTACKDIST=%f YELLDIST=%f STOPDIST=%f", NameOf(s, h), 0.85 * d, d, 100.0);
      } else {
        text.Append("AWARE");
      }
    }
  } else if (SameWord(reaction, "Draw weapon and attack")) {
    simple("TARGET (%s);DRAW FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Draw weapon and attack from cover")) {
    // The follow-up command travels inside the parentheses of NEXT, as part of this one queued
    // text.
    simple("TARGET (%s);DRAW FIRSTSOUND=%s NEXT=(ATTACKFROMCOVER RETRIES=0)");
  } else if (SameWord(reaction, "Draw weapon and attack from vantage")) {
    simple("TARGET (%s);DRAW FIRSTSOUND=%s NEXT=(ATTACKFROMVANTAGE)");
  } else if (SameWord(reaction, "Attack")) {
    simple("TARGET (%s);ATTACK FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Attack (stay)")) {
    simple("TARGET (%s);ATTACK CHASE=FALSE FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Attack from cover")) {
    simple("TARGET (%s);ATTACKFROMCOVER RETRIES=0 FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Attack from cover (stay)")) {
    // The cover variants differ only in RETRIES: 0 for the plain one, -1 here and 99999 for
    // "always retry".
    simple("TARGET (%s);ATTACKFROMCOVER RETRIES=-1 FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Attack from cover (always retry)")) {
    simple("TARGET (%s);ATTACKFROMCOVER RETRIES=99999 FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Attack from cover (retry once)")) {
    if (known) {
      const AIBrainRecord* brain = brain_ ? brain_->Record() : nullptr;
      text.Set("");
      // Not done through simple() because the count comes from the brain record, less one: a
      // maximum of 3 gives RETRIES=2, and no brain gives 0 - 1 = -1, the same value as "(stay)".
      text.Append("TARGET (%s);ATTACKFROMCOVER RETRIES=%d FIRSTSOUND=%s", targetName(),
                  (brain ? brain->attackFromCoverMaxRetries : 0) - 1, t);
    }
  } else if (SameWord(reaction, "Attack on sight")) {
    simple("TARGET (%s);ATTACKONSIGHT FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Attack from vantage")) {
    simple("TARGET (%s);ATTACKFROMVANTAGE FIRSTSOUND=%s");
  } else if (SameWord(reaction, "Call out") || SameWord(reaction, "Shine flashlight")) {
    // Nothing but the "PING" that holds the queue slot.
  } else if (SameWord(reaction, "Look at")) {
    if (known) {
      text.Set("");
      text.Append("LOOKAT POSITION=%f,%f,%f SENSE=%d FIRSTSOUND=%s", px, py, pz, type, t);
    }
    // Added for unknown sense types too, where it follows "PING".
    returnSuffix();
  } else if (SameWord(reaction, "Become alert")) {
    if (known) {
      text.Set("");
      text.Append("AWARE FIRSTSOUND=%s", t);
    }
  } else if (SameWord(reaction, "Investigate and search")) {
    investigate(true, false);
  } else if (SameWord(reaction, "Investigate and stay")) {
    investigate(false, false);
  } else if (SameWord(reaction, "Investigate and return")) {
    investigate(false, true);
  } else if (SameWord(reaction, "Pass out")) {
    if (known) {
      text.Set("");
      // The time is drawn anew for each reaction, between 15 and 30.
      text.Append("UNCONSCIOUS AWARE=FALSE TIME=%f", static_cast<double>(GetRandomFloat(15.0f, 30.0f)));
    }
  } else if (SameWord(reaction, "Training failure")) {
    const CAINode* node = known && nodes ? nodes->FindNearestTrainingFailureNode(position_) : nullptr;
    // The node supplies the whole command. With no node, no text on it or an unknown sense type,
    // "PING" is kept.
    if (node && node->trainingFailureCmd.HasText()) text.Set(node->trainingFailureCmd.Text());
  } else if (SameWord(reaction, "Check body and stay") || SameWord(reaction, "Follow footprints and stay") ||
             SameWord(reaction, "Check footprints and stay")) {
    // The old names only add a console line and then share the investigation path. The sense type,
    // not the name, picks the command: "Check body and stay" on a footprint gives FOLLOWFOOTPRINT.
    deprecated();
    investigate(false, false);
  } else if (SameWord(reaction, "Check body and return") || SameWord(reaction, "Follow footprints and return") ||
             SameWord(reaction, "Check footprints and return")) {
    deprecated();
    investigate(false, true);
  } else {
    // Any other text is queued as the command it is.
    text.Set(reaction);
  }

  // An overlong command is dropped whole, since a cut one could lose a closing parenthesis or part
  // of a name. Nothing is queued and reacted is not set.
  if (text.Over()) {
    drev::compat::GameLog(1, "[server] AI '%s': reaction \"%.64s\" refused (its command is longer than %zu characters)",
                          self, reaction, kMaxCommandText - 1);
    return;
  }
  PrintSenseBanner(sense);
  QueueCommandText(text.Text());
  // Set only once a command has been handed to the queue; "PING" counts as one too.
  if (senseMgr_) senseMgr_->reacted = 1;
}
