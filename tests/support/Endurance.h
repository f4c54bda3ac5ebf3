// Many Starts in a row, and what the process holds after them.
#pragma once

#include <string>
#include <vector>

// Starts url 1000 times in a row. Each must leave exactly trace with every
// internet handle closed; after the last, the process must hold no more
// descriptors than after the 100th, and little more memory.
void ExpectThousandStartsLeaveNothingBehind(const std::string& url,
                                            const std::vector<std::string>& trace);
