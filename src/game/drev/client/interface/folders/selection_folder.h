#pragma once
// CBaseSelectionFolder: the base of the screens on which the player fills a limited number of
// slots from a list of items (the loadout screens, the new-game list). It keeps the slot list
// (locked, filled and empty entries) and the sorted available list, shows the slot rows above
// the available items with a name and a description panel for the highlighted entry, and
// writes the choice back (CommitSelection) whenever it is left other than by Escape.
#include <cstdint>
#include <string>
#include <vector>

#include "drev/client/interface/folders/base_folder.h"

class CFolderMgr;

// Folder ids of the loadout chain and the new-game list.
enum SelectionFolderId : int32_t {
  FOLDER_WEAPONS = 14,
  FOLDER_INVENTORY = 17,
  FOLDER_VIEW_INVENTORY = 18,
  FOLDER_MODS = 19,
  FOLDER_GEAR = 20,
  FOLDER_GADGETS = 21,
  FOLDER_NEW_GAME = 22,
};

// Commands of the rows this base makes.
enum SelectionCommand : uint32_t { SCMD_SLOT = 39, SCMD_ITEM = 40 };

// The id that marks an empty slot.
inline constexpr int32_t kEmptySlot = 9999;

// The next loadout screen after `from` (from any screen outside the chain: the first) that
// exists and is available; 0 when none.
int32_t NextLoadoutFolder(int32_t from, CFolderMgr* mgr);

class CBaseSelectionFolder : public CBaseFolder {
 public:
  struct Slot {
    int32_t id = kEmptySlot;
    bool locked = false;
  };
  struct SelectionLayout {
    KRRect listRect = {}, nameRect = {}, descriptionRect = {};
    Position slotOffset, photoPos, upArrowOffset, downArrowOffset;
    int32_t listFontSize = 0, nameFontSize = 1, descFontSize = 0;
  };

  ~CBaseSelectionFolder() override;

  int Build() override;
  void OnFocus(bool focus) override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  KRRect GetPageRect() override;
  void Escape() override;
  bool OnUp() override;
  bool OnDown() override;
  bool OnLeft() override;
  bool OnRight() override;
  bool OnEnter() override;

  // ---- What the screens fill in ----
  virtual void FillLists() {}
  virtual void CommitSelection() {}
  virtual void AddItemControls(CGameFont* font);
  virtual bool HasContinueControl() { return true; }
  virtual Ctrl* GetSelectionContinueControl() { return GetContinueControl(); }
  virtual void UpdateSelection();
  virtual std::string GetItemName(int32_t id) { return {}; }
  virtual std::string GetItemDescription(int32_t id) { return {}; }
  virtual bool GetItemModel(int32_t id, std::string* model, std::string* skin) { return false; }

  void AddSlot(int32_t id, bool locked) { slots_.push_back({id, locked}); }
  void AddEmptySlot() { slots_.push_back({kEmptySlot, false}); }
  void AddAvailableItem(int32_t id);
  int32_t NextLoadoutFolder() { return ::NextLoadoutFolder(folderId_, folderMgr_); }

  const std::vector<Slot>& Slots() const { return slots_; }
  const std::vector<int32_t>& Available() const { return available_; }
  int32_t FirstSlotRow() const { return firstSlotRow_; }
  int32_t SlotRowCount() const { return slotRowCount_; }
  int32_t FirstItemControl() const { return firstItem_; }
  int32_t ItemControlCount() const { return itemCount_; }
  int32_t ContinueIndex() const { return continueIndex_; }
  const SelectionLayout& Layout() const { return sel_; }
  TextItem* NameControl() const { return name_; }
  drev::krgui::CKRGUIStaticTextCtrl* DescriptionControl() const { return description_; }
  const std::string& ModelName() const { return model_; }
  const std::string& SkinName() const { return skin_; }

  // The interface font of a layout font size: 0 small, 1 medium, others large.
  static CGameFont* FontForSize(int32_t size);

 protected:
  void ReadSelectionLayout();
  void Rebuild();
  std::vector<int32_t> GetNavigableIndices() const;
  bool InSlotRows(int32_t index) const { return index >= firstSlotRow_ && index < firstSlotRow_ + slotRowCount_; }
  bool InItems(int32_t index) const { return index >= firstItem_ && index < firstItem_ + itemCount_; }
  // A text item sized to its text (at least 1 wide; the font height when it measures none).
  TextItem* MakeListText(const std::string& text, uint32_t command, CGameFont* font);
  bool SelectNavigable(int32_t index);

  std::vector<Slot> slots_;
  std::vector<int32_t> available_;
  bool focusActive_ = false;
  bool layoutRead_ = false;
  int32_t fixedCount_ = 0;
  int32_t firstSlotRow_ = -1;
  int32_t slotRowCount_ = 0;
  int32_t firstItem_ = -1;
  int32_t itemCount_ = 0;
  int32_t continueIndex_ = -1;
  int32_t lastShown_ = -2;
  int32_t slotRowsHeight_ = 0;
  TextItem* name_ = nullptr;
  drev::krgui::CKRGUIStaticTextCtrl* description_ = nullptr;
  SelectionLayout sel_;
  std::string model_;
  std::string skin_;
};
