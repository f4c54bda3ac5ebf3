// A scripted stand-in for the internet client, linked in place of the real
// one by tests that need what a real network cannot produce on demand: a
// failed connection check, a read error at a chosen point, a dialog answer.
// It records what the program passed and every handle, so a test can check that each
// handle is closed exactly once.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "InternetApi.h"
#include "SysUtils.h"

struct ScriptedResponse {
  DWORD openError = 0;  // non-zero: the URL open fails with this code
  std::optional<DWORD> status = 200;  // nullopt: the status query fails
  std::optional<DWORD> contentLength;  // nullopt: no Content-Length header
  std::optional<String> transferEncoding;  // nullopt: no Transfer-Encoding header
  std::uint64_t bodySize = 0;
  DWORD readPiece = 1024;  // most bytes one read delivers
  DWORD readError = 0;  // non-zero: the read after the body fails with it
};

struct InternetScript {
  DWORD attemptConnectError = 0;  // non-zero: the connection check fails
  // The last error the check leaves; unset: the code it returns.
  std::optional<DWORD> attemptConnectLastError;
  bool sessionOpenFails = false;
  std::deque<ScriptedResponse> responses;  // one per URL open, in order
  std::deque<DWORD> dialogAnswers;  // one per dialog shown

  // What the program did.
  std::vector<String> agents;  // agent names passed to InternetOpenW
  std::vector<String> urls;  // URLs passed to InternetOpenUrlW
  std::vector<HWND> dialogOwners;
  int handlesOpened = 0;
  int handlesClosed = 0;
  int invalidCloses = 0;  // closes of a handle not open (or null)
};

// The script the stand-in follows. ResetScript() gives a fresh one.
InternetScript& Script();
void ResetScript();

// Handles the stand-in has handed out and not yet had closed.
int OpenHandleCount();
