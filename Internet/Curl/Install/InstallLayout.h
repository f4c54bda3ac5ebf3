// Where the client's parts lie, relative to the program that uses them: the
// client module and the proxy resolver are installed in lib/tavrel beside
// the program's bin folder (the install() rules of Internet/Curl/Module/ and
// Internet/ProxyResolver/), and in the build tree they are beside the
// program. The module loader and the resolver's client both look here.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

// The folders, relative to the running program's own, in the order they are
// looked in.
inline constexpr const char* kClientPartFolders[] = {"../lib/tavrel", "."};

// The client module's file.
inline constexpr char kInternetClientModuleFile[] = "tavrel-internet.so";

// A part to look for.
struct ClientPart {
  const char* name;  // as messages call it: "internet client"
  const char* file;
  bool executable;   // a program, which must be executable to be found
};

// kClientPartFolders beside the running program; empty, with error set,
// when the program's own path cannot be read.
std::vector<std::filesystem::path> ClientPartFolders(std::error_code& error);

// part's file in the first of folders that has it. nullopt when none has,
// after saying so and where it was looked for on standard error.
std::optional<std::filesystem::path> FindClientPart(
    const ClientPart& part, const std::vector<std::filesystem::path>& folders);
