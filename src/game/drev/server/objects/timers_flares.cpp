/*
 * Timekeeping and lens-flare settings for the objects that embed them. The timer stores a start
 * time and a length and compares them with the clock when asked, so nothing has to tick it. The
 * flare block is filled from creation properties, turned into a plain message struct, and written
 * by one shared routine whichever way it is sent.
 */
#include "drev/server/objects/timers_flares.h"

#include <cstdio>

#include "drev/server/server_globals.h"

// ---- CTimer ----

void CTimer::Start(float seconds) {
  duration = seconds;
  start = g_pKRServer ? g_pKRServer->GetTime() : 0.0f;
  on = 1;
}

bool CTimer::Stopped() const { return Stopped(g_pKRServer ? g_pKRServer->GetTime() : 0.0f); }

float CTimer::TimeLeft(float now) const {
  if (Stopped(now)) return 0.0f;
  // With start 10 and duration 5, at time 12 there are 3 seconds left; paused at 11, the answer
  // stays 4 whatever the clock says. The test above keeps the result from going negative.
  return start + duration - (pauseTime > 0 ? pauseTime : now);
}

// ---- LensFlareBlock ----

namespace {
// A missing property leaves the byte as the owner set it, so defaults must be assigned before
// ReadProps runs.
void ReadByte(const char* name, uint8_t* field) {
  bool value = false;
  if (ReadPropBool(name, &value)) *field = value ? 1 : 0;
}
void ReadFloat(const char* name, float* field) { ReadPropReal(name, field); }
}  // namespace

void LensFlareBlock::ReadProps() {
  ReadByte("InSkyBox", &inSkyBox);
  ReadFloat("MinAngle", &minAngle);
  ReadByte("CreateSprite", &createSprite);
  ReadByte("SpriteOnly", &spriteOnly);
  ReadByte("UseObjectAngle", &useObjectAngle);
  ReadFloat("SpriteOffset", &spriteOffset);
  ReadFloat("MinSpriteAlpha", &minSpriteAlpha);
  ReadFloat("MaxSpriteAlpha", &maxSpriteAlpha);
  ReadFloat("MinSpriteScale", &minSpriteScale);
  ReadFloat("MaxSpriteScale", &maxSpriteScale);
  std::string file;
  if (ReadPropText("SpriteFile", &file, 255)) spriteFile.Set(file.c_str());
  ReadByte("BlindingFlare", &blindingFlare);
  ReadFloat("BlindObjectAngle", &blindObjectAngle);
  ReadFloat("BlindCameraAngle", &blindCameraAngle);
  ReadFloat("MinBlindScale", &minBlindScale);
  ReadFloat("MaxBlindScale", &maxBlindScale);
  ReadByte("SpriteAdditive", &spriteAdditive);
}

LensFlareFX LensFlareBlock::Fields() const {
  LensFlareFX fx;
  fx.inSkyBox = inSkyBox;
  fx.createSprite = createSprite;
  fx.spriteOnly = spriteOnly;
  fx.useObjectAngle = useObjectAngle;
  fx.spriteAdditive = spriteAdditive;
  fx.spriteOffset = spriteOffset;
  fx.minAngle = minAngle;
  fx.minSpriteAlpha = minSpriteAlpha;
  fx.maxSpriteAlpha = maxSpriteAlpha;
  fx.minSpriteScale = minSpriteScale;
  fx.maxSpriteScale = maxSpriteScale;
  // The message struct has a fixed buffer; a longer name is cut to fit and still ends in a zero.
  std::snprintf(fx.spriteFile, sizeof fx.spriteFile, "%s", spriteFile.Text());
  fx.blindingFlare = blindingFlare;
  fx.blindObjectAngle = blindObjectAngle;
  fx.blindCameraAngle = blindCameraAngle;
  fx.minBlindScale = minBlindScale;
  fx.maxBlindScale = maxBlindScale;
  return fx;
}

void LensFlareBlock::Write(GameMessageWriter& w) const { WriteLensFlareFX(w, Fields()); }

void LensFlareBlock::Write(IKRMessage* msg) const {
  GameMessageWriter w;
  Write(w);
  w.WriteTo(msg);
}

void LensFlareBlock::SendEffect(BaseClass* object) const {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return;
  IKRMessage* msg = s->StartSpecialEffectMessage(object);
  // Nothing has been opened if this returns. Past this point there is no early exit, so every
  // started message reaches EndMessage.
  if (!msg) return;
  GameMessageWriter w;
  w.U8(SFX_LENSFLARE);
  Write(w);
  w.WriteTo(msg);
  s->EndMessage(msg);
}
