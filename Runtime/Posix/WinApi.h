// The handful of system types and error facilities the program uses, for
// systems that are not Windows. The names and values are those of the
// Windows interface, so the program's code reads the same on every platform.
#pragma once

#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using LPDWORD = DWORD*;
using DWORD_PTR = std::uintptr_t;
using LPVOID = void*;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// A window handle. On these systems it names a top-level widget of the forms
// layer's backend; only that backend makes or reads one.
using HWND = struct HWND__*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

constexpr DWORD ERROR_SUCCESS = 0;

// The system's error codes the program's layers set: name, number, and the
// text the system's message table (FormatMessageW) gives for it. In
// ascending order, which the message table checks as it is built.
#define TAVREL_SYSTEM_ERRORS(X)                                                              \
  X(ERROR_INVALID_HANDLE, 6, u"The handle is invalid.")                                      \
  X(ERROR_NOT_ENOUGH_MEMORY, 8, u"Not enough memory is available to complete this operation.") \
  X(ERROR_INVALID_PARAMETER, 87, u"A parameter is not valid.")                               \
  X(ERROR_INSUFFICIENT_BUFFER, 122, u"The buffer passed is too small for the data.")         \
  X(ERROR_MOD_NOT_FOUND, 126, u"The specified module could not be found.")                   \
  X(ERROR_PROC_NOT_FOUND, 127, u"The specified procedure could not be found.")               \
  X(ERROR_CANCELLED, 1223, u"The operation was canceled by the user.")

// Expands a row of an error list to the constant its name gives.
#define TAVREL_ERROR_CONSTANT(name, code, text) constexpr DWORD name = code;

TAVREL_SYSTEM_ERRORS(TAVREL_ERROR_CONSTANT)

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;

// The calling thread's last error code.
DWORD GetLastError() noexcept;
void SetLastError(DWORD errorCode) noexcept;

// Looks errorCode up in the system's message table (only
// FORMAT_MESSAGE_FROM_SYSTEM is supported; sources and inserts are not) and
// copies its text, NUL-terminated, into buffer. Returns the number of
// characters copied without the NUL, or 0 when there is no text for the code
// or it does not fit, with the reason as the last error.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId,
                     DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments) noexcept;
