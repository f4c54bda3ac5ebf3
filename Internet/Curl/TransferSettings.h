// The settings every transfer reads, which only tests change.
#pragma once

#include <chrono>
#include <string>

// libcurl hands the body over in pieces of at most the receive size, and the
// reader takes each from libcurl's buffer: the only memory the body passes
// through on its way to the reader. Kept under the C library's threshold for
// giving a block its own mapping (128 KiB), so that each Start's buffer comes
// from memory the last one freed, already paged in and likely still cached,
// rather than being mapped, faulted in and unmapped afresh.
constexpr long kReceiveBufferSize = 100 * 1024;

// The default for both the connect timeout and the longest wait for the
// server without progress.
inline constexpr std::chrono::milliseconds kDefaultTransferTimeout{60000};

struct TransferSettings {
  std::string certificateAuthorityFile;  // empty: the system's store
  std::chrono::milliseconds connectTimeout = kDefaultTransferTimeout;
  std::chrono::milliseconds receiveTimeout = kDefaultTransferTimeout;
};

TransferSettings& CurrentTransferSettings();

// Certificates are checked against this file of authorities instead of the
// system's store; an empty path goes back to the system's store.
void SetCertificateAuthorityFileForTesting(const std::string& path);

// Both the connect timeout and the longest wait for the server without
// progress; 0 goes back to the defaults (kDefaultTransferTimeout each).
void SetTimeoutsForTesting(unsigned milliseconds);
