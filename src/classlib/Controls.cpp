/*
 * Keeps the properties and parent links of controls, and tells subclasses about changes through
 * virtual hooks. Most setters return early when the value is unchanged; otherwise they store it,
 * then call the hook, so an override sees the new state. Parent links are non-owning and kept on
 * both sides: SetParent updates the child's pointer and the parent's list together.
 */
#include "classlib/Controls.h"

#include <algorithm>
#include <cstdint>

TControl::TControl(TComponent* owner) : TComponent(owner) {
  font_.OnChange = [this](TObject*) { FontChanged(); };
}

// Leaves the parent's list, which holds plain pointers and would otherwise keep a dangling one.
TControl::~TControl() { SetParent(nullptr); }

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) parent_->RemoveControl(this);
  parent_ = parent;
  if (parent_ != nullptr) parent_->InsertControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  BoundsChanged();
}

namespace {
int MulDivRounded(int value, int m, int d) {
  const std::int64_t product = std::int64_t(value) * m;
  // Adding half the divisor with the product's sign rounds halves away from zero: 13 from 96 to
  // 144 dpi is 1872 / 96 = 19.5, giving 20, and -13 gives -20. The divisor must be positive.
  return int((product + (product < 0 ? -d : d) / 2) / d);
}
}  // namespace

int ScaledLength(int value, int newDpi, int oldDpi) {
  return MulDivRounded(MulDivRounded(value, 96, oldDpi), newDpi, 96);
}

void TControl::ChangeScale(int newDpi, int oldDpi) {
  const auto scaled = [&](int value) { return ScaledLength(value, newDpi, oldDpi); };
  font_.SetHeight(scaled(font_.Height()));
  // A client-aligned control gets its bounds from AlignControls; scaling them here could apply the
  // factor twice.
  if (align_ != alClient) SetBounds(scaled(left_), scaled(top_), scaled(width_), scaled(height_));
}

void TWinControl::ChangeScale(int newDpi, int oldDpi) {
  TControl::ChangeScale(newDpi, oldDpi);
  for (TControl* control : controls_) control->ChangeScale(newDpi, oldDpi);
}

void TControl::SetAlign(TAlign align) {
  align_ = align;
  if (parent_ != nullptr) parent_->AlignControls();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  VisibleChanged();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  EnabledChanged();
}

void TControl::SetText(const std::string& text) {
  // Compares with the virtual GetText, which window controls override, not with text_.
  if (text == GetText()) return;
  text_ = text;
  TextChanged();
}

void TControl::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  if (control->Align() == alClient) AlignControls();
}

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

// Children aligned to the client area follow its size.
void TWinControl::AlignControls() {
  for (TControl* control : controls_)
    if (control->Align() == alClient) control->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {}

TEdit::TEdit(TComponent* owner) : TWinControl(owner) { SetColor(clWhite); }

TButton::TButton(TComponent* owner) : TWinControl(owner) {}

void TButton::Click() {
  // The result reaches the form before OnClick runs, so the handler can still replace it.
  if (modalResult_ != mrNone && Parent() != nullptr) Parent()->ModalResultChosen(modalResult_);
  TWinControl::Click();
}

TLabel::TLabel(TComponent* owner) : TWinControl(owner) {}
