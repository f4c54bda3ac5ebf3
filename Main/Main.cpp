#include "Main.h"

#include <array>
#include <cstdint>
#include <optional>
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

// Responses with these statuses end at their headers, whatever length they
// announce.
bool CarriesBody(DWORD status) {
  return status >= 200 && status != 204 && status != 304;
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
  DWORD headerIndex = 0;
  LPVOID dialogData = nullptr;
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

    // Starts at zero, so a handle without an HTTP status never reads as 407.
    HeapBlock<DWORD> statusWord = AllocBlock<DWORD>();
    DWORD lengthWord = sizeof(DWORD);

    std::optional<TracedInternetHandle> request;
    bool retry;
    do {
      retry = false;
      trace.Add(u"InternetOpenURL");
      HINTERNET opened = InternetOpenUrlW(session.Get(), PWideChar(URL),
                                          nullptr, 0, 0, 0);
      if (!opened) RaiseLastOSError();
      request.emplace(opened, trace, u"URL");

      trace.Add(u"HttpQueryInfo: Status");
      HttpQueryInfoW(request->Get(),
                     HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE,
                     statusWord.get(), &lengthWord, &headerIndex);
      if (*statusWord == HTTP_STATUS_PROXY_AUTH_REQ) {
        trace.Add(u"HTTP_STATUS_PROXY_AUTH_REQ");
        const DWORD answer = InternetErrorDlg(
            Handle(), request->Get(), ERROR_INTERNET_INCORRECT_PASSWORD,
            FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
            &dialogData);
        retry = answer == ERROR_INTERNET_FORCE_RETRY;
      }
      if (retry) request.reset();
    } while (retry);

    const DWORD status = *statusWord;
    trace.Add(u"HttpQueryInfo: ContentLength");
    std::optional<DWORD> contentLength;
    if (HttpQueryInfoW(request->Get(),
                       HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH,
                       statusWord.get(), &lengthWord, &headerIndex) &&
        CarriesBody(status))
      contentLength = *statusWord;
    statusWord.reset();

    // 64 bits, so that a body of 2 GiB or more is counted exactly.
    std::int64_t total = 0;
    trace.Add(u"InternetReadFile");
    std::array<std::byte, 1024> buffer;
    DWORD bytesRead;
    do {
      bytesRead = 0;
      // A read that fails has not delivered the whole body: report it rather
      // than a short count.
      if (!InternetReadFile(request->Get(), buffer.data(),
                            static_cast<DWORD>(buffer.size()), &bytesRead))
        RaiseLastOSError();
      total += bytesRead;
    } while (bytesRead != 0);
    // Windows' client reports the end of a body that the server cut short of
    // its length as an ordinary end: that is a broken connection, not a load.
    if (contentLength && total < *contentLength)
      RaiseLastOSError(ERROR_INTERNET_CONNECTION_ABORTED);
    trace.Add(u"Loaded: " + IntToStr(total));
  } catch (const Exception& error) {
    trace.Add(error.Message());
  }
}
