// The proxy resolver, tavrel-proxy-resolver: a process of its own that
// answers each URL's proxy lookup (Internet/ProxyResolver), so that a lookup
// stuck in libproxy, in a script's server or in a script can be ended. A
// lookup that outlasts kLongestLookupSeconds, or whose answer cannot be
// read, ends the resolver; the next lookup starts a fresh one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Programs that link the client rather than load it as a module (the tests,
// the benchmark) find the resolver in folder too: where the build puts it.
void FindProxyResolverAlsoIn(std::string folder);

// Whether the resolver's program is there to be started; when it is not,
// says where it was looked for on standard error.
bool ProxyResolverFound();

// Starts the resolver, unless one runs, and asks it nothing.
void StartProxyResolver();

// The resolver's entries for url ("http://host:port", "direct://"...), in
// order, asked for until deadline at the latest. Empty, meaning direct, when
// the settings name no proxy; nullopt, direct too, when the lookup was given
// up: why it was goes to standard error, never with the URL or anything from
// the settings.
std::optional<std::vector<std::string>> ResolvedProxyEntries(
    const std::string& url, std::chrono::steady_clock::time_point deadline);

// Runs program as the proxy resolver, in place of the one beside the
// client; an empty path goes back to that one. Ends the one running.
void SetProxyResolverForTesting(const std::string& program);

// Waits, at most milliseconds, for the running resolver to tell that the
// settings or the network changed, as it does at once but on its own time;
// whether it told. The answers kept are then dropped, as at any notice.
bool AwaitProxyChangeForTesting(unsigned milliseconds);
