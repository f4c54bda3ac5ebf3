#include "Win32Control.h"

#include "WinApi.h"  // before the common controls, which build on it

#include <commctrl.h>

#include "Dpi.h"
#include "FormWindow.h"

namespace {

// Identifiers from here on, clear of IDOK and IDCANCEL, which the dialog keys
// (Enter, Escape) send.
UINT_PTR NextControlId() noexcept {
  static UINT_PTR next = 100;
  return next++;
}

HWND CreateChildWindow(HWND parent, const wchar_t* className, DWORD style,
                       DWORD exStyle, const String& text) {
  const HWND window = CreateWindowExW(
      exStyle, className, PWideChar(text), WS_CHILD | WS_VISIBLE | style, 0, 0,
      0, 0, parent, reinterpret_cast<HMENU>(NextControlId()),
      GetModuleHandleW(nullptr), nullptr);
  if (!window) RaiseLastOSError();
  return window;
}

}  // namespace

Win32Control::Win32Control(HWND parent, const wchar_t* className, DWORD style,
                           DWORD exStyle, const String& text)
    : window_(CreateChildWindow(parent, className, style, exStyle, text)) {
  // Tells this object when the system destroys the window with its parent.
  if (!SetWindowSubclass(window_, &SubclassProc, 0,
                         reinterpret_cast<DWORD_PTR>(this))) {
    DestroyWindow(window_);
    throw EOSError(u"The control's messages cannot be followed", 0);
  }
}

Win32Control::~Win32Control() {
  if (!window_) return;
  RemoveWindowSubclass(window_, &SubclassProc, 0);
  DestroyWindow(window_);
}

void Win32Control::SetBounds(int left, int top, int width, int height) {
  PlaceWindow(window_, left, top, width, height, WindowDpi(window_));
}

String Win32Control::Text() const { return WindowText(window_); }

void Win32Control::SetText(const String& text) { SetWindowString(window_, text); }

bool Win32Control::Focused() const { return window_ && GetFocus() == window_; }

void Win32Control::SetFocus() {
  if (FormWindow* form = FormWindow::Containing(window_)) form->Focus(window_);
}

void Win32Control::Names(NativeControl& target) {
  if (auto* control = dynamic_cast<Win32Control*>(&target))
    control->label_ = window_;
}

LRESULT Win32Control::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(window_, message, wParam, lParam);
}

LRESULT CALLBACK Win32Control::SubclassProc(HWND window, UINT message,
                                            WPARAM wParam, LPARAM lParam,
                                            UINT_PTR /*id*/, DWORD_PTR self) {
  auto& control = *reinterpret_cast<Win32Control*>(self);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, &SubclassProc, 0);
    control.window_ = nullptr;
    return DefSubclassProc(window, message, wParam, lParam);
  }
  // An exception must not unwind through the system's frames.
  try {
    return control.Handle(message, wParam, lParam);
  } catch (...) {
    Application->HandleException();
    return 0;
  }
}

HWND WindowOf(const NativeControl* native) noexcept {
  if (const auto* control = dynamic_cast<const Win32Control*>(native))
    return control->Window();
  if (const auto* form = dynamic_cast<const FormWindow*>(native))
    return form->Window();
  return nullptr;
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
