// The program's window, made once per test process, and what a user does
// with it.
#pragma once

#include <string>
#include <vector>

#include "Main.h"

// The window, created as the program creates it and shown on the offscreen
// platform.
TForm9& TheWindow();

// Clicks Start with the mouse.
void ClickStart();

// Ends the application as the program ends: closing the window ends the
// message loop, which destroys the window while the toolkit is still whole.
// Does nothing when no window was made.
void CloseTheWindow();

// Puts url into the URL box and clicks Start.
void Start(const String& url);

// The log's lines, as UTF-8.
std::vector<std::string> LogLines();

// Gives control the focus and types text into it key by key; "\n" presses
// Return.
void TypeInto(TWinControl& control, const String& text);
