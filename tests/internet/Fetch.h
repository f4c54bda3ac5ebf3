// Fetches a URL through the seven operations the way the program does, and
// says what each step gave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "InternetApi.h"
#include "SysUtils.h"

struct FetchOutcome {
  DWORD openError = 0;  // the last error when the URL open failed
  DWORD status = 0;
  std::optional<DWORD> contentLength;
  std::uint64_t bodySize = 0;
  std::string body;  // kept only when asked for
  DWORD readError = 0;  // the last error when a read failed
};

FetchOutcome Fetch(const std::string& url, bool keepBody = true);

// The bytes the test server sends as a body of size bytes.
std::string ServerPattern(std::size_t size);
