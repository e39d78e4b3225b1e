#pragma once
// CLayoutMgr: the interface layout of "Attributes\Layout.txt": positions, rectangles,
// colours, timings and the menus' 3D characters. Every query has a default, so a partial
// or missing file still gives a working interface; while no layout is loaded the process
// pointer is null and each caller uses its own fallback.
#include <cstddef>
#include <cstdint>

#include "drev/shared/game_bute_mgr.h"
#include "ikr_client.h"

// The layout tag of a folder id: "FolderMain" for 1 ... "GenericFolder" for 0, 52 and any
// id outside 0..53.
const char* FolderLayoutTag(int32_t folderId);

struct LayoutPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct LayoutCharacter {
  char name[64] = {};
  char model[64] = {};
  char style[64] = {};
  KRVector pos;
  float scale = 1.0f;
  float rotation = 0.0f;  // degrees
};

class CLayoutMgr : public CGameButeMgr {
 public:
  static constexpr int kMaxCharacters = 32;

  ~CLayoutMgr() override;
  // 1 on success; 0 for a null engine or a file that cannot be read.
  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();
  // The loaded layout, null while none is.
  static CLayoutMgr* Get();

  // "Basic"
  int32_t GetTopShadeHeight() const { return Int("Basic", "TopShadeHeight", 0); }
  int32_t GetBottomShadeHeight() const { return Int("Basic", "BottomShadeHeight", 0); }
  int32_t GetBarHeight() const { return Int("Basic", "BarHeight", 0); }
  uint32_t GetShadeColor() const { return Colour("Basic", "ShadeColor"); }
  uint32_t GetBarColor() const { return Colour("Basic", "BarColor"); }
  // "BasicLayout"
  LayoutPoint GetBackPos() const { return Point("BasicLayout", "BackPos"); }
  LayoutPoint GetArrowBackPos() const { return Point("BasicLayout", "ArrowBackPos"); }
  LayoutPoint GetArrowNextPos() const { return Point("BasicLayout", "ArrowNextPos"); }
  LayoutPoint GetContinuePos() const { return Point("BasicLayout", "ContinuePos"); }
  KRRect GetHelpRect() const { return Rect("BasicLayout", "HelpRect"); }
  void GetBackSprite(char* buffer, int32_t n) const { Text("BasicLayout", "BackSprite", buffer, n); }
  float GetBackSpriteScale() const { return Float("BasicLayout", "BackSpriteScale", 1.0f); }
  // "Credits"
  float GetCreditsDelayTime() const { return Float("Credits", "DelayTime", 0.5f); }
  float GetCreditsFadeInTime() const { return Float("Credits", "FadeInTime", 1.0f); }
  float GetCreditsFadeOutTime() const { return Float("Credits", "FadeOutTime", 1.0f); }
  float GetCreditsHoldTime() const { return Float("Credits", "HoldTime", 3.0f); }
  LayoutPoint GetCreditsPositionUL() const { return Point("Credits", "PositionUL", {40, 40}); }
  LayoutPoint GetCreditsPositionUR() const { return Point("Credits", "PositionUR", {600, 40}); }
  LayoutPoint GetCreditsPositionLL() const { return Point("Credits", "PositionLL", {40, 440}); }
  LayoutPoint GetCreditsPositionLR() const { return Point("Credits", "PositionLR", {600, 440}); }
  // "MissionText"
  float GetMissionTextFadeDelay() const { return Float("MissionText", "FadeDelay", 1.0f); }
  float GetMissionTextFadeTime() const { return Float("MissionText", "FadeTime", 2.0f); }
  float GetMissionTextLetterDelay() const { return Float("MissionText", "LetterDelay", 0.05f); }
  LayoutPoint GetMissionTextPos() const { return Point("MissionText", "Pos"); }
  void GetMissionTextTypeSound(char* buffer, int32_t n) const { Text("MissionText", "TypeSound", buffer, n); }
  int32_t GetMissionTextWidth() const { return Int("MissionText", "Width", 600); }
  // "Miscellaneous"
  float GetCrosshairBarMax() const { return Float("Miscellaneous", "CrosshairBarMax", 0); }
  float GetCrosshairBarMin() const { return Float("Miscellaneous", "CrosshairBarMin", 0); }
  float GetCrosshairGapMax() const { return Float("Miscellaneous", "CrosshairGapMax", 0); }
  float GetCrosshairGapMin() const { return Float("Miscellaneous", "CrosshairGapMin", 0); }
  float GetPerturbDecreaseSpeed() const { return Float("Miscellaneous", "PerturbDecreaseSpeed", 0); }
  float GetPerturbIncreaseSpeed() const { return Float("Miscellaneous", "PerturbIncreaseSpeed", 0); }
  float GetPerturbRotationEffect() const { return Float("Miscellaneous", "PerturbRotationEffect", 0); }
  float GetPerturbWalkPercent() const { return Float("Miscellaneous", "PerturbWalkPercent", 0); }
  void GetMsgForeFont(char* buffer, int32_t n) const { Text("Miscellaneous", "MsgForeFont", buffer, n); }
  KRVector GetIRLightScale() const;
  KRVector GetIRModelColor() const;

