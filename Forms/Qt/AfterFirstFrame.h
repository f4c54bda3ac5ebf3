// Work that would make the main window appear later if it ran before: it
// waits until the window's first frame is out.
#pragma once

// Queues work to run on the message loop's turn after the main window's
// first frame, in the order queued; work queued once that frame is out runs
// on the loop's next turn. Work queued before the application exists waits
// for it: code outside the forms layer (the internet client's warm-up) may
// queue its work while the program loads, before the window is made.
void RunAfterFirstFrame(void (*work)());
