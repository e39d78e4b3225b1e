/*
 * Draws picture controls and groups of controls. A picture control stores image names rather than
 * surface handles: SetImage takes a reference from the resource manager, Render looks the handle
 * up again by name, and Destroy gives the references back. A group owns its children, places them
 * relative to itself on each Render, and passes input, enabling and selection down to them.
 */
#include "drev/client/interface/krgui/bitmap_ctrl.h"

#include <algorithm>
#include <cstdio>

#include "drev/client/client_interface.h"
#include "drev/client/interface/interface_res_mgr.h"

using drev::krgui::CKRGUICtrl;

// ---- Bitmap ----

CBitmapCtrl::~CBitmapCtrl() { CBitmapCtrl::Destroy(); }

void CBitmapCtrl::Destroy() {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  for (ImageSlot& slot : images_) {
    // Without a resource manager there is nothing to release to, but the slots are still reset.
    if (slot.name[0] && res) res->ReleaseSharedSurface(slot.name);
    slot = ImageSlot{};
  }
}

bool CBitmapCtrl::SetImage(int slot, const char* fileName) {
  if (slot < 0 || slot > 2 || !fileName || !fileName[0]) return false;
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  // SetImage needs client_ to measure the picture, which is why Create assigns it before loading.
  if (!res || !client_) return false;
  const SurfaceHandle surface = res->GetSharedSurface(fileName);
  if (!surface) return false;
  ImageSlot& s = images_[slot];
  std::snprintf(s.name, sizeof s.name, "%s", fileName);
  uint32_t w = 0, h = 0;
  client_->GetSurfaceDims(surface, &w, &h);
  s.width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
  s.height = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
  return true;
}

bool CBitmapCtrl::Create(IKRClient* client, const char* normal, const char* highlighted, const char* disabled,
                         drev::krgui::CKRGUICommandHandler* commandHandler, uint32_t commandId, uint32_t p1,
                         uint32_t p2) {
  // Images from an earlier Create are released first, so the control can be created again.
  Destroy();
  client_ = client ? client : g_pKRClient;
  if (!SetImage(kNormal, normal)) return false;
  if ((highlighted && !SetImage(kHighlighted, highlighted)) || (disabled && !SetImage(kDisabled, disabled))) {
    // Gives back the references taken by the images that did load.
    Destroy();
    return false;
  }
  handler = commandHandler;
  command = commandId;
  param1 = p1;
  param2 = p2;
  created = true;
  return true;
}

void CBitmapCtrl::Render(SurfaceHandle surface) {
  CInterfaceResMgr* res = CInterfaceResMgr::Get();
  if (!client_ || !res) return;
  const int state = State();
  const ImageSlot& image = Image(state);
  // The pair only fetches the handle. The slot's own reference keeps the surface cached, so its
  // count goes from 1 to 2 and back to 1.
  const SurfaceHandle picture = res->GetSharedSurface(image.name);
  res->ReleaseSharedSurface(image.name);
  if (!picture) return;
  client_->DrawSurfaceToSurfaceTransparent(surface, picture, nullptr, x, y, 0xFF00FFFFu);
  // With no highlighted image the normal one is drawn, and a frame two pixels thick marks the
  // selection. For a picture 100 wide at x 10, the right strip covers 108 to 110.
  if (state == 1 && !images_[kHighlighted].name[0]) {
    const int32_t w = images_[kNormal].width, h = images_[kNormal].height;
    const KRRect frame[4] = {
        {x, y, x + 2, y + h}, {x, y, x + w, y + 2}, {x + w - 2, y, x + w, y + h}, {x, y + h - 2, x + w, y + h}};
    for (const KRRect& r : frame) client_->FillRect(surface, &r, 0xFFFFFF);
  }
}

// ---- Group ----

CGroupCtrl::~CGroupCtrl() { CGroupCtrl::Destroy(); }

void CGroupCtrl::Destroy() {
  for (Child& c : children_) delete c.control;
  children_.clear();
}

bool CGroupCtrl::Create(int32_t width, int32_t height, uint32_t commandId) {
  width_ = width;
  height_ = height;
  command = commandId;
  // Create overwrites the command and parameters, so it belongs before AddControl, which may adopt
  // a child's.
  param1 = param2 = 0;
  created = true;
  return true;
}

int32_t CGroupCtrl::AddControl(CKRGUICtrl* control, int32_t offsetX, int32_t offsetY, bool selectable) {
  if (!control) return -1;
  if (selectable) {
    control->Select(selected_);
    if (helpId == 0) helpId = control->helpId;
    // A group created with command 0 takes the command and parameters of the first selectable
    // child that has one. Later children do not replace them.
    if (command == 0 && control->command != 0) {
      command = control->command;
      param1 = control->param1;
      param2 = control->param2;
      created = true;
    }
  }
  control->Enable(enabled_);
  children_.push_back(Child{control, offsetX, offsetY, selectable});
  return static_cast<int32_t>(children_.size()) - 1;
}

void CGroupCtrl::Render(SurfaceHandle surface) {
  for (Child& c : children_) {
    // Children get their screen position here, so moving the group shows in them at the next
    // Render.
    c.control->x = x + c.offsetX;
    c.control->y = y + c.offsetY;
    c.control->Render(surface);
  }
}

bool CGroupCtrl::HandleKeyDown(int32_t key) {
  // The base version goes first and turns Enter into this group's OnEnter. A key it does not take
  // is offered to the children in the order added, selectable or not, until one accepts it.
  if (CKRGUICtrl::HandleKeyDown(key)) return true;
  for (Child& c : children_)
    if (c.control->HandleKeyDown(key)) return true;
  return false;
}

bool CGroupCtrl::OnEnter() {
  for (Child& c : children_)
    if (c.selectable && c.control->OnEnter()) return true;
  return false;
}

bool CGroupCtrl::OnClick(int32_t px, int32_t py) {
  for (Child& c : children_)
    if (c.selectable && c.control->OnClick(px, py)) return true;
  return false;
}

void CGroupCtrl::Enable(bool enabled) {
  enabled_ = enabled;
  for (Child& c : children_) c.control->Enable(enabled);
}

void CGroupCtrl::OnSelChange() {
  // Children added as not selectable, such as plain labels, keep their own look when the group is
  // selected.
  for (Child& c : children_)
    if (c.selectable) c.control->Select(selected_);
}
