// Kerberos tickets for a proxy that asks for Negotiate: one got for a name
// and password the user typed, kept in a credential cache in this process's
// memory only, and the way to have GSS-API take it, on one thread, while
// libcurl signs in to that proxy.
#pragma once

#include <memory>
#include <string>

#include "Secrets.h"

struct _krb5_context;
struct _krb5_ccache;

class KerberosTicket {
 public:
  // nullptr when no ticket can be had for them: no realm configured, the
  // realm refuses the name or the password, or its KDC cannot be reached.
  static std::shared_ptr<const KerberosTicket> Get(const std::string& userName,
                                                   const SecretText& password);
  // Destroys the cache; its keys are wiped.
  ~KerberosTicket();
  KerberosTicket(const KerberosTicket&) = delete;
  KerberosTicket& operator=(const KerberosTicket&) = delete;

  bool Expired() const;

 private:
  friend class TicketInUse;
  KerberosTicket() = default;

  _krb5_context* context_ = nullptr;
  _krb5_ccache* cache_ = nullptr;
  std::string cacheName_;  // "MEMORY:...", known to this process only
  unsigned endTime_ = 0;  // seconds since 1970, as Kerberos counts them
};

// While it lives, GSS-API on this thread takes its default credentials from
// ticket's cache, not from the user's own cache. The process's environment
// is left alone. A null ticket changes nothing.
class TicketInUse {
 public:
  explicit TicketInUse(const KerberosTicket* ticket);
  ~TicketInUse();
  TicketInUse(const TicketInUse&) = delete;
  TicketInUse& operator=(const TicketInUse&) = delete;

 private:
  bool set_ = false;
};

// Whether libcurl can answer a proxy with Negotiate (it was built with
// GSS-API).
bool NegotiateAvailable();
