/*
 * Runs a loadout screen on which the player moves items between a list of available ids and a set
 * of slots. Gaining the focus refills both lists and builds the controls; choosing an item or a
 * slot changes the lists and then rebuilds all the rows from them, so the lists are the truth and
 * the controls a picture of them. Row positions are kept as index ranges into the control array,
 * which navigation and the detail pane rely on. Losing the focus commits the choice, unless the
 * screen was left through Escape.
 */
#include "drev/client/interface/folders/selection_folder.h"

#include <algorithm>

#include "drev/client/interface/krgui/bitmap_ctrl.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/interface/game_font.h"
#include "drev/client/interface/interface_res_mgr.h"
#include "drev/client/interface/layout_mgr.h"
#include "drev/client/interface/folders/menu_host.h"
#include "drev/shared/mission_data.h"

using drev::krgui::CKRGUIStaticTextCtrl;

namespace {

constexpr uint32_t kContinueHelp = 218, kStartHelp = 193;
constexpr int32_t kContinueString = 70, kStartString = 71, kEmptyString = 93;
constexpr uint32_t kLockedSelected = 0xFFFFFF, kLockedNormal = 0xFF0000, kLockedDisabled = 0x602020;

// The loadout chain, in the order the player walks it.
constexpr int32_t kLoadoutOrder[] = {FOLDER_WEAPONS, FOLDER_GADGETS, FOLDER_MODS, FOLDER_GEAR,
                                     FOLDER_INVENTORY};

void Measure(CGameFont* font, const std::string& text, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (font) font->GetTextExtent(text.c_str(), w, h);
}

}  // namespace

// Looks forward from the given screen and returns the first later one that exists and is
// available, or 0 at the end of the chain. A screen outside the chain starts at its beginning. For
// example, from FOLDER_GADGETS with the mods screen unavailable and the gear screen available, the
// result is FOLDER_GEAR.
int32_t NextLoadoutFolder(int32_t from, CFolderMgr* mgr) {
  if (!mgr) return 0;
  const int32_t* begin = std::begin(kLoadoutOrder);
  const int32_t* end = std::end(kLoadoutOrder);
  const int32_t* at = std::find(begin, end, from);
  for (const int32_t* it = at == end ? begin : at + 1; it != end; ++it) {
    CBaseFolder* folder = mgr->GetFolderFromID(*it);
    if (folder && folder->IsAvailable()) return *it;
  }
  return 0;
}

CBaseSelectionFolder::~CBaseSelectionFolder() = default;

CGameFont* CBaseSelectionFolder::FontForSize(int32_t size) {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  if (!res) return nullptr;
  // Sizes 0 and 1 are small and medium; any other value gives the large font.
  return size == 0 ? res->GetSmallFont() : size == 1 ? res->GetMediumFont() : res->GetLargeFont();
}

void CBaseSelectionFolder::ReadSelectionLayout() {
  if (layoutRead_) return;
  CLayoutMgr* layout = CLayoutMgr::Get();
  if (!layout) return;
  // Set only once a layout manager is there, so an earlier call leaves the flag clear and the next
  // Build or Rebuild tries again. After that the values are kept and not read again.
  layoutRead_ = true;
  const auto pos = [](LayoutPoint p) { return Position{p.x, p.y}; };
  sel_.slotOffset = pos(layout->GetSlotOffset(folderId_));
  sel_.listRect = layout->GetListRect(folderId_);
  sel_.nameRect = layout->GetNameRect(folderId_);
  sel_.descriptionRect = layout->GetDescriptionRect(folderId_);
  sel_.photoPos = pos(layout->GetPhotoPos(folderId_));
  sel_.upArrowOffset = pos(layout->GetUpArrowOffset(folderId_));
  sel_.downArrowOffset = pos(layout->GetDownArrowOffset(folderId_));
  sel_.listFontSize = layout->GetListFontSize(folderId_);
  sel_.nameFontSize = layout->GetNameFontSize(folderId_);
  sel_.descFontSize = layout->GetDescFontSize(folderId_);
}

// Returns an item the caller owns until a control list accepts it; Build deletes its own when the
// add fails.
CBaseFolder::TextItem* CBaseSelectionFolder::MakeListText(const std::string& text, uint32_t command,
                                                         CGameFont* font) {
  auto* item = new TextItem();
  item->AddString(text.c_str());
  item->command = command;
  item->font = font;
  item->created = true;
  int32_t w = 0, h = 0;
  Measure(font, text, &w, &h);
  item->width = std::max(w, 1);
  // Text that measures no height takes the font's line height, so a blank item still fills a line;
  // without a font it is 0.
  item->height = h > 0 ? h : font ? font->Height() : 0;
  return item;
}

