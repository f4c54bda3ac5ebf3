// An MIT Kerberos realm of the tests' own on 127.0.0.1, started by
// kerberos_realm.py for as long as this object lives, and the tickets a
// user of it would get with kinit.
#pragma once

#include <memory>
#include <string>

#include "LocalServers.h"
#include "TempDir.h"

class KerberosRealm {
 public:
  // Whether the realm's programs (krb5kdc and its tools, kinit) are
  // installed; the reason to skip a test when they are not.
  static bool Installed();
  static const char* const kNotInstalled;

  KerberosRealm();
  ~KerberosRealm();
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  // The client configuration (for KRB5_CONFIG): no DNS, the realm's KDC.
  const std::string& Config() const noexcept { return config_; }
  // For squid_proxy.py --realm.
  const std::string& Description() const noexcept { return description_; }
  const std::string& Realm() const noexcept { return realm_; }
  const std::string& User() const noexcept { return user_; }
  // Another user, with the same password, whose tickets run out after
  // BriefLife() seconds.
  const std::string& BriefUser() const noexcept { return briefUser_; }
  int BriefLife() const noexcept { return briefLife_; }
  const std::string& Password() const noexcept { return password_; }
  // The user's principal in this realm, as a proxy names it.
  std::string Principal() const { return user_ + "@" + realm_; }

  enum class Of { kThisRealm, kAnotherRealm };
  // kinit's ticket for the user, of this realm or of one the proxy's does
  // not trust, in the cache file, valid for lifetime seconds.
  void GetTicket(const std::string& cacheFile, Of realm, int lifetime = 3600) const;
  // Gives the proxy's service a new key, which the proxy's copy of its keys
  // lacks: the proxy then refuses every ticket the realm issues for it.
  void ChangeServiceKey() const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> launcher_;
  std::string config_, description_, realm_, otherRealm_, user_, briefUser_, password_;
  int briefLife_ = 0;
  std::string userKeytab_, otherUserKeytab_, kdcProfile_, service_;
};
