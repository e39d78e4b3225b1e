/*
 * Turns command objects and their properties into one-line text commands for AI. Registration
 * gives each command kind its own class, whose constructor looks up the table row of the same
 * name. That row lists the fields to read, the output format and which field fills each slot. The
 * precreate message reads the properties into values_, which runs parallel to the row's fields.
 * GetCommand then renders those values into the format, while Verify looks for bad values and
 * missing nodes or objects and only logs them. Before precreate, both see just the row's defaults
 * and no strings.
 */
#include "drev/server/ai/commands/ai_cmd.h"

#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "drev/server/ai/commands/ai_cmd_plugin.h"
#include "drev/server/ai/ai_nodes.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

// Formats first and hands the result on as a plain "%s" argument, so a percent sign inside an
// object's name is not read as a format a second time. Text beyond 1023 characters is cut off.
void AICmdReport(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  drev::compat::GameLog(1, "%s", text);
}

// ---- The kinds ----

namespace {

using F = AICmdField;
// The property name here serves only as a label that FieldIndex can match. ReadProps ignores it
// for points fields and builds the names Node1, Node2 and so on itself.
#define DREV_POINTS_FIELD F{"Node1", kCmdPoints}

// Each row holds the class name, the fields with an optional default number, the command format,
// and the field index for each %s in turn. For AICmdInvestigate the order 3, 2, 0, 1 puts Search
// in the first slot, then Position, Enemy and SenseType. Moving a field within a row means
// changing that order list and also the fixed indexes that Verify passes.
const AICmdKind kKinds[] = {
    {"AICmdIdle", {}, "IDLE", {}},
    {"AICmdAware", {}, "AWARE", {}},
    {"AICmdLookAt", {F{"Position", kCmdVector}}, "LOOKAT POSITION=%s", {0}},
    {"AICmdTail", {DREV_POINTS_FIELD}, "TAIL PTS=%s", {0}},
    {"AICmdFollowFootprint", {F{"Search", kCmdBool}}, "FOLLOWFOOTPRINT SEARCH=%s", {0}},
    {"AICmdInvestigate",
     {F{"Enemy", kCmdObject}, F{"SenseType", kCmdChoiceU}, F{"Position", kCmdVector}, F{"Search", kCmdBool}},
     "INVESTIGATE SEARCH=%s POSITION=%s ENEMY=%s SENSETYPE=%s",
     {3, 2, 0, 1}},
    {"AICmdCheckBody", {F{"Body", kCmdObject}, F{"Search", kCmdBool}}, "CHECKBODY SEARCH=%s BODY=%s", {1, 0}},
    {"AICmdSearch",
     {F{"Engage", kCmdBool}, F{"Face", kCmdBool, 1}, F{"Pause", kCmdBool}},
     "SEARCH ENGAGE=%s FACE=%s PAUSE=%s",
     {0, 1, 2}},
    {"AICmdCharge",
     {F{"AttackDist", kCmdReal}, F{"YellDist", kCmdReal}, F{"StopDist", kCmdReal}},
     "CHARGE ATTACKDIST=%s YELLDIST=%s STOPDIST=%s",
     {0, 1, 2}},
    {"AICmdChase", {}, "CHASE", {}},
    {"AICmdPanic", {F{"Node", kCmdObject}, F{"CanActivate", kCmdBool}}, "PANIC DEST=%s CANACTIVATE=%s", {0, 1}},
    {"AICmdDistress", {F{"CanActivate", kCmdBool}}, "DISTRESS CANACTIVATE=%s", {0}},
    {"AICmdDrowsy", {}, "DROWSY", {}},
    {"AICmdUnconscious", {F{"Aware", kCmdBool, 1}, F{"Time", kCmdReal, 15}}, "UNCONSCIOUS AWARE=%s TIME=%s", {0, 1}},
    {"AICmdStunned", {}, "STUNNED", {}},
    {"AICmdAttack",
     {F{"Chase", kCmdBool, 1}, F{"ChaseDelay", kCmdReal}, F{"Posture", kCmdChoice}},
     "ATTACK CHASE=%s CHASEDELAY=%s POSTURE=%s",
     {0, 1, 2}},
    {"AICmdDraw", {}, "DRAW", {}},
    {"AICmdAttackFromCover", {F{"Node", kCmdObject}, F{"Retries", kCmdInt}}, "ATTACKFROMCOVER RETRIES=%s NODE=%s", {1, 0}},
    {"AICmdAttackFromVantage", {}, "ATTACKFROMVANTAGE", {}},
    {"AICmdAttackFromView", {F{"Node", kCmdObject}}, "ATTACKFROMVIEW DEST=%s", {0}},
    {"AICmdAttackOnSight", {F{"ChaseDelay", kCmdReal}}, "ATTACKONSIGHT CHASEDELAY=%s", {0}},
    {"AICmdAssassinate",
     {F{"Node", kCmdObject}, F{"Move", kCmdChoice}, F{"IgnoreVisibility", kCmdBool, 1}},
     "ASSASSINATE DEST=%s IGNOREVIS=%s, MOVE=%s",
     {0, 2, 1}},
    {"AICmdCover", {F{"Node", kCmdObject}, F{"Retries", kCmdInt}}, "COVER RETRIES=%s NODE=%s", {1, 0}},
    {"AICmdPatrol",
     {DREV_POINTS_FIELD, F{"Task", kCmdChoice}, F{"Face", kCmdBool, 1}, F{"Loop", kCmdBool, 1}, F{"Circle", kCmdBool}},
     "PATROL PTS=%s TASK=%s FACE=%s LOOP=%s CIRLCE=%s",
     {0, 1, 2, 3, 4}},
    {"AICmdGoto",
     {DREV_POINTS_FIELD, F{"Move", kCmdChoice}, F{"Face", kCmdBool, 1}, F{"Loop", kCmdBool}},
     "GOTO PTS=%s FACE=%s LOOP=%s",
     {0, 2, 3}},
    {"AICmdFlee", {F{"Danger", kCmdObject}}, "FLEE DANGER=%s", {0}},
    {"AICmdFollow",
     {F{"Range", kCmdReal, 100}, F{"RangeTime", kCmdReal, 0.25f}, F{"Move", kCmdChoice}},
     "FOLLOW RANGE=%s RANGETIME=%s MOVE=%s",
     {0, 1, 2}},
    {"AICmdGetBackup", {F{"Node", kCmdObject}, F{"Move", kCmdChoice}}, "GETBACKUP DEST=%s MOVE=%s", {0, 1}},
    {"AICmdUseObject", {F{"Node", kCmdObject}, F{"Move", kCmdChoice}}, "USEOBJECT DEST=%s MOVE=%s", {0, 1}},
    {"AICmdPickupObject", {F{"Node", kCmdObject}, F{"Move", kCmdChoice}}, "PICKUPOBJECT DEST=%s MOVE=%s", {0, 1}},
    {"AICmdTalk",
     {F{"Face", kCmdObject}, F{"FaceTime", kCmdReal, 15}, F{"Mood", kCmdChoice}},
     "TALK FACE=%s FACETIME=%s MOOD=%s",
     {0, 1, 2}},
    {"AICmdAnimate", {F{"Animation", kCmdText}, F{"Loop", kCmdBool}}, "ANIMATE ANIM=%s LOOP=%s", {0, 1}},
    {"AICmdAttackProp", {F{"Prop", kCmdObject}}, "ATTACKPROP PROP=%s", {0}},
};

// The match is exact and case-sensitive. A class with no row gets null, which the base accepts: it
// then has no fields and its command is a single space. The pointer leads into the static table,
// so nobody frees it.
const AICmdKind* KindNamed(const char* name) {
  for (const AICmdKind& k : kKinds) {
    if (std::strcmp(k.className, name) == 0) return &k;
  }
  return nullptr;
}

// Text that matches none of the words gives 0, the same code as RUN.
int32_t ChoiceCode(const char* text) {
  if (SameWord(text, "RUN")) return 0;
  if (SameWord(text, "SWIM")) return 1;
  if (SameWord(text, "WALK")) return 2;
  return 0;
}

// These node tests take const void* so that they all fit the pointer type VerifyNode expects. They
// cast straight back to CAINode, so they may only be given a pointer that was a CAINode when it
// was converted.
bool AnyNode(const void*) { return true; }
bool CoverNode(const void* n) { return static_cast<const CAINode*>(n)->IsCoverNode(); }
bool PanicNode(const void* n) { return static_cast<const CAINode*>(n)->IsPanicNode(); }
bool ViewNode(const void* n) { return static_cast<const CAINode*>(n)->IsVantageNode(); }
// Backup, use-object and pickup nodes are recognised by having the matching text filled in, not by
// a node type.
bool BackupNode(const void* n) { return static_cast<const CAINode*>(n)->backupCmd.HasText(); }
bool UseNode(const void* n) { return static_cast<const CAINode*>(n)->useObject.HasText(); }
bool PickupNode(const void* n) { return static_cast<const CAINode*>(n)->pickupObject.HasText(); }

}  // namespace

