// Text, numbers and the error family the program's code is written against.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "WinApi.h"

// All of the program's text is UTF-16.
using String = std::u16string;

static_assert(sizeof(WCHAR) == sizeof(String::value_type));

// The text as the NUL-terminated wide string the system's interfaces take.
inline const WCHAR* PWideChar(const String& text) noexcept {
  return reinterpret_cast<const WCHAR*>(text.c_str());
}

String IntToStr(std::int64_t value);

// Case for the ASCII letters only, as the program's own names compare: no
// locale may change them.
String UpperCase(String text);
bool SameText(std::u16string_view first, std::u16string_view second);
String Utf8ToString(std::string_view utf8);
std::string StringToUtf8(const String& text);

// The program's error family: every member carries a message for the user.
class Exception : public std::exception {
 public:
  explicit Exception(String message);
  const String& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  String message_;
  std::string utf8_;
};

// What error says to the user: the message of one of ours, the text of any
// other.
String MessageOf(const std::exception& error);

// A failed operating-system call, with the system's error code.
class EOSError : public Exception {
 public:
  EOSError(String message, DWORD errorCode);
  // The code the message names, for a caller that acts on the failure
  // rather than showing it: the error carries it beside its text.
  DWORD ErrorCode() const noexcept { return errorCode_; }

 private:
  DWORD errorCode_;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
};

// The system's text for an error code, without trailing blanks, line breaks
// and periods; empty when the system has none.
String SysErrorMessage(DWORD errorCode);

// Raises EOSError for the thread's last error code.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(DWORD errorCode);
