/*
 * Feeds arbitrary bytes to one game-data reader at a time and then queries whatever loaded.
 * FeedGameData picks the path by reader name: a mission-data message, a manager of its own for
 * attachments, AI attributes and options, or a CGlobalMgr holder for the remaining files. Its
 * engines are static and shared by later inputs, so each replaced file has to be put back before
 * the next call. GameDataFuzzSeeds supplies well-formed starting bytes for the same names.
 */
#include "support/game_shared/game_data_fuzz.h"

#include <map>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/shared/attach_bute_mgr.h"
#include "engine/server/message_buffer.h"
#include "drev/shared/global_mgr.h"
#include "drev/shared/mission_data.h"
#include "drev/shared/server_option_mgr.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::test {
namespace {

// The paths double as keys into MinimalGameData, looked up with at(), so they must match its
// spelling exactly, backslashes and case included. "missiondata" is absent because it is a message
// and not a file.
const std::map<std::string, std::string>& FileOfReader() {
  static const std::map<std::string, std::string> files = {
      {"debris", "Attributes\\Debris.txt"},       {"fx", "Attributes\\Fx.txt"},
      {"filters", "Attributes\\SoundFilters.txt"}, {"weapons", "Attributes\\Weapons.txt"},
      {"models", "Attributes\\ModelButes.txt"},   {"surface", "Attributes\\Surface.txt"},
      {"missions", "Attributes\\Missions.txt"},   {"attachments", "Attributes\\Attachments.txt"},
      {"options", "Attributes\\ServerOptions.txt"},
      {"aibutes", "Attributes\\AIButes.txt"},
  };
  return files;
}

// Swallows load errors, since refused input is an ordinary result here.
class QuietHolder : public CGlobalMgr {
 public:
  void ReportInitError(const char*, const char*) override {}
};

// What game code asks of every manager that loaded.
void LookAtEverything(GameDataEngine& engine) {
  // Each manager is tested for null on its own, so this can also run after a failed load in which
  // just some of them came up.
  if (const CWeaponMgr* w = CWeaponMgr::Instance()) {
    for (int32_t i = 0; i < w->GetNumWeapons(); ++i) {
      const WeaponRecord* weapon = w->GetWeapon(i);
      for (int32_t a = 0; a < weapon->nNumAmmoTypes; ++a) w->GetAmmo(weapon->aAmmoTypes[a]);
      WeaponPerturbRequest shot;
      shot.vDir = {0, 0, 1};
      shot.nWeaponId = static_cast<uint8_t>(i);
      shot.fPerturbR = shot.fPerturbU = 1;
      w->ApplyWeaponPerturb(&shot);
    }
    // The surface ids tried are -1, 36, 73, 110, 147, 184, 221 and 258, which takes in a negative
    // id and one too large for a byte.
    for (int32_t a = 0; a < w->GetNumAmmoTypes(); ++a)
      for (int32_t s = -1; s < 260; s += 37) GetImpactSound(s, a);
  }
  if (const CModelButeMgr* m = CModelButeMgr::Instance()) {
    // Runs one past the last model, so the lookups also meet an index that is out of range.
    for (int32_t i = 0; i <= m->GetNumModels(); ++i) {
      m->GetModelFile(i, 0, "_x");
      m->GetSkeletonNodeCount(m->GetModelSkeleton(i));
    }
  }
  if (const CMissionMgr* missions = CMissionMgr::Instance()) {
    for (int32_t i = 0; i < missions->GetNumMissions(); ++i) {
      CMissionData data;
      ApplyMissionLoadout(missions->GetMission(i), &data);
      missions->IsMissionAvailable(&engine, i);
    }
  }
}

}  // namespace

// A name added here needs an entry in FileOfReader or a branch of its own, otherwise it has no
// seeds and every feed returns false.
const char* const kGameDataFuzzReaders = "debris|fx|filters|weapons|models|surface|missions|attachments|options|aibutes|missiondata";

std::vector<std::string> GameDataFuzzSeeds(const std::string& reader) {
  if (reader == "missiondata") {
    GameDataEngine engine(MinimalGameData());
    QuietHolder holder;
    holder.Init(&engine);
    CMissionData data;
    // The mission manager is reached through its global instance, so the holder above has to be
    // initialised first and stay alive until the loadout is applied.
    ApplyMissionLoadout(CMissionMgr::Instance()->GetMission(0), &data);
    drev::compat::MessageBuffer* w = drev::compat::MessageBuffer::CreateWriter();
    data.WriteToMessage(&engine, w);
    uint64_t n = 0;
    const uint8_t* p = w->GetWrittenBytes(&n);
    std::string bytes(reinterpret_cast<const char*>(p), n);
    w->Release();
    return {bytes};
  }
  // Handled before the table lookup because MinimalGameData has no AI attribute file and at()
  // would throw.
  if (reader == "aibutes") return {TestAIButesText()};
  auto it = FileOfReader().find(reader);
  if (it == FileOfReader().end()) return {};
  return {MinimalGameData().at(it->second)};
}

