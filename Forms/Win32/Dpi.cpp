#include "Dpi.h"

namespace {

// The per-monitor functions exist from Windows 10 1607 on; the program also
// runs on earlier systems, so they are looked up rather than imported.
template <class Function>
Function User32Function(const char* name) noexcept {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const FARPROC found = user32 ? GetProcAddress(user32, name) : nullptr;
  // Through void(*)(), which converts to any function type without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL,
                                                      DWORD, UINT);

UINT SystemDpi() noexcept {
  const HDC screen = GetDC(nullptr);
  if (!screen) return kLayoutDpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

}  // namespace

int ScaleToDpi(int length, UINT dpi) noexcept {
  return MulDiv(length, static_cast<int>(dpi), kLayoutDpi);
}

UINT WindowDpi(HWND window) noexcept {
  static const auto getDpiForWindow =
      User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  const UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
  return dpi != 0 ? dpi : SystemDpi();
}

void AdjustWindowRectForDpi(RECT& clientRect, DWORD style, DWORD exStyle,
                            UINT dpi) noexcept {
  static const auto adjustForDpi =
      User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
  if (adjustForDpi)
    adjustForDpi(&clientRect, style, FALSE, exStyle, dpi);
  else
    AdjustWindowRectEx(&clientRect, style, FALSE, exStyle);
}
