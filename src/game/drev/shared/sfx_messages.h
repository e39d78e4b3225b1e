#pragma once
// Effect messages: the SFXId that leads every special-effect message (and names the effect
// list of game message 231), and the sub-ids that game message 231 carries to an existing
// character effect (24) or body effect (38). The effect create structs join this header as
// writer/reader pairs over the game message body (game_messages.h).
#include <cstddef>
#include <cstdint>

#include "drev/shared/game_messages.h"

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

// SFX_SEARCHLIGHT (33): the search light's beam and end light, then the lens flare block.
struct SearchLightFX {
  float beamLength = 0;  // the light's visual range
  float beamRadius = 0;
  float beamAlpha = 0;
  float beamRotationTime = 0;  // seconds per turn about the beam's axis; 0 none
  float lightRadius = 0;       // no end light at 1 or less
  uint8_t beamAdditive = 0;
  KRVector lightColor;  // 0-255
  LensFlareFX lensFlare;
  bool operator==(const SearchLightFX&) const = default;
};
void WriteSearchLightFX(GameMessageWriter& w, const SearchLightFX& fx);
void ReadSearchLightFX(GameBodyView& r, SearchLightFX* out);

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

// SFX_CHARACTER (24): the character effect. Written as: a byte the subclass fills, the
// effect flag bits, model id, style, the tracker-id counter, a byte the subclass fills,
// the stealth modifier, a byte the subclass fills, the alignment value. The client derives
// the model's own values (skeleton, nodes) itself.
enum CharacterFXFlags : uint8_t {
  CHARFX_FLAG1 = 0x01,
  CHARFX_HEAT = 0x02,
  CHARFX_ASLEEP = 0x08,
  CHARFX_CIGARETTE = 0x10,
  CHARFX_SMOKE = 0x20,
  CHARFX_METER = 0x40,
};
struct CHARCREATESTRUCT {
  uint8_t subclassByte0 = 0;
  uint8_t effectFlags = 0;
  uint8_t modelId = 255;
  uint8_t style = 255;
  uint8_t trackerIdCounter = 0;  // the last tracker id handed out (twitch, then blink)
  uint8_t subclassByte1 = 0;
  float stealth = 1.0f;
  uint8_t subclassByte2 = 255;
  uint8_t alignment = 0;
  bool operator==(const CHARCREATESTRUCT&) const = default;
};
void WriteCharacterFX(GameMessageWriter& w, const CHARCREATESTRUCT& cs);
void ReadCharacterFX(GameBodyView& r, CHARCREATESTRUCT* out);

// Game message 231 to an existing character effect: byte 24, the character object, a
// byte sub-id (CharacterFXSubId) and the sub-id's payload. The payload fields a sub-id does
// not carry stay at their defaults.
struct CharacterFXMessage {
  static constexpr size_t kSoundBytes = 260;
  ObjectHandle object = 0;
  uint8_t subId = 0;
  char sound[kSoundBytes] = {};  // 2, 21: the dialogue sound ("" and radius 0 stop it)
  float radius = 0;              // 2, 21
  float stealth = 0;             // 6
  uint8_t value = 0;             // 7 tracker code, 8 client id, 9 status, 14 state, 22 alignment, 26 meter
  KRVector point;                // 14 with state 0: the hook point
  ObjectHandle lookObject = 0;   // 3: the object to look at
  char node[64] = {};            // 3: the node of the object
  float turnRate = 0;            // 3, 4
  float duration = 0;            // 3, 4 (the byte "value" is the track flag)
  uint8_t scriptCount = 0;       // 5: the node scripts to start
  uint8_t scripts[255] = {};
  CHARCREATESTRUCT createStruct;  // 20
  bool operator==(const CharacterFXMessage&) const = default;
};
void WriteCharacterFXMessage(GameMessageWriter& w, const CharacterFXMessage& m);
// A message 231 to the character effect that ends after the object (no sub-id).
void WriteCharacterFXBare(GameMessageWriter& w, ObjectHandle object);
// False (out holding what was read) when the body is not a character effect's (first byte
// other than 24) or ends before the sub-id.
bool ReadCharacterFXMessage(GameBodyView& r, CharacterFXMessage* out);
// The part after the object (the sub-id and its payload), as the character effect gets it;
// false when the body ends before the sub-id. The object is left as it was.
bool ReadCharacterFXPayload(GameBodyView& r, CharacterFXMessage* out);