int CBaseSelectionFolder::Build() {
  ReadSelectionLayout();
  const int result = CBaseFolder::Build();
  // Marks where the base screen's controls end. Rebuild removes from this index on, so it must be
  // taken right after the base Build and before any rows exist.
  fixedCount_ = controlCount_;

  CGameFont* nameFont = FontForSize(sel_.nameFontSize);
  name_ = MakeListText("", 0, nameFont);
  name_->width = sel_.nameRect.right - sel_.nameRect.left;
  // The name changes with the selection, so its width is pinned to the layout rectangle instead of
  // following the text.
  name_->fixedWidth = true;
  name_->Enable(false);
  if (AddStaticControl(name_, sel_.nameRect.left, sel_.nameRect.top) < 0) {
    delete name_;
    name_ = nullptr;
  }
  description_ = new CKRGUIStaticTextCtrl();
  description_->font = FontForSize(sel_.descFontSize);
  description_->width = static_cast<uint32_t>(std::max(sel_.descriptionRect.right - sel_.descriptionRect.left, 0));
  description_->Enable(false);
  if (AddStaticControl(description_, sel_.descriptionRect.left, sel_.descriptionRect.top) < 0) {
    delete description_;
    description_ = nullptr;
  }
  return result;
}

void CBaseSelectionFolder::OnFocus(bool focus) {
  if (focus) {
    focusActive_ = true;
    // Neither -1, which stands for nothing selected, nor an ordinary id, so the first
    // UpdateSelection after gaining the focus refreshes the details even when nothing is selected.
    lastShown_ = -2;
    available_.clear();
    slots_.clear();
    FillLists();
    Rebuild();
  } else if (focusActive_) {
    CommitSelection();
  }
  CBaseFolder::OnFocus(focus);
}

void CBaseSelectionFolder::Escape() {
  // Must be cleared before the base Escape: if that takes the focus away, OnFocus would otherwise
  // commit the choices the player is backing out of.
  focusActive_ = false;
  CBaseFolder::Escape();
}

// Keeps the list ascending and free of duplicates, which the binary search itself depends on.
// Adding 5 to {3, 7} gives {3, 5, 7}; adding 5 again changes nothing.
void CBaseSelectionFolder::AddAvailableItem(int32_t id) {
  auto at = std::lower_bound(available_.begin(), available_.end(), id);
  if (at == available_.end() || *at != id) available_.insert(at, id);
}

// The item list gets what the slot rows leave of the list rectangle. With its top at 100 and two
// slot rows of 24, the page starts at 148.
KRRect CBaseSelectionFolder::GetPageRect() {
  if (!layoutRead_) return CBaseFolder::GetPageRect();
  return {sel_.listRect.left, sel_.listRect.top + slotRowsHeight_, sel_.listRect.right, sel_.listRect.bottom};
}

void CBaseSelectionFolder::AddItemControls(CGameFont* font) {
  for (int32_t id : available_) {
    TextItem* item = MakeListText(GetItemName(id), SCMD_ITEM, font);
    // The id rides along in param1 and comes back through OnCommand when the item is chosen.
    item->param1 = static_cast<uint32_t>(id);
    AddLaidOutControl(item);
  }
}