  // Folder keys that fall back to "GenericFolder".
  KRRect GetPageRect(int32_t folder) const { return Rect(Shared(folder, "PageRect", "GenericFolder"), "PageRect"); }
  int32_t GetItemSpace(int32_t folder) const {
    return Int(Shared(folder, "ItemSpace", "GenericFolder"), "ItemSpace", 0);
  }
  LayoutPoint GetTitlePos(int32_t folder) const {
    return Point(Shared(folder, "TitlePos", "GenericFolder"), "TitlePos");
  }
  int32_t GetTitleAlign(int32_t folder) const {
    return Int(Shared(folder, "TitleAlign", "GenericFolder"), "TitleAlign", 1);
  }
  LayoutPoint GetUpArrowPos(int32_t folder) const {
    return Point(Shared(folder, "UpArrowPos", "GenericFolder"), "UpArrowPos");
  }
  LayoutPoint GetDownArrowPos(int32_t folder) const {
    return Point(Shared(folder, "DownArrowPos", "GenericFolder"), "DownArrowPos");
  }
  // Folder keys that fall back to "SelectionLayout".
  KRRect GetListRect(int32_t f) const { return Rect(Shared(f, "ListRect", kSel), "ListRect"); }
  KRRect GetNameRect(int32_t f) const { return Rect(Shared(f, "NameRect", kSel), "NameRect"); }
  KRRect GetDescriptionRect(int32_t f) const { return Rect(Shared(f, "DescriptionRect", kSel), "DescriptionRect"); }
  int32_t GetListFontSize(int32_t f) const { return Int(Shared(f, "ListFontSize", kSel), "ListFontSize", 0); }
  int32_t GetNameFontSize(int32_t f) const { return Int(Shared(f, "NameFontSize", kSel), "NameFontSize", 0); }
  int32_t GetDescFontSize(int32_t f) const { return Int(Shared(f, "DescFontSize", kSel), "DescFontSize", 0); }
  LayoutPoint GetPhotoPos(int32_t f) const { return Point(Shared(f, "PhotoPos", kSel), "PhotoPos"); }
  LayoutPoint GetSlotOffset(int32_t f) const { return Point(Shared(f, "SlotOffset", kSel), "SlotOffset"); }
  LayoutPoint GetUpArrowOffset(int32_t f) const { return Point(Shared(f, "UpArrowOffset", kSel), "UpArrowOffset"); }
  LayoutPoint GetDownArrowOffset(int32_t f) const {
    return Point(Shared(f, "DownArrowOffset", kSel), "DownArrowOffset");
  }
  // Folder keys without a shared tag.
  int32_t GetFolderInt(int32_t folder, const char* key, int32_t def) const { return Int(FolderLayoutTag(folder), key, def); }
  LayoutPoint GetFolderPoint(int32_t folder, const char* key) const { return Point(FolderLayoutTag(folder), key); }
  bool HasFolderKey(int32_t folder, const char* key) const;
  // The record named by the folder's "Character" (case ignored); null when none.
  const LayoutCharacter* GetCharacter(int32_t folder) const;
  int32_t GetNumScaleFX(int32_t folder) const { return CountKeys(folder, "ScaleName%d", 64); }
  void GetScaleName(int32_t folder, int32_t i, char* buffer, int32_t n) const;
  int32_t GetNumAttachments(int32_t folder) const { return CountKeys(folder, "Attachment%d", 32); }
  void GetAttachment(int32_t folder, int32_t i, char* buffer, int32_t n) const;

  int32_t CharacterCount() const { return characterCount_; }
  const LayoutCharacter& Character(int32_t i) const { return characters_[i]; }

  // The value kinds, public for the few readers of keys of their own.
  int32_t Int(const char* tag, const char* key, int32_t def) const;
  float Float(const char* tag, const char* key, float def) const;
  void Text(const char* tag, const char* key, char* buffer, int32_t n) const;
  LayoutPoint Point(const char* tag, const char* key, LayoutPoint def = {}) const;
  KRRect Rect(const char* tag, const char* key) const;
  uint32_t Colour(const char* tag, const char* key) const;

 private:
  static constexpr const char* kSel = "SelectionLayout";
  // The folder's tag when it has the key, else the shared tag.
  const char* Shared(int32_t folder, const char* key, const char* shared) const;
  int32_t CountKeys(int32_t folder, const char* format, int32_t limit) const;

  LayoutCharacter characters_[kMaxCharacters];
  int32_t characterCount_ = 0;
};

// Parses "(l, t, r, b)": decimal integers between the first "(" and the first ")"; a part
// without a number and missing parts read 0; no parentheses read all zero.
KRRect ParseLayoutRect(const char* text);
