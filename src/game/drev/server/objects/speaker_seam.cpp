// The speaker is a character (an invisible one that level dialogue plays through); it
// comes with the characters. Until then a level that places one loads without it.
#include "server_class_registry.h"

static ServerClassSeam Speaker_Seam("Speaker", "the speaker (class Speaker)");
