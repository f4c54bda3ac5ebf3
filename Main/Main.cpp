#include "Main.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "InternetApi.h"
#include "Memory.h"

TForm9* Form9 = nullptr;

namespace {

// Owns one internet handle. Closing it is a step of the fetch, so it is
// announced in the log first, on every path that closes it.
class TracedInternetHandle {
 public:
  TracedInternetHandle(HINTERNET handle, TStrings& log, String name)
      : handle_(handle), log_(log), name_(std::move(name)) {}
  ~TracedInternetHandle() { Close(); }
  TracedInternetHandle(const TracedInternetHandle&) = delete;
  TracedInternetHandle& operator=(const TracedInternetHandle&) = delete;

  HINTERNET Get() const noexcept { return handle_; }

  void Close() {
    if (!closing_) {
      closing_ = true;
      log_.Add(u"InternetCloseHandle(" + name_ + u")");
      InternetCloseHandle(handle_);
    }
  }

 private:
  HINTERNET handle_;
  TStrings& log_;
  String name_;
  bool closing_ = false;
};

// What every numeric header query of a fetch is given. One heap block
// receives each query's answer: the status, then the content length. Its
// size and the header index go by address to every query and are never
// reset, as the client may rewrite them.
struct HeaderQuery {
  // Starts at zero, so a handle without an HTTP status never reads as 407.
  HeapBlock<DWORD> answer = AllocBlock<DWORD>();
  DWORD answerSize = sizeof(DWORD);
  DWORD headerIndex = 0;

  // Reads the header at level as a number into answer; false when the
  // response has none.
  bool Read(HINTERNET request, DWORD level) {
    return HttpQueryInfoW(request, HTTP_QUERY_FLAG_NUMBER | level, answer.get(),
                          &answerSize, &headerIndex);
  }
};

// Shows the system's sign-in dialog for the proxy's demand on request; true
// when the user asks for the request to be sent again.
bool UserAsksToRetry(HWND owner, HINTERNET request, LPVOID& dialogData) {
  const DWORD answer = InternetErrorDlg(
      owner, request, ERROR_INTERNET_INCORRECT_PASSWORD,
      FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
          FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
      &dialogData);
  return answer == ERROR_INTERNET_FORCE_RETRY;
}

// Opens url, and opens it again for as long as the proxy demands a sign-in
// and the user asks for another attempt, with no limit. The last attempt's
// request is left open in request, its status in query.answer.
void OpenSigningIn(HINTERNET session, const String& url, HWND dialogOwner,
                   HeaderQuery& query, TStrings& trace,
                   std::optional<TracedInternetHandle>& request) {
  LPVOID dialogData = nullptr;
  bool retry;
  do {
    retry = false;
    trace.Add(u"InternetOpenURL");
    HINTERNET opened = InternetOpenUrlW(session, PWideChar(url), nullptr, 0, 0, 0);
    if (!opened) RaiseLastOSError();
    request.emplace(opened, trace, u"URL");

    trace.Add(u"HttpQueryInfo: Status");
    query.Read(request->Get(), HTTP_QUERY_STATUS_CODE);
    if (*query.answer == HTTP_STATUS_PROXY_AUTH_REQ) {
      trace.Add(u"HTTP_STATUS_PROXY_AUTH_REQ");
      retry = UserAsksToRetry(dialogOwner, request->Get(), dialogData);
    }
    if (retry) request.reset();
  } while (retry);
}

// Responses with these statuses end at their headers, whatever length they
// announce.
bool CarriesBody(DWORD status) {
  return status >= 200 && status != 204 && status != 304;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether codings, a Transfer-Encoding's list, names a coding other than
// identity.
bool NamesACoding(std::u16string_view codings) {
  while (!codings.empty()) {
    const std::size_t comma = std::min(codings.find(u','), codings.size());
    const std::u16string_view coding = TrimBlanks(codings.substr(0, comma));
    if (!coding.empty() && !SameText(coding, u"identity")) return true;
    codings.remove_prefix(std::min(comma + 1, codings.size()));
  }
  return false;
}

// The size of text's characters in bytes, as a string query takes it.
DWORD ByteSize(const String& text) {
  return static_cast<DWORD>(text.size() * sizeof(char16_t));
}

// The text of the occurrence of a header that index counts to, which then
// counts to the next; nullopt when there is none or the query fails.
std::optional<String> HeaderText(HINTERNET request, DWORD level, DWORD& index) {
  String text(64, u'\0');
  DWORD size = ByteSize(text);
  bool answered = HttpQueryInfoW(request, level, text.data(), &size, &index);
  if (!answered && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // The size said is in bytes, the NUL counted.
    text.assign(size / sizeof(char16_t) + 1, u'\0');
    size = ByteSize(text);
    answered = HttpQueryInfoW(request, level, text.data(), &size, &index);
  }
  if (!answered) return std::nullopt;
  text.resize(size / sizeof(char16_t));
  return text;
}

// Whether the response's body is framed by a transfer-coding (chunked): any
// Content-Length beside one is then to be ignored (RFC 9112, 6.3), though
// Windows' client reports that length as sent. Every occurrence of the
// header counts.
bool FramedByATransferCoding(HINTERNET request) {
  DWORD index = 0;
  DWORD asked;
  do {
    asked = index;
    const std::optional<String> codings = HeaderText(request, HTTP_QUERY_TRANSFER_ENCODING, index);
    if (!codings) return false;
    if (NamesACoding(*codings)) return true;
    // A client that kept the index would answer the same occurrence forever.
  } while (index != asked);
  return false;
}

// Reads the body to its end and counts its bytes, which are dropped piece by
// piece. 64 bits, so that a body of 2 GiB or more is counted exactly.
std::int64_t ReadBody(HINTERNET request) {
  std::int64_t total = 0;
  std::array<std::byte, 1024> buffer;
  DWORD bytesRead;
  do {
    bytesRead = 0;
    // A read that fails has not delivered the whole body: report it rather
    // than a short count.
    if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &bytesRead))
      RaiseLastOSError();
    total += bytesRead;
  } while (bytesRead != 0);
  return total;
}

}  // namespace

