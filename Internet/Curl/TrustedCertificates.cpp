#include "TrustedCertificates.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace {

struct StoreRelease {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreRelease>;

// Where libcurl looks for trusted certificates unless told otherwise, as it
// was built; either may be empty.
struct Locations {
  std::string file;
  std::string folder;
};

std::optional<Locations> LibcurlLocations() {
  CURL* easy = curl_easy_init();
  if (!easy) return std::nullopt;
  Locations found;
  char* text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &text) == CURLE_OK && text) found.file = text;
  text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &text) == CURLE_OK && text) found.folder = text;
  curl_easy_cleanup(easy);
  return found;
}

// One version of a file: a bundle rewritten since it was read (by the
// system's update of its certificates) is read again.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;

  bool operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
  }
};

FileVersion VersionOf(const std::string& path) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return {};
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
}

// What libcurl's OpenSSL backend puts in each connection's store when it
// checks the peer: the file's certificates, and the folder to look issuers
// up in as they are needed; the issuers in the store tried before those the
// peer sends, and any certificate in it, an intermediate one too, taken as
// an anchor. nullptr where libcurl fails the connection: a file or folder
// that cannot be used.
Store Read(const Locations& locations) {
  // A failure leaves nothing in OpenSSL's queue of errors for a later
  // handshake to report as its own.
  ERR_set_mark();
  Store store(X509_STORE_new());
  bool read = store != nullptr;
  if (read && !locations.file.empty())
    read = X509_STORE_load_file(store.get(), locations.file.c_str()) == 1;
  if (read && !locations.folder.empty())
    read = X509_STORE_load_path(store.get(), locations.folder.c_str()) == 1;
  ERR_pop_to_mark();
  if (!read) return nullptr;
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

// The stores read so far, one per certificate file the settings named
// (the empty name: libcurl's own). Never freed: the connections hold them
// to the process's end.
class Stores {
 public:
  // Gives context (if any) the store for authorityFile, read first if it
  // has not been or its file has changed since; false when it cannot be
  // read, which is tried again for the next connection, as libcurl would.
  bool HandTo(SSL_CTX* context, const std::string& authorityFile) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!defaults_) defaults_ = LibcurlLocations();
    if (!defaults_) return false;
    Locations locations = *defaults_;
    if (!authorityFile.empty()) locations.file = authorityFile;
    const FileVersion version = VersionOf(locations.file);
    Cached& cached = byFile_[authorityFile];
    if (!cached.store || !(cached.version == version)) {
      cached.store = Read(locations);
      cached.version = version;
    }
    if (!cached.store) return false;
    // The context holds its own reference: one read again later leaves the
    // connections made with this one as they are.
    if (context) SSL_CTX_set1_cert_store(context, cached.store.get());
    return true;
  }

 private:
  struct Cached {
    FileVersion version;
    Store store;
  };
  std::mutex mutex_;
  std::optional<Locations> defaults_;
  std::map<std::string, Cached> byFile_;
};

Stores& TheStores() {
  static auto* const stores = new Stores;
  return *stores;
}

// libcurl calls this for each new TLS connection, to the server or to an
// HTTPS proxy, before the handshake; it then sets its flags on the store,
// the same as Read's.
CURLcode HandOverStore(CURL*, void* context, void* authorityFile) {
  const bool handed = TheStores().HandTo(static_cast<SSL_CTX*>(context),
                                         *static_cast<const std::string*>(authorityFile));
  return handed ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

CURLcode TrustCertificates(CURL* easy, const std::string& authorityFile) {
  // No file or folder for libcurl to read for each connection: it would
  // read them into the store handed over, which it sets up after the
  // callback. Nor its own cache of them, kept in the multi handle, which
  // ends with each transfer.
  const char* const none = nullptr;
  CURLcode result = CURLE_OK;
  for (const CURLoption option :
       {CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}) {
    if (result == CURLE_OK) result = curl_easy_setopt(easy, option, none);
  }
  if (result == CURLE_OK) result = curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (result == CURLE_OK) result = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &HandOverStore);
  if (result == CURLE_OK)
    result = curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&authorityFile));
  return result;
}

void LoadTrustedCertificates() { TheStores().HandTo(nullptr, std::string()); }
