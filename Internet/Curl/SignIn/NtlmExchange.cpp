#include "NtlmExchange.h"

#include <gssapi/gssapi_ext.h>
#include <openssl/evp.h>

#include <string_view>
#include <vector>

namespace {

// 1.3.6.1.4.1.311.2.2.10, Microsoft's NTLMSSP.
gss_OID_desc ntlmsspOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

std::string Base64(const void* data, std::size_t size) {
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      static_cast<const unsigned char*>(data),
                                      static_cast<int>(size));
  text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return text;
}

std::optional<std::string> FromBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding's bytes as zeros.
  std::size_t size = static_cast<std::size_t>(written);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  bytes.resize(size);
  return bytes;
}

gss_name_t ImportName(const std::string& name, gss_OID type) {
  OM_uint32 minor = 0;
  gss_buffer_desc buffer{name.size(), const_cast<char*>(name.data())};
  gss_name_t imported = GSS_C_NO_NAME;
  if (gss_import_name(&minor, &buffer, type, &imported) != GSS_S_COMPLETE) return GSS_C_NO_NAME;
  return imported;
}

// gss-ntlmssp reads "DOMAIN\user" as Windows does, but takes "user@domain"
// apart into a domain and a user; Windows sends that name whole, with no
// domain, for the domain controller to look up, and so does libcurl. An
// empty domain in front keeps it whole.
std::string NameForNtlmssp(const std::string& userName) {
  if (userName.find('\\') == std::string::npos && userName.find('@') != std::string::npos)
    return "\\" + userName;
  return userName;
}

}  // namespace

bool NtlmExchange::Available() {
  static const bool available = [] {
    OM_uint32 minor = 0;
    gss_OID_set mechanisms = GSS_C_NO_OID_SET;
    if (gss_indicate_mechs(&minor, &mechanisms) != GSS_S_COMPLETE) return false;
    int present = 0;
    gss_test_oid_set_member(&minor, &ntlmsspOid, mechanisms, &present);
    gss_release_oid_set(&minor, &mechanisms);
    return present != 0;
  }();
  return available;
}

std::unique_ptr<NtlmExchange> NtlmExchange::Start(const std::string& userName,
                                                  const SecretText& password,
                                                  const std::string& proxyHost) {
  if (!Available()) return nullptr;
  std::unique_ptr<NtlmExchange> exchange(new NtlmExchange);
  exchange->user_ = ImportName(NameForNtlmssp(userName), GSS_C_NT_USER_NAME);
  exchange->target_ = ImportName("HTTP@" + proxyHost, GSS_C_NT_HOSTBASED_SERVICE);
  if (exchange->user_ == GSS_C_NO_NAME || exchange->target_ == GSS_C_NO_NAME) return nullptr;
  OM_uint32 minor = 0;
  gss_OID_set_desc only{1, &ntlmsspOid};
  gss_buffer_desc secret{password.Reveal().size(), const_cast<char*>(password.Reveal().data())};
  // The mechanism keeps the password's hash, in this process's memory only.
  if (gss_acquire_cred_with_password(&minor, exchange->user_, &secret, GSS_C_INDEFINITE, &only,
                                     GSS_C_INITIATE, &exchange->credential_, nullptr,
                                     nullptr) != GSS_S_COMPLETE)
    return nullptr;
  std::optional<std::string> negotiate = exchange->Step({});
  if (!negotiate || negotiate->empty()) return nullptr;
  exchange->negotiate_ = std::move(*negotiate);
  return exchange;
}

NtlmExchange::~NtlmExchange() {
  OM_uint32 minor = 0;
  if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
  if (credential_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credential_);
  if (target_ != GSS_C_NO_NAME) gss_release_name(&minor, &target_);
  if (user_ != GSS_C_NO_NAME) gss_release_name(&minor, &user_);
}

std::optional<std::string> NtlmExchange::AuthenticateMessage(const std::string& challenge) {
  if (context_ == GSS_C_NO_CONTEXT || challenge.empty()) return std::nullopt;
  std::optional<std::string> answer = Step(challenge);
  if (!answer || answer->empty()) return std::nullopt;
  return answer;
}

std::optional<std::string> NtlmExchange::Step(const std::string& tokenIn) {
  std::optional<std::string> in;
  if (!tokenIn.empty() && !(in = FromBase64(tokenIn))) return std::nullopt;
  gss_buffer_desc input{in ? in->size() : 0, in ? in->data() : nullptr};
  gss_buffer_desc output{0, nullptr};
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_init_sec_context(
      &minor, credential_, &context_, target_, &ntlmsspOid, 0, GSS_C_INDEFINITE,
      GSS_C_NO_CHANNEL_BINDINGS, in ? &input : GSS_C_NO_BUFFER, nullptr, &output, nullptr,
      nullptr);
  std::string token = Base64(output.value, output.length);
  gss_release_buffer(&minor, &output);
  if (GSS_ERROR(major)) return std::nullopt;
  return token;
}
