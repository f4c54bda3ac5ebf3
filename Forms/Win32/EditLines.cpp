#include "EditLines.h"

#include "NativeWindow.h"

namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";

}  // namespace

int EditLines::Count() const { return static_cast<int>(AllLines().size()); }

String EditLines::Strings(int index) const {
  return AllLines().at(static_cast<std::size_t>(index));
}

void EditLines::Clear() { SetWindowString(edit_, String()); }

void EditLines::Add(const String& text) {
  const String current = WindowText(edit_);
  String addition = WithCrLfBreaks(text) + String(kLineBreak);
  // Text typed after the last line break is a line of its own.
  if (!current.empty() && !current.ends_with(kLineBreak))
    addition.insert(0, kLineBreak);
  const auto end = static_cast<WPARAM>(current.size());
  SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(edit_, EM_REPLACESEL, FALSE,
               reinterpret_cast<LPARAM>(PWideChar(addition)));
}

// Lines end with CRLF; text after the last break is a line too.
std::vector<String> EditLines::AllLines() const {
  const String text = WindowText(edit_);
  std::vector<String> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(kLineBreak, start)) != String::npos;
       start = end + kLineBreak.size())
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

String WithCrLfBreaks(const String& text) {
  String result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) result += u'\r';
    result += text[i];
  }
  return result;
}
