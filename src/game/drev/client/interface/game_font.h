#pragma once
// CGameFont: the interface's text object. It binds one font of the engine's font table by
// name (case ignored) or by nearest height, measures texts and draws them onto client 2D
// surfaces left, right or centred, or greedily word-wrapped to a width.
#include <cstdint>
#include <string>
#include <vector>

#include "drev/client/hud_font.h"
#include "ikr_client.h"

// A shadowed text's image is this much wider and taller than the text: room for the black
// copy drawn one pixel down and right beneath it, and a pixel's margin.
inline constexpr int32_t kTextImageRoom = 3;

struct FontDescriptor {
  const char* name = nullptr;  // may be empty: bind by height
  int32_t size = 0;            // the wanted height; 0 or less means 16
};

class CGameFont : public IHudFont {
 public:
  static constexpr int32_t kDefaultHeight = 16;
  enum Align : int32_t { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

  // False only for a null descriptor. Without a matching font the height is 16 and texts
  // measure 8 pixels a character and draw nothing.
  bool Init(IKRClient* client, const FontDescriptor* descriptor);

  void GetTextExtent(const char* text, int32_t* width, int32_t* height) override;
  // colour: 0xRRGGBB, drawn opaque.
  void DrawString(const char* text, SurfaceHandle surface, int32_t x, int32_t y, int32_t alignment, uint32_t colour);
  // The text wrapped at the width, one line a line height below the last; the number of
  // lines, also when nothing could be drawn.
  int32_t DrawWrapped(const char* text, SurfaceHandle surface, int32_t x, int32_t y, int32_t wrapWidth,
                      uint32_t colour);
  int32_t CountWrappedLines(const char* text, int32_t wrapWidth, int32_t* lineHeight);
  // Words split at spaces (other white space belongs to the words); a line takes words
  // while its measured width stays within the wrap width; a wider word stands alone.
  void WrapText(const char* text, int32_t wrapWidth, std::vector<std::string>* lines);
  // The height "Ay" measures, the height field when that is not positive.
  int32_t LineHeight();

  int32_t Height() const { return height_; }
  // The bound entry of the engine's font table, -1 for none.
  int32_t EngineFont() const { return font_; }
  IKRClient* Client() const { return client_; }

  // IHudFont (argument order of the HUD helpers).
  void DrawString(SurfaceHandle surface, int32_t x, int32_t y, const char* text, uint32_t colour,
                  int32_t alignment) override {
    DrawString(text, surface, x, y, alignment, colour);
  }

 private:
  // Calls line(text, length) for each wrapped line; the text is only valid during the call.
  template <typename LineFn>
  int32_t ForEachLine(const char* text, int32_t wrapWidth, LineFn&& line);
  int32_t Measure(const char* text);

  IKRClient* client_ = nullptr;
  int32_t font_ = -1;
  int32_t height_ = kDefaultHeight;
  // Reused so that steady-state wrapping allocates nothing.
  std::string candidate_;
  std::string current_;
};
