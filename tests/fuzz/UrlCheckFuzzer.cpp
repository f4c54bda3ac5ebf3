// Any text as a URL typed in, any bytes as a redirect's Location. A URL the
// check lets through is one the client can send: a scheme it fetches, no
// control character, within the longest length, and a host and a port
// (never 0) as libcurl reads them; checked again, it is the same, and as a
// redirect's Location it is followed.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "CurlUrl.h"
#include "FuzzInput.h"
#include "SysUtils.h"
#include "UrlCheck.h"

namespace {

void ExpectSendable(const CheckedUrl& checked) {
  const std::string& url = checked.text;
  Expect(checked.scheme == "http" || checked.scheme == "https" || checked.scheme == "ftp",
         "a scheme the client fetches");
  Expect(url.size() <= 512 * 1024, "no longer than the longest URL");
  Expect(std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
         "no control character");
  const CurlUrl parsed(curl_url());
  Expect(curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK,
         "libcurl parses it");
  const std::optional<std::string> host = CurlUrlPart(parsed.get(), CURLUPART_HOST);
  Expect(host && !host->empty(), "libcurl finds a host");
  const std::optional<std::string> port = CurlUrlPart(parsed.get(), CURLUPART_PORT);
  Expect(!port || std::stol(*port) != 0, "never port 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = InputText(data, size);
  const std::variant<CheckedUrl, DWORD> checked = CheckUrl(Utf8ToString(bytes));
  if (const CheckedUrl* url = std::get_if<CheckedUrl>(&checked)) {
    ExpectSendable(*url);
    NamesUser(url->text);
    const std::variant<CheckedUrl, DWORD> again = CheckUrl(Utf8ToString(url->text));
    Expect(std::holds_alternative<CheckedUrl>(again) && std::get<CheckedUrl>(again).text == url->text,
           "a checked URL checked again is the same");
    if (url->scheme != "ftp")
      Expect(KindOfLocation(url->text) == LocationKind::Followed,
             "a checked http URL is a redirect the client follows");
  }
  KindOfLocation(std::string(bytes));
  return 0;
}
