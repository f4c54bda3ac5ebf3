// Any host against any exceptions: the input's first line is the host, its
// second the port, the rest the exceptions, one a line. The answer is that of
// the exceptions taken one by one; "*" exempts every host, a name is exempt
// by itself in any case, and an address by the networks it is in.
#include <arpa/inet.h>

#include <charconv>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "HostExceptions.h"

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines = InputLines(InputText(data, size));
  if (lines.size() < 2) return 0;
  const std::string_view host = lines[0];
  long port = 0;
  std::from_chars(lines[1].data(), lines[1].data() + lines[1].size(), port);
  const std::vector<std::string> exceptions(lines.begin() + 2, lines.end());

  const bool exempt = IsExemptHost(host, port, exceptions);
  bool anyAlone = false;
  for (const std::string& exception : exceptions)
    anyAlone = anyAlone || IsExemptHost(host, port, {exception});
  Expect(exempt == anyAlone, "exempt by the list when by one of its exceptions");
  Expect(IsExemptHost(host, port, {"*"}), "\"*\" exempts every host");
  // Not one of the forms that mean more than the name itself.
  const bool plainName = !host.empty() && host.front() != '.' && host.front() != '[' &&
                         host.find_first_of(std::string_view(":*<\0", 4)) == std::string_view::npos;
  if (plainName) Expect(IsExemptHost(host, port, {Upper(host)}), "a name is exempt by itself");
  // An address is in its own network, of any prefix, and in the whole of
  // its family's.
  in6_addr parsed{};
  const std::string text(host);
  const bool v4 = text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &parsed) == 1;
  const bool v6 = text.find('\0') == std::string::npos && inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
  if (v4 || v6) {
    const unsigned bits = static_cast<unsigned>(port < 0 ? -port : port) % (v4 ? 33 : 129);
    Expect(IsExemptHost(host, port, {text + "/" + std::to_string(bits)}),
           "an address is in its own network");
    Expect(IsExemptHost(host, port, {v4 ? "0.0.0.0/0" : "::/0"}), "an address is in the whole family");
    Expect(!IsExemptHost(host, port, {v4 ? "::/0" : "0.0.0.0/0"}), "nor in the other family's");
  }
  return 0;
}
