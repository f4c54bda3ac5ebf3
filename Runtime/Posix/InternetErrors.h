// The error codes of the internet client on these systems: name, number,
// and the text the system's message table (FormatMessageW) gives for it, as
// Windows' does for its own client. The internet layer sets them; the
// message table and the program read them. In ascending order, which the
// message table checks as it is built.
#pragma once

#include "WinApi.h"

#define TAVREL_INTERNET_ERRORS(X)                                                             \
  X(ERROR_INTERNET_TIMEOUT, 12002, u"The operation timed out.")                               \
  X(ERROR_INTERNET_EXTENDED_ERROR, 12003,                                                     \
    u"The server turned the request down; it sent an explanation of its own.")                \
  X(ERROR_INTERNET_INTERNAL_ERROR, 12004, u"An internal error occurred in the internet client.") \
  X(ERROR_INTERNET_INVALID_URL, 12005, u"The URL is not valid.")                              \
  X(ERROR_INTERNET_UNRECOGNIZED_SCHEME, 12006, u"The URL does not use a recognized protocol.") \
  X(ERROR_INTERNET_NAME_NOT_RESOLVED, 12007,                                                  \
    u"The server name or address could not be resolved.")                                     \
  X(ERROR_INTERNET_INCORRECT_PASSWORD, 12014, u"The user name or password is incorrect.")     \
  X(ERROR_INTERNET_OPERATION_CANCELLED, 12017, u"The operation was canceled.")                \
  X(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, 12018,                                              \
    u"The handle is of the wrong type for this operation.")                                   \
  X(ERROR_INTERNET_CANNOT_CONNECT, 12029,                                                     \
    u"A connection with the server could not be established.")                                \
  X(ERROR_INTERNET_CONNECTION_ABORTED, 12030,                                                 \
    u"The connection with the server was ended before the transfer was complete.")            \
  X(ERROR_INTERNET_CONNECTION_RESET, 12031, u"The connection with the server was reset.")     \
  X(ERROR_INTERNET_FORCE_RETRY, 12032, u"The request must be sent again.")                    \
  X(ERROR_INTERNET_SEC_CERT_DATE_INVALID, 12037,                                              \
    u"The server's security certificate has expired or is not yet valid.")                    \
  X(ERROR_INTERNET_SEC_CERT_CN_INVALID, 12038,                                                \
    u"The server's security certificate was issued for a different name.")                    \
  X(ERROR_INTERNET_INVALID_CA, 12045,                                                         \
    u"The server's security certificate was issued by an authority that is not trusted.")     \
  X(ERROR_HTTP_HEADER_NOT_FOUND, 12150, u"The requested header could not be found.")          \
  X(ERROR_HTTP_INVALID_SERVER_RESPONSE, 12152,                                                \
    u"The server returned an invalid or unrecognized response.")                              \
  X(ERROR_HTTP_INVALID_HEADER, 12153, u"The server returned a header that is not valid.")     \
  X(ERROR_HTTP_INVALID_QUERY_REQUEST, 12155,                                                  \
    u"The request to query the response is not supported.")                                   \
  X(ERROR_HTTP_REDIRECT_FAILED, 12156,                                                        \
    u"The redirection failed: there were too many redirections, or one led to an unsupported protocol.") \
  X(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, 12157,                                             \
    u"A secure connection with the server could not be established.")

TAVREL_INTERNET_ERRORS(TAVREL_ERROR_CONSTANT)
