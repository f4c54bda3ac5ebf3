#include "ProcessSetUp.h"

#include <openssl/ssl.h>
#include <sys/prctl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "ProxyLogin.h"
#include "ProxyRoutes.h"
#include "TrustedCertificates.h"

namespace {

class Share {
 public:
  Share() {
    handle_ = curl_share_init();
    if (!handle_) return;
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Share::Lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    // libcurl keeps a connection out of the pool while a transfer uses it,
    // and reuses one only for the same proxy (or none), the same TLS
    // settings and, where a proxy or server signed in per connection (NTLM,
    // Negotiate), the same login; one closed mid-body is closed, not pooled.
    for (const curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
      curl_share_setopt(handle_, CURLSHOPT_SHARE, data);
  }
  // Never freed: the process's end closes the pooled connections.
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  CURLSH* Handle() const { return handle_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->MutexFor(data).unlock();
  }
  std::mutex& MutexFor(curl_lock_data data) {
    return mutexes_[static_cast<std::size_t>(data) % mutexes_.size()];
  }

  CURLSH* handle_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// The logins the client keeps are in its memory: no process of the same user
// may attach to it or read that memory through /proc, and a crash leaves no
// core dump with them. The process still reads its own /proc/self. Those
// who need a core dump, a debugger or /proc from outside (a developer, a
// test running as another user) set TAVREL_KEEP_DUMPABLE=1.
void KeepProcessPrivate() {
  const char* keep = std::getenv("TAVREL_KEEP_DUMPABLE");
  if (keep && std::strcmp(keep, "1") == 0) return;
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

bool SetUpCurlOnce() {
  // curl_global_init is not thread-safe; a function-local static is.
  static const bool initialized = [] {
    KeepProcessPrivate();
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  return initialized;
}

CURLSH* SharedConnections(const std::optional<ProxyLogin>& login,
                          const std::string& authorityFile) {
  if (!SetUpCurlOnce()) return nullptr;
  static std::mutex sharesInUse;
  // Never freed either, so that the shares stay reachable to the end.
  // Keyed by the login's serial (0 is no login) and the certificate file.
  static auto* const shares = new std::map<std::pair<std::uint64_t, std::string>, Share*>;
  const std::lock_guard<std::mutex> lock(sharesInUse);
  Share*& share = (*shares)[{login ? login->serial : 0, authorityFile}];
  if (!share) share = new Share;
  return share->Handle();
}

void WarmUpInternetClient() {
  SharedConnections(std::nullopt, std::string());
  // OpenSSL fetches its algorithms and builds its cipher lists for the
  // first TLS context made in the process: one made and dropped now spares
  // the first HTTPS Start that work.
  if (SSL_CTX* context = SSL_CTX_new(TLS_client_method())) {
    SSL_free(SSL_new(context));
    SSL_CTX_free(context);
  }
  LoadTrustedCertificates();
  PrepareProxyRoutes();
}
