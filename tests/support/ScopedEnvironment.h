// Variables of the process's environment changed for as long as this object
// lives: each is put back as it was, or unset again, when it goes.
#pragma once

#include <map>
#include <optional>
#include <string>

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);
  // Puts every variable back now, as this object's end would.
  void Restore();

 private:
  void Save(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};
