// For programs that link the client itself rather than load it as a module
// (the tests, the benchmark's fetch). Such a program lies elsewhere than the
// module would, so it is told where the build put the proxy resolver.
#include "AfterFirstFrame.h"
#include "InternetWarmUp.h"
#include "ProcessSetUp.h"
#include "ResolverProcess.h"

void QueueInternetWarmUp() {
  FindProxyResolverAlsoIn(TAVREL_PROXY_RESOLVER_FOLDER);
  RunAfterFirstFrame(&WarmUpInternetClient);
}
