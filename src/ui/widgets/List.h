#pragma once

// A paged grid of item windows. The script builds the items (any widgets),
// hands them over one by one, fixes the grid and turns pages; the list
// places the items of the current page in the cells of its grid, hides the
// others, draws a background image (active while focused or under the
// pointer) and passes events and pointer tests to the items on view.
//
// Items stay registered windows of the window manager, which owns them: the
// list keeps their handles and finds them through the manager, so an item
// removed before the list is simply gone, and the list's destruction
// removes those still there.

#include <cstdint>
#include <vector>

#include "ui/Window.h"

namespace vv {

class GuiResource;

class List : public Window {
 public:
  struct Cell {
    int row = 0, column = 0;
    float x = 0, y = 0;           // from the list's absolute position
    float width = 0, height = 0;
    uint32_t item = 0;            // the handle of the item shown, 0 for none
  };

  List();
  ~List() override;

  bool UpdateMouseOver(GuiPoint pointer) override;
  // BITMAP_ACTIVE and BITMAP_INACTIVE their images, BITMAP both.
  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  // The window's handling, then the items on view get the event.
  int HandleEvent(GuiEvent& event, Window* source) override;
  void Draw(int layer) override;

  // Nothing before the grid exists; a window already listed is hidden
  // again but counted once.
  void AddItem(Window* item);
  // The grid of columns x rows cells; a later call builds the grid again
  // and deals the current page into it.
  void SetLayout(int columns, int rows, float cellWidth, float cellHeight);
  // Wraps: past the last page is the first, before the first the last.
  void SetPage(int page);
  int GetPage() const { return page_; }
  void SetItemsPerPage(int count) { itemsPerPage_ = count; }
  void SetPadding(float horizontal, float vertical) {
    padX_ = horizontal;
    padY_ = vertical;
  }

  int PageCount() const { return pageCount_; }
  int ItemsPerPage() const { return itemsPerPage_; }
  size_t ItemCount() const { return items_.size(); }
  const std::vector<Cell>& Cells() const { return cells_; }
  // The item window with that handle while the manager still has it.
  static Window* Item(uint32_t handle);

 private:
  void PostTo(uint32_t handle, int kind);
  // The items in the cells now, still alive.
  std::vector<Window*> ItemsOnView() const;

  std::vector<uint32_t> items_;
  GuiResource* active_ = nullptr;
  GuiResource* inactive_ = nullptr;
  int onLastPage_ = 0;
  int itemsPerPage_ = 0;
  int pageCount_ = 0;
  int page_ = -1;
  int rows_ = 0, columns_ = 0;
  float padX_ = 10, padY_ = 10;
  std::vector<Cell> cells_;
  bool busy_ = false;   // inside drawing, event handling or the pointer test
};

ScriptRegistration* ListMethods();

}  // namespace vv
