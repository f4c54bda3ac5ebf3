// The native side of a control on Win32: a child window of a standard class.
#pragma once

#include "NativeWindow.h"

class Win32Control : public NativeWindow {
 public:
  // Makes a visible child window of className in parent; the form's layout
  // places it and gives it its font. Raises EOSError when the system refuses.
  Win32Control(HWND parent, const wchar_t* className, DWORD style,
               DWORD exStyle, const String& text);
  // Destroys the window, unless the system already has, with its parent.
  ~Win32Control() override;
  Win32Control(const Win32Control&) = delete;
  Win32Control& operator=(const Win32Control&) = delete;

  HWND Window() const noexcept override { return window_; }
  // The label that names this control; it goes just before it for Tab.
  HWND Label() const noexcept { return label_; }

  void SetBounds(int left, int top, int width, int height) override;
  String Text() const override;
  void SetText(const String& text) override;
  bool Focused() const override;
  void SetFocus() override;
  void Names(NativeControl& target) override;

 protected:
  // The control's messages, before its class sees them.
  virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
  HWND window_;
  HWND label_ = nullptr;
};
