// On these systems a window handle is the form's top-level widget itself.
// Code beside the forms layer that needs the widget behind a handle, such as
// a dialog that a window owns, converts it here.
#pragma once

#include "WinApi.h"

class QWidget;

inline QWidget* WidgetFromHandle(HWND handle) noexcept {
  return reinterpret_cast<QWidget*>(handle);
}

inline HWND HandleFromWidget(QWidget* widget) noexcept {
  return reinterpret_cast<HWND>(widget);
}
