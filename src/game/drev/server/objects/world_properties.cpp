/*
 * Turns properties set in the level into server state. WorldProperties reads them before creation,
 * publishes most of them as console variables, fills the shell's time-of-day ramps, and later
 * changes some of the same variables when trigger commands arrive. The current instance is reached
 * through one file-level pointer, which the constructor and destructor keep in step with a list of
 * live instances. The sky objects read their box first, then define the sky from their own
 * position and add an object to it, SkyPointer one update later than DemoSkyWorldModel.
 * KeyframerLight finds its light animation by name and repeats the lookup when the registrations
 * change.
 */
#include "drev/server/objects/world_properties.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/server_ai.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"

// ---- Class records ----

#define RAMP_POINT(N, Time, R, G)                                 \
  ADD_REALPROP_FLAG(RampTime##N, Time, 0x200)                     \
  ADD_COLORPROP_FLAG(RampColor##N, R, G, 0, 0x200)                \
  ADD_STRINGPROP_FLAG(Target##N, "", 0x200)                       \
  ADD_STRINGPROP_FLAG(Message##N, "", 0x200)

// OnPreCreate looks these properties up by string, so a name changed here must change there too,
// or its value is no longer picked up. RAMP_POINT(3, 21, 255, 60), for example, declares
// RampTime3, RampColor3, Target3 and Message3, which the ramp loop reads with n = 3.
BEGIN_CLASS_PROPS(WorldProperties)
  ADD_REALPROP(FarZ, 100000)
  ADD_BOOLPROP(AllSkyPortals, false)
  ADD_VECTORPROP_VAL(Wind, 0, 0, 0)
  ADD_STRINGPROP(EnvironmentMap, "Tex\\Chrome.dtx")
  ADD_STRINGPROP_FLAG(GlobalSoundFilter, "UnFiltered", 0x20000)
  ADD_LONGINTPROP(MPMissionName, 0)
  ADD_LONGINTPROP(MPMissionBriefing, 0)
  ADD_LONGINTPROP_FLAG(TeamVictory, 0, 0x1)
  ADD_LONGINTPROP_FLAG(FogInfo, 0, 0x60)
  ADD_BOOLPROP_FLAG(FogEnable, true, 0x40)
  ADD_COLORPROP_FLAG(FogColor, 127, 127, 0, 0x40)
  ADD_REALPROP_FLAG(FogNearZ, 1, 0x40)
  ADD_REALPROP_FLAG(FogFarZ, 5000, 0x40)
  ADD_BOOLPROP_FLAG(SkyFogEnable, false, 0x40)
  ADD_REALPROP_FLAG(SkyFogNearZ, 100, 0x40)
  ADD_REALPROP_FLAG(SkyFogFarZ, 1000, 0x40)
  ADD_LONGINTPROP_FLAG(VFogInfo, 0, 0xa0)
  ADD_BOOLPROP_FLAG(VFog, false, 0x80)
  ADD_REALPROP_FLAG(VFogMinY, 0, 0x80)
  ADD_REALPROP_FLAG(VFogMaxY, 1300, 0x80)
  ADD_REALPROP_FLAG(VFogMinYVal, 0.5f, 0x80)
  ADD_REALPROP_FLAG(VFogMaxYVal, 0, 0x80)
  ADD_REALPROP_FLAG(VFogDensity, 1800, 0x80)
  ADD_REALPROP_FLAG(VFogMax, 120, 0x80)
  ADD_LONGINTPROP_FLAG(SkyPanning, 0, 0x120)
  ADD_STRINGPROP_FLAG(PanSkyTexture, "Tex\\SkyPan.dtx", 0x100)
  ADD_BOOLPROP_FLAG(PanSky, false, 0x100)
  ADD_REALPROP_FLAG(PanSkyOffsetX, 10, 0x100)
  ADD_REALPROP_FLAG(PanSkyOffsetZ, 10, 0x100)
  ADD_REALPROP_FLAG(PanSkyScaleX, 10, 0x100)
  ADD_REALPROP_FLAG(PanSkyScaleZ, 10, 0x100)
  ADD_LONGINTPROP_FLAG(TimeOfDay, 0, 0x220)
  ADD_BOOLPROP_FLAG(StartActive, false, 0x200)
  ADD_REALPROP_FLAG(StartTime, 12, 0x200)
  ADD_REALPROP_FLAG(WorldTimeSpeed, 600, 0x200)
  RAMP_POINT(0, 0, 40, 40)
  RAMP_POINT(1, 6, 120, 120)
  RAMP_POINT(2, 12, 255, 255)
  RAMP_POINT(3, 21, 255, 60)
  RAMP_POINT(4, 24, 40, 40)
  RAMP_POINT(5, -1, 255, 255)
  RAMP_POINT(6, -1, 255, 255)
  RAMP_POINT(7, -1, 255, 255)
  RAMP_POINT(8, -1, 255, 255)
  RAMP_POINT(9, -1, 255, 255)
  RAMP_POINT(10, -1, 255, 255)
  RAMP_POINT(11, -1, 255, 255)
  ADD_STRINGPROP_FLAG(MusicControlFile, "Music\\DREVOrch\\DREVOrch.txt", 0x4000)
  ADD_BOOLPROP(LMAnimStatic, false)
END_CLASS_PROPS(WorldProperties, &BaseClass_ClassRecord, 0)

BEGIN_CLASS_PROPS(DemoSkyWorldModel)
  ADD_VECTORPROP_VAL_FLAG(SkyDims, 0, 0, 0, 0x4)
  ADD_LONGINTPROP(Flags, 1)
  ADD_LONGINTPROP(Index, 0)
  ADD_REALPROP(InnerPercentX, 0.1f)
  ADD_REALPROP(InnerPercentY, 0.1f)
  ADD_REALPROP(InnerPercentZ, 0.1f)
END_CLASS_PROPS(DemoSkyWorldModel, &BaseClass_ClassRecord, ClassFlagSkyLoad)

BEGIN_CLASS_PROPS(SkyPointer)
  ADD_STRINGPROP(SkyObjectName, "")
  ADD_VECTORPROP_VAL_FLAG(SkyDims, 0, 0, 0, 0x4)
  ADD_LONGINTPROP(Flags, 1)
  ADD_LONGINTPROP(Index, 0)
  ADD_REALPROP(InnerPercentX, 0.1f)
  ADD_REALPROP(InnerPercentY, 0.1f)
  ADD_REALPROP(InnerPercentZ, 0.1f)
END_CLASS_PROPS(SkyPointer, &BaseClass_ClassRecord, ClassFlagSkyLoad)

BEGIN_CLASS_PROPS(KeyframerLight)
  ADD_BOOLPROP(DirLight, false)
  ADD_REALPROP_FLAG(DirLightRadius, 300, 0x1000)
  ADD_REALPROP_FLAG(FOV, 90, 0x8)
  ADD_REALPROP_FLAG(LightRadius, 300, 0x2)
  ADD_COLORPROP(InnerColor, 255, 255, 0)
  ADD_COLORPROP(OuterColor, 0, 0, 0)
  ADD_BOOLPROP(UseShadowMaps, true)
END_CLASS_PROPS(KeyframerLight, &BaseClass_ClassRecord, 0)

namespace {

// Null before the first instance and after the last one, so whoever calls Instance() has to check
// it.
WorldProperties* g_worldProperties = nullptr;

// The variable writes in this file all come through here, so without a server they are dropped and
// callers need no check of their own.
void SetVar(const char* name, const char* value) {
  if (g_pKRServer) g_pKRServer->SetConsoleVar(name, value);
}

void SetVarF(const char* name, float value) {
  // The longest float in this format has a sign, 39 digits, a point and 6 decimals, 47 characters
  // in all, so 64 bytes never cut it. 0.5 becomes "0.500000".
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  SetVar(name, text);
}

void SetVarD(const char* name, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  SetVar(name, text);
}

// The variables the destructor empties, in its order.
constexpr const char* kPublished[] = {
    "MusicDirectory", "MusicControlFile", "WindX",        "WindY",         "WindZ",         "AllSkyPortals",
    "FogEnable",      "FogR",             "FogG",         "FogB",          "FogNearZ",      "FogFarZ",
    "SkyFogEnable",   "SkyFogNearZ",      "SkyFogFarZ",   "PanSky",        "PanSkyTexture", "PanSkyOffsetX",
    "PanSkyOffsetZ",  "PanSkyScaleX",     "PanSkyScaleZ", "EnvironmentMap", "GlobalSoundFilter", "LMAnimStatic"};

// Gates the objective, transmission and victory triggers; in other game types those commands are
// ignored.
bool IsTeamMode() { return CurrentGameType() == 1; }

// The caller builds the body before an engine message exists, so the early returns leave nothing
// half written. Once StartMessage has succeeded, EndMessage2 follows on the same path.
void SendToAll(uint8_t id, const GameMessageWriter& body, uint32_t flags) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IKRMessage* msg = s->StartMessage(nullptr, id);
  if (!msg) return;
  body.WriteTo(msg);
  s->EndMessage2(msg, flags);
}

// The search stops at count or at 20, whichever is lower, so a count that is too large is not
// trusted. A null list holds nothing.
bool ListHas(const ObjectiveList* list, uint32_t id) {
  for (uint32_t i = 0; list && i < list->count && i < 20; ++i) {
    if (list->ids[i] == id) return true;
  }
  return false;
}

// Keeps ids unique and the list at 20 entries or fewer; a duplicate, or a new id for a full list,
// is dropped without notice.
void ListAdd(ObjectiveList* list, uint32_t id) {
  if (!list || ListHas(list, id) || list->count >= 20) return;
  list->ids[list->count++] = id;
}

}  // namespace

// Removing 7 from {5, 7, 9} copies 9 down to give {5, 9, 9}, then zeroes the last slot and sets
// count to 2. The order of the remaining ids is kept. A count above 20 is treated as 20, and a
// successful removal stores the corrected count.
bool ObjectiveListRemove(ObjectiveList* list, uint32_t id) {
  if (!list) return false;
  const uint32_t count = list->count < 20 ? list->count : 20;
  for (uint32_t i = 0; i < count; ++i) {
    if (list->ids[i] != id) continue;
    for (uint32_t j = i; j + 1 < count; ++j) list->ids[j] = list->ids[j + 1];
    list->ids[count - 1] = 0;
    list->count = count - 1;
    return true;
  }
  return false;
}

bool IsKeyframerLight(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  // The server and the handle are tested first, so a null handle yields false without reaching the
  // engine.
  return s && handle && s->IsKindOf(s->GetObjectClass(handle), s->GetClass("KeyframerLight")) != 0;
}

// ---- WorldProperties ----

WorldProperties* WorldProperties::Instance() { return g_worldProperties; }

void WorldProperties::OnLinkBroken(ObjectHandle gone) {
  // Only passes the news on: this object stores no handles of its own that would need clearing.
  if (IServerAI* ai = ServerAI()) ai->ObjectGone(gone);
}

namespace {
// Every live instance, oldest first: when the newest goes, the one made before it takes over.
std::vector<WorldProperties*>& LiveWorldProperties() {
  // A static inside the function is built on first use, so the list exists by the time the first
  // constructor adds to it.
  static std::vector<WorldProperties*> live;
  return live;
}
}  // namespace

WorldProperties::WorldProperties() {
  // A second instance is reported but not refused: it becomes the current one, and the older
  // instance stays in the live list.
  if (g_worldProperties && g_pKRServer)
    g_pKRServer->PrintToConsole("WorldProperties ERROR!  More than one WorldProperties object detected!");
  g_worldProperties = this;
  LiveWorldProperties().push_back(this);
}

WorldProperties::~WorldProperties() {
  auto& live = LiveWorldProperties();
  // This has to come before the successor is chosen below, or live.back() could return the object
  // being destroyed.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Every instance that goes takes the level's settings with it. The singleton never points
  // at a destroyed instance: while another is left, the newest of them is the level's, so
  // the level still saves.
  if (g_worldProperties == this) g_worldProperties = live.empty() ? nullptr : live.back();
  // Reaches only the names in kPublished. FarZ, WorldTime, WorldTimeSpeed and the SC_ fog
  // variables are not among them and keep their last values.
  for (const char* name : kPublished) SetVar(name, "");
}

// Each write depends on a successful read, so a missing property leaves its variable, field or
// ramp entry as it was.
void WorldProperties::OnPreCreate(ObjectCreateStruct*, int) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // One buffer serves all the generic reads below. The next read may overwrite it, so a value must
  // be used before read is called again.
  GenericProp p;
  auto read = [&](const char* name) { return ReadPropGeneric(name, &p); };

  std::string music;
  if (ReadPropText("MusicControlFile", &music, 500) && !music.empty()) {
    // Splits at the last backslash: "Music\DREVOrch\DREVOrch.txt" gives the file "DREVOrch.txt"
    // and the directory "Music\DREVOrch". A path without a backslash sets neither variable.
    const size_t cut = music.rfind('\\');
    if (cut != std::string::npos) {
      SetVar("MusicControlFile", music.substr(cut + 1).c_str());
      SetVar("MusicDirectory", music.substr(0, cut).c_str());
    }
  }
  KRVector v;
  // The comma operators make the three writes one statement, so all of them depend on the if.
  // Splitting them up needs braces.
  if (ReadPropVector("Wind", &v)) SetVarF("WindX", v.x), SetVarF("WindY", v.y), SetVarF("WindZ", v.z);

  if (read("FarZ")) SetVarF("FarZ", p.realVal);
  if (read("AllSkyPortals")) SetVarD("AllSkyPortals", p.boolVal);
  if (read("FogEnable")) SetVarD("FogEnable", p.boolVal);
  if (read("FogNearZ")) SetVarF("FogNearZ", p.realVal);
  if (read("FogFarZ")) SetVarF("FogFarZ", p.realVal);
  // Fog components are published as read, whereas the ramp colours further down are divided by
  // 255.
  if (ReadPropColor("FogColor", &v)) SetVarF("FogR", v.x), SetVarF("FogG", v.y), SetVarF("FogB", v.z);
  if (read("SkyFogEnable")) SetVarD("SkyFogEnable", p.boolVal);
  if (read("SkyFogNearZ")) SetVarF("SkyFogNearZ", p.realVal);
  if (read("SkyFogFarZ")) SetVarF("SkyFogFarZ", p.realVal);
  if (read("PanSky")) SetVarD("PanSky", p.boolVal);
  for (const char* name : {"EnvironmentMap", "GlobalSoundFilter", "PanSkyTexture"}) {
    std::string text;
    // An empty text is not published, so the variable keeps what it held before.
    if (ReadPropText(name, &text) && !text.empty()) SetVar(name, text.c_str());
  }
  for (const char* name : {"PanSkyOffsetX", "PanSkyOffsetZ", "PanSkyScaleX", "PanSkyScaleZ"}) {
    if (read(name)) SetVarF(name, p.realVal);
  }

  if (CGameServerShell* shell = GetGameServerShell()) {
    // The ramps belong to the shell, not to this object, so they can already hold values when this
    // loop runs.
    for (int n = 0; n < CGameServerShell::kRampPoints; ++n) {
      TimeOfDayRamp* ramp = shell->GetTimeOfDayRamp(n);
      char name[32];
      std::snprintf(name, sizeof name, "RampTime%d", n);
      if (read(name)) ramp->RampTime = p.realVal;
      std::snprintf(name, sizeof name, "RampColor%d", n);
      // Scales the components from 0..255 to 0..1; a 120 becomes about 0.47.
      if (ReadPropColor(name, &v)) ramp->RampColor = KRVector{v.x / 255.0f, v.y / 255.0f, v.z / 255.0f};
      // Target and message become texts even when empty.
      std::string text;
      std::snprintf(name, sizeof name, "Target%d", n);
      if (ReadPropText(name, &text)) {
        // The old string is released before its pointer is overwritten, since nothing else here
        // would still refer to it.
        if (ramp->target) s->FreeString(ramp->target);
        ramp->target = s->CreateString(text.c_str());
      }
      std::snprintf(name, sizeof name, "Message%d", n);
      if (ReadPropText(name, &text)) {
        if (ramp->message) s->FreeString(ramp->message);
        ramp->message = s->CreateString(text.c_str());
      }
    }
  }

  if (read("WorldTimeSpeed")) {
    // The member remembers the speed for a later ON trigger, while the variable holds the speed in
    // force. The two can differ, as the StartActive step below shows.
    worldTimeSpeed_ = p.realVal;
    SetVar("WorldTimeSpeed", p.text);
  }
  if (read("MPMissionName")) mpMissionName_ = static_cast<uint32_t>(p.longVal);
  if (read("MPMissionBriefing")) mpMissionBriefing_ = static_cast<uint32_t>(p.longVal);
  // Must stay after the WorldTimeSpeed step, which would otherwise overwrite the -1.0. Only the
  // variable changes: with the default speed, worldTimeSpeed_ still holds 600, so an ON trigger
  // can bring it back.
  if (read("StartActive") && !p.boolVal) SetVar("WorldTimeSpeed", "-1.0");
  if (read("StartTime")) SetVar("WorldTime", p.text);

  for (const char* name : {"VFog", "VFogMinY", "VFogMaxYVal", "VFogMinYVal", "VFogMaxY", "VFogDensity", "VFogMax"}) {
    if (!read(name)) continue;
    char text[64];
    // VFog is the one boolean in this list, so it is taken from boolVal; the others come from
    // realVal. VFogMinYVal at 0.5 is published as SC_VFogMinYVal with the text "0.5".
    if (std::strcmp(name, "VFog") == 0) {
      std::snprintf(text, sizeof text, "%d", p.boolVal ? 1 : 0);
    } else {
      std::snprintf(text, sizeof text, "%g", p.realVal);
    }
    SetVar((std::string("SC_") + name).c_str(), text);
  }
  if (read("LMAnimStatic")) SetVarD("LMAnimStatic", p.boolVal);
}

void WorldProperties::OnInitialUpdate(ObjectCreateStruct*, int) {
  if (g_pKRServer) g_pKRServer->SetObjectState(Self(), 1);
}

void WorldProperties::OnTrigger(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Collected over the whole trigger text, so several fog commands lead to a single message, sent
  // after the last variable has been written.
  bool fogChanged = false;
  // A return inside this lambda ends only the command at hand, not OnTrigger, so the fog message
  // below is still sent for earlier commands.
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (c.Is("ON")) {
      char speed[32];
      // Publishes the remembered speed, so 600 goes out as "600.00". OFF leaves the member alone,
      // which is what lets ON restore it.
      std::snprintf(speed, sizeof speed, "%.2f", worldTimeSpeed_);
      SetVar("WorldTimeSpeed", speed);
    } else if (c.Is("OFF")) {
      SetVar("WorldTimeSpeed", "-1.0");
    } else if (c.Is("WorldTimeSpeed")) {
      if (!c.Has(1)) return;
      // Stored as well as published, so a later OFF and ON return to this speed. Writing the
      // variable also replaces the -1.0 of an earlier OFF.
      worldTimeSpeed_ = c.Number(1);
      SetVar("WorldTimeSpeed", c.Arg(1));
    } else if (c.Is("WorldTime")) {
      if (c.Has(1)) SetVar("WorldTime", c.Arg(1));
    } else if (c.Is("FogColor")) {
      // All three components are needed; a shorter command changes nothing, so the colour is never
      // half updated.
      if (!c.Has(3)) return;
      SetVar("FogR", c.Arg(1));
      SetVar("FogG", c.Arg(2));
      SetVar("FogB", c.Arg(3));
      fogChanged = true;
    } else if (c.Is("FogEnable") || c.Is("FogNearZ") || c.Is("FogFarZ") || c.Is("SkyFogEnable") ||
               c.Is("SkyFogFarZ") || c.Is("SkyFogNearZ")) {
      if (!c.Has(1)) return;
      // The variable of the word's own spelling in the class table.
      static const char* const kFogWords[] = {"FogEnable", "FogNearZ", "FogFarZ",
                                              "SkyFogEnable", "SkyFogFarZ", "SkyFogNearZ"};
      // This list has to hold the same words as the condition above. A word missing here would
      // raise fogChanged without any variable being written.
      for (const char* word : kFogWords) {
        if (c.Is(word)) SetVar(word, c.Arg(1));
      }
      fogChanged = true;
    } else if (c.Is("objective")) {
      // Only the action word is required, because RemoveAll uses neither the id nor the team.
      if (!IsTeamMode() || !c.Has(1)) return;
      Objective(c.Arg(1), static_cast<uint32_t>(c.Number(2)), c.Integer(3));
    } else if (c.Is("transmission")) {
      if (!IsTeamMode() || !c.Has(1)) return;
      GameMessageWriter w;
      WriteTransmission(w, TransmissionBody{static_cast<uint32_t>(c.Number(1)), static_cast<uint8_t>(c.Integer(2)),
                                            static_cast<uint32_t>(c.Number(3))});
      SendToAll(MID_TRANSMISSION, w, 129);
    } else if (c.Is("victory")) {
      if (!IsTeamMode() || !c.Has(1)) return;
      // The values are only kept for TeamVictory() and printed to the console; no message goes out
      // from here.
      teamVictory_[0] = c.Integer(1);
      teamVictory_[1] = c.Integer(2);
      s->PrintToConsole("team victory set to %d,%d", teamVictory_[0], teamVictory_[1]);
    }
  });
  // The body is empty because the new values are already in the console variables; the message
  // only says that they changed.
  if (fogChanged) SendToAll(MID_FOG_CHANGED, GameMessageWriter(), 0);
}

