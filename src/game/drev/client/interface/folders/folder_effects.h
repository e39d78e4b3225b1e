#pragma once
// The 3D dressing a focused folder shows behind its page: scale effects, a character in
// front of the menu camera and up to five attachments on the character's sockets.
#include <cstdint>

struct FolderEffects {
  int32_t scaleCount = 0;
  bool characterHasObject = false;
};
