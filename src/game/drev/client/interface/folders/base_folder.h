#pragma once
// CBaseFolder: the base of every menu screen. It owns the screen's controls, stacks the
// selectable ones on pages inside the folder's page rectangle, turns keys (SDL scancodes),
// the wheel and clicks into navigation, draws the page on the 640x480 virtual screen and,
// while focused, owns the screen's 3D interface effects. The builders that make, place and
// register controls live here too (base_folder_builders.cpp).
#include <cstdint>
#include <memory>
#include <string>

#include "drev/client/interface/krgui/bitmap_ctrl.h"
#include "ikr_client.h"
#include "drev/client/interface/krgui/krgui_ctrl.h"

class CFolderMgr;
class CGameFont;
struct FolderEffects;
struct LayoutCharacter;
struct ScaleFXRecord;

// Commands that mean the same in every folder.
enum FolderCommand : uint32_t { FCMD_BACK = 41, FCMD_CONTINUE = 42, FCMD_MAIN = 43, FCMD_PAGE_BREAK = 44 };
// Interface sounds: 1 the selection moved, 2 a control changed or a command went out, 3 a
// page turned or the user backed out.
enum InterfaceSound : int32_t { IS_SELECT = 1, IS_CHANGE = 2, IS_PAGE = 3 };

class CBaseFolder : public drev::krgui::CKRGUICommandHandler {
 public:
  static constexpr int kMaxControls = 128;
  using Ctrl = drev::krgui::CKRGUICtrl;
  using TextItem = drev::krgui::CKRGUITextItemCtrl;

  CBaseFolder();
  ~CBaseFolder() override;
  CBaseFolder(const CBaseFolder&) = delete;
  CBaseFolder& operator=(const CBaseFolder&) = delete;

  // ---- Virtual operations ----
  virtual int Init(int32_t folderId);
  virtual void Term();
  virtual int Build();
  // 0 without the engine client. Surface 0: the screen surface.
  virtual int Render(SurfaceHandle surface);
  virtual void OnFocus(bool focus);
  virtual bool HandleKeyDown(int32_t scancode, int32_t repeat);
  virtual bool OnKeyUp(int32_t scancode) { return false; }
  // A character typed on the keyboard (after the key's own HandleKeyDown); true when taken.
  virtual bool OnChar(uint32_t character) { return false; }
  virtual bool OnLButtonDown(int32_t x, int32_t y);
  virtual bool OnLButtonUp(int32_t x, int32_t y);
  virtual bool OnMouseMove(int32_t x, int32_t y);
  virtual bool OnMouseWheel(int32_t delta);
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  virtual bool IsAvailable() { return false; }
  virtual KRRect GetPageRect();
  virtual void Escape();
  virtual void CreateAttachFX();
  virtual void CreateInterfaceFX();
  virtual void RemoveInterfaceFX();
  virtual bool OnUp();
  virtual bool OnDown();
  virtual bool OnLeft();
  virtual bool OnRight();
  virtual bool OnEnter();

  // ---- Controls ----
  // Appends to the selectable (static) list: the index, or -1 for a null control or a full
  // list; a refused control stays the caller's.
  int32_t AddControl(Ctrl* control);
  int32_t AddStaticControl(Ctrl* control, int32_t x, int32_t y);
  // A text item in the control font at (x, y), registered; null (and nothing kept) when the
  // list is full.
  TextItem* CreateTextItem(const char* text, uint32_t command, int32_t x, int32_t y);
  TextItem* CreateTextItem(int32_t stringId, uint32_t command, int32_t x, int32_t y);
  // Laid-out text items: the next page-flow position, registered, the flow advanced.
  TextItem* AddTextItem(int32_t stringId, uint32_t command, uint32_t helpId = 0);
  TextItem* AddTextItem(const char* text, uint32_t command, uint32_t helpId = 0);
  TextItem* AddTextItemAt(int32_t stringId, uint32_t command, int32_t x, int32_t y);
  // A disabled wrapped text, not listed: the caller adds it (AddStaticControl).
  drev::krgui::CKRGUIStaticTextCtrl* CreateStaticText(int32_t stringId, int32_t width, uint32_t helpId,
                                                      CGameFont* font);
  void SetTitle(const char* text);
  void SetTitleById(int32_t stringId);
  void AddBackControl(bool enable);