// Changes the shell's lists first and then announces the same change in a player info message.
// Without a shell the lists are skipped but the message still goes out; an unknown action does
// neither.
void WorldProperties::Objective(const char* action, uint32_t id, int32_t team) {
  CGameServerShell* shell = GetGameServerShell();
  uint8_t code;
  if (SameWord(action, "Add")) {
    code = OBJECTIVE_ADD;
    if (shell) ListAdd(shell->GetObjectives(team), id);
  } else if (SameWord(action, "Remove")) {
    code = OBJECTIVE_REMOVE;
    if (shell) {
      // Taken out of both lists, so an objective that was already completed does not linger among
      // the completed ones.
      ObjectiveListRemove(shell->GetObjectives(team), id);
      ObjectiveListRemove(shell->GetCompletedObjectives(team), id);
    }
  } else if (SameWord(action, "Completed")) {
    code = OBJECTIVE_COMPLETE;
    if (shell) {
      // Also added to the open list, so an objective completed without an earlier Add appears in
      // both. ListAdd ignores it if it is already there.
      ListAdd(shell->GetObjectives(team), id);
      ListAdd(shell->GetCompletedObjectives(team), id);
    }
  } else if (SameWord(action, "RemoveAll")) {
    code = OBJECTIVE_CLEAR;
    // Covers team indices 0 to 2, whatever team the command named.
    for (int t = 0; shell && t < 3; ++t) {
      shell->GetObjectives(t)->Clear();
      shell->GetCompletedObjectives(t)->Clear();
    }
    // Cleared so that the message does not carry leftover arguments of the command.
    id = 0;
    team = 0;
  } else {
    return;
  }
  IKRServer* s = g_pKRServer;
  if (IKRMessage* msg = s ? s->StartMessage(nullptr, MID_PLAYER_INFO) : nullptr) {
    // The id travels as a float, which is exact for whole numbers up to 16777216, and the team is
    // narrowed to a byte.
    WritePlayerInfo(msg, PlayerInfoBody{IC_OBJECTIVE, code, static_cast<uint8_t>(team), static_cast<float>(id)});
    s->EndMessage2(msg, 129);
  }
}