// Discards the old rows and builds slots, then items, then the continue control. The order
// matters: the items are placed below the slot rows, so the height of those rows must be known
// first.
void CBaseSelectionFolder::Rebuild() {
  RemoveControlsFrom(fixedCount_);
  ReadSelectionLayout();
  CGameFont* font = FontForSize(sel_.listFontSize);

  // Locked first, then filled, then empty; ids ascending within each class.
  std::vector<Slot> sorted = slots_;
  const auto rank = [](const Slot& s) { return s.locked ? 0 : s.id == kEmptySlot ? 2 : 1; };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Slot& a, const Slot& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.id < b.id;
  });

  slotRowsHeight_ = 0;
  firstSlotRow_ = controlCount_;
  // The row overhangs the list by the slot offset on both sides. For a list from 100 to 300 and an
  // offset of 5, it is 210 wide and starts at 95.
  const int32_t rowWidth = sel_.listRect.right - sel_.listRect.left + 2 * sel_.slotOffset.x;
  std::string emptyText;
  for (const Slot& slot : sorted) {
    const bool empty = slot.id == kEmptySlot;
    auto* bitmap = new CBitmapCtrl();
    bitmap->Create(Client(), slot.locked ? "interface\\slot_lock.pcx" : empty ? "interface\\slot_empty.pcx"
                                                                              : "interface\\slot_full.pcx",
                   nullptr, nullptr, nullptr, 0, 0, 0);
    std::string text;
    if (empty) {
      if (emptyText.empty()) {
        emptyText = LoadString(kEmptyString);
        if (emptyText.empty()) emptyText = "Empty";
      }
      text = emptyText;
    } else {
      text = GetItemName(slot.id);
    }
    TextItem* item = MakeListText(text, SCMD_SLOT, font);
    if (slot.locked) {
      item->customColours = true;
      item->selectedColour = kLockedSelected;
      item->normalColour = kLockedNormal;
      item->disabledColour = kLockedDisabled;
    }
    item->param1 = static_cast<uint32_t>(slot.id);
    item->param2 = slot.locked ? 1 : 0;
    // The taller of text and bitmap sets the row height, and both are centred in it. With a text
    // of 16 and a bitmap of 20, the group is 22 high, the bitmap sits at 1, the text at 3, and the
    // next row starts 24 lower.
    const int32_t h = std::max(item->GetHeight(), bitmap->GetHeight());
    auto* group = new CGroupCtrl();
    group->Create(rowWidth, h + 2, SCMD_SLOT);
    // The group, not the text inside it, is the control that gets selected, so it needs its own
    // copy of the id and the locked flag for OnEnter and UpdateSelection.
    group->param1 = item->param1;
    group->param2 = item->param2;
    const int32_t bitmapW = bitmap->GetWidth(), bitmapH = bitmap->GetHeight(), textH = item->GetHeight();
    group->AddControl(bitmap, 0, (h - bitmapH + 2) / 2, false);
    group->AddControl(item, bitmapW + 4, (h - textH + 2) / 2, true);
    group->x = sel_.listRect.left - sel_.slotOffset.x;
    group->y = sel_.listRect.top + slotRowsHeight_ - sel_.slotOffset.y;
    // A disabled row is left out of GetNavigableIndices, so the selection passes over empty slots.
    if (empty) group->Enable(false);
    if (AddControl(group) < 0) {
      delete group;
      LogListFull();
    }
    slotRowsHeight_ += h + 4;
  }
  // Counted from the control array rather than from the slots, so a row that could not be added is
  // not included in the range.
  slotRowCount_ = controlCount_ - firstSlotRow_;
  firstItem_ = controlCount_;
  AddItemControls(font);
  itemCount_ = controlCount_ - firstItem_;

  const KRRect page = GetPageRect();
  upArrowPos_ = {sel_.listRect.left + sel_.upArrowOffset.x, page.top + sel_.upArrowOffset.y};
  downArrowPos_ = {sel_.listRect.left + sel_.downArrowOffset.x, sel_.listRect.bottom + sel_.downArrowOffset.y};

  if (HasContinueControl()) {
    // With a further screen available the control leads there; on the last one it takes the start
    // label, and OnCommand starts the mission.
    const int32_t target = NextLoadoutFolder();
    if (target) SetContinue(target, kContinueHelp, kContinueString);
    else SetContinue(FOLDER_MAIN, kStartHelp, kStartString);
  }
  Ctrl* cont = GetSelectionContinueControl();
  continueIndex_ = cont ? GetControlIndex(cont) : -1;

  // Prefers the first available item. With none left it takes the first navigable control, which
  // is a filled or locked slot if there is one, and otherwise the continue control.
  const std::vector<int32_t> nav = GetNavigableIndices();
  int32_t pick = -1;
  for (int32_t i : nav)
    if (InItems(i)) {
      pick = i;
      break;
    }
  if (pick < 0) pick = continueIndex_;
  if (pick == continueIndex_ && !nav.empty()) pick = nav.front();
  SetSelection(pick);
  UpdateSelection();
}

// Gives the order the up and down keys walk: slot rows, items, then continue. A negative first
// index ends its loop at once, so nothing is read from the array for it.
std::vector<int32_t> CBaseSelectionFolder::GetNavigableIndices() const {
  std::vector<int32_t> out;
  for (int32_t i = firstSlotRow_; i >= 0 && i < firstSlotRow_ + slotRowCount_; ++i)
    if (controls_[i]->IsEnabled()) out.push_back(i);
  for (int32_t i = firstItem_; i >= 0 && i < firstItem_ + itemCount_; ++i)
    if (controls_[i]->IsEnabled()) out.push_back(i);
  if (continueIndex_ != -1) out.push_back(continueIndex_);
  return out;
}

