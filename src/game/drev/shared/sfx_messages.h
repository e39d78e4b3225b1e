#pragma once
// Effect messages: the SFXId that leads every special-effect message (and names the effect
// list of game message 231), and the sub-ids that game message 231 carries to an existing
// character effect (24) or body effect (38). The effect create structs join this header as
// writer/reader pairs over the game message body (game_messages.h).
#include <cstddef>
#include <cstdint>

#include "game_messages.h"

// Effect ids 1 to 45; 46 means none. The comment names the client effect of each id.
enum SFXId : uint8_t {
  SFX_UNUSED = 0,               // a list exists, no effect class
  SFX_POLYGRID = 1,             // CPolyGridFX
  SFX_PARTICLETRAIL = 2,        // CParticleTrailFX
  SFX_PARTICLESYSTEM = 3,       // CParticleSystemFX
  SFX_PARTICLESHOWER = 4,       // CParticleShowerFX
  SFX_TRACER = 5,               // CTracerFX
  SFX_WEAPON = 6,               // CWeaponFX
  SFX_DYNAMICLIGHT = 7,         // CDynamicLightFX
  SFX_PARTICLETRAILSEGMENT = 8,  // CParticleTrailSegmentFX
  SFX_SMOKE = 9,                // CSmokeFX
  SFX_BULLETTRAIL = 10,         // CBulletTrailFX
  SFX_VOLUMEBRUSH = 11,         // CVolumeBrushFX
  SFX_SHELLCASING = 12,         // CShellCasingFX
  SFX_CAMERA = 13,              // CCameraFX
  SFX_PARTICLEEXPLOSION = 14,   // CParticleExplosionFX
  SFX_BASESCALE = 15,           // CBaseScaleFX
  SFX_DEBRIS = 16,              // CDebrisFX
  SFX_DEATH = 17,               // CDeathFX
  SFX_GIB = 18,                 // CGibFX
  SFX_PROJECTILE = 19,          // CProjectileFX
  SFX_MARK = 20,                // CMarkSFX
  SFX_LIGHT = 21,               // CLightFX
  SFX_RANDOMSPARKS = 22,        // CRandomSparksFX
  SFX_PICKUPITEM = 23,          // CPickupItemFX
  SFX_CHARACTER = 24,           // CCharacterFX
  SFX_PLAYERSOUND = 25,         // CPlayerSoundFX
  SFX_NODELINES = 26,           // CNodeLinesFX
  SFX_WEATHER = 27,             // CWeatherFX
  SFX_LIGHTNING = 28,           // CLightningFX
  SFX_SPRINKLES = 29,           // CSprinklesFX
  SFX_FIRE = 30,                // CFireFX
  SFX_LENSFLARE = 31,           // CLensFlareFX
  SFX_MUZZLEFLASH = 32,         // CMuzzleFlashFX
  SFX_SEARCHLIGHT = 33,         // CSearchLightFX
  SFX_POLYDEBRIS = 34,          // CPolygonDebrisFX
  SFX_STEAM = 35,               // CSteamFX
  SFX_EXPLOSION = 36,           // CExplosionFX
  SFX_POLYLINE = 37,            // CPolyLineFX
  SFX_BODY = 38,                // CBodyFX
  SFX_LASERTRIGGER = 39,        // CLaserTriggerFX
  SFX_MINE = 40,                // CMineFX
  SFX_BEAM = 41,                // CBeamFX
  SFX_PLAYERVEHICLE = 42,       // CPlayerVehicleFX
  SFX_SOUND = 43,               // CSoundFX
  SFX_OBJSPRITE = 44,           // CObjSpriteFX
  SFX_VIDEO = 45,               // CVideoFX
  SFX_NONE = 46,                // no effect; also the number of effect lists
};
constexpr int kSFXIdCount = SFX_NONE;

