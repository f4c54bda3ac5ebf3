// The client's set-up, done once the window is out: loading it, libcurl's
// and OpenSSL's set-up, the system's trusted certificates and the proxy
// resolver's start, which the first Start would otherwise wait for.
#pragma once

// Queues the set-up to run after the window's first frame, never before it,
// so that it neither delays the window nor waits for the first click. The
// program's main calls it before it makes the window; each way of taking the
// client (loaded, linked in, the tests' scripted stand-in) defines it.
void QueueInternetWarmUp();
