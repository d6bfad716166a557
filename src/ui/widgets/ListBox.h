#pragma once

// A long list of data rows shown through a fixed set of row windows (its
// children). The list box keeps the selected row, maps the rows around it
// onto the row windows, scrolls when the selection passes the first or
// last one, hides row windows when there are fewer rows, and asks its
// script for each row's data (onNeedData) and to show or hide scroll
// arrows. A ButtonGroup in everything else.

#include "ui/widgets/ButtonGroup.h"

namespace vv {

class ListBox : public ButtonGroup {
 public:
  ListBox();

  // Without the exclusive check and without sounds of its own.
  bool OnInput(int flag, int code, int) override { return TakeMenuKey(flag, code); }
  void Show() override;
  void Hide() override;
  // onNeedData finds its row window at dispatch; onSelectedRowChanged gets
  // the row; other names go to the window.
  void CallScriptEvent(const char* name, int value) override;

  // Every selection change: row r (0-based), wished in row window p.
  void SelectRow(int row, int position);
  void SetRowCount(int count);
  void MoveNext();
  void MovePrevious();
  void ScrollNext();
  void ScrollPrevious();
  // onNeedData for every row on view.
  void Refresh();

  int RowCount() const { return rowCount_; }
  // Counted from 0; -1 when none.
  int SelectedRow() const { return selectedRow_; }
  bool UpArrowShown() const { return upShown_; }
  bool DownArrowShown() const { return downShown_; }
  // The rows on view: the first (top) and how many.
  int TopRow() const { return selectedRow_ - current_; }
  int RowsOnView() const;

 private:
  void OnUpDown(int step) override {
    if (step > 0) MoveNext();
    else MovePrevious();
  }
  int RowWindows() const { return int(children_.size()); }
  void QueueRowsOnView();

  int rowCount_ = 0;
  int selectedRow_ = -1;
  bool upShown_ = false;
  bool downShown_ = false;
};

ScriptRegistration* ListBoxMethods();

}  // namespace vv