// Sub-ids of game message 231 to a character effect (SFX_CHARACTER), the byte after the
// object; the comment gives what follows.
enum CharacterFXSubId : uint8_t {
  CFX_LIP_SYNC = 2,          // string sound file, float radius (empty and 0: stop)
  CFX_LOOK_AT_OBJECT = 3,    // object, string node, float turn rate, float duration, byte track
  CFX_LOOK_AT_POINT = 4,     // vector point, float turn rate, float duration, byte track
  CFX_NODE_SCRIPTS = 5,      // byte count, count x byte node-script id
  CFX_STEALTH = 6,           // float stealth factor
  CFX_RESET_TRACKER = 7,     // byte tracker (0 main, 1 lower, 2 upper)
  CFX_CLIENT_ID = 8,         // byte client id
  CFX_STATUS = 9,            // byte status
  CFX_FLAG1_ON = 10,         // effect flag 0x01 set
  CFX_FLAG1_OFF = 11,        // effect flag 0x01 cleared
  CFX_HEAT_ON = 12,          // effect flag 0x02 set
  CFX_HEAT_OFF = 13,         // effect flag 0x02 cleared
  CFX_ZIPCORD = 14,          // byte state; state 0: vector hook point
  CFX_CIGARETTE_ON = 16,     // effect flag 0x10 set
  CFX_CIGARETTE_OFF = 17,    // effect flag 0x10 cleared
  CFX_SMOKE_ON = 18,         // effect flag 0x20 set
  CFX_SMOKE_OFF = 19,        // effect flag 0x20 cleared
  CFX_CREATE_STRUCT = 20,    // a whole CHARCREATESTRUCT
  CFX_SPEAKER_DIALOGUE = 21,  // as CFX_LIP_SYNC
  CFX_ALIGNMENT = 22,        // byte alignment
  CFX_SLEEP_ON = 23,         // effect flag 0x08 set
  CFX_SLEEP_OFF = 24,        // effect flag 0x08 cleared
  CFX_TAUNT = 25,            // 32-bit taunt
  CFX_BOSS_QUANTITY = 26,    // byte boss quantity
};

// Sub-ids of game message 231 to a body effect (SFX_BODY).
enum BodyFXSubId : uint8_t {
  BFX_FADE_OUT = 2,  // no payload
};

// Sound kinds of the player sound effect (SFX_PLAYERSOUND) and of game message 131.
enum PlayerSoundKind : uint8_t {
  PSND_FIRE = 6,          // fire of a projectile weapon
  PSND_DRY_FIRE = 7,      // fire with an empty clip
  PSND_ALT_FIRE = 8,      // alternate fire of a projectile weapon
  PSND_JUMP = 10,         // jump start
};

// ---------------------------------------------------------------------------------------
// Effect create structs: what follows the SFXId byte of an object's effect message. Each
// has a writer and a reader over the game message body; the reader takes a short body as
// zeros (GameBodyView). Texts are cut to their field on reading.

// SFX_LENSFLARE (31), and the tail of SFX_SEARCHLIGHT (33).
struct LensFlareFX {
  static constexpr size_t kFileBytes = 260;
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
  char spriteFile[kFileBytes] = {};
  uint8_t blindingFlare = 0;
  float blindObjectAngle = 0;
  float blindCameraAngle = 0;
  float minBlindScale = 0;
  float maxBlindScale = 0;
  bool operator==(const LensFlareFX&) const = default;
};
void WriteLensFlareFX(GameMessageWriter& w, const LensFlareFX& fx);
void ReadLensFlareFX(GameBodyView& r, LensFlareFX* out);

// SFX_LASERTRIGGER (39): the laser trigger's box drawn as beams.
struct LaserTriggerFX {
  static constexpr size_t kFileBytes = 260;
  KRVector colour;  // 0-255 per component
  KRVector dims;    // the box's half extents
  float alpha = 0;
  float spriteScale = 1.0f;
  uint8_t createSprites = 1;
  char spriteFile[kFileBytes] = {};
  bool operator==(const LaserTriggerFX&) const = default;
};
void WriteLaserTriggerFX(GameMessageWriter& w, const LaserTriggerFX& fx);
void ReadLaserTriggerFX(GameBodyView& r, LaserTriggerFX* out);