bool CBaseSelectionFolder::SelectNavigable(int32_t index) {
  SetSelection(index);
  UpdateSelection();
  return true;
}

bool CBaseSelectionFolder::OnDown() {
  const std::vector<int32_t> nav = GetNavigableIndices();
  if (nav.empty()) return false;
  auto at = std::find(nav.begin(), nav.end(), selected_);
  // Wraps from the last control to the first, and also starts at the first when the selection is
  // not navigable. With {4, 5, 9}, down from 9 goes to 4.
  if (at == nav.end() || at + 1 == nav.end()) return SelectNavigable(nav.front());
  return SelectNavigable(*(at + 1));
}

bool CBaseSelectionFolder::OnUp() {
  const std::vector<int32_t> nav = GetNavigableIndices();
  if (nav.empty()) return false;
  auto at = std::find(nav.begin(), nav.end(), selected_);
  if (at == nav.end() || at == nav.begin()) return SelectNavigable(nav.back());
  return SelectNavigable(*(at - 1));
}

// Jumps to the first enabled slot row from anywhere outside the slots; false when already there or
// when no slot row can be selected. OnRight does the same for the items.
bool CBaseSelectionFolder::OnLeft() {
  if (InSlotRows(selected_)) return false;
  for (int32_t i : GetNavigableIndices())
    if (InSlotRows(i)) return SelectNavigable(i);
  return false;
}

bool CBaseSelectionFolder::OnRight() {
  if (InItems(selected_)) return false;
  for (int32_t i : GetNavigableIndices())
    if (InItems(i)) return SelectNavigable(i);
  return false;
}

bool CBaseSelectionFolder::OnEnter() {
  Ctrl* c = GetSelectedControl();
  if (!c || !c->IsEnabled()) return false;
  // Going back takes the Escape path, so it does not commit the selection.
  if (c->command == FCMD_BACK) {
    Escape();
    return true;
  }
  if (c->command == 0) return false;
  OnCommand(c->command, c->param1, c->param2);
  return true;
}

uint32_t CBaseSelectionFolder::OnCommand(uint32_t command, uint32_t param1, uint32_t param2) {
  // A copy of the value, so it stays valid after Rebuild has removed the control it came from.
  const int32_t id = static_cast<int32_t>(param1);
  switch (command) {
    case SCMD_ITEM: {
      auto slot = std::find_if(slots_.begin(), slots_.end(),
                               [](const Slot& s) { return s.id == kEmptySlot && !s.locked; });
      // With no free slot the command counts as handled and nothing changes; the item stays in the
      // list.
      if (slot == slots_.end()) return 1;
      auto at = std::find(available_.begin(), available_.end(), id);
      if (at != available_.end()) available_.erase(at);
      *slot = {id, false};
      // Both lists must be updated before this call, since the new rows are drawn from them.
      Rebuild();
      return 1;
    }
    case SCMD_SLOT: {
      // Locked and empty rows accept the command but keep their contents.
      if (param2 || id == kEmptySlot) return 1;
      auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.id == id; });
      if (slot == slots_.end() || slot->locked) return 1;
      *slot = {kEmptySlot, false};
      AddAvailableItem(id);
      Rebuild();
      return 1;
    }
    case FCMD_CONTINUE: {
      // Worked out again at the time of the command, so it reflects the screens available now.
      if (const int32_t next = NextLoadoutFolder()) {
        SwitchTo(next);
        return 1;
      }
      // The commit precedes StartMission, so the choices are handed over before the level load is
      // requested.
      CommitSelection();
      MenuHost& host = GetMenuHost();
      if (CMissionData* data = host.GetMissionData()) host.StartMission(data->GetMissionNum());
      return 1;
    }
    default: return CBaseFolder::OnCommand(command, param1, param2);
  }
}

void CBaseSelectionFolder::UpdateSelection() {
  int32_t id = -1;
  if (InSlotRows(selected_) || InItems(selected_)) {
    id = static_cast<int32_t>(controls_[selected_]->param1);
    if (id == kEmptySlot) id = -1;
  }
  // Returns early while the same id stays selected, which avoids fetching its name, description
  // and model again.
  if (id == lastShown_) return;
  lastShown_ = id;
  if (name_) {
    name_->RemoveAllStrings();
    name_->AddString(id != -1 ? GetItemName(id).c_str() : "");
  }
  if (description_) description_->text = id != -1 ? GetItemDescription(id) : std::string();
  // Cleared first, so that selecting nothing leaves no model or skin behind from the previous
  // item.
  model_.clear();
  skin_.clear();
  if (id >= 0) GetItemModel(id, &model_, &skin_);
}
