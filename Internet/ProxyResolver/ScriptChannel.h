// The messages between the resolver and its script runner (ScriptSandbox.h)
// over their socket pair: a kind byte, the number of fields, then each field
// as its length and its bytes (lengths as 4-byte numbers in the machine's
// order: both ends are the same program). Each side reads the other's
// messages as outside input: the runner holds a script from the network.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ScriptMessageKind : char {
  // resolver to runner
  Load = 'L',       // the script's text
  Run = 'R',        // URL, host
  Addresses = 'A',  // the answer to a question: one address a field
  // runner to resolver
  Loaded = 'l',             // no field
  LoadFailed = 'x',         // no field
  Routes = 'r',             // one route entry a field
  RunFailed = 'f',          // no field
  AskAddressesOf = 'N',     // name, family
  AskOwnAddresses = 'O',    // family
};

struct ScriptMessage {
  ScriptMessageKind kind;
  std::vector<std::string> fields;
};

// Whether all of bytes went over the stream socket channel; never raises
// SIGPIPE. The resolver answers the client this way too.
bool SendAll(int channel, std::string_view bytes);

// Whether the whole message was sent; never raises SIGPIPE.
bool SendScriptMessage(int channel, const ScriptMessage& message);

// The next message; nullopt at the channel's end, on an error, or for a
// message whose fields together exceed largest bytes.
std::optional<ScriptMessage> ReceiveScriptMessage(int channel, std::size_t largest);
