// A proxy script loaded into a JavaScript heap of its own (duktape) beside
// the functions scripts call, and run for each URL. The heap may take at
// most kLargestScriptHeap bytes: past that, allocations fail inside the
// script, which then fails. Nothing bounds its time: the client ends the
// whole resolver when a lookup outlasts its bound.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HostQueries;
struct duk_hthread;

inline constexpr std::size_t kLargestScriptHeap = 64 * 1024 * 1024;

class PacScript {
 public:
  // Called when the engine meets an error it cannot go on from; it must
  // end the process.
  using FatalHandler = void (*)();
  struct Budget;  // the heap's allocations, counted

  // The script loaded and run once, its functions asking queries what they
  // ask of the system (which must outlive it); nullptr when it does not
  // compile, throws, or defines neither FindProxyForURLEx nor
  // FindProxyForURL. text is UTF-8 (PacScriptText gives it).
  static std::unique_ptr<PacScript> Load(std::string_view text, FatalHandler onFatal,
                                         HostQueries& queries);
  ~PacScript();
  PacScript(const PacScript&) = delete;
  PacScript& operator=(const PacScript&) = delete;

  // The route entries that FindProxyForURLEx(url, host) names, where the
  // script defines it, else FindProxyForURL(url, host), read as
  // RouteEntriesFromPacAnswer reads them; nullopt when it threw, ran out of
  // memory or gave something other than a string.
  std::optional<std::vector<std::string>> Run(const std::string& url, const std::string& host);

  // What the heap holds now, in bytes.
  std::size_t HeapBytes() const;

 private:
  PacScript(std::unique_ptr<Budget> budget, duk_hthread* context);
  // Calls the entry point on the stack with its two arguments.
  bool Call();

  std::unique_ptr<Budget> budget_;
  duk_hthread* context_;
  bool extended_;  // the script defines FindProxyForURLEx
};
