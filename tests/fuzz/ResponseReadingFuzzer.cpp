// Any bytes as what a transfer is handed: the first byte says the
// transfer (HTTP or not, who signs in again, the connection kept or new,
// bytes waiting on it, how libcurl ends it), then a line each: "\x01" a
// piece of the body, "\x02" before a line a line of the proxy's answer to
// the tunnel's CONNECT, else a line of the server's head. Whatever comes,
// a transfer reported as a success has a response to give: a final head
// of the server's, or the proxy's request to sign in; and libcurl's failure
// is passed over only for that request.
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "ResponseReading.h"

namespace {

constexpr CURLcode kEndings[] = {CURLE_OK,          CURLE_PARTIAL_FILE,
                                 CURLE_PROXY,       CURLE_OUT_OF_MEMORY,
                                 CURLE_RECV_ERROR,  CURLE_OPERATION_TIMEDOUT,
                                 CURLE_GOT_NOTHING, CURLE_WEIRD_SERVER_REPLY};

// Tells reading each item in turn, as Transfer's callbacks do; false once
// one is refused, which stops libcurl there.
bool Tell(ResponseReading& reading, std::string_view text) {
  long recorded = 0;
  for (std::string_view item : InputLines(text)) {
    if (item == "\x01") {
      if (!reading.BodyArrives()) return false;
      continue;
    }
    const bool fromProxy = !item.empty() && item.front() == '\x02';
    if (fromProxy) {
      item.remove_prefix(1);
    } else if (const std::optional<int> status = ResponseHead::StatusOfLine(item)) {
      recorded = *status;
    }
    if (!reading.HeaderLine(std::string(item) + "\r\n", recorded)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const bool http = flags & 1;
  ResponseReading reading(http, {.afterServerRefusal = (flags & 2) != 0,
                                 .afterProxyRefusal = (flags & 4) != 0});
  const bool kept = flags & 8;
  reading.ConnectionReady(kept, kept && (flags & 16));

  const bool accepted = Tell(reading, InputText(data + 1, size - 1));
  // A refusal makes libcurl end with a write error.
  const CURLcode ending = accepted ? kEndings[flags >> 5] : CURLE_WRITE_ERROR;
  TransferFailure failure{.code = ending, .requestSent = true, .connected = true};
  reading.Ended(ending != CURLE_OK);
  reading.Describe(failure);

  const int status = reading.Head().Status();
  Expect(status >= 0 && status <= 999, "a status has three digits");
  if (InternetErrorFor(failure) != ERROR_SUCCESS) return 0;
  Expect(accepted, "a refused response is a failure");
  if (reading.BodyWithheld()) {
    Expect(status == 407, "only a request to sign in withholds a body");
    return 0;
  }
  Expect(ending == CURLE_OK, "libcurl's failure is passed over only for a sign-in");
  Expect(!http || (reading.HeadEnded() && status >= 200), "a success has a final head");
  return 0;
}
