// The native side of a form: its top-level widget, where the controls sit at
// their stored positions in logical pixels; Qt scales them for each screen.
#pragma once

#include "NativeWidget.h"

class FormWindow final : public NativeWidget {
 public:
  // Makes the form's window, hidden, with the form's client size, colours
  // and font.
  explicit FormWindow(const TForm& form);

  String Text() const override;
  void SetText(const String& text) override;
  // The window manager places the window, as Windows does by default: the
  // stored position only records where it was designed. The size is the
  // client area's.
  void SetBounds(int left, int top, int width, int height) override;
};
