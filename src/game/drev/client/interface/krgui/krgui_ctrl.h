#pragma once
// The menu control kit: the command-handler base, the control base and six controls (text
// item, static text, column text, cycle, on/off, slider). Controls hold 640x480
// virtual-screen positions and draw onto a client surface with a CGameFont; a folder owns
// them. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ikr_client.h"

class CGameFont;

namespace drev::krgui {

// The key codes a control's HandleKeyDown takes (folders translate their SDL scancodes).
enum ControlKey : int32_t { kKeyEnter = 13, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40 };

// Colours of the standard text: 0xRRGGBB.
inline constexpr uint32_t kTextNormal = 0x000000;
inline constexpr uint32_t kTextSelected = 0xFFFFFF;
inline constexpr uint32_t kTextDisabled = 0x808080;

class CKRGUICommandHandler {
 public:
  virtual ~CKRGUICommandHandler() = default;
  // Nonzero when handled.
  virtual uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) { return 0; }
};

class CKRGUICtrl : public CKRGUICommandHandler {
 public:
  virtual void Destroy() {}
  virtual void Render(SurfaceHandle surface) {}
  virtual int32_t GetWidth() { return 0; }
  virtual int32_t GetHeight() { return 0; }
  // 13 OnEnter, 37 OnLeft, 38 OnUp, 39 OnRight, 40 OnDown; false when disabled or another key.
  virtual bool HandleKeyDown(int32_t key);
  virtual bool OnLeft() { return false; }
  virtual bool OnRight() { return false; }
  virtual bool OnUp() { return false; }
  virtual bool OnDown() { return false; }
  virtual bool OnEnter() { return false; }
  virtual bool OnClick(int32_t x, int32_t y) { return false; }
  virtual void Enable(bool enabled) { enabled_ = enabled; }
  virtual void OnSelChange() {}

  // Stores the flag, then OnSelChange.
  void Select(bool selected) {
    selected_ = selected;
    OnSelChange();
  }
  bool IsSelected() const { return selected_; }
  bool IsEnabled() const { return enabled_; }

  uint32_t command = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  bool created = false;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t helpId = 0;
  CKRGUICommandHandler* handler = nullptr;

 protected:
  // White when selected, grey when disabled (disabled wins), black otherwise.
  uint32_t StandardColour() const {
    return !enabled_ ? kTextDisabled : selected_ ? kTextSelected : kTextNormal;
  }
  // OnEnter of the text item and column text: the handler's OnCommand, result ignored.
  bool SendCommand();

  bool selected_ = false;
  bool enabled_ = true;
};

class CKRGUITextItemCtrl : public CKRGUICtrl {
 public:
  void Render(SurfaceHandle surface) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override { return height; }
  bool OnLeft() override;
  bool OnRight() override;
  bool OnEnter() override { return SendCommand(); }
  bool OnClick(int32_t, int32_t) override { return OnEnter(); }

  void AddString(const char* text) { strings.emplace_back(text ? text : ""); }
  void RemoveAllStrings() {
    strings.clear();
    index = 0;
  }
  // Empty for an index outside the list.
  const char* GetString(int32_t i) const;

  std::vector<std::string> strings;
  int32_t index = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool fixedWidth = false;
  bool noHighlight = false;
  bool customColours = false;
  uint32_t selectedColour = 0xFFFFFF;
  uint32_t normalColour = 0x000000;
  uint32_t disabledColour = 0x808080;
  CGameFont* font = nullptr;
};

class CKRGUIStaticTextCtrl : public CKRGUICtrl {
 public:
  // Draws wrapped at the width; a drawing of any lines sets the height to lines x font height.
  void Render(SurfaceHandle surface) override;
  int32_t GetWidth() override { return static_cast<int32_t>(width); }
  int32_t GetHeight() override { return static_cast<int32_t>(height); }

  std::string text;
  CGameFont* font = nullptr;
  uint32_t width = 200;
  uint32_t height = 0;
  uint32_t colour = 0x000000;
};

class CKRGUIColumnTextCtrl : public CKRGUICtrl {
 public:
  struct Column {
    int32_t width = 0;
    std::string text;
    int32_t alignment = 0;  // 0 left, 1 right, 2 centred
  };

  void Render(SurfaceHandle surface) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  bool OnEnter() override { return SendCommand(); }
  bool OnClick(int32_t, int32_t) override { return OnEnter(); }

  void AddColumn(const char* text, int32_t width, int32_t alignment);
  // Ignored for an index outside the list.
  void SetColumnText(int32_t index, const char* text);

  std::vector<Column> columns;
  CGameFont* font = nullptr;
  uint32_t height = 16;
  bool fixedHeight = false;
};

// A text item's string list serves as the cycle's items (one AddString for both).
class CKRGUICycleCtrl : public CKRGUITextItemCtrl {
 public:
  CKRGUICycleCtrl() { height = 16; }
  void Render(SurfaceHandle surface) override;
  int32_t GetWidth() override;
  // Wrap around and notify the change handler; a one-item cycle answers true and notifies.
  bool OnLeft() override;
  bool OnRight() override;
  bool OnEnter() override { return OnRight(); }
  bool OnClick(int32_t, int32_t) override { return false; }
  // save: index into the bound value; load: the bound value clamped to the items.
  virtual void UpdateData(bool save);

  int32_t minWidth = 0;
  int32_t* boundValue = nullptr;
  std::string label;
  int32_t labelWidth = 0;
  uint32_t changeCommand = 0;
  CKRGUICommandHandler* changeHandler = nullptr;
  uint32_t changeParam1 = 0;
  uint32_t changeParam2 = 0;

 private:
  void Notify();
};

class CKRGUIOnOffCtrl : public CKRGUICycleCtrl {
 public:
  CKRGUIOnOffCtrl();
  void UpdateData(bool save) override;
  void SetOffText(const char* text);
  void SetOnText(const char* text);

  bool* boundFlag = nullptr;
};

class CKRGUISliderCtrl : public CKRGUICtrl {
 public:
  void Render(SurfaceHandle surface) override;
  int32_t GetWidth() override { return width; }
  int32_t GetHeight() override;
  // Each answers true only when the value changed.
  bool OnLeft() override;
  bool OnRight() override;

  // The step becomes (maximum - minimum) / 20, at least 1; the value is clamped.
  void SetRange(int32_t minimum, int32_t maximum);
  // At least 1.
  void SetStep(int32_t step) { this->step = step < 2 ? 1 : step; }
  void UpdateData(bool save);

  int32_t minimum = 0;
  int32_t maximum = 100;
  int32_t value = 50;
  int32_t step = 1;
  int32_t width = 100;
  int32_t height = 16;
  int32_t barWidth = 100;
  int32_t barOffset = 0;
  int32_t* boundValue = nullptr;
  CGameFont* font = nullptr;
  std::string label;

 private:
  int32_t Clamp(int32_t v) const { return v > maximum ? maximum : v < minimum ? minimum : v; }
};

}  // namespace drev::krgui