// ---- The base ----

AICmd::AICmd(const AICmdKind* kind) : kind_(kind) {
  // values_ gets its size here once, and from then on values_[i] belongs to kind_->fields[i]. Code
  // that indexes one with the other relies on this.
  if (kind_) {
    values_.resize(kind_->fields.size());
    for (size_t i = 0; i < values_.size(); ++i) values_[i].number = kind_->fields[i].defaultValue;
  }
}

// The command owns its name and every string handle in values_. Without a server there is nothing
// to free them through, so the handles are just cleared.
AICmd::~AICmd() {
  IKRServer* s = g_pKRServer;
  auto drop = [s](HSTRING& h) {
    if (h && s) s->FreeString(h);
    h = nullptr;
  };
  drop(name_);
  for (Value& v : values_) {
    drop(v.text);
    for (HSTRING& p : v.points) drop(p);
  }
}

// The base class handles the message first and its result is returned unchanged. Properties are
// read only on precreate, so later property changes do not reach the command by this path.
uint32_t AICmd::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  const uint32_t result = BaseClass::HandleEngineMessage(messageId, data, argument);
  if (messageId == MID_PRECREATE) ReadProps();
  return result;
}

// Gives an empty string for a null handle, a missing server or a string without data, so callers
// can pass the result to %s or append it without a check.
const char* AICmd::TextOf(HSTRING h) const {
  IKRServer* s = g_pKRServer;
  const char* t = h && s ? s->GetStringData(h) : nullptr;
  return t ? t : "";
}

