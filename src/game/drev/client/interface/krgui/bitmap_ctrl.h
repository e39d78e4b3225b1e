#pragma once
// CBitmapCtrl: a picture control with normal, highlighted and disabled images shared
// through the interface resources; CGroupCtrl: child controls that move, enable, select
// and take input together as one entry of a folder's list.
#include <cstdint>
#include <vector>

#include "drev/client/interface/krgui/krgui_ctrl.h"

class CBitmapCtrl : public drev::krgui::CKRGUICtrl {
 public:
  enum Slot : int { kNormal = 0, kHighlighted = 1, kDisabled = 2 };

  ~CBitmapCtrl() override;
  // Null client: the program's. False (no images kept) when the normal image, or a given
  // highlighted or disabled image (an empty name counts), does not load.
  bool Create(IKRClient* client, const char* normal, const char* highlighted, const char* disabled,
              drev::krgui::CKRGUICommandHandler* commandHandler, uint32_t commandId, uint32_t p1, uint32_t p2);
  bool SetImage(int slot, const char* fileName);

  void Destroy() override;
  void Render(SurfaceHandle surface) override;
  int32_t GetWidth() override { return Image(State()).width; }
  int32_t GetHeight() override { return Image(State()).height; }
  bool OnEnter() override { return handler && handler->OnCommand(command, param1, param2) != 0; }
  bool OnClick(int32_t, int32_t) override { return OnEnter(); }

  // 1 highlighted (selected), 2 disabled, 0 normal.
  int State() const { return selected_ ? 1 : !enabled_ ? 2 : 0; }
  const char* ImageName(int slot) const { return images_[slot].name; }

 private:
  struct ImageSlot {
    char name[128] = {};
    int32_t width = 0;
    int32_t height = 0;
  };
  // The slot whose size and picture the state shows.
  const ImageSlot& Image(int state) const {
    if (state == 1 && images_[kHighlighted].name[0]) return images_[kHighlighted];
    if (state == 2 && images_[kDisabled].name[0]) return images_[kDisabled];
    return images_[kNormal];
  }

  IKRClient* client_ = nullptr;
  ImageSlot images_[3];
};

class CGroupCtrl : public drev::krgui::CKRGUICtrl {
 public:
  struct Child {
    drev::krgui::CKRGUICtrl* control = nullptr;  // owned
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    bool selectable = false;
  };

  ~CGroupCtrl() override;
  bool Create(int32_t width, int32_t height, uint32_t commandId);
  // Takes ownership; -1 for a null control.
  int32_t AddControl(drev::krgui::CKRGUICtrl* control, int32_t offsetX, int32_t offsetY, bool selectable);

  void Destroy() override;
  void Render(SurfaceHandle surface) override;
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  bool HandleKeyDown(int32_t key) override;
  bool OnEnter() override;
  bool OnClick(int32_t x, int32_t y) override;
  void Enable(bool enabled) override;
  void OnSelChange() override;

  const std::vector<Child>& Children() const { return children_; }

 private:
  std::vector<Child> children_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
