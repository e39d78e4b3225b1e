/*
 * Binds named AIs into a group in which one member's sense can set off the rest. Names are read at
 * creation but become handles only in the first update. Membership lives in two places, the
 * group's slots and each AI's group pointer, with an object link to report a member's loss;
 * adding, destruction and loading have to keep these in step. A sense enters through React, where
 * the recorder stops a stimulus it already holds, and the regular update expires old records.
 */
#include "drev/server/ai/ai_groups.h"

#include <cstring>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_plugin.h"
#include "drev/server/ai/ai_world.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

// ReadProps builds the keys Member1 to Member8 from kMaxMembers, so these names and that constant
// must change together.
BEGIN_CLASS_PROPS(AIGroup)
ADD_STRINGPROP_FLAG(Name, "", 0)
ADD_STRINGPROP_FLAG(Member1, "", 0x2000)
ADD_STRINGPROP_FLAG(Member2, "", 0x2000)
ADD_STRINGPROP_FLAG(Member3, "", 0x2000)
ADD_STRINGPROP_FLAG(Member4, "", 0x2000)
ADD_STRINGPROP_FLAG(Member5, "", 0x2000)
ADD_STRINGPROP_FLAG(Member6, "", 0x2000)
ADD_STRINGPROP_FLAG(Member7, "", 0x2000)
ADD_STRINGPROP_FLAG(Member8, "", 0x2000)
END_CLASS_PROPS(AIGroup, &BaseClass_ClassRecord, 0)

// The goal markers: placed by levels, read by nothing.
class AIGoal : public BaseClass {};
class AIGoalAttack : public AIGoal {};
class AIGoalInvestigate : public AIGoal {};
class AIGoalAlarm : public AIGoal {};
class AIGoalPatrol : public AIGoal {};
DEFINE_CLASS_NOPROPS_PLUGIN(AIGoal, &BaseClass_ClassRecord, 9, &MakeObjectPlugin<AIGoalPlugin>)
DEFINE_CLASS_NOPROPS(AIGoalAttack, &AIGoal_ClassRecord, 8)
DEFINE_CLASS_NOPROPS(AIGoalInvestigate, &AIGoal_ClassRecord, 8)
DEFINE_CLASS_NOPROPS(AIGoalAlarm, &AIGoal_ClassRecord, 8)
DEFINE_CLASS_NOPROPS(AIGoalPatrol, &AIGoal_ClassRecord, 8)

namespace {

// The one object of that name, or 0.
ObjectHandle FindOne(const char* name) {
  IKRServer* s = g_pKRServer;
  // An empty name is turned away here, so an "ADD " with nothing after it finds no object.
  if (!s || !name || !name[0]) return 0;
  ObjectHandle found[2];
  ObjectHandleArray list{found, 2, 0};
  uint32_t total = 0;
  s->FindNamedObjects(name, list, &total, 2);
  return total == 1 && list.count == 1 ? found[0] : 0;
}

// Only text is folded to upper case, so word must already be upper case. A text shorter than n
// fails at its terminator and is not read beyond it.
bool StartsWithNoCase(const char* text, const char* word, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char a = text[i];
    const char b = word[i];
    if (!a) return false;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// The recorder is held for the group's whole life and given back in the destructor. The other
// methods allow for it being null.
AIGroup::AIGroup() : LevelObject(0) { recorder_ = CAISenseRecorder::Take(); }

AIGroup::~AIGroup() {
  IKRServer* s = g_pKRServer;
  for (ObjectHandle& m : members_) {
    if (m && s) s->BreakInterObjectLink(GetHandle(), m);
    if (CAI* ai = AIOfHandle(m)) {
      // The pointer is cleared only if it still names this group; an AI that has since joined
      // another keeps its new one.
      if (ai->GetGroup() == this) ai->SetGroup(nullptr);
    }
    m = 0;
  }
  if (recorder_) recorder_->Release();
  recorder_ = nullptr;
}

void AIGroup::ReadProps() {
  name_.ReadProp("Name");
  for (int i = 0; i < kMaxMembers; ++i) {
    char key[16];
    // Slots count from 0 but the properties from 1: slot 0 reads "Member1".
    std::snprintf(key, sizeof key, "Member%d", i + 1);
    memberNames_[i].ReadProp(key);
  }
}

void AIGroup::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (HasCreationProperties(kind)) ReadProps();
}

void AIGroup::OnInitialUpdate(ObjectCreateStruct*, int) {
  if (IKRServer* s = g_pKRServer) s->SetNextUpdate(GetHandle(), 0.01f);
}

void AIGroup::OnUpdate() {
  // Names wait for the first update so that members created after the group can be found too. The
  // flag is saved, so a group saved after this step does not resolve again when loaded.
  if (unresolved_) {
    ResolveMembers();
    unresolved_ = 0;
  }
  if (recorder_) recorder_->ExpireRecords();
  if (IKRServer* s = g_pKRServer) s->SetNextUpdate(GetHandle(), 0.01f);
}

void AIGroup::OnLinkBroken(ObjectHandle gone) {
  if (recorder_) recorder_->HandleBrokenLink(gone);
  for (ObjectHandle& m : members_) {
    // Empty slots hold 0, so without the test on gone a zero handle would match each of them and
    // drive the count down.
    if (gone && m == gone) {
      m = 0;
      --memberCount_;
    }
  }
}

int AIGroup::FreeSlot() const {
  for (int i = 0; i < kMaxMembers; ++i)
    if (!members_[i]) return i;
  return -1;
}

// The slot must be empty and in range, as FreeSlot returns it. The link makes OnLinkBroken run
// when the member goes away, which is what empties the slot again.
void AIGroup::AddMember(ObjectHandle ai, int slot) {
  IKRServer* s = g_pKRServer;
  if (CAI* member = AIOfHandle(ai)) member->SetGroup(this);
  members_[slot] = ai;
  ++memberCount_;
  if (s) s->CreateInterObjectLink(GetHandle(), ai);
}

void AIGroup::ResolveMembers() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const char* groupName = s->GetObjectName(GetHandle());
  // -1 means no AI seen yet; the first one found sets the alignment the others are compared with.
  // A mismatch is only logged, and the AI still joins.
  int32_t alignment = -1;
  for (KeptString& memberName : memberNames_) {
    if (!memberName.HasText()) continue;
    const ObjectHandle h = FindOne(memberName.Text());
    if (!h) continue;
    CAI* ai = AIOfHandle(h);
    if (!ai) {
      drev::compat::GameLog(1, "AIGroup '%s': %s is not an AI!!!", groupName, memberName.Text());
      continue;
    }
    if (alignment < 0) {
      alignment = ai->Alignment();
    } else if (ai->Alignment() != alignment) {
      drev::compat::GameLog(1, "AIGroup '%s': alignments are inconsistent", groupName);
    }
    const int slot = FreeSlot();
    // There are only as many names as slots, so running out here takes slots already filled, for
    // instance by an ADD that arrived before the first update.
    if (slot < 0) break;
    AddMember(h, slot);
  }
}

