#pragma once
// Two pieces that several level objects embed: CTimer, a countdown in game time (scanners,
// steam, breakables, display timers), and LensFlareBlock, the lens-flare settings that the
// search light, the scale sprite and the translucent world model read from their creation
// properties and send to the clients (effect 31, or after the search light's fields).
#include <cstdint>

#include "ikr_server.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/sfx_messages.h"

struct CTimer {
  float start = 0;      // game time
  float duration = 0;   // seconds
  float pauseTime = 0;  // game time, 0 when not paused
  int32_t on = 0;

  // Starts now for duration seconds.
  void Start(float seconds);
  // Elapsed (to the pause time while paused, else to now) has reached the duration; a timer
  // that was never set reads as stopped.
  bool Stopped() const;
  bool Stopped(float now) const { return (pauseTime > 0 ? pauseTime : now) - start >= duration; }
  // Seconds until it stops, 0 once stopped.
  float TimeLeft(float now) const;
};

class LensFlareBlock {
 public:
  // Reads the lens-flare properties of the object being created; each field only when its
  // property answers (a present SpriteFile replaces the kept text, even when empty).
  void ReadProps();
  // The block in its travelling order.
  void Write(IKRMessage* msg) const;
  void Write(GameMessageWriter& w) const;
  // The whole lens-flare effect message bound to the object (SFXId 31, then the block).
  void SendEffect(BaseClass* object) const;
  LensFlareFX Fields() const;

  uint8_t inSkyBox = 0;
  uint8_t createSprite = 0;
  uint8_t spriteOnly = 0;
  uint8_t useObjectAngle = 0;
  uint8_t spriteAdditive = 0;
  float spriteOffset = 0;
  float minAngle = 0;
  float minSpriteAlpha = 0;
  float maxSpriteAlpha = 0;
  float minSpriteScale = 0;
  float maxSpriteScale = 0;
  KeptString spriteFile;
  uint8_t blindingFlare = 0;
  float blindObjectAngle = 0;
  float blindCameraAngle = 0;
  float minBlindScale = 0;
  float maxBlindScale = 0;
};
