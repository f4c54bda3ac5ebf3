// The settings every transfer reads, which only tests change.
#pragma once

#include <chrono>
#include <string>

struct TransferSettings {
  std::string certificateAuthorityFile;  // empty: the system's store
  std::chrono::milliseconds connectTimeout{60000};
  std::chrono::milliseconds receiveTimeout{60000};
};

TransferSettings& CurrentTransferSettings();
