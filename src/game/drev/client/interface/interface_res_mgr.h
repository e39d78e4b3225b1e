#pragma once
// CInterfaceResMgr: what every 2D interface piece shares: where the 640x480 virtual screen
// sits on the screen surface, the three interface sound names, the six interface fonts and
// picture surfaces shared by name with reference counts. One lives in the interface
// manager; the folders, controls, credits and HUD reach it through the process pointer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "drev/client/interface/game_font.h"
#include "ikr_client.h"

class CInterfaceResMgr {
 public:
  enum FontSlot : int { kFontSmall, kFontMed, kFontLarge, kFontHelp, kFontTitle, kFontMessage, kFontCount };

  CInterfaceResMgr() = default;
  ~CInterfaceResMgr();
  CInterfaceResMgr(const CInterfaceResMgr&) = delete;
  CInterfaceResMgr& operator=(const CInterfaceResMgr&) = delete;

  // Sets the process pointer; reads the screen size; binds the fonts. Always 1.
  int Init(IKRClient* client);
  // Loads the engine's font table through the engine's files and binds the six fonts: 1,
  // or 0 (with an error line) when no font is loaded.
  int InitFonts();
  void Term();
  static CInterfaceResMgr* Get();

  // A shared picture: one more reference (loaded on first use); 0 for none.
  SurfaceHandle GetSharedSurface(const char* name);
  // One reference less; the surface is deleted with the last.
  void ReleaseSharedSurface(const char* name);
  // References held on a cached picture; 0 when not cached.
  int32_t SharedSurfaceRefs(const char* name) const;

  int32_t GetXOffset() const { return xOffset_; }
  int32_t GetYOffset() const { return yOffset_; }
  float GetXScale() const { return xScale_; }
  float GetYScale() const { return yScale_; }
  int32_t GetScreenWidth() const { return width_; }
  int32_t GetScreenHeight() const { return height_; }
  const char* GetSelectSound() const { return "interface\\Snd\\select.wav"; }
  const char* GetSelectChangeSound() const { return "interface\\Snd\\selectchange.wav"; }
  const char* GetPageTurnSound() const { return "interface\\Snd\\pagenext.wav"; }
  IKRClient* Client() const { return client_; }

  CGameFont* GetFont(FontSlot slot) const { return slot >= 0 && slot < kFontCount ? fonts_[slot].get() : nullptr; }
  CGameFont* GetSmallFont() const { return GetFont(kFontSmall); }
  CGameFont* GetMediumFont() const { return GetFont(kFontMed); }
  CGameFont* GetLargeFont() const { return GetFont(kFontLarge); }
  CGameFont* GetHelpFont() const { return GetFont(kFontHelp); }
  CGameFont* GetTitleFont() const { return GetFont(kFontTitle); }
  CGameFont* GetMessageFont() const { return GetFont(kFontMessage); }

  // The name the message font binds: the layout's MsgForeFont without folder and
  // extension, upper-cased, at most 63 characters.
  static std::string MessageFontName(const char* msgForeFont);

 private:
  struct Shared {
    SurfaceHandle surface = 0;
    int32_t refs = 0;
  };
  struct Fnv1a {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      uint64_t h = 14695981039346656037ull;
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };

  IKRClient* client_ = nullptr;
  int32_t xOffset_ = 0, yOffset_ = 0;
  float xScale_ = 1.0f, yScale_ = 1.0f;
  int32_t width_ = 640, height_ = 480;
  std::unique_ptr<CGameFont> fonts_[kFontCount];
  std::unordered_map<std::string, Shared, Fnv1a, std::equal_to<>> shared_;
};

// The name the interface code uses for it.
using InterfaceResMgr = CInterfaceResMgr;
