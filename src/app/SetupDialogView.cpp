/*
 * Turns mouse and key events into calls on SetupDialog and draws its controls as flat rectangles
 * with text. The view itself tracks passing state: the control with the focus, the combo whose
 * list is open, the highlighted item and whether the trackbar is being dragged. An open list gets
 * clicks and keys first, since it lies over other controls. Drawing and hit testing work out the
 * same geometry separately, so a change to one has to be made in the other.
 */
#include "app/SetupDialogView.h"

#include <algorithm>

#include "render/Material.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"

namespace vv {

namespace {

using Kind = SetupControlKind;

// The right and bottom edges are outside: x 290 with width 125 covers 290 to 414.
bool Inside(const SetupControl& c, int x, int y) {
  return x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
}

// Colours of the dialog.
constexpr uint32_t kBackground = 0xFF1E2128u;
constexpr uint32_t kFrame = 0xFF5A6070u;
constexpr uint32_t kField = 0xFF2C313Cu;
constexpr uint32_t kFieldDisabled = 0xFF24262Cu;
constexpr uint32_t kAccent = 0xFFE07A1Eu;
constexpr uint32_t kText = 0xFFE8E8E8u;
constexpr uint32_t kTextDisabled = 0xFF7A7D85u;
constexpr uint32_t kFocus = 0xFFF0C040u;
constexpr uint32_t kHot = 0xFF3D5A8Au;

class Painter {
 public:
  explicit Painter(Renderer& r) : r_(r) {}
  void Fill(float x0, float y0, float x1, float y1, uint32_t color) {
    Rect2D rect;
    // Pixel centres sit on whole coordinates.
    rect.x0 = x0 - 0.5f, rect.y0 = y0 - 0.5f, rect.x1 = x1 - 0.5f, rect.y1 = y1 - 0.5f;
    rect.color = color;
    r_.AddRect(rect);
  }
  void Frame(float x0, float y0, float x1, float y1, uint32_t color, float t = 1) {
    Fill(x0, y0, x1, y0 + t, color);
    Fill(x0, y1 - t, x1, y1, color);
    Fill(x0, y0, x0 + t, y1, color);
    Fill(x1 - t, y0, x1, y1, color);
  }

