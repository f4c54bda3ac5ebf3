// The native side of a control or a form on Win32: a window, and the helpers
// every native side shares.
#pragma once

#include "Native.h"
#include "WinApi.h"

class NativeWindow : public NativeControl {
 public:
  // nullptr once the system has destroyed the window.
  virtual HWND Window() const noexcept = 0;
  // Windows names a control apart from its label only through the
  // accessibility annotation service, a COM server the forms do not start:
  // a screen reader reads such a control by its kind and its text.
  void Describe(const String& /*name*/, const String& /*description*/) override {}
};

// The window of a control's or a form's native side.
HWND WindowOf(const NativeControl* native) noexcept;

// Moves window to bounds given at 96 DPI, scaled to dpi.
void PlaceWindow(HWND window, int left, int top, int width, int height,
                 UINT dpi) noexcept;

String WindowText(HWND window);
void SetWindowString(HWND window, const String& text);