// After the shell's state.
template <class V, class Rec>
void WorldProperties::SaveFields(V& v, Rec& self) {
  // Writer and reader both walk this list, so its order is the layout of the record. Adding or
  // moving a field changes how existing saves are read.
  v.f32(self.worldTimeSpeed_);
  v.i32(self.savedValue_);
  v.str(self.savedString_);
}

void WorldProperties::OnSave(IKRMessage* msg, uint32_t flags) {
  // The shell's part comes first here and in OnLoad. A shell must be present in both cases or in
  // neither, or the fields that follow are read from the wrong place.
  if (CGameServerShell* shell = GetGameServerShell()) shell->SaveState(msg, flags);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void WorldProperties::OnLoad(IKRMessage* msg, uint32_t flags) {
  if (CGameServerShell* shell = GetGameServerShell()) shell->LoadStateFromRecord(msg, flags);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Sky objects ----

void DemoSkyWorldModel::ReadSkyProperties(int kind) {
  // Objects created in another way keep their initial values, among them inner percentages of 0.1
  // and index 0.
  if (kind != CREATE_FROM_WORLD_FILE) return;
  ReadPropVector("SkyDims", &dims);
  ReadPropReal("InnerPercentX", &innerPercent[0]);
  ReadPropReal("InnerPercentY", &innerPercent[1]);
  ReadPropReal("InnerPercentZ", &innerPercent[2]);
  int32_t i = 0;
  if (ReadPropLong("Index", &i)) index = static_cast<uint32_t>(i);
}

void DemoSkyWorldModel::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  ReadSkyProperties(kind);
  if (!ocs) return;
  ocs->objectType = OT_WORLDMODEL;
  // The world model is the one named like the object.
  std::string name;
  // The "Name" property is preferred; the name in the create struct is the fallback when
  // properties are not available or the read fails.
  if (!HasCreationProperties(kind) || !ReadPropText("Name", &name, 126)) name = ocs->name;
  std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", name.c_str());
}

void DemoSkyWorldModel::SetSkyBox() {
  IKRServer* s = g_pKRServer;
  // One zero dimension is enough to leave the current sky definition alone, so an object can be in
  // the sky without defining its box.
  if (!s || dims.x == 0 || dims.y == 0 || dims.z == 0) return;
  KRVector p;
  s->GetObjectPos(Self(), &p);
  SkyDef sky;
  // dims are half extents around the object. At the origin with dims of 1000 and inner percentages
  // of 0.1, the box runs from -1000 to 1000 and the view part from -100 to 100 on each axis.
  sky.boxMin = KRVector{p.x - dims.x, p.y - dims.y, p.z - dims.z};
  sky.boxMax = KRVector{p.x + dims.x, p.y + dims.y, p.z + dims.z};
  sky.viewMin = KRVector{p.x - dims.x * innerPercent[0], p.y - dims.y * innerPercent[1], p.z - dims.z * innerPercent[2]};
  sky.viewMax = KRVector{p.x + dims.x * innerPercent[0], p.y + dims.y * innerPercent[1], p.z + dims.z * innerPercent[2]};
  s->SetSkyDef(&sky);
}

namespace {
// The sky object bits: 0x10000000 in the flags, 0x40 in the second flags word.
void MarkInSky(ObjectHandle h) {
  // Needs a live server, which both callers check first. The new bits are joined to the current
  // ones, so other flags survive.
  IKRServer* s = g_pKRServer;
  s->SetObjectFlags(h, s->GetObjectFlags(h) | 0x10000000u);
  if (CommonServices* services = s->GetCommonServices())
    services->SetObjectFlags(h, 1, services->GetObjectFlags(h, 1) | 0x40u, 0xFFFFFFFFu);
}
}  // namespace

void DemoSkyWorldModel::OnInitialUpdate(ObjectCreateStruct*, int) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  SetSkyBox();
  MarkInSky(Self());
  s->AddObjectToSky(Self(), index);
}