const char* AICmd::Name() const { return TextOf(name_); }

void AICmd::ReadProps() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Replaces a handle, freeing the old string first so that a repeated read does not leak. Empty
  // text is ignored, which leaves an unset property as a null handle; the Verify methods use that
  // null to tell "not specified" from "not found".
  auto keep = [s](HSTRING& h, const std::string& text) {
    if (text.empty()) return;
    if (h) s->FreeString(h);
    h = s->CreateString(text.c_str());
  };
  std::string text;
  if (ReadPropText("Name", &text, 255)) keep(name_, text);
  if (!kind_) return;
  for (size_t i = 0; i < values_.size(); ++i) {
    const AICmdField& f = kind_->fields[i];
    Value& v = values_[i];
    switch (f.kind) {
      case kCmdObject:
      case kCmdText:
        if (ReadPropText(f.property, &text, 255)) keep(v.text, text);
        break;
      case kCmdBool: {
        bool on = false;
        // Booleans share the number slot with reals and integers, as 1 or 0. When the read fails,
        // the default set by the constructor stays.
        if (ReadPropBool(f.property, &on)) v.number = on ? 1.0f : 0.0f;
        break;
      }
      case kCmdReal: ReadPropReal(f.property, &v.number); break;
      case kCmdInt: {
        // The slot is a float, so the integer is read into a temporary and converted. Whole
        // numbers above 16,777,216 may lose precision this way.
        int32_t n = 0;
        if (ReadPropLong(f.property, &n)) v.number = static_cast<float>(n);
        break;
      }
      case kCmdChoice:
      case kCmdChoiceU:
        if (ReadPropText(f.property, &text, 255)) v.code = ChoiceCode(text.c_str());
        break;
      case kCmdVector: ReadPropVector(f.property, &v.vector); break;
      case kCmdPoints:
        // Builds Node1 up to Node followed by kPoints, counting from one while the array counts
        // from zero: p = 0 reads Node1. The names must agree with those that P_POINTS registers.
        for (int p = 0; p < kPoints; ++p) {
          char name[16];
          std::snprintf(name, sizeof name, "Node%d", p + 1);
          if (ReadPropText(name, &text, 255)) keep(v.points[p], text);
        }
        break;
    }
  }
}