  int32_t GetControlIndex(const Ctrl* control) const;
  Ctrl* GetSelectedControl() const { return selected_ >= 0 ? controls_[selected_] : nullptr; }
  Ctrl* GetControl(int32_t index) const {
    return index >= 0 && index < controlCount_ ? controls_[index] : nullptr;
  }
  int32_t GetControlCount() const { return controlCount_; }
  int32_t GetStaticCount() const { return staticCount_; }
  Ctrl* GetStaticControl(int32_t index) const {
    return index >= 0 && index < staticCount_ ? statics_[index] : nullptr;
  }
  int32_t GetSelectedIndex() const { return selected_; }
  int32_t SetSelection(int32_t index);
  void RemoveAllControls();
  void RemoveControlsFrom(int32_t index);
  // -1 on a shown page arrow or over no enabled visible control.
  int32_t GetControlUnderPoint(int32_t x, int32_t y);

  // ---- Builders ----
  struct Position {
    int32_t x = 0;
    int32_t y = 0;
  };
  Position GetNextItemPos();
  // Places a control made elsewhere at the next position and registers it: the index, or
  // -1 (the control deleted) when the list is full. The flow advances either way.
  int32_t AddLaidOutControl(Ctrl* control);
  void AddBlankLine();
  drev::krgui::CKRGUIColumnTextCtrl* AddColumnText(uint32_t command, uint32_t helpId, bool disabled, CGameFont* font);
  drev::krgui::CKRGUICycleCtrl* AddCycle(int32_t stringId, uint32_t helpId, int32_t labelWidth, int32_t* value);
  drev::krgui::CKRGUICycleCtrl* AddCycle(const char* text, uint32_t helpId, int32_t labelWidth, int32_t* value);
  drev::krgui::CKRGUISliderCtrl* AddSlider(int32_t stringId, uint32_t helpId, int32_t labelWidth, int32_t barWidth,
                                           int32_t* value);
  drev::krgui::CKRGUISliderCtrl* AddSlider(const char* text, uint32_t helpId, int32_t labelWidth, int32_t barWidth,
                                           int32_t* value);
  drev::krgui::CKRGUIOnOffCtrl* AddOnOff(int32_t stringId, uint32_t helpId, int32_t labelWidth, bool* flag);
  drev::krgui::CKRGUIOnOffCtrl* AddOnOff(const char* text, uint32_t helpId, int32_t labelWidth, bool* flag);
  TextItem* AddTextItemWithFont(int32_t stringId, uint32_t command, uint32_t helpId, bool disabled, CGameFont* font);
  TextItem* AddTextItemWithFont(const char* text, uint32_t command, uint32_t helpId, bool disabled, CGameFont* font);
  drev::krgui::CKRGUICycleCtrl* CreateCycleAt(const char* text, int32_t x, int32_t y);
  TextItem* CreateTextItemMedium(int32_t stringId, uint32_t command, uint32_t helpId, int32_t x, int32_t y);
  // Neither placed nor registered: the caller does both.
  TextItem* NewTextItem(const char* text, uint32_t command, uint32_t helpId, bool disabled, CGameFont* font);
  TextItem* NewTextItem(int32_t stringId, uint32_t command, uint32_t helpId, bool disabled, CGameFont* font);
  TextItem* NewTextItemMedium(int32_t stringId, uint32_t command, uint32_t helpId, bool noHighlight);
  // "FONT_LARGE_0" unless the folder's "FontSize" (default its "ListFontSize") picks 0 small
  // or 1 medium; null without the interface resources.
  CGameFont* GetControlFont() const;
  std::string LoadString(int32_t stringId) const;
  int32_t GetSelectedMission() const;
  void SetContinue(int32_t target, uint32_t helpId, int32_t stringId);
  // The insertion index (before a last back control), or -1 for a null control or a full list.
  int32_t InsertControl(Ctrl* control);
  // Takes the control out of the list (when there), deletes it and nulls the pointer.
  void RemoveControl(Ctrl*& control);
  void RenderBackArrow(SurfaceHandle surface, int32_t x, int32_t y);
  void RenderContinueArrow(SurfaceHandle surface, int32_t x, int32_t y);