// SFX_WEAPON (6): one weapon hit or shot the clients show.
enum WeaponFXIgnoreBits : uint16_t {
  WFX_IGNORE_MARK = 0x0001,
  WFX_IGNORE_TRACER = 0x0010,
  WFX_IGNORE_AFTER_IMPACT = 0x0020,
  WFX_IGNORE_SHELL = 0x0040,
  WFX_IGNORE_MUZZLE = 0x0080,
  WFX_IGNORE_FIRE_SOUND = 0x0100,
  WFX_IGNORE_START_A = 0x0200,
  WFX_IGNORE_START_B = 0x0400,
  WFX_IGNORE_ALT_FIRE_SOUND = 0x0800,
  WFX_IGNORE_SILENCED_FIRE_SOUND = 0x1000,
  WFX_SENT = 0x4000,  // set on every message
};
struct WeaponFX {
  ObjectHandle shooter = 0;
  uint8_t weaponId = 0;
  uint8_t ammoId = 0;
  uint8_t surfaceType = 0;  // 110 sky, 201 liquid, 202 invisible, else a surface id
  uint16_t flags = 0;       // WeaponFXIgnoreBits
  uint8_t clientId = 255;   // 255: the shooter is no player
  KRVector startPos;
  KRVector impactPos;
  KRVector normal;
  bool operator==(const WeaponFX&) const = default;
};
void WriteWeaponFX(GameMessageWriter& w, const WeaponFX& fx);
void ReadWeaponFX(GameBodyView& r, WeaponFX* out);

// SFX_PICKUPITEM (23): a pickup's model that turns and bobs.
struct PICKUPITEMCREATESTRUCT {
  uint8_t rotate = 0;
  uint8_t bounce = 0;
  bool operator==(const PICKUPITEMCREATESTRUCT&) const = default;
};
void WritePickupItemFX(GameMessageWriter& w, const PICKUPITEMCREATESTRUCT& cs);
void ReadPickupItemFX(GameBodyView& r, PICKUPITEMCREATESTRUCT* out);

// SFX_PLAYERSOUND (25): an instant player sound at a position.
struct PlayerSoundFX {
  uint8_t soundKind = 0;  // PlayerSoundKind
  uint8_t weaponId = 0;
  uint8_t clientId = 0;
  KRVector position;      // travels compressed (1/256 steps)
  bool operator==(const PlayerSoundFX&) const = default;
};
void WritePlayerSoundFX(GameMessageWriter& w, const PlayerSoundFX& fx);
void ReadPlayerSoundFX(GameBodyView& r, PlayerSoundFX* out);

// SFX_PLAYERVEHICLE (42): a player vehicle's look.
struct PVCREATESTRUCT {
  uint8_t vehicleType = 0;  // 0 normal, 1 motorcycle, 2 snowmobile
  bool operator==(const PVCREATESTRUCT&) const = default;
};
void WritePlayerVehicleFX(GameMessageWriter& w, const PVCREATESTRUCT& cs);
void ReadPlayerVehicleFX(GameBodyView& r, PVCREATESTRUCT* out);

// SFX_PROJECTILE (19): the look of a flying projectile.
struct ProjectileFX {
  uint8_t weaponId = 0;
  uint8_t ammoId = 0;
  uint8_t clientId = 255;  // 255: the shooter is no player
  bool operator==(const ProjectileFX&) const = default;
};
void WriteProjectileFX(GameMessageWriter& w, const ProjectileFX& fx);
void ReadProjectileFX(GameBodyView& r, ProjectileFX* out);

// Game message 231 to a body effect: byte 38, the body object, the sub-id.
void WriteBodyFXMessage(GameMessageWriter& w, ObjectHandle body, uint8_t subId);
// False when the body is not a body effect's (first byte other than 38).
bool ReadBodyFXMessage(GameBodyView& r, ObjectHandle* body, uint8_t* subId);


// ---------------------------------------------------------------------------------------
// Effect create structs as the server's level objects write them. Each message is the SFX
// id byte, then the fields; the writers below write the fields only (the id comes first,
// from the caller), and the readers read them after the id. A short message reads as zeros
// from where it ran out. Texts travel with their NUL; a reader keeps at most
// kSfxTextBytes - 1 characters.
constexpr size_t kSfxTextBytes = 256;

// SFX_POLYGRID (1): written only for a grid with dims and at least 4 polygons.
struct PolyGridFXBody {
  KRVector dims;
  uint16_t color1 = 0;  // 5-6-5 (PackRGB565)
  uint16_t color2 = 0;
  float xScaleMin = 0, xScaleMax = 0, yScaleMin = 0, yScaleMax = 0;
  float xScaleDuration = 0, yScaleDuration = 0;
  float xPan = 0, yPan = 0;
  float alpha = 0;
  char texture[kSfxTextBytes] = {};
  uint16_t numPolies = 0;  // at most 0x7fff
  uint8_t additive = 0, multiply = 0, plasmaType = 0;
  uint8_t ringRate[4] = {};
  bool operator==(const PolyGridFXBody&) const = default;
};
void WritePolyGridFX(GameMessageWriter& w, const PolyGridFXBody& body);
void ReadPolyGridFX(GameBodyView& r, PolyGridFXBody* out);

