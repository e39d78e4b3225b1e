#include "sfx_messages.h"

// ---- 31 ----

void WriteLensFlareFX(GameMessageWriter& w, const LensFlareFX& fx) {
  w.U8(fx.inSkyBox);
  w.U8(fx.createSprite);
  w.U8(fx.spriteOnly);
  w.U8(fx.useObjectAngle);
  w.U8(fx.spriteAdditive);
  w.Float(fx.spriteOffset);
  w.Float(fx.minAngle);
  w.Float(fx.minSpriteAlpha);
  w.Float(fx.maxSpriteAlpha);
  w.Float(fx.minSpriteScale);
  w.Float(fx.maxSpriteScale);
  w.String(fx.spriteFile);
  w.U8(fx.blindingFlare);
  w.Float(fx.blindObjectAngle);
  w.Float(fx.blindCameraAngle);
  w.Float(fx.minBlindScale);
  w.Float(fx.maxBlindScale);
}

void ReadLensFlareFX(GameBodyView& r, LensFlareFX* out) {
  LensFlareFX fx;
  fx.inSkyBox = r.U8();
  fx.createSprite = r.U8();
  fx.spriteOnly = r.U8();
  fx.useObjectAngle = r.U8();
  fx.spriteAdditive = r.U8();
  fx.spriteOffset = r.Float();
  fx.minAngle = r.Float();
  fx.minSpriteAlpha = r.Float();
  fx.maxSpriteAlpha = r.Float();
  fx.minSpriteScale = r.Float();
  fx.maxSpriteScale = r.Float();
  r.String(fx.spriteFile, sizeof fx.spriteFile);
  fx.blindingFlare = r.U8();
  fx.blindObjectAngle = r.Float();
  fx.blindCameraAngle = r.Float();
  fx.minBlindScale = r.Float();
  fx.maxBlindScale = r.Float();
  *out = fx;
}

// ---- 39 ----

void WriteLaserTriggerFX(GameMessageWriter& w, const LaserTriggerFX& fx) {
  w.Vector(fx.colour);
  w.Vector(fx.dims);
  w.Float(fx.alpha);
  w.Float(fx.spriteScale);
  w.U8(fx.createSprites);
  w.String(fx.spriteFile);
}

void ReadLaserTriggerFX(GameBodyView& r, LaserTriggerFX* out) {
  LaserTriggerFX fx;
  fx.colour = r.Vector();
  fx.dims = r.Vector();
  fx.alpha = r.Float();
  fx.spriteScale = r.Float();
  fx.createSprites = r.U8();
  r.String(fx.spriteFile, sizeof fx.spriteFile);
  *out = fx;
}
