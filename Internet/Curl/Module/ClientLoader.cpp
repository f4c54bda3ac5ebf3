// The internet client's operations as the program calls them: each is handed
// to the client module, loaded after the window's first frame (or by the
// first call, if that comes sooner). The module sets the program's own last
// error, lent to it on loading.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "AfterFirstFrame.h"
#include "ClientModule.h"
#include "InstallLayout.h"
#include "InternetWarmUp.h"

namespace {

struct LoadedModule {
  const InternetClientModule* table = nullptr;
  DWORD error = ERROR_SUCCESS;  // why there is no table
};

// Why the library at hand is not a module of this program's build, or
// nullptr when it is.
const char* Mismatch(const InternetClientModule* table) {
  if (!table) return "it has no table of operations";
  if (table->interfaceVersion != kInternetClientInterfaceVersion ||
      table->size != sizeof(InternetClientModule))
    return "it was built for another version of the program";
  return nullptr;
}

// Where the module is: the first of its folders, beside the running
// program's own, that has it. nullopt, with the reason on stderr, when none
// has.
std::optional<std::filesystem::path> ModulePath() {
  std::error_code error;
  const std::vector<std::filesystem::path> folders = ClientPartFolders(error);
  if (error) {
    std::fprintf(stderr, "tavrel: cannot find the internet client: %s\n",
                 error.message().c_str());
    return std::nullopt;
  }
  return FindClientPart({"internet client", kInternetClientModuleFile, false}, folders);
}

LoadedModule Load() {
  const std::optional<std::filesystem::path> path = ModulePath();
  if (!path) return {nullptr, ERROR_MOD_NOT_FOUND};
  void* library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "tavrel: cannot load the internet client: %s\n", dlerror());
    return {nullptr, ERROR_MOD_NOT_FOUND};
  }
  using Entry = const InternetClientModule* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(library, kInternetClientModuleEntry));
  const InternetClientModule* table = entry ? entry() : nullptr;
  if (const char* mismatch = Mismatch(table)) {
    std::fprintf(stderr, "tavrel: cannot use the internet client %s: %s\n",
                 path->c_str(), mismatch);
    dlclose(library);
    return {nullptr, ERROR_PROC_NOT_FOUND};
  }
  table->borrowLastError({&GetLastError, &SetLastError});
  // Never unloaded: the client's handles, pooled connections and its
  // libraries' own threads live to the process's end.
  return {table, ERROR_SUCCESS};
}

// The module, loaded on the first call; one that failed is tried again on
// the next, as a user may have mended the installation meanwhile. A body is
// read in many small pieces, each through here: once loaded, the table is
// one atomic read away.
LoadedModule Module() {
  static std::atomic<const InternetClientModule*> loaded{nullptr};
  if (const InternetClientModule* table = loaded.load(std::memory_order_acquire))
    return {table, ERROR_SUCCESS};
  static std::mutex loading;
  const std::lock_guard<std::mutex> lock(loading);
  if (const InternetClientModule* table = loaded.load(std::memory_order_relaxed))
    return {table, ERROR_SUCCESS};
  const LoadedModule module = Load();
  loaded.store(module.table, std::memory_order_release);
  return module;
}

// Calls the module's operation entry with arguments. Without the module, an
// operation that returns an error code (a DWORD) returns the reason; the
// others fail as they report failure, with nullptr or FALSE and the reason
// as the last error.
template <auto Entry, class... Arguments>
auto InModule(Arguments... arguments) {
  using Result = decltype((std::declval<const InternetClientModule&>().*Entry)(arguments...));
  const LoadedModule module = Module();
  if (module.table) return (module.table->*Entry)(arguments...);
  if constexpr (std::is_same_v<Result, DWORD>) {
    return module.error;
  } else {
    SetLastError(module.error);
    return Result{};
  }
}

void LoadAndWarmUp() {
  if (const InternetClientModule* table = Module().table) table->warmUp();
}

}  // namespace

// Loading the module is part of the set-up: neither delays the window.
void QueueInternetWarmUp() { RunAfterFirstFrame(&LoadAndWarmUp); }

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxyName,
                        LPCWSTR proxyBypass, DWORD flags) {
  return InModule<&InternetClientModule::openSession>(agent, accessType, proxyName,
                                                      proxyBypass, flags);
}

DWORD InternetAttemptConnect(DWORD reserved) {
  return InModule<&InternetClientModule::attemptConnect>(reserved);
}

HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR context) {
  return InModule<&InternetClientModule::openUrl>(session, url, headers, headersLength,
                                                  flags, context);
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                    LPDWORD bufferLength, LPDWORD index) {
  return InModule<&InternetClientModule::queryInfo>(request, infoLevel, buffer,
                                                    bufferLength, index);
}

DWORD InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags,
                       LPVOID* data) {
  return InModule<&InternetClientModule::errorDialog>(owner, request, error, flags, data);
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read) {
  return InModule<&InternetClientModule::readFile>(file, buffer, toRead, read);
}

BOOL InternetCloseHandle(HINTERNET handle) {
  return InModule<&InternetClientModule::closeHandle>(handle);
}
