// Whether the session gives Qt a display to open the program's windows on,
// asked before Qt starts: where it has none, Qt aborts with a message that
// does not say what to install or to start.
#pragma once

// The one line that tells the user what the session lacks and what to do,
// or nullptr where Qt has a display to try.
const char* MissingDisplay();
