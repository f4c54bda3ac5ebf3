// On Windows the program calls the system's internet client itself.
#pragma once

#include "WinApi.h"
#include <wininet.h>
