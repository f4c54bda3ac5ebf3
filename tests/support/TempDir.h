// Temporary folders and files for the tests.
#pragma once

#include <filesystem>
#include <string>

// A fresh directory, removed with everything in it when this object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const noexcept { return path_; }
  // The path of name inside it.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole file, empty when it cannot be read: for checking what a server
// or proxy logged.
std::string ReadFile(const std::string& path);
