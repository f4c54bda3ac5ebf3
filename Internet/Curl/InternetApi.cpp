// The internet client's operations over libcurl, with the proxy resolver
// choosing the proxy for each URL.
#include "InternetApi.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "HandleRegistry.h"
#include "OperationFailure.h"
#include "ProxySignIn.h"
#include "ResponseHead.h"
#include "Transfer.h"
#include "UrlCheck.h"
#include "UrlOpener.h"

namespace {

class Session final : public InternetObject {
 public:
  explicit Session(std::string userAgent) : userAgent(std::move(userAgent)) {}
  const std::string userAgent;
};

class Request final : public InternetObject {
 public:
  explicit Request(std::unique_ptr<Transfer> opened) : transfer(std::move(opened)) {}
  const std::unique_ptr<Transfer> transfer;  // the final response's, after any redirects
};

// The object behind handle when it is a T. T is final, so comparing types
// is enough, and cheaper than a cast that searches the class tree: a body is
// read in many small pieces, each looking its handle up.
template <class T>
T* Find(HINTERNET handle) {
  static_assert(std::is_final_v<T>);
  InternetObject* found = FindHandle(handle);
  return found && typeid(*found) == typeid(T) ? static_cast<T*>(found) : nullptr;
}

// The last error for a handle that is live but of the wrong kind, or not live.
DWORD WrongHandleError(HINTERNET handle) {
  return FindHandle(handle) ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE;
}

// Runs an operation with nothing thrown past the interface: running out of
// memory becomes ERROR_NOT_ENOUGH_MEMORY like any other failure.
template <class Operation, class Failed>
auto Guarded(Operation operation, Failed failed) -> decltype(operation()) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return failed(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::exception&) {
    return failed(ERROR_INTERNET_INTERNAL_ERROR);
  }
}

bool BreaksHeaderLine(char16_t c) { return c == u'\r' || c == u'\n'; }

// Digits only, no sign or blanks, and no more than a DWORD's ten of them.
std::optional<DWORD> DecimalNumber(std::string_view text) {
  if (text.size() > 10) return std::nullopt;
  DWORD value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Writes value into the caller's buffer, as a numeric query answers.
BOOL AnswerNumber(DWORD value, LPVOID buffer, LPDWORD bufferLength) {
  if (!buffer || *bufferLength < sizeof(DWORD)) {
    *bufferLength = sizeof(DWORD);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, &value, sizeof(DWORD));
  *bufferLength = sizeof(DWORD);
  return TRUE;
}

// Writes text into the caller's buffer as a string query answers: UTF-16
// with a NUL after it, each byte of the header one character (ISO-8859-1).
// Sizes are in bytes: without the NUL once written, with it when the buffer
// is too small.
BOOL AnswerText(std::string_view text, LPVOID buffer, LPDWORD bufferLength) {
  std::u16string answer;
  answer.reserve(text.size() + 1);
  for (const char c : text) answer += static_cast<char16_t>(static_cast<unsigned char>(c));
  const DWORD needed = static_cast<DWORD>((answer.size() + 1) * sizeof(char16_t));
  if (!buffer || *bufferLength < needed) {
    *bufferLength = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, answer.c_str(), needed);
  *bufferLength = needed - sizeof(char16_t);
  return TRUE;
}

// The header called name that index counts to; the first without an index.
std::optional<std::string_view> IndexedHeader(const ResponseHead& head, std::string_view name,
                                              const DWORD* index) {
  return head.Value(name, index ? *index : 0);
}

// After a header was answered, index counts to its next occurrence.
BOOL Advanced(BOOL answered, LPDWORD index) {
  if (answered && index) ++*index;
  return answered;
}

// The Content-Length as sent, beside a Transfer-Encoding too, as Windows'
// client reports it: the program knows that the coding frames the body then.
BOOL AnswerContentLength(const Transfer& transfer, LPVOID buffer, LPDWORD bufferLength,
                         LPDWORD index) {
  const std::optional<std::string_view> header =
      IndexedHeader(transfer.Head(), "Content-Length", index);
  // A length is for a body the reader gets.
  if (!header || transfer.BodyWithheld()) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  const std::optional<DWORD> number = DecimalNumber(*header);
  if (!number) return Fail(ERROR_HTTP_INVALID_HEADER);
  return Advanced(AnswerNumber(*number, buffer, bufferLength), index);
}

// The header called name that index counts to, as text.
BOOL AnswerHeaderText(const ResponseHead& head, std::string_view name, LPVOID buffer,
                      LPDWORD bufferLength, LPDWORD index) {
  const std::optional<std::string_view> header = IndexedHeader(head, name, index);
  if (!header) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  return Advanced(AnswerText(*header, buffer, bufferLength), index);
}

}  // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR /*proxyName*/,
                        LPCWSTR /*proxyBypass*/, DWORD /*flags*/) {
  return Guarded(
      [&]() -> HINTERNET {
        if (accessType != INTERNET_OPEN_TYPE_PRECONFIG) return FailOpen(ERROR_INVALID_PARAMETER);
        const String agentName = agent ? String(agent) : String();
        // The name goes out as a header line, which it must not be able to end.
        if (std::any_of(agentName.begin(), agentName.end(), BreaksHeaderLine))
          return FailOpen(ERROR_INVALID_PARAMETER);
        auto session = std::make_unique<Session>(StringToUtf8(agentName));
        if (!ProxySettingsReadable()) return FailOpen(ERROR_INTERNET_INTERNAL_ERROR);
        return RegisterHandle(std::move(session));
      },
      FailOpen);
}