// The field must be a valid index, and kind_ must not be null; neither is checked here. GetCommand
// meets this by rendering only inside its own kind_ test.
std::string AICmd::Render(int field) const {
  const AICmdField& f = kind_->fields[static_cast<size_t>(field)];
  const Value& v = values_[static_cast<size_t>(field)];
  char buffer[128];
  switch (f.kind) {
    case kCmdObject:
    case kCmdText: return TextOf(v.text);
    case kCmdBool: return v.number != 0 ? "TRUE" : "FALSE";
    // Prints six decimals, so a RangeTime of 0.25 becomes "0.250000".
    case kCmdReal: std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v.number)); return buffer;
    case kCmdInt: std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v.number)); return buffer;
    case kCmdChoice: std::snprintf(buffer, sizeof buffer, "%d", v.code); return buffer;
    case kCmdChoiceU: std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(v.code)); return buffer;
    case kCmdVector:
      // Coordinates are rounded to one decimal and separated by spaces, so 12.34, 5, -7 becomes
      // "12.3 5.0 -7.0".
      std::snprintf(buffer, sizeof buffer, "%.1f %.1f %.1f", static_cast<double>(v.vector.x),
                    static_cast<double>(v.vector.y), static_cast<double>(v.vector.z));
      return buffer;
    case kCmdPoints: {
      std::string list;
      // Empty slots are skipped and each name is followed by a comma, the last one too. With only
      // Node1 = A and Node3 = C set, the list is "A,C,".
      for (HSTRING p : v.points) {
        if (!p) continue;
        list += TextOf(p);
        list += ',';
      }
      return list;
    }
  }
  return "";
}

// The returned pointer refers to command_, so it holds only until the next GetCommand call on this
// object or until the object is destroyed. An untouched AICmdSearch gives "SEARCH ENGAGE=FALSE
// FACE=TRUE PAUSE=FALSE " with a trailing space.
const char* AICmd::GetCommand() {
  // Built in a growable text: twelve names of up to 255 characters do not fit a fixed buffer.
  command_.clear();
  if (kind_) {
    size_t next = 0;
    const char* f = kind_->format;
    for (const char* p = f; *p; ++p) {
      // Each %s takes the next entry of the order list, and the extra ++p steps over the "s". Once
      // the list is used up, any further %s is copied as it stands. The format never goes through
      // printf, so rendered text containing a percent sign does no harm.
      if (p[0] == '%' && p[1] == 's' && next < kind_->order.size()) {
        command_ += Render(kind_->order[next++]);
        ++p;
      } else {
        command_ += *p;
      }
    }
  }
  command_ += ' ';
  return command_.c_str();
}

