#include "game/drev/server/characters/character_fixture.h"