uint32_t AIGroup::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  if (messageId == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
    if (StartsWithNoCase(text, "SEND ", 5)) {
      // Skips the five characters of "SEND ": "SEND ATTACK" relays "ATTACK".
      for (ObjectHandle m : members_)
        if (m) AISendTexts(this, m, text + 5);
    } else if (StartsWithNoCase(text, "ADD ", 4)) {
      const ObjectHandle h = FindOne(text + 4);
      const int slot = FreeSlot();
      if (h && AIOfHandle(h) && slot >= 0) {
        // An AI held in two slots would be counted twice and get each relayed text twice, so one
        // that is already a member is left out.
        bool already = false;
        for (ObjectHandle m : members_) already = already || m == h;
        if (!already) AddMember(h, slot);
      }
    } else if (SameWord(text, "REMOVE")) {
      // The members are sent REMOVE themselves before the group goes, so this ends more than the
      // grouping.
      for (ObjectHandle m : members_)
        if (m) AISendTexts(this, m, "REMOVE");
      if (IKRServer* s = g_pKRServer) s->RemoveObject(GetHandle());
    }
  }
  // Trigger messages are passed on to the base class as well, whether or not a word matched.
  return BaseClass::HandleObjectMessage(sender, messageId, msg);
}

// The sensing member reacts even when alert, while the others react only when not alert. A caller
// that is not in a slot gets no reaction of its own.
void AIGroup::React(CAI* member, CAISense& sense) {
  IKRServer* s = g_pKRServer;
  if (!member || !s) return;
  if (recorder_) {
    // A stimulus already on record stops the whole group, the sensing member included. It is
    // recorded before anyone reacts, so a reaction that leads back here with the same sense ends
    // at this test.
    if (recorder_->IsRecorded(sense)) return;
    recorder_->Record(sense);
  }
  for (ObjectHandle m : members_) {
    CAI* ai = AIOfHandle(m);
    if (!ai) continue;
    const char* name = s->GetObjectName(m);
    if (ai == member) {
      const char* reaction = ai->GetSenseReaction(sense);
      drev::compat::GameLog(0, "%s doing individual reaction \"%s\" to %s", name, reaction ? reaction : "",
                            sense.GetName());
      ai->ReactToSense(reaction, sense, true);
    } else if (!ai->IsAlert()) {
      // The others look the sense up in their own group reactions, so two members can answer one
      // stimulus differently.
      const char* reaction = LookupSenseReaction(ai, ai->GroupReactions(), sense, ai->FirstReaction());
      drev::compat::GameLog(0, "%s doing group reaction \"%s\" to %s", name, reaction ? reaction : "",
                            sense.GetName());
      ai->ReactToSense(reaction, sense, false);
    }
  }
}

// Each name is stored next to the handle in the same index, and the order here is the save format
// for both directions.
template <class V, class Rec>
void AIGroup::SaveFields(V& v, Rec& self) {
  v.u8(self.unresolved_);
  v.str(self.name_);
  for (int i = 0; i < kMaxMembers; ++i) {
    v.str(self.memberNames_[i]);
    v.obj(self.members_[i]);
  }
  v.floatCount(self.memberCount_);
}

void AIGroup::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void AIGroup::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The count follows the slots actually held (a damaged count must not mislead ADD).
  memberCount_ = 0;
  for (ObjectHandle m : members_) {
    if (!m) continue;
    ++memberCount_;
    // The AI's pointer back to the group is restored from the slots; a handle that yields no AI is
    // still counted.
    if (CAI* ai = AIOfHandle(m)) ai->SetGroup(this);
  }
}
