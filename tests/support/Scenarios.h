// The rows of tests/scenarios/fetch.json (its README.md says what each field
// means).
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct Scenario {
  std::string name;
  std::string url;  // with placeholders
  bool offline = false;
  std::optional<int> timeoutMs;
  bool trustTestCa = true;
  std::string certificate = "valid";  // what the {tls server} presents
  std::optional<std::string> proxy;  // with placeholders
  std::vector<std::string> dialog;
  std::vector<std::string> trace;  // with placeholders
};

// The proxy that asks for a sign-in ("{proxy}"): rows that name it need one.
inline constexpr char kSigningInProxy[] = "{proxy}";

// Prints only the name, for the test's messages.
inline void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }

// The rows the given harness runs. Raises std::runtime_error when the table
// cannot be read.
std::vector<Scenario> LoadScenarios(const std::string& path,
                                    const std::string& platform);

// text with each "{name}" that values has replaced by its value.
std::string Fill(std::string text, const std::map<std::string, std::string>& values);
