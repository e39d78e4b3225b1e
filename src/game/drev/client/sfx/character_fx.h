#pragma once
// CCharacterFX (id 24): the client half of a character (the player and every AI). It owns
// the character's node controller (spinning nodes, lip sync, node scripts, head turns), its
// AI flashlight, a health bar floating over a boss, a cigarette in the left hand with its
// smoke, puffs for three states and the zip cord drawn from the character's gun. The
// server drives it with its create struct and the sub-ids of game message 231; it makes no
// client object of its own.
#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/character_node_controller.h"
#include "drev/client/sfx/flashlight_fx.h"
#include "drev/shared/game_helpers.h"
#include "drev/client/sfx/poly_line_fx.h"
#include "drev/client/sfx/sfx_create_structs.h"

class CCharacterFX : public CSpecialFX {
 public:
  // Boss quantities: 0..100 a health percentage, 254 the HUD boss meter, 255 no bar.
  static constexpr uint8_t kBossMeter = 254;
  static constexpr uint8_t kNoBossBar = 255;

  CCharacterFX() = default;
  // Clears this character's subtitle and ends its node controls before the parts go.
  ~CCharacterFX() override;

  bool Init(const SFXCREATESTRUCT* cs) override;
  bool InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) override;
  bool Update() override;
  void Term() override;
  bool OnServerMessage(IKRMessage* msg) override;
  uint8_t GetSFXId() const override { return SFX_CHARACTER; }

  // Plays the dialogue sound at the character (everywhere, radius 10000, while a cinematic
  // camera is live) and shows its subtitle when the file is a sound number; the sound (0:
  // none) and whether a subtitle went up.
  HSOUNDDE PlayLipSyncSound(const char* file, float radius, bool* subtitle);
  // Clears the interface's subtitle when it is this character's.
  void ClearSubtitle();
  // While the subtitle shown for the line playing as `sound` is timed from its text (the
  // sound was still loading when it came up), asks the sound's length again and, once the
  // sound has started and knows it, times the subtitle by it. Run every step of the line.
  void TimeSubtitle(HSOUNDDE sound);

  uint8_t GetSkeleton() const { return cs_.nSkeleton; }
  bool IsPlayer() const { return cs_.body.subclassByte0 != 0; }
  const CHARCREATESTRUCT_FX& CreateStruct() const { return cs_; }
  uint8_t EffectFlags() const { return cs_.body.effectFlags; }
  uint8_t BossQuantity() const { return bossQuantity_; }
  uint8_t ShownBossValue() const { return shownBoss_; }
  bool IsSubtitleShown() const { return subtitleShown_; }
  bool IsZipCordOn() const { return zipOn_; }
  const KRVector& ZipCordEnd() const { return zipEnd_; }
  CharacterNodeController& NodeController() { return nodes_; }
  CFlashLightAI& Flashlight() { return flashlight_; }
  const CPolyLineFX& BossBarBackground() const { return bossBack_; }
  const CPolyLineFX& BossBarFill() const { return bossFill_; }
  const CPolyLineFX& ZipCord() const { return zipCord_; }
  const CBaseScaleFX& Cigarette() const { return cigarette_; }

 private:
  void SetFlag(uint8_t flag, bool on);
  void UpdateZipCord();
  void UpdateCigarette();
  void UpdateBossBar();
  // One smoke effect at the place when its next time has come; the next time after that.
  void Puff(float& nextTime, const KRVector& place, float minInterval, float maxInterval, const KRVector& colour,
            uint8_t particles, float spread, float radius, const char* texture);
  void UpdateHeartPuffs();
  void UpdateSleepPuffs();
  void UpdateButtcrackPuffs();
  // The socket's world position on the server object; false when the model lacks it.
  bool SocketPosition(const char* socket, KRVector* position);

  CHARCREATESTRUCT_FX cs_;
  CFlashLightAI flashlight_;
  CPolyLineFX bossBack_;
  CPolyLineFX bossFill_;
  CBaseScaleFX cigarette_;
  float nextSmokingPuff_ = -1;
  float nextSleepPuff_ = -1;
  float nextHeartPuff_ = -1;
  uint8_t bossQuantity_ = kNoBossBar;
  uint8_t lastLoggedBoss_ = 0xFE;
  uint8_t shownBoss_ = kNoBossBar;
  KRVector shownBarPos_;
  CharacterNodeController nodes_;
  bool subtitleShown_ = false;
  bool subtitleTimed_ = false;  // the subtitle lasts as long as its sound
  CPolyLineFX zipCord_;
  KRVector zipEnd_;
  bool zipOn_ = false;
  float nextButtcrackPuff_ = -1;
  ConsoleVarHandle zipFirstWidth_, zipThirdWidth_;
};