  // ---- State ----
  int32_t GetFolderId() const { return folderId_; }
  bool IsBuilt() const { return built_; }
  bool IsInitialised() const { return initialised_; }
  void SetFolderMgr(CFolderMgr* mgr) { folderMgr_ = mgr; }
  CFolderMgr* GetFolderMgr() const { return folderMgr_; }
  const char* GetTitle() const { return title_; }
  Ctrl* GetBackControl() const { return back_; }
  Ctrl* GetContinueControl() const { return continue_; }
  int32_t GetContinueTarget() const { return continueTarget_; }
  int32_t GetScroll() const { return scroll_; }
  // The folder's 3D dressing: a scale effect from its record, the character.
  void CreateScaleFX(const ScaleFXRecord& record);
  void CreateCharacterFX(const LayoutCharacter& record);
  // Whether a shown folder's page lets 3D effects through (a character or scale effects).
  bool HasInterfaceFX() const;
  FolderEffects* Effects() const { return fx_.get(); }

  // The page layout of the last computation (virtual-screen origin included).
  struct PageLayout {
    bool paging = false;
    int32_t firstVisible = 0;
    int32_t lastVisible = -1;
    KRRect rects[kMaxControls] = {};
    bool visible[kMaxControls] = {};
    KRRect upArrow = {};
    KRRect downArrow = {};
  };
  const PageLayout& ComputePageLayout();

 protected:
  void PlaySound(int32_t kind);
  IKRClient* Client() const;
  // Switches through the folder manager; false without one.
  bool SwitchTo(int32_t folderId);
  bool ChangePage(int32_t direction);
  // Not listed: the control is deleted, null returned and the full list logged once.
  template <typename T>
  T* Listed(T* control, int32_t index);
  void LogListFull();
  void ResetFlow();
  void DeleteArrowSurfaces();
  // Fit(start): the last flow index that fits on a page from start.
  int32_t Fit(int32_t start, int32_t last, int32_t pageHeight, int32_t space);
  bool IsPageBreak(int32_t index) const {
    return index >= 0 && index < controlCount_ && controls_[index]->command == FCMD_PAGE_BREAK;
  }
  void AdvanceFlow(Ctrl* control);
  int32_t ItemSpace() const;

  int32_t folderId_ = 0;
  bool built_ = false;
  bool initialised_ = false;
  int32_t selected_ = -1;
  bool pageStarted_ = false;
  int32_t nextItemY_ = 0;
  int32_t flowFirst_ = -1;
  int32_t flowLast_ = -1;
  int32_t scroll_ = 0;
  int32_t pressedControl_ = -1;
  int32_t pressedArrow_ = 0;
  KRRect hover_ = {};
  int32_t mouseX_ = -1;
  int32_t mouseY_ = -1;
  Position upArrowPos_;
  Position downArrowPos_;
  CBitmapCtrl upArrow_;
  CBitmapCtrl downArrow_;
  bool arrowsLoaded_ = false;
  CFolderMgr* folderMgr_ = nullptr;
  char title_[64] = {};
  Position titlePos_;
  int32_t titleAlign_ = 1;
  Ctrl* controls_[kMaxControls] = {};
  int32_t controlCount_ = 0;
  Ctrl* statics_[kMaxControls] = {};
  int32_t staticCount_ = 0;
  Ctrl* back_ = nullptr;
  bool hasBack_ = true;
  SurfaceHandle backArrow_[2] = {0, 0};
  bool backArrowLoaded_ = false;
  Ctrl* continue_ = nullptr;
  int32_t continueTarget_ = 0;
  SurfaceHandle continueArrow_[2] = {0, 0};
  bool continueArrowLoaded_ = false;
  bool listFullLogged_ = false;
  std::unique_ptr<FolderEffects> fx_;
  PageLayout layout_;
  // The help line of the last drawn help id, loaded once per change.
  uint32_t helpTextId_ = 0;
  std::string helpText_;
};