DWORD InternetAttemptConnect(DWORD /*reserved*/) { return ERROR_SUCCESS; }

HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers,
                           DWORD headersLength, DWORD /*flags*/, DWORD_PTR /*context*/) {
  return Guarded(
      [&]() -> HINTERNET {
        Session* owner = Find<Session>(session);
        if (!owner) return FailOpen(WrongHandleError(session));
        // Extra request headers are not supported.
        if (headers && headersLength != 0 && headers[0] != u'\0')
          return FailOpen(ERROR_INVALID_PARAMETER);
        const std::variant<CheckedUrl, DWORD> checked = CheckUrl(url ? String(url) : String());
        if (const DWORD* refused = std::get_if<DWORD>(&checked)) return FailOpen(*refused);
        const CheckedUrl& target = std::get<CheckedUrl>(checked);

        std::unique_ptr<Transfer> opened;
        const DWORD error = OpenUrl(target, owner->userAgent, SendSigningIn, opened);
        if (error != ERROR_SUCCESS) return FailOpen(error);
        return RegisterHandle(std::make_unique<Request>(std::move(opened)));
      },
      FailOpen);
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                    LPDWORD bufferLength, LPDWORD index) {
  return Guarded(
      [&]() -> BOOL {
        Request* queried = Find<Request>(request);
        if (!queried) return Fail(WrongHandleError(request));
        const Transfer& transfer = *queried->transfer;
        if (!transfer.IsHttp()) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
        const DWORD modifiers = infoLevel & 0xFFFF0000u;
        const DWORD level = infoLevel & 0xFFFFu;
        // The status is not a header: it has no index.
        if (modifiers == HTTP_QUERY_FLAG_NUMBER && level == HTTP_QUERY_STATUS_CODE)
          return AnswerNumber(static_cast<DWORD>(transfer.Head().Status()), buffer, bufferLength);
        if (modifiers == HTTP_QUERY_FLAG_NUMBER && level == HTTP_QUERY_CONTENT_LENGTH)
          return AnswerContentLength(transfer, buffer, bufferLength, index);
        if (modifiers == 0 && level == HTTP_QUERY_TRANSFER_ENCODING)
          return AnswerHeaderText(transfer.Head(), "Transfer-Encoding", buffer, bufferLength,
                                  index);
        return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      },
      Fail);
}

DWORD InternetErrorDlg(HWND owner, HINTERNET request, DWORD /*error*/, DWORD /*flags*/,
                       LPVOID* /*data*/) {
  const auto failed = [](DWORD error) { return error; };
  return Guarded(
      [&]() -> DWORD {
        Request* asking = Find<Request>(request);
        if (!asking) return WrongHandleError(request);
        return AskForProxySignIn(owner, *asking->transfer);
      },
      failed);
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read) {
  return Guarded(
      [&]() -> BOOL {
        if (read) *read = 0;
        Request* reading = Find<Request>(file);
        if (!reading) return Fail(WrongHandleError(file));
        if (!read || (!buffer && toRead != 0)) return Fail(ERROR_INVALID_PARAMETER);
        std::size_t copied = 0;
        const DWORD error = reading->transfer->Read(buffer, toRead, copied);
        if (error != ERROR_SUCCESS) return Fail(error);
        *read = static_cast<DWORD>(copied);
        return TRUE;
      },
      Fail);
}

BOOL InternetCloseHandle(HINTERNET handle) {
  return Guarded(
      [&]() -> BOOL {
        if (!CloseRegisteredHandle(handle)) return Fail(ERROR_INVALID_HANDLE);
        return TRUE;
      },
      Fail);
}
