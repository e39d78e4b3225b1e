#pragma once
// Pieces of the server tick used beyond it.
#include <cstddef>
#include <vector>

#include "engine/server/interface/base_class.h"
#include "engine/server/kr_object.h"

namespace drev::compat {

// Wakes a dormant object: its deactivation deadline restarts from now and an unarmed
// update is armed for now. Nothing for null.
void WakeObject(KRObject* object, float now);

}  // namespace drev::compat

namespace drev::compat {
// Copies the text into buffer, turns every white-space byte into a terminator and lists
// the start of every word; the count of words (0 for null or empty text).
size_t SplitWords(const char* text, std::vector<char>& buffer, std::vector<char*>& words);
// The model service's animation-change hook: fires the object's pending main-animation
// key events up to now when a server interface is installed.
void NoteMainAnimationChange(KRObject* object);
// Splits the key text into words at white space and, when there is one, sends the game
// object one ModelStringKey message with the word list and the value.
void FireModelKey(BaseClass* gameObject, const char* text, float value);
// VORLEN_AI_ACTIVATE_RADIUS (2000 unless a number above 0), read once.
float GetAIActivateRadius();
// VORLEN_AI_DORMANCY is set (any value), read once.
bool IsAIDormancyEnabled();
}  // namespace drev::compat
