// The objects behind HINTERNET values. A handle is valid from the call that
// hands it out until the first close of it; looking up a value that is not
// live finds nothing, and never touches freed memory. A handle's value is its
// object's address, so once closed it may come back for a new object, as
// Windows' handle values do.
#pragma once

#include <cstddef>
#include <memory>

#include "InternetApi.h"

class InternetObject {
 public:
  virtual ~InternetObject() = default;
};

HINTERNET RegisterHandle(std::unique_ptr<InternetObject> object);

// The live object behind handle, nullptr for any other value.
InternetObject* FindHandle(HINTERNET handle);

// Destroys the object behind handle; false when it is not live.
bool CloseRegisteredHandle(HINTERNET handle);

// Handles handed out and not yet closed, which tests count to find a leak.
std::size_t LiveHandleCount();