void SkyPointer::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  // Calls ReadSkyProperties directly instead of the parent's OnPreCreate, so the pointer does not
  // become a world model itself.
  ReadSkyProperties(kind);
  std::string name;
  // The limit of 99 characters leaves room for the terminator. The array starts zeroed, so an
  // empty first character means no target was given.
  if (kind == CREATE_FROM_WORLD_FILE && ReadPropText("SkyObjectName", &name, sizeof skyObjectName - 1))
    std::snprintf(skyObjectName, sizeof skyObjectName, "%s", name.c_str());
  if (ocs) ocs->objectType = OT_DEFAULT;
}

void SkyPointer::OnInitialUpdate(ObjectCreateStruct*, int) {
  // The box is centred on the pointer's own position, not on that of the object it names.
  SetSkyBox();
  SetObjectNextUpdate(Self(), 0.001f);
}

void SkyPointer::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  ObjectHandle found[1];
  // Room for one handle, so if several objects share the name only one of them is added.
  ObjectHandleArray list{found, 1, 0};
  if (skyObjectName[0]) s->FindNamedObjects(skyObjectName, list, nullptr, 1);
  if (list.count) {
    s->AddObjectToSky(found[0], index);
    MarkInSky(found[0]);
  }
  // Also reached when nothing was found, so a wrong name is not tried again.
  s->RemoveObject(Self());
}

