// The system's proxy settings as libproxy reads them when there is no
// desktop to ask: the environment of the process.
#pragma once

#include <string>

// Every http:// and https:// URL goes through proxy.
void UseProxy(const std::string& proxy);

// No URL goes through a proxy, whatever the shell that runs the tests names,
// and there is no desktop session whose settings libproxy would read.
void UseNoProxy();
