// Sizes on screens of any pixel density. The layout gives sizes at 96 DPI;
// windows are made at the density of the monitor they are on.
#pragma once

#include "WinApi.h"

constexpr UINT kLayoutDpi = 96;

// A length of the layout in pixels at dpi.
int ScaleToDpi(int length, UINT dpi) noexcept;

// The density the window is shown at: its monitor's (Windows 10 1607 and
// later) or the system's (earlier systems).
UINT WindowDpi(HWND window) noexcept;

// Grows clientRect to the window rectangle that holds it at dpi.
void AdjustWindowRectForDpi(RECT& clientRect, DWORD style, DWORD exStyle,
                            UINT dpi) noexcept;
