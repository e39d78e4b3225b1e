/*
 * Turns a character and a sound kind into a sound file by way of the model record that lends the
 * voice. Model, style, mission and level pick the record; its name, nationality and sex are then
 * tried as tags until one yields a file. ChooseSoundSet walks the same tags ahead of time to cache
 * their files.
 */
#include "drev/server/characters/character_sound_sets.h"

#include <cstdio>
#include <string>

#include "drev/server/characters/character.h"
#include "drev/server/game_server_shell.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/server_managers.h"

namespace {

// Indexed by CharacterSoundKind, so the order must follow the enum. A kind added there without a
// name here would leave a null entry at the end, which ChooseSoundSet would pass on as a key.
constexpr const char* kKindNames[CSK_COUNT] = {"Death",    "DeathQuiet", "Pain",    "Patrol",    "Charge",
                                               "Backup",   "CombAggr",   "CombDef", "Disturb",   "GaveUp",
                                               "Search",   "SeeBody",    "Bark",    "Bite",      "Tail",
                                               "IngeSing", "PoodleRun",  "PoodleSpray", "Ticket"};

// Shared with the player's damage and death sound choice.
char g_soundName[127] = {};

void MissionAndLevel(int32_t* mission, int32_t* level) {
  *mission = -1;
  *level = -1;
  // Without a shell both numbers stay -1, which matches none of the special cases in
  // SoundSetModel.
  if (CGameServerShell* shell = GetGameServerShell()) {
    *mission = shell->MissionData().GetMissionNum();
    *level = shell->MissionData().GetLevelNum();
  }
}

const ModelRecord* VoiceOf(const CCharacter* character) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!character || !models) return nullptr;
  int32_t mission = 0, level = 0;
  MissionAndLevel(&mission, &level);
  return models->GetModel(SoundSetModel(character->ModelId(), character->Style(), mission, level));
}

}  // namespace

const char* CharacterSoundKindName(int32_t kind) { return kind >= 0 && kind < CSK_COUNT ? kKindNames[kind] : nullptr; }

uint8_t GetSoundPriority(int32_t kind) { return kind >= CSK_PATROL && kind <= CSK_SEE_BODY ? 5 : 3; }

// Model 15 on mission 18, level 2 speaks as 38, but on mission 17 it keeps 15. Model 27 goes by
// style, and a style not listed keeps 27.
int32_t SoundSetModel(int32_t modelId, int32_t style, int32_t m, int32_t l) {
  if (modelId == 14 && ((m == 16 && l == 2) || (m == 18 && l == 0))) return 38;
  if (modelId == 15 && m == 18 && l >= 0 && l <= 3) return 38;
  if (modelId == 27) {
    switch (style) {
      case 0: return 38;
      case 2: return 39;
      case 3: return 40;
      case 12:
        if (m == 12 && l == 0) return 39;
        if (m == 18 && l == 3) return 38;
        return 40;
      case 14: return 41;
      default: break;
    }
  }
  return modelId;
}

const char* GetCharacterSound(const CCharacter* character, int32_t kind) {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  const char* key = CharacterSoundKindName(kind);
  const ModelRecord* voice = sounds && key ? VoiceOf(character) : nullptr;
  // A record without a name gives no sound, even if it has a nationality or sex.
  if (!voice || !voice->szName[0]) return nullptr;
  std::string file = sounds->GetRandomSoundFile(voice->szName, key);
  // A model without a nationality has no fallback beyond its own tag.
  if (file.empty() && voice->szNationality[0]) {
    file = sounds->GetRandomSoundFile(voice->szNationality, key);
    if (file.empty() && voice->szSex[0]) file = sounds->GetRandomSoundFile(voice->szSex, key);
  }
  if (file.empty()) return nullptr;
  // The found name is a local string, so it is copied out; names over 126 characters are cut.
  std::snprintf(g_soundName, sizeof g_soundName, "%s", file.c_str());
  return g_soundName;
}

void ChooseSoundSet(const CCharacter* character) {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  const ModelRecord* voice = sounds ? VoiceOf(character) : nullptr;
  if (!voice) return;
  for (const char* key : kKindNames) {
    for (const char* tag : {voice->szName, voice->szNationality, voice->szSex}) {
      if (tag[0]) sounds->CacheSoundFiles(tag, key);
    }
  }
}
