#include "KerberosTicket.h"

#include <curl/curl.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>

#include <cstdint>
#include <ctime>

namespace {

class Principal {
 public:
  Principal(krb5_context context, const std::string& name) : context_(context) {
    if (krb5_parse_name(context, name.c_str(), &principal_) != 0) principal_ = nullptr;
  }
  ~Principal() {
    if (principal_) krb5_free_principal(context_, principal_);
  }
  Principal(const Principal&) = delete;
  Principal& operator=(const Principal&) = delete;
  krb5_principal Get() const { return principal_; }

 private:
  krb5_context context_;
  krb5_principal principal_ = nullptr;
};

class InitialCredentialOptions {
 public:
  explicit InitialCredentialOptions(krb5_context context) : context_(context) {
    if (krb5_get_init_creds_opt_alloc(context, &options_) != 0) options_ = nullptr;
  }
  ~InitialCredentialOptions() {
    if (options_) krb5_get_init_creds_opt_free(context_, options_);
  }
  InitialCredentialOptions(const InitialCredentialOptions&) = delete;
  InitialCredentialOptions& operator=(const InitialCredentialOptions&) = delete;
  krb5_get_init_creds_opt* Get() const { return options_; }

 private:
  krb5_context context_;
  krb5_get_init_creds_opt* options_ = nullptr;
};

}  // namespace

std::shared_ptr<const KerberosTicket> KerberosTicket::Get(const std::string& userName,
                                                          const SecretText& password) {
  std::shared_ptr<KerberosTicket> ticket(new KerberosTicket);
  if (krb5_init_context(&ticket->context_) != 0) {
    ticket->context_ = nullptr;
    return nullptr;
  }
  krb5_context context = ticket->context_;
  // Without a realm in the name, the configuration's default realm.
  const Principal client(context, userName);
  const InitialCredentialOptions options(context);
  if (!client.Get() || !options.Get() ||
      krb5_cc_new_unique(context, "MEMORY", nullptr, &ticket->cache_) != 0)
    return nullptr;
  // Stored straight into the memory cache, never a file.
  if (krb5_get_init_creds_opt_set_out_ccache(context, options.Get(), ticket->cache_) != 0)
    return nullptr;
  krb5_creds credentials{};
  // No prompter: a password that must be changed first is refused.
  if (krb5_get_init_creds_password(context, &credentials, client.Get(),
                                   password.Reveal().c_str(), nullptr, nullptr, 0, nullptr,
                                   options.Get()) != 0)
    return nullptr;
  ticket->endTime_ = static_cast<unsigned>(credentials.times.endtime);
  krb5_free_cred_contents(context, &credentials);
  ticket->cacheName_ = std::string("MEMORY:") + krb5_cc_get_name(context, ticket->cache_);
  return ticket;
}

KerberosTicket::~KerberosTicket() {
  if (cache_) krb5_cc_destroy(context_, cache_);
  if (context_) krb5_free_context(context_);
}

bool KerberosTicket::Expired() const {
  return static_cast<std::uint64_t>(std::time(nullptr)) >= endTime_;
}

TicketInUse::TicketInUse(const KerberosTicket* ticket) {
  if (!ticket) return;
  OM_uint32 minor = 0;
  set_ = gss_krb5_ccache_name(&minor, ticket->cacheName_.c_str(), nullptr) == GSS_S_COMPLETE;
}

TicketInUse::~TicketInUse() {
  if (!set_) return;
  OM_uint32 minor = 0;
  // Back to GSS-API's own choice: the cache the environment names, or the
  // user's default one.
  gss_krb5_ccache_name(&minor, nullptr, nullptr);
}

bool NegotiateAvailable() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_SPNEGO) && (info->features & CURL_VERSION_GSSAPI);
}