 private:
  Renderer& r_;
};

}  // namespace

bool SetupDialogView::Focusable(const SetupControl& c) const {
  if (!c.enabled) return false;
  switch (c.kind) {
    case Kind::Combo:
    case Kind::Trackbar:
    case Kind::Check:
    case Kind::Button:
    case Kind::DefaultButton:
    case Kind::ImageButton:
      return true;
    default:
      return false;
  }
}

// The last match wins, as later controls are drawn over earlier ones. Groups are skipped because
// they enclose other controls. A disabled control is returned too, so the caller has to check for
// that.
SetupControl* SetupDialogView::Hit(int x, int y) {
  SetupControl* hit = nullptr;
  for (const SetupControl& c : dialog_.Controls())
    if (c.kind != Kind::Group && Inside(c, x, y)) hit = dialog_.Control(c.id);
  return hit;
}

// An openCombo_ of 0 means no open list; no control has that id. Points above the list are ruled
// out before the division, since y = top - 1 would otherwise round towards zero and give row 0.
int SetupDialogView::ListItemAt(int x, int y) const {
  if (!openCombo_) return -1;
  const SetupControl* c = const_cast<SetupDialog&>(dialog_).Control(openCombo_);
  const int top = c->y + c->height;
  if (x < c->x || x >= c->x + c->width || y < top) return -1;
  const int index = (y - top) / kItemHeight;
  return index < int(c->items.size()) ? index : -1;
}

// Maps a pixel to the nearest position, leaving 6 pixels free at each end. For x 28, width 200 and
// range 1 to 16, pixel 128 has offset 94 of 188: (94 * 15 + 94) / 188 = 8, so the position is 9.
int SetupDialogView::TrackbarPosition(const SetupControl& c, int x) const {
  const int span = c.rangeMax - c.rangeMin;
  if (span <= 0) return c.rangeMin;
  const int usable = std::max(1, c.width - 12);
  const int offset = std::clamp(x - c.x - 6, 0, usable);
  return c.rangeMin + (offset * span + usable / 2) / usable;
}

// An empty combo takes the focus but does not open, so an open list has a first item to highlight;
// without a selection, -1 becomes row 0.
void SetupDialogView::Activate(SetupControl& c) {
  focus_ = c.id;
  switch (c.kind) {
    case Kind::Combo:
      if (c.items.empty()) break;
      openCombo_ = c.id;
      hotItem_ = std::max(0, c.selection);
      break;
    case Kind::Check:
      dialog_.SetChecked(c.id, !c.checked);
      break;
    case Kind::Button:
    case Kind::DefaultButton:
    case Kind::ImageButton:
      dialog_.Press(c.id);
      break;
    default:
      break;
  }
}

void SetupDialogView::MouseDown(int x, int y) {
  if (openCombo_) {
    const int item = ListItemAt(x, y);
    const int id = openCombo_;
    Close();
    if (item >= 0) dialog_.Select(id, item);
    return;  // a click outside the open list only closes it
  }
  SetupControl* c = Hit(x, y);
  if (!c || !c->enabled) return;
  if (c->kind == Kind::Trackbar) {
    focus_ = c->id;
    dragging_ = true;
    // Moves the thumb only; MouseUp hands the position to the dialog.
    c->position = TrackbarPosition(*c, x);
    return;
  }
  Activate(*c);
}

// Outside the list the highlight stays on its last item. During a drag the pointer may leave the
// trackbar, as TrackbarPosition keeps the result in range.
void SetupDialogView::MouseMove(int x, int y) {
  if (openCombo_) {
    const int item = ListItemAt(x, y);
    if (item >= 0) hotItem_ = item;
  }
  if (dragging_) {
    SetupControl* c = dialog_.Control(kSetupAnisotropy);
    c->position = TrackbarPosition(*c, x);
  }
}

void SetupDialogView::MouseUp(int x, int) {
  if (!dragging_) return;
  dragging_ = false;
  // The choice counts when the thumb is let go.
  dialog_.ReleaseTrackbar(TrackbarPosition(*dialog_.Control(kSetupAnisotropy), x));
}

void SetupDialogView::KeyDown(Key key) {
  // The open list takes every key, so Escape closes it here instead of quitting the dialog, and
  // Tab does not move the focus.
  if (openCombo_) {
    SetupControl* c = dialog_.Control(openCombo_);
    const int last = int(c->items.size()) - 1;
    switch (key) {
      case kKeyUp:
        hotItem_ = std::max(0, hotItem_ - 1);
        break;
      case kKeyDown:
        hotItem_ = std::min(last, hotItem_ + 1);
        break;
      case kKeyEnter:
      case kKeySpace: {
        const int id = openCombo_, item = hotItem_;
        Close();
        dialog_.Select(id, item);
        break;
      }
      case kKeyEscape:
      case kKeyTab:
      case kKeyBackTab:
        Close();
        break;
      default:
        break;
    }
    return;
  }
  const std::vector<SetupControl>& all = dialog_.Controls();
  SetupControl* focused = dialog_.Control(focus_);
  switch (key) {
    case kKeyTab:
    case kKeyBackTab: {
      const int n = int(all.size());
      int at = 0;
      for (int i = 0; i < n; ++i)
        if (all[size_t(i)].id == focus_) at = i;
      // Stepping n - 1 modulo n goes one back without a negative index: with 30 controls, from 3
      // it gives (3 + 29) % 30 = 2. The loop ends after n steps even if nothing can take the
      // focus.
      const int step = key == kKeyTab ? 1 : n - 1;
      for (int i = 1; i <= n; ++i) {
        const SetupControl& c = all[size_t((at + i * step) % n)];
        if (Focusable(c)) {
          focus_ = c.id;
          break;
        }
      }
      break;
    }
    case kKeyUp:
    case kKeyDown:
      if (focused && focused->kind == Kind::Combo && focused->enabled) {
        // Changes a closed box without opening it and stops at the ends. With nothing selected,
        // Down goes from -1 to item 0.
        const int next = focused->selection + (key == kKeyDown ? 1 : -1);
        if (next >= 0 && next < int(focused->items.size())) dialog_.Select(focused->id, next);
      }
      break;
    case kKeyLeft:
    case kKeyRight:
      if (focused && focused->kind == Kind::Trackbar)
        dialog_.ReleaseTrackbar(focused->position + (key == kKeyRight ? 1 : -1));
      break;
    case kKeySpace:
      if (focused && focused->enabled) Activate(*focused);
      break;
    case kKeyEnter:
      // The focused button, else the default button.
      if (focused && focused->enabled && (focused->kind == Kind::Button || focused->kind == Kind::ImageButton))
        Activate(*focused);
      else
        dialog_.Press(kSetupPlay);
      break;
    case kKeyEscape:
      dialog_.Press(kSetupQuit);
      break;
  }
}

// Works in two passes, each with rectangles first and texts on top: the controls, then the open
// list, which so covers the controls' texts too. Texts are collected as labels meanwhile and drawn
// by flushLabels.
void SetupDialogView::Draw(Renderer& renderer, const TextDrawer& drawText) const {
  static const Material kPlain;
  renderer.Begin2D();
  renderer.Set2DMaterial(&kPlain);
  Painter p(renderer);
  p.Fill(0, 0, SetupDialog::kWidth, SetupDialog::kHeight, kBackground);
  struct Label {
    float x, y;
    std::u16string text;
    uint32_t color;
    float maxWidth;
  };
  std::vector<Label> labels;
  auto width = [&](const std::u16string& t) { return drawText.width ? drawText.width(t) : 8.0f * float(t.size()); };
  auto label = [&](float x, float y, const std::u16string& t, uint32_t color, float maxWidth = 0) {
    if (!t.empty()) labels.push_back({x, y, t, color, maxWidth});
  };
  for (const SetupControl& c : dialog_.Controls()) {
    const float x0 = float(c.x), y0 = float(c.y), x1 = float(c.x + c.width), y1 = float(c.y + c.height);
    const uint32_t text = c.enabled ? kText : kTextDisabled;
    switch (c.kind) {
      case Kind::Group:
        // The frame starts 6 pixels down, so that the caption sits across its top edge.
        p.Frame(x0, y0 + 6, x1, y1, c.enabled ? kFrame : kFieldDisabled);
        // The caption interrupts the frame's top edge.
        if (!c.text.empty()) p.Fill(x0 + 5, y0, x0 + 11 + width(c.text), y0 + 12, kBackground);
        label(x0 + 8, y0 - 3, c.text, text);
        break;
      case Kind::Combo: {
        p.Fill(x0, y0, x1, y1, c.enabled ? kField : kFieldDisabled);
        p.Frame(x0, y0, x1, y1, kFrame);
        p.Fill(x1 - 20, y0 + 1, x1 - 1, y1 - 1, c.enabled ? kFrame : kFieldDisabled);
        // The drop-down arrow.
        for (int i = 0; i < 4; ++i) p.Fill(x1 - 15 + float(i), y0 + 9 + float(i), x1 - 6 - float(i), y0 + 10 + float(i), text);
        if (const SetupItem* item = c.Selected()) label(x0 + 5, y0 + 2, item->text, text, float(c.width) - 30);
        break;
      }
      case Kind::Check:
        p.Frame(x0, y0 + 3, x0 + 14, y0 + 17, kFrame);
        if (c.checked) p.Fill(x0 + 3, y0 + 6, x0 + 11, y0 + 14, kAccent);
        label(x0 + 20, y0 + 1, c.text, text);
        break;
      case Kind::Trackbar: {
        p.Fill(x0 + 6, y0 + 10, x1 - 6, y0 + 12, kFrame);
        const int span = c.rangeMax - c.rangeMin;
        const float usable = float(c.width - 12);
        // The reverse of TrackbarPosition, with the same margins: position 9 of 1 to 16 in a width
        // of 200 lies at 6 + 188 * 8 / 15, about 106. A range of one value has no span to divide
        // by and puts the thumb at the left end.
        const float at = x0 + 6 + (span > 0 ? usable * float(c.position - c.rangeMin) / float(span) : 0);
        p.Fill(at - 4, y0 + 2, at + 5, y0 + 20, c.enabled ? kAccent : kFrame);
        std::u16string value;
        for (char ch : std::to_string(c.position)) value += char16_t(ch);
        label(x1 + 8, y0 + 1, value, text);
        break;
      }
      case Kind::Button:
      case Kind::DefaultButton:
        p.Fill(x0, y0, x1, y1, c.kind == Kind::DefaultButton ? kAccent : kField);
        p.Frame(x0, y0, x1, y1, kFrame, c.kind == Kind::DefaultButton ? 2.0f : 1.0f);
        label(x0 + (float(c.width) - width(c.text)) / 2, y0 + float(c.height) / 2 - 9, c.text, kText);
        break;
      case Kind::ImageButton:
        // The banner: bands in the game's colours.
        for (int i = 0; i < 5; ++i)
          p.Fill(x0, y0 + float(i * c.height) / 5, x1, y0 + float((i + 1) * c.height) / 5,
                 0xFF000000u | uint32_t(0x30 + 0x20 * i) << 16 | uint32_t(0x18 + 0x10 * i) << 8 | 0x10u);
        label(x0 + 12, y0 + 16, std::u16string(u"Velvane 2"), kText);
        break;
    }
    if (c.id == focus_ && c.kind != Kind::Group) p.Frame(x0 - 2, y0 - 2, x1 + 2, y1 + 2, kFocus);
  }
  auto flushLabels = [&] {
    // Draws the waiting rectangles before the texts that lie on them. The material is set again
    // afterwards so that later rectangles do not depend on what the text drawer left set.
    renderer.Flush2D();
    if (drawText.draw)
      for (const Label& l : labels) drawText.draw(l.x, l.y, l.text, l.color, l.maxWidth);
    labels.clear();
    renderer.Set2DMaterial(&kPlain);
  };
  flushLabels();
  // The open list lies over everything else.
  if (openCombo_) {
    const SetupControl* c = const_cast<SetupDialog&>(dialog_).Control(openCombo_);
    const float x0 = float(c->x), x1 = float(c->x + c->width), top = float(c->y + c->height);
    // The rows have to match ListItemAt, or a click would pick another item than the one shown.
    const float bottom = top + float(kItemHeight) * float(c->items.size());
    p.Fill(x0, top, x1, bottom, kField);
    p.Frame(x0, top, x1, bottom, kFocus);
    for (size_t i = 0; i < c->items.size(); ++i) {
      const float y = top + float(kItemHeight) * float(i);
      if (int(i) == hotItem_) p.Fill(x0 + 1, y, x1 - 1, y + kItemHeight, kHot);
      label(x0 + 5, y, c->items[i].text, kText, float(c->width) - 10);
    }
  }
  flushLabels();
  renderer.End2D();
}

}  // namespace vv