// ---- KeyframerLight ----

void KeyframerLight::OnPreCreate(ObjectCreateStruct* ocs, int) {
  if (ocs) {
    ocs->objectType = OT_DEFAULT;
    ocs->flags = 0;
  }
  ReadPropColor("InnerColor", &innerColour);
  bool directional = false;
  ReadPropBool("DirLight", &directional);
  // DirLight decides which of the two radius properties counts; if the chosen one is missing, the
  // radius stays at 300.
  ReadPropReal(directional ? "DirLightRadius" : "LightRadius", &lightRadius);
}

void KeyframerLight::OnInitialUpdate(ObjectCreateStruct*, int) {
  IKRServer* s = g_pKRServer;
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  if (!anims) return;
  char name[80];
  // An object "Lamp" looks for "Lamp_KL". Cutting the name at 63 characters keeps the result to
  // 66, so the suffix always fits the buffer.
  std::snprintf(name, sizeof name, "%.63s_KL", s->GetObjectName(Self()));
  lightAnim = anims->FindLightAnim(name);
  // Recorded even when no animation was found, so a miss is not looked up again until the
  // registrations change.
  lookedUpIn_ = anims->GetRegistryGeneration();
}

uint32_t KeyframerLight::GetLightAnim() {
  IKRServer* s = g_pKRServer;
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  // OnInitialUpdate ignores its arguments and does nothing but the lookup, so it can be called
  // again at any time.
  if (anims && anims->GetRegistryGeneration() != lookedUpIn_) OnInitialUpdate(nullptr, CREATE_BY_CODE);
  return lightAnim;
}
