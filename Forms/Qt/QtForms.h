// The Qt backend's one header for Qt code beside the forms layer, such as a
// dialog that a form owns: the widget behind a window handle, and text
// between the program's strings and Qt's. The rest of this folder is the
// backend's own.
#pragma once

#include <QString>

#include "SysUtils.h"
#include "WinApi.h"

class QWidget;

// On these systems a window handle is the form's top-level widget itself.
inline QWidget* WidgetFromHandle(HWND handle) noexcept {
  return reinterpret_cast<QWidget*>(handle);
}

inline HWND HandleFromWidget(QWidget* widget) noexcept {
  return reinterpret_cast<HWND>(widget);
}

inline QString ToQString(const String& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline String FromQString(const QString& text) { return text.toStdU16String(); }
