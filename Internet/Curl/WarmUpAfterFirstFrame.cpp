// For programs that link the client itself rather than load it as a module
// (the tests, the benchmark's fetch): its set-up is queued while the program
// loads, and the forms run it after the window's first frame, never before
// it, so that it neither delays the window nor waits for the first click.
// Such a program lies elsewhere than the module would, so it is told where
// the build put the proxy resolver.
#include "AfterFirstFrame.h"
#include "ProcessSetUp.h"
#include "ResolverProcess.h"

namespace {
[[maybe_unused]] const bool resolverFolderNamed =
    (FindProxyResolverAlsoIn(TAVREL_PROXY_RESOLVER_FOLDER), true);
[[maybe_unused]] const bool warmUpQueued = (RunAfterFirstFrame(&WarmUpInternetClient), true);
}  // namespace
