// The system's client sets itself up: there is nothing to queue.
#pragma once

inline void QueueInternetWarmUp() {}
