#include "NativeWindow.h"

#include "Dpi.h"

HWND WindowOf(const NativeControl* native) noexcept {
  const auto* window = dynamic_cast<const NativeWindow*>(native);
  return window ? window->Window() : nullptr;
}

void PlaceWindow(HWND window, int left, int top, int width, int height,
                 UINT dpi) noexcept {
  MoveWindow(window, ScaleToDpi(left, dpi), ScaleToDpi(top, dpi),
             ScaleToDpi(width, dpi), ScaleToDpi(height, dpi), TRUE);
}

String WindowText(HWND window) {
  String text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  const int copied = GetWindowTextW(window, reinterpret_cast<LPWSTR>(text.data()),
                                    static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

void SetWindowString(HWND window, const String& text) {
  if (!SetWindowTextW(window, PWideChar(text))) RaiseLastOSError();
}
