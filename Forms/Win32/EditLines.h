// The lines of a multi-line edit control, read from and written to the
// control itself.
#pragma once

#include <vector>

#include "Forms.h"
#include "WinApi.h"

class EditLines : public TStrings {
 public:
  explicit EditLines(HWND edit) noexcept : edit_(edit) {}
  int Count() const override;
  String Strings(int index) const override;
  void Clear() override;
  // Appends at the end without rewriting what is there, so the control
  // keeps its scroll position and grows as a log does.
  void Add(const String& text) override;

 private:
  std::vector<String> AllLines() const;
  HWND edit_;
};

// Text with every lone LF turned into CRLF, the line break edit controls show.
String WithCrLfBreaks(const String& text);
