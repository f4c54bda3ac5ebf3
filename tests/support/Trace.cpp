#include "Trace.h"

#include <regex>
#include <stdexcept>

#include "SysUtils.h"

std::vector<std::string> WithSystemText(std::vector<std::string> lines) {
  static const std::regex codeLine(R"(System Error\.  Code: (\d+)\.)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != kSystemText) continue;
    std::smatch code;
    if (i == 0 || !std::regex_match(lines[i - 1], code, codeLine))
      throw std::invalid_argument(std::string(kSystemText) +
                                  " must follow a line with the error code");
    lines[i] = StringToUtf8(
        SysErrorMessage(static_cast<DWORD>(std::stoul(code[1].str()))));
  }
  return lines;
}

std::vector<std::string> SystemErrorLines(unsigned code) {
  return WithSystemText(
      {"System Error.  Code: " + std::to_string(code) + ".", kSystemText});
}

std::vector<std::string> LoadedTrace(long long bytes) {
  return {"InternetOpen", "InternetOpenURL", "HttpQueryInfo: Status",
          "HttpQueryInfo: ContentLength", "InternetReadFile",
          "Loaded: " + std::to_string(bytes), "InternetCloseHandle(URL)",
          "InternetCloseHandle(Session)"};
}
