// The internet client operations the program uses, for systems without the
// Windows one. Names, arguments, values and contracts are those of the
// Windows interface; errors are left as the thread's last error code.
#pragma once

#include "InternetErrors.h"
#include "WinApi.h"

using HINTERNET = void*;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;

constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_TRANSFER_ENCODING = 63;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

constexpr DWORD HTTP_STATUS_PROXY_AUTH_REQ = 407;

constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 0x01;
constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02;
constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04;

// Opens a session. accessType INTERNET_OPEN_TYPE_PRECONFIG takes the proxy
// for each URL from the system's settings; no other access type is supported.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxyName,
                        LPCWSTR proxyBypass, DWORD flags);

// Always succeeds here: there is no dial-up connection to make.
DWORD InternetAttemptConnect(DWORD reserved);

// Sends the request and returns once the final response's status and headers
// are in, or nullptr on failure. Accepts http, https and ftp URLs; redirects
// are followed. Extra request headers are not supported.
HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR context);

// Only HTTP_QUERY_FLAG_NUMBER with HTTP_QUERY_STATUS_CODE or
// HTTP_QUERY_CONTENT_LENGTH, which write a DWORD, and
// HTTP_QUERY_TRANSFER_ENCODING alone, which writes the header's text: UTF-16,
// one character for each byte received, and a NUL. bufferLength is in bytes;
// it is set to those written, the NUL not counted, or on
// ERROR_INSUFFICIENT_BUFFER to the size needed, the NUL counted. Other levels
// fail with ERROR_HTTP_INVALID_QUERY_REQUEST. Headers are reported as sent (a
// Content-Length beside a Transfer-Encoding too); one that is absent, or has
// no occurrence at *index, fails with ERROR_HTTP_HEADER_NOT_FOUND. A header
// answered moves *index on to its next occurrence.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                    LPDWORD bufferLength, LPDWORD index);

// With ERROR_INTERNET_INCORRECT_PASSWORD and a request whose status is 407,
// asks the user for the proxy's credentials. Returns
// ERROR_INTERNET_FORCE_RETRY when the request should be sent again.
DWORD InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags,
                       LPVOID* data);

// Copies up to toRead bytes of the body. *read is 0 at the end of the body.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead,
                      LPDWORD read);

BOOL InternetCloseHandle(HINTERNET handle);
