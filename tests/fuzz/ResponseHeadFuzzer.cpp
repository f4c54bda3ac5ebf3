// Any bytes as a response's head, handed over a line at a time as libcurl
// hands them: status lines start a head, the rest are its header lines, the
// refused ones are refused, and the values and the proxy's realm are read.
// The status is three digits; a value and the realm are never longer than
// the head.
#include <string>

#include "FuzzInput.h"
#include "ResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResponseHead head;
  for (const std::string_view line : InputLines(InputText(data, size))) {
    if (ResponseHead::RefusedLine(line)) continue;
    if (const std::optional<int> status = ResponseHead::StatusOfLine(line)) {
      Expect(*status >= 0 && *status <= 999, "a status of three digits");
      head = ResponseHead(*status);
    } else {
      head.AddLine(line);
    }
  }
  for (const std::string_view name : {"Content-Length", "Location", "Proxy-Authenticate", ""})
    for (std::size_t occurrence = 0; occurrence < 3; ++occurrence)
      if (const std::optional<std::string_view> value = head.Value(name, occurrence))
        Expect(value->size() <= size, "a value no longer than the head");
  Expect(head.ProxyRealm().size() <= size, "a realm no longer than the head");
  return 0;
}
