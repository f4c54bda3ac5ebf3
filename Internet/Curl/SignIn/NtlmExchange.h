// NTLM's messages for a name and password the user typed, made by
// gss-ntlmssp, the NTLMSSP mechanism of GSS-API (NTLMv2 answers only):
// the client's NEGOTIATE message, and its AUTHENTICATE message for the
// proxy's CHALLENGE. Each is base64, as HTTP's Proxy-Authorization carries
// it.
#pragma once

#include <gssapi/gssapi.h>

#include <memory>
#include <optional>
#include <string>

#include "Secrets.h"

class NtlmExchange {
 public:
  // nullptr when gss-ntlmssp is not installed or refuses the name.
  // userName: "DOMAIN\user", "user@domain" or "user".
  static std::unique_ptr<NtlmExchange> Start(const std::string& userName,
                                             const SecretText& password,
                                             const std::string& proxyHost);
  ~NtlmExchange();
  NtlmExchange(const NtlmExchange&) = delete;
  NtlmExchange& operator=(const NtlmExchange&) = delete;

  // The first message; empty when the mechanism made none.
  const std::string& NegotiateMessage() const { return negotiate_; }
  // The answer to the proxy's challenge; nullopt when the challenge is not
  // one or the mechanism refuses it.
  std::optional<std::string> AuthenticateMessage(const std::string& challenge);

  // Whether GSS-API has the NTLMSSP mechanism (gss-ntlmssp is installed).
  static bool Available();

 private:
  NtlmExchange() = default;
  // One step of the context; nullopt on failure.
  std::optional<std::string> Step(const std::string& tokenIn);

  gss_name_t user_ = GSS_C_NO_NAME;
  gss_name_t target_ = GSS_C_NO_NAME;
  gss_cred_id_t credential_ = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
  std::string negotiate_;
};
