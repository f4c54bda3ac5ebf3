// The error of a stored layout, apart from the forms, so that the layout
// reader needs nothing of them.
#pragma once

#include "SysUtils.h"

// A stored layout that cannot be read or does not fit its form.
class ELayoutError : public Exception {
 public:
  ELayoutError(const String& message, int line) : Exception(message), line_(line) {}
  int Line() const noexcept { return line_; }

 private:
  int line_;
};
