/*
 * Stands in for the engine while interface code runs under test. A test fills the public tables
 * (fonts, pictures, display modes, named texts), the code under test calls the overridden engine
 * functions, and the test then reads what they recorded. Pictures and blank surfaces take their
 * handles from one counter, and `live` holds their sizes until they are deleted. A console
 * variable is kept twice under one name, as a number in the inherited `vars` and as text in
 * `textVars`, so both must be set together. Records pile up until they are cleared.
 */
#pragma once
// A client engine interface for the interface's tests: a synthetic font table (every
// character of a font is `advance` pixels wide), pictures by file name with their sizes,
// surfaces made and deleted, and every text drawing, fill and picture copy recorded.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "game/drev/client/shell_test_client.h"

namespace drev::test {

class InterfaceTestClient : public ShellTestClient {
 public:
  struct Font {
    std::string name;
    int32_t height = 16;
    int32_t advance = 8;
    bool loaded = true;
  };
  struct Text {
    SurfaceHandle surface;
    int32_t font;
    std::string text;
    int32_t x, y;
    uint32_t pixel;
  };
  struct Copy {
    SurfaceHandle destination, source;
    int32_t x, y;
    uint32_t key;
  };
  static constexpr SurfaceHandle kScreen = 1;

  int32_t GetGameFontCount() override { return static_cast<int32_t>(fonts.size()); }
  bool GetGameFontInfo(int32_t font, char* name, uint32_t size, int32_t* height, bool* loaded) override {
    // A bad index returns before any output is written. On success all the output pointers are
    // written unchecked, so the caller must pass every one.
    if (font < 0 || font >= static_cast<int32_t>(fonts.size())) return false;
    // Cuts a long name to fit and still ends it: with size 4, "FONT" becomes "FON".
    std::snprintf(name, size, "%s", fonts[font].name.c_str());
    *height = fonts[font].height;
    *loaded = fonts[font].loaded;
    return true;
  }
  void MeasureGameText(int32_t font, const char* text, int32_t* width, int32_t* height) override {
    const bool ok = font >= 0 && font < static_cast<int32_t>(fonts.size()) && text;
    // Counts bytes, not characters: with advance 8 "abc" is 24 wide, and a two-byte UTF-8
    // character is 16.
    if (width) *width = ok ? static_cast<int32_t>(std::strlen(text)) * fonts[font].advance : 0;
    if (height) *height = ok ? fonts[font].height : 0;
  }
  void DrawGameText(SurfaceHandle surface, int32_t font, const char* text, int32_t x, int32_t y,
                    uint32_t pixel) override {
    // A null pointer is replaced first, because std::string must not be built from null.
    texts.push_back({surface, font, text ? text : "", x, y, pixel});
  }

  SurfaceHandle GetScreenSurface() override { return kScreen; }
  void GetSurfaceDims(SurfaceHandle surface, uint32_t* width, uint32_t* height) override {
    auto it = live.find(surface);
    // The screen is tested first, so a test can resize it through `screen` at any time. An unknown
    // or deleted handle gets 640 x 480 instead of an error.
    const std::pair<uint32_t, uint32_t> dims = surface == kScreen ? screen
                                               : it != live.end() ? it->second
                                                                  : std::pair<uint32_t, uint32_t>{640, 480};
    if (width) *width = dims.first;
    if (height) *height = dims.second;
  }
  SurfaceHandle CreateSurfaceFromBitmap(const char* fileName) override {
    // Counted before the lookup, so failed loads show up in `loads` too.
    ++loads[fileName ? fileName : ""];
    auto it = fileName ? pictures.find(fileName) : pictures.end();
    if (it == pictures.end()) return 0;
    const SurfaceHandle h = nextHandle++;
    live[h] = it->second;
    // DeleteSurface leaves this entry in place, so NameOf still answers for a deleted picture.
    names[h] = fileName;
    return h;
  }
  KRRESULT DeleteSurface(SurfaceHandle surface) override {
    // Recorded without checking `live`, so deleting a handle twice leaves two entries.
    deleted.push_back(surface);
    live.erase(surface);
    return KR_OK;
  }
  uint32_t DrawSurfaceToSurfaceTransparent(SurfaceHandle destination, SurfaceHandle source, const KRRect*, int32_t x,
                                           int32_t y, uint32_t key) override {
    copies.push_back({destination, source, x, y, key});
    return 1;
  }
  uint32_t DrawSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect*, int32_t x,
                                int32_t y) override {
    // Key 0 is stored for a plain copy, the same as for a transparent copy whose key is 0.
    copies.push_back({destination, source, x, y, 0});
    return 1;
  }

