// The Qt backend's native side of a control or a form: a widget.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Native.h"
#include "QtForms.h"

// Owns its widget. A parent widget deletes its children itself; the pointer
// notices that, so a widget is never deleted twice.
class NativeWidget : public NativeControl {
 public:
  explicit NativeWidget(QWidget* widget) : widget_(widget) {}
  ~NativeWidget() override { delete widget_.data(); }
  NativeWidget(const NativeWidget&) = delete;
  NativeWidget& operator=(const NativeWidget&) = delete;

  QWidget* Widget() const noexcept { return widget_.data(); }

  void SetBounds(int left, int top, int width, int height) override {
    widget_->setGeometry(left, top, width, height);
  }
  bool Focused() const override { return widget_->hasFocus(); }
  void SetFocus() override { widget_->setFocus(Qt::OtherFocusReason); }
  void Describe(const String& name, const String& description) override {
    widget_->setAccessibleName(ToQString(name));
    widget_->setAccessibleDescription(ToQString(description));
  }

 private:
  QPointer<QWidget> widget_;
};

// The control's widget; nullptr until its native control exists.
inline QWidget* WidgetOf(const TControl& control) {
  const auto* native = static_cast<const NativeWidget*>(control.Native());
  return native ? native->Widget() : nullptr;
}
