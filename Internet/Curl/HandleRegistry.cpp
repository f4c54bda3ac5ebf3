#include "HandleRegistry.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;
  std::map<HINTERNET, std::unique_ptr<InternetObject>> objects;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

HINTERNET RegisterHandle(std::unique_ptr<InternetObject> object) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const HINTERNET handle = object.get();
  registry.objects.emplace(handle, std::move(object));
  return handle;
}

InternetObject* FindHandle(HINTERNET handle) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.objects.find(handle);
  return found == registry.objects.end() ? nullptr : found->second.get();
}

bool CloseRegisteredHandle(HINTERNET handle) {
  std::unique_ptr<InternetObject> closing;
  Registry& registry = TheRegistry();
  {
    std::lock_guard lock(registry.mutex);
    const auto found = registry.objects.find(handle);
    if (found == registry.objects.end()) return false;
    closing = std::move(found->second);
    registry.objects.erase(found);
  }
  // Destroyed outside the lock: ending a transfer may take a moment.
  return true;
}

std::size_t LiveHandleCount() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.objects.size();
}

