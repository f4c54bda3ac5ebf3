#include "ScopedEnvironment.h"

#include <cstdlib>

ScopedEnvironment::~ScopedEnvironment() { Restore(); }

void ScopedEnvironment::Restore() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  saved_.clear();
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  Save(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
  Save(name);
  unsetenv(name.c_str());
}

// The value before this object first changed it.
void ScopedEnvironment::Save(const std::string& name) {
  if (saved_.count(name)) return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}
