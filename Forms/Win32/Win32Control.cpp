#include "Win32Control.h"

#include "WinApi.h"  // before the common controls, which build on it

#include <commctrl.h>

#include "Dpi.h"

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

// Asked of the form as a dialog's control would ask it, so that the form
// can keep the focus for when its window is next active.
void Win32Control::SetFocus() {
  if (window_)
    SendMessageW(GetAncestor(window_, GA_ROOT), WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(window_), TRUE);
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