  // Console lines "+Name value" set the variable (text and number); others are recorded only.
  void RunConsoleString(const char* text) override {
    ShellTestClient::RunConsoleString(text);
    std::string line = text ? text : "";
    if (line.empty() || line[0] != '+') return;
    const size_t space = line.find(' ');
    // For +Name "a b" the space is at 5, so the name is the 4 characters after the plus sign. The
    // value loses its quotes below, leaving a b.
    const std::string name = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Text that is not a number gives 0 here; the text itself survives in `textVars`.
    vars[name] = static_cast<float>(std::atof(value.c_str()));
    textVars[name] = value;
  }
  const char* GetVarValueString(HCONSOLEVAR var) override {
    // A variable's handle is the address of its number inside `vars`, so the name is found by
    // comparing addresses.
    for (auto& [name, value] : vars)
      if (reinterpret_cast<HCONSOLEVAR>(&value) == var) {
        auto it = textVars.find(name);
        // Null when only the number was set. The pointer belongs to the stored string and lasts
        // until that text changes.
        return it == textVars.end() ? nullptr : it->second.c_str();
      }
    return nullptr;
  }
  void SetTextVar(const std::string& name, const std::string& value) {
    vars[name] = static_cast<float>(std::atof(value.c_str()));
    textVars[name] = value;
  }
  SurfaceHandle CreateSurface(uint32_t width, uint32_t height) override {
    ++surfacesMade;
    const SurfaceHandle h = nextHandle++;
    live[h] = {width, height};
    return h;
  }
  KRRESULT ScaleSurfaceToSurface(SurfaceHandle destination, SurfaceHandle source, const KRRect* destinationRect,
                                 const KRRect*) override {
    // Only the destination rectangle is kept, and it is read unchecked, so it must not be null.
    scaled.push_back(*destinationRect);
    return KR_OK;
  }

  const char* GetNamedText(const char* name) override {
    auto it = name ? namedTexts.find(name) : namedTexts.end();
    return it == namedTexts.end() ? nullptr : it->second.c_str();
  }

  // The picture a surface was made from ("" for others).
  std::string NameOf(SurfaceHandle h) const {
    auto it = names.find(h);
    return it == names.end() ? "" : it->second;
  }
  std::vector<std::string> TextsDrawn() const {
    std::vector<std::string> out;
    for (const Text& t : texts) out.push_back(t.text);
    return out;
  }
  // Leaves `loads`, `deleted`, `live` and `surfacesMade` alone, so those run on through the whole
  // test.
  void ClearRecords() {
    scaled.clear();
    texts.clear();
    copies.clear();
    fills.clear();
  }

  // The display modes offered, in order; none answers a null list.
  DisplayMode* GetDisplayModes() override {
    DisplayMode* first = nullptr;
    // `link` points at the pointer to fill next, so the first node needs no special case and the
    // order is kept.
    DisplayMode** link = &first;
    for (const auto& [w, h] : displayModes) {
      auto* mode = new DisplayMode;
      mode->width = w;
      mode->height = h;
      *link = mode;
      link = &mode->next;
    }
    return first;
  }
  DisplayMode* FreeDisplayModes(DisplayMode* list) override {
    while (list) {
      // Read before the delete, since the node is gone afterwards.
      DisplayMode* next = list->next;
      delete list;
      list = next;
    }
    return nullptr;
  }

  std::vector<std::pair<uint32_t, uint32_t>> displayModes;
  std::vector<Font> fonts;
  std::map<std::string, std::pair<uint32_t, uint32_t>> pictures;
  std::map<std::string, int> loads;
  std::map<SurfaceHandle, std::pair<uint32_t, uint32_t>> live;
  std::map<SurfaceHandle, std::string> names;
  std::vector<SurfaceHandle> deleted;
  std::vector<Text> texts;
  std::vector<Copy> copies;
  std::pair<uint32_t, uint32_t> screen{640, 480};
  std::map<std::string, std::string> textVars;
  std::map<std::string, std::string> namedTexts;
  std::vector<KRRect> scaled;
  int surfacesMade = 0;
  // Starts well above 0, the failed load's answer, and 1, the screen.
  SurfaceHandle nextHandle = 100;
};

// How many lines of the log ring hold the text.
inline int LogLinesWith(const std::string& text) {
  // Counts lines, not occurrences: a line holding the text twice adds one.
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace drev::test