// SFX_PARTICLESYSTEM (3).
struct ParticleSystemFXBody {
  KRVector color1, color2, dims, minVelocity, maxVelocity;
  float particleFlags = 0;  // the unsigned 32-bit flag word as a float
  float burstWait = 0, burstWaitMin = 0, burstWaitMax = 0;
  float particlesPerSecond = 0, particleLifetime = 0, particleRadius = 0, particleGravity = 0;
  float rotationVelocity = 0, maxViewDistance = 0;
  char texture[kSfxTextBytes] = {};
  bool operator==(const ParticleSystemFXBody&) const = default;
};
void WriteParticleSystemFX(GameMessageWriter& w, const ParticleSystemFXBody& body);
void ReadParticleSystemFX(GameBodyView& r, ParticleSystemFXBody* out);

// SFX_LIGHT (21).
enum LightFXFlags : uint32_t {
  LIGHTFX_CAST_SHADOWS = 0x8,
  LIGHTFX_SOLID_LIGHT = 0x10,
  LIGHTFX_ONLY_LIGHT_WORLD = 0x20,
  LIGHTFX_DONT_LIGHT_BACKFACING = 0x40,
};
struct LightFXBody {
  KRVector colour;  // 0-255 divided by 511
  uint32_t lightFlags = 0;
  float intensityMin = 0, intensityMax = 0;
  uint8_t intensityWaveform = 0;
  float intensityFreq = 0, intensityPhase = 0;  // phase in radians
  float radiusMin = 0, radiusMax = 0;
  uint8_t radiusWaveform = 0;
  float radiusFreq = 0, radiusPhase = 0;
  char rampUpSound[kSfxTextBytes] = {};
  char rampDownSound[kSfxTextBytes] = {};
  uint8_t useLightAnim = 0;
  uint32_t lightAnim = 0;  // travels only when useLightAnim is not 0
  bool operator==(const LightFXBody&) const = default;
};
void WriteLightFX(GameMessageWriter& w, const LightFXBody& body);
void ReadLightFX(GameBodyView& r, LightFXBody* out);

// SFX_LIGHTNING (28).
struct LightningFXBody {
  KRVector start, end;  // world positions of the bolt
  KRVector lightColor, innerColorStart, innerColorEnd, outerColorStart, outerColorEnd;  // 0-255
  float alphaStart = 0, alphaEnd = 0, minWidth = 0, maxWidth = 0;
  float lifetime = 0, alphaLifetime = 0, minDelay = 0, maxDelay = 0;
  float perturb = 0, lightRadius = 0, soundRadius = 0;
  uint8_t widthStyle = 0;  // 0 big to small, 1 small to big, 2 small to small, 3 constant
  uint8_t numSegments = 0;
  uint8_t oneTimeOnly = 0, createLight = 0, playSound = 0, additive = 0, multiply = 0;
  char texture[kSfxTextBytes] = {};
  bool operator==(const LightningFXBody&) const = default;
};
void WriteLightningFX(GameMessageWriter& w, const LightningFXBody& body);
void ReadLightningFX(GameBodyView& r, LightningFXBody* out);

// SFX_FIRE (30).
struct FireFXBody {
  float radius = 0, soundRadius = 0, lightRadius = 0, lightPhase = 0, lightFrequency = 0;
  KRVector lightOffset;
  KRVector lightColor;  // 0-1
  uint8_t createSmoke = 0, createLight = 0, createSparks = 0, createSound = 0, blackSmoke = 0, smokeOnly = 0;
  bool operator==(const FireFXBody&) const = default;
};
void WriteFireFX(GameMessageWriter& w, const FireFXBody& body);
void ReadFireFX(GameBodyView& r, FireFXBody* out);

// SFX_STEAM (35); the steam object also saves its struct in this form.
struct SteamFXBody {
  float range = 0, particleVelocity = 0, soundRadius = 0, particleRadius = 0;
  float startAlpha = 0, endAlpha = 0, startScale = 0, endScale = 0;
  float createDelta = 0, volumeRadius = 0;
  uint8_t particleCount = 0;
  char soundName[kSfxTextBytes] = {};
  char particle[kSfxTextBytes] = {};
  KRVector minDriftVel, maxDriftVel, color1, color2;
  bool operator==(const SteamFXBody&) const = default;
};
void WriteSteamFX(GameMessageWriter& w, const SteamFXBody& body);
void ReadSteamFX(GameBodyView& r, SteamFXBody* out);

