#include "PacFetch.h"

#include <curl/curl.h>
#include <glib.h>
#include <iconv.h>

#include <cerrno>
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

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct ConverterCloser {
  void operator()(iconv_t converter) const noexcept { iconv_close(converter); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, ConverterCloser>;

Converter ConverterToUtf8(const char* from) {
  const iconv_t converter = iconv_open("UTF-8", from);
  return Converter(converter == reinterpret_cast<iconv_t>(-1) ? nullptr : converter);
}

// What stands for the bytes at the start of rest that the encoding has no
// character for: in UTF-16, a unit of two bytes that is a lone surrogate
// becomes U+FFFD; in Windows-1252, each of the five codes it leaves out
// becomes the character of the same number, as in ISO-8859-1.
std::size_t ReplaceUndecodable(std::string_view rest, bool utf16, std::string& text) {
  if (utf16) {
    text += kReplacement;
    return std::min<std::size_t>(2, rest.size());
  }
  const auto byte = static_cast<unsigned char>(rest.front());
  text += static_cast<char>(0xC0 | (byte >> 6));
  text += static_cast<char>(0x80 | (byte & 0x3F));
  return 1;
}

// bytes in the encoding from as UTF-8; nothing of them is dropped but a
// last odd byte of UTF-16.
std::string Decoded(std::string_view bytes, const char* from) {
  const Converter converter = ConverterToUtf8(from);
  const bool utf16 = std::string_view(from).substr(0, 6) == "UTF-16";
  std::string text;
  if (!converter) return text;
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::string buffer(4096, '\0');
  while (inLeft > 0) {
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t converted = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    text.append(buffer.data(), buffer.size() - outLeft);
    if (converted != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL && utf16 && inLeft < 2) break;  // the odd byte at the end
    const std::size_t skipped = ReplaceUndecodable({in, inLeft}, utf16, text);
    in += skipped;
    inLeft -= skipped;
  }
  return text;
}

// A script marked as UTF-8 is UTF-8 whatever follows: a byte that is not
// becomes U+FFFD.
std::string ValidUtf8(std::string_view bytes) {
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
  const std::unique_ptr<char, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
  return valid.get();
}

}  // namespace

std::string PacScriptText(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return ValidUtf8(bytes.substr(kUtf8Mark.size()));
  if (bytes.starts_with(kUtf16LittleEndianMark))
    return Decoded(bytes.substr(kUtf16LittleEndianMark.size()), "UTF-16LE");
  if (bytes.starts_with(kUtf16BigEndianMark))
    return Decoded(bytes.substr(kUtf16BigEndianMark.size()), "UTF-16BE");
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
  return Decoded(bytes, "WINDOWS-1252");
}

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
  return PacScriptText(download.text);
}
