// Expected log lines, as the scenario table and the tests write them.
#pragma once

#include <string>
#include <vector>

// The line that stands for the system's text of the error code on the line
// before it ("System Error.  Code: C."): that text differs between systems.
inline constexpr char kSystemText[] = "{system text}";

// lines with each kSystemText replaced by the system's text for its code.
std::vector<std::string> WithSystemText(std::vector<std::string> lines);

// The two lines an error with code ends the log with.
std::vector<std::string> SystemErrorLines(unsigned code);

// The whole log of a Start that loaded a body of bytes.
std::vector<std::string> LoadedTrace(long long bytes);
