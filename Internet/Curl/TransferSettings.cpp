#include "TransferSettings.h"

TransferSettings& CurrentTransferSettings() {
  static TransferSettings settings;
  return settings;
}

void SetCertificateAuthorityFileForTesting(const std::string& path) {
  CurrentTransferSettings().certificateAuthorityFile = path;
}

void SetTimeoutsForTesting(unsigned milliseconds) {
  const std::chrono::milliseconds timeout =
      milliseconds == 0 ? kDefaultTransferTimeout : std::chrono::milliseconds(milliseconds);
  CurrentTransferSettings().connectTimeout = timeout;
  CurrentTransferSettings().receiveTimeout = timeout;
}
