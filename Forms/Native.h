// What the shared part of the forms layer asks of a backend. A backend
// derives its native controls from NativeControl and defines, for the classes
// of Forms.h: every CreateNative, TForm's Handle/Show/Close/Visible,
// TApplication's Initialize/Run/ProcessMessages/
// HandleException(const std::exception&), LoadResourceText, and OrderTabs
// below. Everything else in Forms.h is shared.
#pragma once

#include <vector>

#include "Forms.h"

// One native control, owned by its TControl and destroyed with it.
struct NativeControl {
  virtual ~NativeControl() = default;
  // In logical pixels, relative to the parent's client area; for a form the
  // window's position on the screen and its client size.
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  // A caption, an edit's text or a window title.
  virtual String Text() const = 0;
  virtual void SetText(const String& text) = 0;
  virtual bool Focused() const { return false; }
  virtual void SetFocus() {}
  // A label names target for screen readers; other controls ignore it.
  virtual void Names(NativeControl& /*target*/) {}
  // What screen readers say for a control that no label names.
  virtual void Describe(const String& name, const String& description) = 0;
  // A memo's lines; other controls have none.
  virtual TStrings* Lines() { return nullptr; }
};

// Orders controls, children of one window, for the Tab key, first to last.
void OrderTabs(const std::vector<NativeControl*>& controls);
