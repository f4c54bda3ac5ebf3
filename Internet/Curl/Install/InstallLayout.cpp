#include "InstallLayout.h"

#include <unistd.h>

#include <cstdio>
#include <string>

std::vector<std::filesystem::path> ClientPartFolders(std::error_code& error) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> folders;
  if (error) return folders;
  for (const char* folder : kClientPartFolders)
    folders.push_back((program.parent_path() / folder).lexically_normal());
  return folders;
}

std::optional<std::filesystem::path> FindClientPart(
    const ClientPart& part, const std::vector<std::filesystem::path>& folders) {
  const int mode = part.executable ? X_OK : F_OK;
  for (const std::filesystem::path& folder : folders)
    if (access((folder / part.file).c_str(), mode) == 0) return folder / part.file;
  std::string searched;
  for (const std::filesystem::path& folder : folders) searched += ' ' + folder.string();
  std::fprintf(stderr, "tavrel: cannot find the %s %s in:%s\n", part.name, part.file,
               searched.c_str());
  return std::nullopt;
}
