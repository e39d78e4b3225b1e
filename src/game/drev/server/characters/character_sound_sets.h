#pragma once
// Character sound sets: each model record names a voice by its "Name", "Nationality" and
// "Sex"; each of those names a tag of the server sound attributes listing numbered files
// per sound kind ("Death0", "Death1", ...). A sound of a kind comes from the most specific
// tag that has it. A few models speak with a special set on particular missions and levels.
#include <cstdint>

class CCharacter;

enum CharacterSoundKind : int32_t {
  CSK_DEATH = 0,
  CSK_DEATH_QUIET,
  CSK_PAIN,
  CSK_PATROL,
  CSK_CHARGE,
  CSK_BACKUP,
  CSK_COMBAT_AGGRESSIVE,
  CSK_COMBAT_DEFENSIVE,
  CSK_DISTURB,
  CSK_GAVE_UP,
  CSK_SEARCH,
  CSK_SEE_BODY,
  CSK_BARK,
  CSK_BITE,
  CSK_TAIL,
  CSK_INGE_SING,
  CSK_POODLE_RUN,
  CSK_POODLE_SPRAY,
  CSK_TICKET,
  CSK_COUNT
};

// The key prefix of a kind ("Death", "Pain" ...); null outside the kinds.
const char* CharacterSoundKindName(int32_t kind);
// 5 for the talk kinds (3 to 11), 3 for every other.
uint8_t GetSoundPriority(int32_t kind);
// The model whose voice a character of this model and style uses on the mission and level.
int32_t SoundSetModel(int32_t modelId, int32_t style, int32_t mission, int32_t level);
// A random file of the kind for the character (Name, then Nationality, then Sex), or null.
// The text lives in one process-wide buffer until the next call.
const char* GetCharacterSound(const CCharacter* character, int32_t kind);
// Precaches every sound of every kind the character's voice can make.
void ChooseSoundSet(const CCharacter* character);
