#include "ProxySchemes.h"

#include <algorithm>

#include "AsciiText.h"
#include "KerberosTicket.h"
#include "NtlmSignIn.h"
#include "ResponseHead.h"

std::vector<std::string> SchemesOfferedIn(const ResponseHead& head) {
  std::vector<std::string> schemes;
  for (std::size_t i = 0; const std::optional<std::string_view> offer =
                              head.Value("Proxy-Authenticate", i);
       ++i) {
    const std::string_view scheme = offer->substr(0, offer->find_first_of(" \t,"));
    if (!scheme.empty()) schemes.emplace_back(scheme);
  }
  return schemes;
}

bool CanSignInWith(std::string_view scheme) {
  if (AsciiSameText(scheme, "Basic") || AsciiSameText(scheme, "Digest")) return true;
  if (AsciiSameText(scheme, "NTLM")) return NtlmAvailable();
  if (AsciiSameText(scheme, "Negotiate")) return NegotiateAvailable();
  return false;
}

std::string SchemesNoneOfWhichCanBeUsed(const ResponseHead& head) {
  const std::vector<std::string> offered = SchemesOfferedIn(head);
  if (std::any_of(offered.begin(), offered.end(),
                  [](const std::string& scheme) { return CanSignInWith(scheme); }))
    return {};
  std::string names;
  for (const std::string& scheme : offered) {
    if (names.find(scheme) != std::string::npos) continue;
    if (!names.empty()) names += ", ";
    names += scheme;
  }
  return names;
}
