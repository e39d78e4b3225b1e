/*
 * Switches the flashlight's on flag, logging an unavailable notice when turned on.
 */
#include "flashlight.h"

#include "client_seams.h"

void CFlashLightPlayer::TurnOn() {
  LogClientUnavailableOnce("the player's flashlight (its light and beam)");
  on_ = true;
}

void CFlashLightPlayer::TurnOff() { on_ = false; }

void CFlashLightPlayer::Update() {}
