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
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_CANCELLED = 1223;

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