TForm9::TForm9(TComponent* owner) : TForm(owner) {}

void TForm9::DeclarePublished(TPublisher& publisher) {
  publisher.Field(u"URLEdit", URLEdit);
  publisher.Field(u"Label1", Label1);
  publisher.Field(u"Button1", Button1);
  publisher.Field(u"Log", Log);
  publisher.Method(u"Button1Click", [this](TObject* sender) { Button1Click(sender); });
}

void TForm9::Loaded() {
  Log->DescribeForScreenReaders(u"Log", u"The steps of the last fetch, one a line");
}

void TForm9::Button1Click(TObject* /*Sender*/) {
  Log->Lines->Clear();
  const String url = URLEdit->Text();
  Load(url);
}

void TForm9::Load(const String& URL) {
  const String agentName = u"M7";
  TStrings& trace = *Log->Lines;
  try {
    trace.Add(u"InternetOpen");
    // A failed open leaves a null session; the URL open then fails on it
    // with ERROR_INVALID_HANDLE.
    TracedInternetHandle session(
        InternetOpenW(PWideChar(agentName), INTERNET_OPEN_TYPE_PRECONFIG,
                      nullptr, nullptr, 0),
        trace, u"Session");
    if (InternetAttemptConnect(0) != ERROR_SUCCESS) RaiseLastOSError();

    HeaderQuery query;
    std::optional<TracedInternetHandle> request;
    OpenSigningIn(session.Get(), URL, Handle(), query, trace, request);

    const DWORD status = *query.answer;
    trace.Add(u"HttpQueryInfo: ContentLength");
    std::optional<DWORD> contentLength;
    if (query.Read(request->Get(), HTTP_QUERY_CONTENT_LENGTH) && CarriesBody(status) &&
        !FramedByATransferCoding(request->Get()))
      contentLength = *query.answer;
    query.answer.reset();

    trace.Add(u"InternetReadFile");
    const std::int64_t total = ReadBody(request->Get());
    // Windows' client reports the end of a body that the server cut short of
    // its length as an ordinary end: that is a broken connection, not a load.
    if (contentLength && total < *contentLength)
      RaiseLastOSError(ERROR_INTERNET_CONNECTION_ABORTED);
    trace.Add(u"Loaded: " + IntToStr(total));
  } catch (const Exception& error) {
    trace.Add(error.Message());
  }
}
