#include "ScriptedInternet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "InternetWarmUp.h"
#include "OperationFailure.h"
#include "SysUtils.h"

namespace {

struct ScriptedHandle {
  bool isSession = false;
  ScriptedResponse response;
  std::uint64_t delivered = 0;
};

InternetScript script;
std::set<ScriptedHandle*> openHandles;

HINTERNET Hand(std::unique_ptr<ScriptedHandle> handle) {
  ++script.handlesOpened;
  ScriptedHandle* raw = handle.release();
  openHandles.insert(raw);
  return raw;
}

ScriptedHandle* Find(HINTERNET handle) {
  auto* scripted = static_cast<ScriptedHandle*>(handle);
  return openHandles.count(scripted) ? scripted : nullptr;
}

}  // namespace

InternetScript& Script() { return script; }

void ResetScript() {
  for (ScriptedHandle* handle : openHandles) delete handle;
  openHandles.clear();
  script = InternetScript{};
}

int OpenHandleCount() { return static_cast<int>(openHandles.size()); }

HINTERNET InternetOpenW(LPCWSTR agent, DWORD, LPCWSTR, LPCWSTR, DWORD) {
  script.agents.emplace_back(agent ? agent : u"");
  if (script.sessionOpenFails) return FailOpen(ERROR_INVALID_PARAMETER);
  auto session = std::make_unique<ScriptedHandle>();
  session->isSession = true;
  return Hand(std::move(session));
}

DWORD InternetAttemptConnect(DWORD) {
  SetLastError(
      script.attemptConnectLastError.value_or(script.attemptConnectError));
  return script.attemptConnectError;
}

HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR, DWORD,
                           DWORD, DWORD_PTR) {
  script.urls.emplace_back(url ? url : u"");
  ScriptedHandle* owner = Find(session);
  if (!owner || !owner->isSession) return FailOpen(ERROR_INVALID_HANDLE);
  if (script.responses.empty()) return FailOpen(ERROR_INTERNET_CANNOT_CONNECT);
  ScriptedResponse response = script.responses.front();
  script.responses.pop_front();
  if (response.openError) return FailOpen(response.openError);
  auto request = std::make_unique<ScriptedHandle>();
  request->response = response;
  return Hand(std::move(request));
}

namespace {

// The one string query, answered as Windows' client answers it: sizes in
// bytes, the NUL counted only in the size a buffer too small needs.
BOOL AnswerTransferEncoding(const ScriptedResponse& response, LPVOID buffer,
                            LPDWORD bufferLength, LPDWORD index) {
  if (!response.transferEncoding || (index && *index != 0))
    return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  const String& text = *response.transferEncoding;
  const auto needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  if (!buffer || *bufferLength < needed) {
    *bufferLength = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), needed);
  *bufferLength = needed - sizeof(char16_t);
  if (index) ++*index;
  return TRUE;
}

}  // namespace

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                    LPDWORD bufferLength, LPDWORD index) {
  ScriptedHandle* handle = Find(request);
  if (!handle || handle->isSession) return Fail(ERROR_INVALID_HANDLE);
  if (infoLevel == HTTP_QUERY_TRANSFER_ENCODING)
    return AnswerTransferEncoding(handle->response, buffer, bufferLength, index);
  if (*bufferLength < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const std::optional<DWORD> value =
      infoLevel == (HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE)
          ? handle->response.status
          : handle->response.contentLength;
  if (!value) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  std::memcpy(buffer, &*value, sizeof(DWORD));
  *bufferLength = sizeof(DWORD);
  return TRUE;
}

DWORD InternetErrorDlg(HWND owner, HINTERNET, DWORD, DWORD, LPVOID*) {
  script.dialogOwners.push_back(owner);
  if (script.dialogAnswers.empty()) return ERROR_CANCELLED;
  const DWORD answer = script.dialogAnswers.front();
  script.dialogAnswers.pop_front();
  return answer;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead,
                      LPDWORD read) {
  *read = 0;
  ScriptedHandle* handle = Find(file);
  if (!handle || handle->isSession) return Fail(ERROR_INVALID_HANDLE);
  const ScriptedResponse& response = handle->response;
  const std::uint64_t left = response.bodySize - handle->delivered;
  if (left == 0 && response.readError) return Fail(response.readError);
  const auto piece = static_cast<DWORD>(
      std::min<std::uint64_t>({left, toRead, response.readPiece}));
  std::memset(buffer, 'x', piece);
  handle->delivered += piece;
  *read = piece;
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  ScriptedHandle* scripted = Find(handle);
  if (!scripted) {
    ++script.invalidCloses;
    return Fail(ERROR_INVALID_HANDLE);
  }
  openHandles.erase(scripted);
  delete scripted;
  ++script.handlesClosed;
  return TRUE;
}

// The stand-in has nothing to set up.
void QueueInternetWarmUp() {}
