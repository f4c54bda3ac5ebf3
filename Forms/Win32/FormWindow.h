// The native side of a form: its top-level window, which lays out the
// controls at the DPI of the monitor it is on and passes their events on.
#pragma once

#include "GdiHandle.h"
#include "NativeWindow.h"

class FormWindow final : public NativeWindow {
 public:
  // Makes the form's window, hidden, where the system places new windows,
  // with the form's client size.
  explicit FormWindow(TForm& form);
  ~FormWindow() override;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  // nullptr once the window is destroyed, as when the user closes it.
  HWND Window() const noexcept override { return window_; }
  // The form window that window is, or is inside; nullptr if none.
  static FormWindow* Containing(HWND window) noexcept;

  // Sizes and places every control and sets the form's font on it, for the
  // DPI the window is shown at. Runs once the controls exist, and again
  // whenever the window moves to a monitor of another DPI.
  void Layout();
  // Gives child the keyboard focus now if the window is active, else as soon
  // as it becomes active.
  void Focus(HWND child);

  // A form keeps the place the system gave its window: only the client size
  // is applied.
  void SetBounds(int left, int top, int width, int height) override;
  String Text() const override;
  void SetText(const String& text) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void OnActivate(WPARAM wParam);
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  LRESULT OnEraseBackground(HDC context);
  HBRUSH BackgroundBrush();
  void OnDestroyed() noexcept;

  TForm& form_;
  HWND window_;
  UINT dpi_;
  HWND focus_ = nullptr;  // the control that has, or gets, the focus
  GdiHandle<HFONT> font_;
  GdiHandle<HBRUSH> colorBrush_;  // for a form colour that is no system one
};
