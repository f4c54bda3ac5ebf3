#include "PacFetch.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};

struct Download {
  CURL* easy = nullptr;
  std::string text;
  bool tooLarge = false;
  bool silent = false;
  Clock::time_point lastByte = Clock::now();
};

std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* download = static_cast<Download*>(context);
  const std::size_t bytes = size * count;
  download->lastByte = Clock::now();
  if (download->text.size() + bytes > kLargestScript) {
    download->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  download->text.append(data, bytes);
  return bytes;
}

std::size_t NoteHeader(char*, std::size_t size, std::size_t count, void* context) {
  static_cast<Download*>(context)->lastByte = Clock::now();
  return size * count;
}

// libcurl calls this about once a second while it waits. The connection has
// its own, longer time; the silence is counted once it is made.
int WatchSilence(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* download = static_cast<Download*>(context);
  curl_off_t connected = 0;
  curl_easy_getinfo(download->easy, CURLINFO_CONNECT_TIME_T, &connected);
  if (connected == 0) {
    download->lastByte = Clock::now();
    return 0;
  }
  if (Clock::now() - download->lastByte < std::chrono::seconds(kLongestScriptSilenceSeconds))
    return 0;
  download->silent = true;
  return 1;
}

void SetOptions(CURL* easy, const std::string& url, Download& download) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // The script says which proxy to use; it is never fetched through one.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kLongestScriptConnectSeconds));
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kLargestScript));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NoteHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &download);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &WatchSilence);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &download);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace

std::variant<std::string, LookupFailure> FetchPacScript(const std::string& url) {
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return LookupFailure::ScriptUnreachable;
  Download download;
  download.easy = easy.get();
  SetOptions(easy.get(), url, download);
  const CURLcode result = curl_easy_perform(easy.get());
  if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED) return LookupFailure::ScriptTooLarge;
  if (download.silent) return LookupFailure::ScriptServerSilent;
  if (result != CURLE_OK) return LookupFailure::ScriptUnreachable;
  return std::move(download.text);
}
