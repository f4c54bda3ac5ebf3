#include "CredentialsPrompt.h"

// Stands in until the window layer provides the dialog: answers as a user who
// cancels would.
std::optional<ProxyCredentials> PromptProxyCredentials(HWND /*owner*/,
                                                       const ProxyChallenge& /*challenge*/) {
  return std::nullopt;
}
