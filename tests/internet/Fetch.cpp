#include "Fetch.h"

#include <array>

#include "SysUtils.h"

std::string ServerPattern(std::size_t size) {
  static const std::string kPattern = "0123456789abcdefghijklmnopqrstuvwxyz\n";
  std::string body;
  body.reserve(size);
  while (body.size() < size) body += kPattern.substr(0, size - body.size());
  return body;
}

FetchOutcome Fetch(const std::string& url, bool keepBody) {
  FetchOutcome outcome;
  HINTERNET session = InternetOpenW(u"M7", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET request = InternetOpenUrlW(session, PWideChar(Utf8ToString(url)), nullptr, 0, 0, 0);
  if (!request) {
    outcome.openError = GetLastError();
    InternetCloseHandle(session);
    return outcome;
  }
  DWORD length = sizeof(DWORD);
  DWORD index = 0;
  HttpQueryInfoW(request, HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, &outcome.status,
                 &length, &index);
  DWORD contentLength = 0;
  if (HttpQueryInfoW(request, HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH,
                     &contentLength, &length, &index))
    outcome.contentLength = contentLength;

  std::array<char, 1024> buffer;
  DWORD read = 0;
  do {
    if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      outcome.readError = GetLastError();
      break;
    }
    outcome.bodySize += read;
    if (keepBody) outcome.body.append(buffer.data(), read);
  } while (read != 0);
  InternetCloseHandle(request);
  InternetCloseHandle(session);
  return outcome;
}
