#include "PrivatePlaces.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace {

// Where programs write by default, and the variable that names each.
const std::map<std::string, std::string> kPlaces = {
    {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"},
    {"XDG_CACHE_HOME", "cache"}, {"XDG_DATA_HOME", "data"},
    {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
    {"TMPDIR", "tmp"},          {"PWD", "work"}};

int Redirect(int descriptor, const std::string& file) {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  const int saved = dup(descriptor);
  const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (saved < 0 || opened < 0 || dup2(opened, descriptor) < 0)
    throw std::runtime_error("cannot redirect the process's output");
  close(opened);
  return saved;
}

void Restore(int descriptor, int saved) {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  dup2(saved, descriptor);
  close(saved);
}

}  // namespace

PrivatePlaces::PrivatePlaces() : savedDirectory_(std::filesystem::current_path().string()) {
  for (const auto& [variable, folder] : kPlaces) {
    std::filesystem::create_directory(places_.Path() / folder);
    environment_.Set(variable, places_.File(folder));
  }
  std::filesystem::current_path(places_.Path() / "work");
  savedOutput_ = Redirect(STDOUT_FILENO, output_.File("printed"));
  savedError_ = Redirect(STDERR_FILENO, output_.File("printed"));
}

PrivatePlaces::~PrivatePlaces() {
  Restore(STDERR_FILENO, savedError_);
  Restore(STDOUT_FILENO, savedOutput_);
  // Shown as it would have been.
  std::cerr << Printed();
  std::filesystem::current_path(savedDirectory_);
}

std::vector<std::string> PrivatePlaces::Written() const {
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(places_.Path())) {
    const std::filesystem::path relative = entry.path().lexically_relative(places_.Path());
    // The places themselves were there before.
    if (relative.has_parent_path() && relative.parent_path() != ".")
      written.push_back(relative.string());
  }
  return written;
}

std::string PrivatePlaces::Printed() const { return ReadFile(output_.File("printed")); }

std::string ProcessEnvironment() { return ReadFile("/proc/self/environ"); }