bool FeedGameData(const std::string& reader, const uint8_t* data, size_t size) {
  if (reader == "missiondata") {
    // The holder lives for this input only: a holder kept past it would keep the shared
    // managers loaded for every later holder of the process, which would then join them
    // instead of loading (and reporting) their own files.
    static GameDataEngine engine(MinimalGameData());
    QuietHolder holder;
    holder.Init(&engine);
    drev::compat::MessageBuffer* r = drev::compat::MessageBuffer::CreateReader(data, size);
    CMissionData mission;
    mission.ReadFromMessage(&engine, r);
    const bool whole = !r->HasReadPastEnd();
    r->Release();
    // One slot more than the limit, so that a count above the limit can show itself and abort
    // instead of being cut off by the array size.
    CWeaponData* weapons[CMissionData::kMaxMessageEntries + 1];
    if (mission.GetWeapons(weapons, CMissionData::kMaxMessageEntries + 1) >
        static_cast<int32_t>(CMissionData::kMaxMessageEntries))
      std::abort();
    return whole;
  }
  auto it = FileOfReader().find(reader);
  if (it == FileOfReader().end()) return false;
  // One engine for every input (building one is most of a feed's time): the file is put
  // in place for this input and the minimal one put back after it.
  static const GameDataFiles minimal = [] {
    GameDataFiles files = MinimalGameData();
    // Added so that Restore finds an original for the "aibutes" reader too.
    files["Attributes\\AIButes.txt"] = TestAIButesText();
    return files;
  }();
  static GameDataEngine engine(minimal);
  // Puts the good file back on every return path. It is declared before the managers and the
  // holder, so it is destroyed after them and the file changes only once they are gone. Clearing
  // the lines keeps the shared engine from piling up output across inputs.
  struct Restore {
    const std::string& path;
    ~Restore() {
      engine.SetFile(path, minimal.at(path));
      engine.ClearConsoleLines();
    }
  } restore{it->second};
  // Built with an explicit size, so zero bytes inside the input are kept.
  engine.SetFile(it->second, std::string(reinterpret_cast<const char*>(data), size));
  if (reader == "attachments") {
    CAttachButeMgr mgr;
    const bool loaded = mgr.Init(&engine, it->second.c_str()) != 0;
    int32_t out[4];
    for (int32_t r = -1; r <= mgr.GetNumRequirements(); ++r) mgr.GetRequirementAttachment(r);
    mgr.GetRequirementsForModel("Agent", "Winter", out, 4);
    return loaded;
  }
  if (reader == "aibutes") {
    // Every record looked up by its own name and by index, as the AIs and brains do.
    CAIButeMgr mgr;
    const bool loaded = mgr.Init(&engine, it->second.c_str()) != 0;
    for (int32_t i = -1; i <= mgr.GetNumTemplates(); ++i) {
      if (const AIAttributeTemplate* t = mgr.GetTemplate(i)) {
        // A name lookup may give an earlier record but not a later one. If records 2 and 5 share a
        // name, both must yield 2 or lower; yielding 5 for record 2 aborts.
        if (mgr.GetTemplateIndex(t->name) > i) std::abort();
      }
    }
    for (int32_t i = -1; i <= mgr.GetNumBrains(); ++i) {
      if (const AIBrainRecord* b = mgr.GetBrain(i)) {
        if (mgr.GetBrainIndex(b->name) > i) std::abort();
      }
    }
    mgr.Term();
    return loaded;
  }
  if (reader == "options") {
    CServerOptionMgr mgr;
    const bool loaded = mgr.Init(&engine, it->second.c_str()) != 0;
    for (int32_t o = 0; o <= mgr.GetNumOptions(); ++o) mgr.GetOption(o);
    return loaded;
  }
  QuietHolder holder;
  const bool loaded = holder.Init(&engine) != 0;
  // Runs whether or not Init succeeded; a partly loaded set is queried as well.
  LookAtEverything(engine);
  return loaded;
}

}  // namespace drev::test
