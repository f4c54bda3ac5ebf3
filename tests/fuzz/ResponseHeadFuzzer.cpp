// Any bytes as a response's head, handed over a line at a time as libcurl
// hands them: status lines start a head, the rest are its header lines, the
// refused ones are refused, and the values and the proxy's realm are read.
// The status is three digits; a value and the realm are never longer than
// the head. The input's first line, as a Proxy-Authenticate value that
// keeps to HTTP's grammar, names the realm a plain reference parser finds.
#include <string>

#include "FuzzInput.h"
#include "ResponseHead.h"

namespace {

bool IsTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken68Character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~+/").find(c) != std::string_view::npos;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// challenge = scheme [ 1*SP ( token68 / #auth-param ) ], in a comma list
// with the params of the challenges after it; auth-param = token BWS "="
// BWS ( token / quoted-string ).
class ChallengeParser {
 public:
  explicit ChallengeParser(std::string_view text) : text_(text) {}

  // The first realm parameter's value ("" when none); nullopt when the
  // text does not keep to the grammar.
  std::optional<std::string> FirstRealm() {
    std::optional<std::string> realm;
    for (;;) {
      while (At(',') || AtBlank()) ++at_;
      if (at_ == text_.size()) return realm.value_or("");
      const std::string_view word = Token();
      if (word.empty()) return std::nullopt;
      const std::size_t blanks = SkipBlanks();
      if (At('=')) {
        if (!Parameter(word, realm)) return std::nullopt;
      } else if (blanks > 0 && at_ < text_.size() && !At(',')) {
        // After a scheme: a parameter, or a token68.
        const std::size_t start = at_;
        const std::string_view name = Token();
        SkipBlanks();
        const bool parameter = !name.empty() && At('=') && ParameterFollows();
        if (parameter) {
          if (!Parameter(name, realm)) return std::nullopt;
        } else {
          at_ = start;
          if (!Token68()) return std::nullopt;
        }
      }
      SkipBlanks();
      if (at_ < text_.size() && !At(',')) return std::nullopt;
    }
  }

 private:
  bool At(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool AtBlank() const { return At(' ') || At('\t'); }
  std::size_t SkipBlanks() {
    const std::size_t start = at_;
    while (AtBlank()) ++at_;
    return at_ - start;
  }
  std::string_view Token() {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsTokenCharacter(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  // At '=': whether a value follows it (else the '=' ends a token68).
  bool ParameterFollows() const {
    std::size_t next = at_ + 1;
    while (next < text_.size() && (text_[next] == ' ' || text_[next] == '\t')) ++next;
    return next < text_.size() && (text_[next] == '"' || IsTokenCharacter(text_[next]));
  }
  bool Token68() {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsToken68Character(text_[at_])) ++at_;
    if (at_ == start) return false;
    while (At('=')) ++at_;
    return true;
  }
  // At '=' after name: reads the value, the first realm's into realm.
  bool Parameter(std::string_view name, std::optional<std::string>& realm) {
    ++at_;
    SkipBlanks();
    std::string value;
    if (At('"')) {
      if (!QuotedString(value)) return false;
    } else {
      value = Token();
      if (value.empty()) return false;
    }
    if (!realm && SameText(name, "realm")) realm = value;
    return true;
  }
  bool QuotedString(std::string& value) {
    for (++at_; at_ < text_.size(); ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (++at_ == text_.size()) return false;
        const auto quoted = static_cast<unsigned char>(text_[at_]);
        if (quoted < 0x20 && quoted != '\t') return false;
        if (quoted == 0x7F) return false;
        value += text_[at_];
      } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
        return false;
      } else {
        value += text_[at_];
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void ExpectRealmAsTheGrammarSays(std::string_view challenge) {
  const std::optional<std::string> expected = ChallengeParser(challenge).FirstRealm();
  if (!expected) return;
  ResponseHead head(407);
  head.AddLine("Proxy-Authenticate: " + std::string(challenge));
  Expect(head.ProxyRealm() == *expected, "the realm the grammar gives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines = InputLines(InputText(data, size));
  ResponseHead head;
  for (const std::string_view line : lines) {
    if (ResponseHead::RefusedLine(line)) continue;
    if (const std::optional<int> status = ResponseHead::StatusOfLine(line)) {
      Expect(*status >= 0 && *status <= 999, "a status of three digits");
      head = ResponseHead(*status);
    } else {
      head.AddLine(line);
    }
  }
  for (const std::string_view name : {"Content-Length", "Location", "Proxy-Authenticate", ""})
    for (std::size_t occurrence = 0; occurrence < 3; ++occurrence)
      if (const std::optional<std::string_view> value = head.Value(name, occurrence))
        Expect(value->size() <= size, "a value no longer than the head");
  Expect(head.ProxyRealm().size() <= size, "a realm no longer than the head");
  if (!lines.empty()) ExpectRealmAsTheGrammarSays(lines.front());
  return 0;
}