// Returns -1 when there is no kind or no such property; VerifyNotNegative accepts that value and
// skips its check.
int AICmd::FieldIndex(const char* property) const {
  if (!kind_) return -1;
  for (size_t i = 0; i < kind_->fields.size(); ++i) {
    if (std::strcmp(kind_->fields[i].property, property) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Reports at most one problem: no name given, no node of that name, or a node that fails the
// ofKind test. A missing node manager counts as the node not existing. The word in what opens a
// message, while kindWord is used in mid-sentence, hence the two spellings.
void AICmd::VerifyNode(const char* what, const char* kindWord, int field, bool (*ofKind)(const void*)) {
  const Value& v = values_[static_cast<size_t>(field)];
  if (!v.text) {
    AICmdReport("AICmd \"%s\" - No %s node specified!", Name(), kindWord);
    return;
  }
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  const CAINode* node = nodes ? nodes->FindNodeByHString(v.text) : nullptr;
  if (!node) {
    AICmdReport("AICmd \"%s\" - %s node \"%s\" does not exist", Name(), what, TextOf(v.text));
  } else if (!ofKind(node)) {
    AICmdReport("AICmd \"%s\" - Node \"%s\" is not a %s node", Name(), TextOf(v.text), kindWord);
  }
}

void AICmd::VerifyPoints(const char* what, int field, int minimum) {
  const Value& v = values_[static_cast<size_t>(field)];
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  std::string word(what);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int valid = 0;
  // Empty slots pass silently, unknown names are reported one by one, and a node named twice
  // counts twice. For a Tail with two good names and one misspelt, this logs the bad name and then
  // that 2 valid tail nodes were given where 3 are needed.
  for (HSTRING p : v.points) {
    if (!p) continue;
    const CAINode* node = nodes ? nodes->FindNodeByHString(p) : nullptr;
    if (!node) {
      AICmdReport("AICmd \"%s\" - %s node \"%s\" does not exist", Name(), what, TextOf(p));
    } else {
      ++valid;
    }
  }
  if (valid < minimum) {
    char count[16];
    std::snprintf(count, sizeof count, "%d", valid);
    AICmdReport("AICmd \"%s\" - %s valid %s nodes specified, need a minimum of %d", Name(), count, word.c_str(),
                minimum);
  }
}

// The required flag only decides whether an empty name is reported. A name that is filled in must
// lead to an object in either case, so AICmdTalk may leave Face empty but may not misspell it.
void AICmd::VerifyObject(const char* what, int field, bool required) {
  const Value& v = values_[static_cast<size_t>(field)];
  if (!v.text) {
    if (required) AICmdReport("AICmd \"%s\" - No %s specified", Name(), what);
    return;
  }
  ObjectHandle found = 0;
  if (FindObjectByName(TextOf(v.text), &found, false) != KR_OK) {
    AICmdReport("AICmd \"%s\" - Could not find %s \"%s\"", Name(), what, TextOf(v.text));
  }
}

void AICmd::VerifyNotNegative(const char* property, int field) {
  if (field >= 0 && values_[static_cast<size_t>(field)].number < 0) {
    AICmdReport("AICmd \"%s\" - %s is less than 0.0", Name(), property);
  }
}

// Picks the checks by class name and changes no values. The numbers passed on are positions in the
// kind's field list in kKinds, so they must follow any reordering there. Kinds without a branch
// have nothing checked.
void AICmd::Verify() {
  if (!kind_) return;
  const std::string k = kind_->className;
  auto position = [&](int field) {
    CommonServices* cs = g_pKRServer ? g_pKRServer->GetCommonServices() : nullptr;
    const KRVector& p = values_[static_cast<size_t>(field)].vector;
    if (cs && cs->GetPointStatus(&p) != KR_UNSUPPORTED) {
      AICmdReport("AICmd \"%s\" - Position %s is not in the world", Name(), Render(field).c_str());
    }
  };
  if (k == "AICmdLookAt") {
    position(0);
  } else if (k == "AICmdInvestigate") {
    position(2);
    VerifyObject("enemy", 0, true);
  } else if (k == "AICmdCheckBody") {
    VerifyObject("body", 0, true);
  } else if (k == "AICmdFlee") {
    VerifyObject("danger", 0, true);
  } else if (k == "AICmdAttackProp") {
    VerifyObject("prop", 0, true);
  } else if (k == "AICmdTalk") {
    VerifyObject("face", 0, false);
    VerifyNotNegative("FaceTime", 1);
  } else if (k == "AICmdCharge") {
    VerifyNotNegative("AttackDist", 0);
    VerifyNotNegative("YellDist", 1);
    VerifyNotNegative("StopDist", 2);
  } else if (k == "AICmdFollow") {
    VerifyNotNegative("Range", 0);
    VerifyNotNegative("RangeTime", 1);
  } else if (k == "AICmdAttack" || k == "AICmdAttackOnSight") {
    // The two kinds keep ChaseDelay at different positions, 1 for AICmdAttack and 0 for
    // AICmdAttackOnSight, so the index is looked up by name.
    VerifyNotNegative("ChaseDelay", FieldIndex("ChaseDelay"));
  } else if (k == "AICmdUnconscious") {
    VerifyNotNegative("Time", 1);
  } else if (k == "AICmdAttackFromCover" || k == "AICmdCover") {
    VerifyNode("Cover", "cover", 0, CoverNode);
  } else if (k == "AICmdAttackFromView") {
    VerifyNode("View", "view", 0, ViewNode);
  } else if (k == "AICmdAssassinate") {
    VerifyNode("Assassinate", "assassinate", 0, AnyNode);
  } else if (k == "AICmdPanic") {
    VerifyNode("Panic", "panic", 0, PanicNode);
  } else if (k == "AICmdGetBackup") {
    VerifyNode("Backup", "backup", 0, BackupNode);
  } else if (k == "AICmdUseObject") {
    VerifyNode("UseObject", "useobject", 0, UseNode);
  } else if (k == "AICmdPickupObject") {
    VerifyNode("PickupObject", "pickupobject", 0, PickupNode);
  } else if (k == "AICmdGoto") {
    VerifyPoints("Goto", 0, 1);
  } else if (k == "AICmdPatrol") {
    VerifyPoints("Patrol", 0, 2);
  } else if (k == "AICmdTail") {
    VerifyPoints("Tail", 0, 3);
  }
}

// ---- Class registration ----

#define P_OBJ(Name) ADD_PROP_NAMED(Name, PT_STRING, 0, 0, 0, "", 0x2000)
#define P_TEXT(Name) ADD_PROP_NAMED(Name, PT_STRING, 0, 0, 0, "", 0)
#define P_CHOICE(Name, Default) ADD_PROP_NAMED(Name, PT_STRING, 0, 0, 0, Default, 0x20000)
// Number and boolean defaults are written twice, here through V and again in the kKinds row. Keep
// the two equal: for booleans and integers the row's value is what remains when the property read
// fails.
#define P_BOOL(Name, V) ADD_PROP_NAMED(Name, PT_BOOL, 0, V, 0, "", 0)
#define P_REAL(Name, V) ADD_PROP_NAMED(Name, PT_REAL, 0, V, 0, "", 0)
#define P_INT(Name, V) ADD_PROP_NAMED(Name, PT_LONGINT, 0, V, 0, "", 0)
#define P_VEC(Name) ADD_PROP_NAMED(Name, PT_VECTOR, 0, 0, 0, "", 0)
// Registers the twelve node properties one by one. Changing how many there are means changing
// kPoints as well, since ReadProps loops up to that.
#define P_POINTS                                                                                                     \
  P_OBJ("Node1") P_OBJ("Node2") P_OBJ("Node3") P_OBJ("Node4") P_OBJ("Node5") P_OBJ("Node6") P_OBJ("Node7")       \
      P_OBJ("Node8") P_OBJ("Node9") P_OBJ("Node10") P_OBJ("Node11") P_OBJ("Node12")

// Registers the shared base, whose record each command kind names as its parent. It is defined
// ahead of the kinds because their registrations take its address. The kind macro below turns the
// class name into the text given to KindNamed, so a new kind needs a kKinds row spelt exactly like
// its class.
DEFINE_CLASS_NOPROPS_PLUGIN(AICmd, &BaseClass_ClassRecord, ClassFlagHidden | ClassFlagSkyLoad,
                            &MakeObjectPlugin<AICmdPlugin>)

#define DREV_AICMD(Kind, ...)                                 \
  class Kind : public AICmd {                                 \
   public:                                                    \
    Kind() : AICmd(KindNamed(#Kind)) {}                       \
  };                                                          \
  BEGIN_CLASS_PROPS(Kind) __VA_ARGS__ END_CLASS_PROPS(Kind, &AICmd_ClassRecord, ClassFlagSkyLoad)

DREV_AICMD(AICmdIdle)
DREV_AICMD(AICmdAware)
DREV_AICMD(AICmdLookAt, P_VEC("Position"))
DREV_AICMD(AICmdTail, P_POINTS)
DREV_AICMD(AICmdFollowFootprint, P_BOOL("Search", 0))
DREV_AICMD(AICmdInvestigate, P_OBJ("Enemy") P_TEXT("SenseType") P_VEC("Position") P_BOOL("Search", 0))
DREV_AICMD(AICmdCheckBody, P_OBJ("Body") P_BOOL("Search", 0))
DREV_AICMD(AICmdSearch, P_BOOL("Engage", 0) P_BOOL("Face", 1) P_BOOL("Pause", 0))
DREV_AICMD(AICmdCharge, P_REAL("AttackDist", 0) P_REAL("YellDist", 0) P_REAL("StopDist", 0))
DREV_AICMD(AICmdChase)
DREV_AICMD(AICmdPanic, P_OBJ("Node") P_BOOL("CanActivate", 0))
DREV_AICMD(AICmdDistress, P_BOOL("CanActivate", 0))
DREV_AICMD(AICmdDrowsy)
DREV_AICMD(AICmdUnconscious, P_BOOL("Aware", 1) P_REAL("Time", 15))
DREV_AICMD(AICmdStunned)
DREV_AICMD(AICmdAttack, P_BOOL("Chase", 1) P_REAL("ChaseDelay", 0) P_CHOICE("Posture", ""))
DREV_AICMD(AICmdDraw)
DREV_AICMD(AICmdAttackFromCover, P_OBJ("Node") P_INT("Retries", 0))
DREV_AICMD(AICmdAttackFromVantage)
DREV_AICMD(AICmdAttackFromView, P_OBJ("Node"))
DREV_AICMD(AICmdAttackOnSight, P_REAL("ChaseDelay", 0))
DREV_AICMD(AICmdAssassinate, P_OBJ("Node") P_CHOICE("Move", "WALK") P_BOOL("IgnoreVisibility", 1))
DREV_AICMD(AICmdCover, P_OBJ("Node") P_INT("Retries", 0))
DREV_AICMD(AICmdPatrol, P_POINTS P_CHOICE("Task", "WAIT") P_BOOL("Face", 1) P_BOOL("Loop", 1) P_BOOL("Circle", 0))
DREV_AICMD(AICmdGoto, P_POINTS P_CHOICE("Move", "WALK") P_BOOL("Face", 1) P_BOOL("Loop", 0))
DREV_AICMD(AICmdFlee, P_OBJ("Danger"))
DREV_AICMD(AICmdFollow, P_REAL("Range", 100) P_REAL("RangeTime", 0.25) P_CHOICE("Move", "WALK"))
DREV_AICMD(AICmdGetBackup, P_OBJ("Node") P_CHOICE("Move", "WALK"))
DREV_AICMD(AICmdUseObject, P_OBJ("Node") P_CHOICE("Move", "WALK"))
DREV_AICMD(AICmdPickupObject, P_OBJ("Node") P_CHOICE("Move", "WALK"))
DREV_AICMD(AICmdTalk, P_OBJ("Face") P_REAL("FaceTime", 15) P_CHOICE("Mood", "HAPPY"))
DREV_AICMD(AICmdAnimate, P_TEXT("Animation") P_BOOL("Loop", 0))
DREV_AICMD(AICmdAttackProp, P_OBJ("Prop"))
