#include "KerberosRealm.h"

#include <unistd.h>

#include <filesystem>

#include "SquidProxy.h"

const char* const KerberosRealm::kNotInstalled =
    "MIT Kerberos is not installed (krb5-kdc, krb5-admin-server, krb5-user): "
    "the Negotiate sign-in is not tested";

bool KerberosRealm::Installed() {
  for (const char* program : {TAVREL_KRB5KDC, TAVREL_KADMIN_LOCAL, TAVREL_KINIT})
    if (access(program, X_OK) != 0) return false;
  return true;
}

KerberosRealm::KerberosRealm() {
  const std::string readyFile = dir_.File("ready.json");
  launcher_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      TAVREL_PYTHON, TAVREL_KERBEROS_LAUNCHER, "--dir", dir_.File("realm"), "--ready-file",
      readyFile});
  const QJsonObject ready =
      AwaitReadyFile(*launcher_, QString::fromStdString(readyFile), "The Kerberos realm");
  std::filesystem::remove(readyFile);
  config_ = ReadyText(ready, "krb5_config");
  description_ = ReadyText(ready, "description");
  realm_ = ReadyText(ready, "realm");
  otherRealm_ = ReadyText(ready, "other_realm");
  user_ = ReadyText(ready, "user");
  briefUser_ = ReadyText(ready, "brief_user");
  briefLife_ = ready[QLatin1String("brief_life_seconds")].toInt();
  password_ = ReadyText(ready, "password");
  userKeytab_ = ReadyText(ready, "user_keytab");
  otherUserKeytab_ = ReadyText(ready, "other_user_keytab");
  kdcProfile_ = ReadyText(ready, "kdc_profile");
  service_ = ReadyText(ready, "service");
}

KerberosRealm::~KerberosRealm() = default;

void KerberosRealm::ChangeServiceKey() const {
  Run({TAVREL_KADMIN_LOCAL, "-r", realm_, "-q", "cpw -randkey " + service_},
      {"KRB5_KDC_PROFILE=" + kdcProfile_});
}

void KerberosRealm::GetTicket(const std::string& cacheFile, Of realm, int lifetime) const {
  const bool here = realm == Of::kThisRealm;
  Run({TAVREL_KINIT, "-k", "-t", here ? userKeytab_ : otherUserKeytab_, "-c",
       "FILE:" + cacheFile, "-l", std::to_string(lifetime) + "s",
       user_ + "@" + (here ? realm_ : otherRealm_)});
}