// SFX_VIDEO (45).
struct VideoFXBody {
  char video[kSfxTextBytes] = {};
  bool operator==(const VideoFXBody&) const = default;
};
void WriteVideoFX(GameMessageWriter& w, const VideoFXBody& body);
void ReadVideoFX(GameBodyView& r, VideoFXBody* out);

// SFX_SPRINKLES (29) and SFX_OBJSPRITE (44) carry nothing after the id. The lens flare
// (31) and the laser trigger (39) are above.

// ---------------------------------------------------------------------------------------
// Effect create structs that the client's router reads itself, and the instant effects of
// the server's explosions and bodies. Rotations travel as four floats x, y, z, w.

// SFX_DEBRIS (16), an instant message: the burst's orientation, its origin with each
// component truncated toward zero to a signed 16-bit integer (outside -32768..32767 it wraps)
// and the debris record id.
struct DebrisFX {
  KRRotation rotation;
  KRVector position;
  uint8_t debrisId = 255;
  bool operator==(const DebrisFX&) const = default;
};
void WriteDebrisFX(GameMessageWriter& w, const DebrisFX& fx);
void ReadDebrisFX(GameBodyView& r, DebrisFX* out);

// SFX_MARK (20): an impact mark (client code fills it; no server object writes it).
struct MarkFX {
  KRRotation rotation;
  KRVector position;
  float scale = 0;
  uint8_t ammoId = 0;
  uint8_t surfaceId = 0;
  bool operator==(const MarkFX&) const = default;
};
void WriteMarkFX(GameMessageWriter& w, const MarkFX& fx);
void ReadMarkFX(GameBodyView& r, MarkFX* out);

// SFX_BODY (38).
struct BodyFX {
  uint8_t bodyState = 0;
  uint8_t clientId = 255;  // the dead player's client id, 255 for others
  bool operator==(const BodyFX&) const = default;
};
void WriteBodyFX(GameMessageWriter& w, const BodyFX& fx);
void ReadBodyFX(GameBodyView& r, BodyFX* out);

// SFX_EXPLOSION (36), an instant message.
struct ExplosionFX {
  uint8_t impactFXId = 0;
  float radius = 0;
  KRVector position;
  KRRotation rotation;
  bool operator==(const ExplosionFX&) const = default;
};
void WriteExplosionFX(GameMessageWriter& w, const ExplosionFX& fx);
void ReadExplosionFX(GameBodyView& r, ExplosionFX* out);

// SFX_CAMERA (13): the cinematic camera's three flags.
struct CameraFX {
  uint8_t allowPlayerMovement = 0;
  uint8_t type = 0;
  uint8_t isListener = 0;
  bool operator==(const CameraFX&) const = default;
};
void WriteCameraFX(GameMessageWriter& w, const CameraFX& fx);
void ReadCameraFX(GameBodyView& r, CameraFX* out);

// SFX_MINE (40).
struct MineFX {
  float size = 0;  // average of the mine's three dimensions
  float radius = 0;
  bool operator==(const MineFX&) const = default;
};
void WriteMineFX(GameMessageWriter& w, const MineFX& fx);
void ReadMineFX(GameBodyView& r, MineFX* out);

// SFX_VOLUMEBRUSH (11) and SFX_WEATHER (27): a volume brush's look and sound; the weather
// message adds the weather flags and the view distance.
enum WeatherFlags : uint32_t {
  WFLAG_LIGHT_RAIN = 1,
  WFLAG_NORMAL_RAIN = 2,
  WFLAG_HEAVY_RAIN = 4,
  WFLAG_LIGHT_SNOW = 8,
  WFLAG_NORMAL_SNOW = 16,
  WFLAG_HEAVY_SNOW = 32,
};
struct VolumeBrushFX {
  uint8_t fogEnable = 0;
  float fogFarZ = 0, fogNearZ = 0;
  KRVector fogColor;
  KRVector tintColor{255, 255, 255};
  KRVector lightAdd;
  uint8_t soundFilterId = 0;
  uint8_t canPlayMovementSounds = 1;
  uint32_t weatherFlags = 0;    // weather only
  float maxViewDistance = 0;    // weather only
  bool operator==(const VolumeBrushFX&) const = default;
};
void WriteVolumeBrushFX(GameMessageWriter& w, const VolumeBrushFX& fx, bool weather);
void ReadVolumeBrushFX(GameBodyView& r, VolumeBrushFX* out, bool weather);
