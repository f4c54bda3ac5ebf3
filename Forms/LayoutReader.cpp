#include "LayoutReader.h"

#include <limits>
#include <utility>

namespace {

struct Token {
  enum class Kind { Identifier, Integer, String, Symbol, End };
  Kind kind = Kind::End;
  String text;  // an identifier, a decoded piece of string, or a symbol
  std::int64_t integer = 0;
  int line = 0;
};

String Ascii(std::string_view text) { return String(text.begin(), text.end()); }

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Splits the text into tokens, counting lines.
class Lexer {
 public:
  Lexer(std::string_view text, const String& source)
      : text_(text), source_(source) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  Token Next() {
    SkipBlanks();
    if (pos_ == text_.size()) return Token{Token::Kind::End, {}, 0, lastLine_};
    lastLine_ = line_;
    const char c = text_[pos_];
    if (IsLetter(c)) return Identifier();
    if (IsDigit(c) || c == '$') return Number();
    if (c == '\'') return QuotedString();
    if (c == '#') return CharCode();
    if (String(u"=:[],+-").find(static_cast<char16_t>(c)) != String::npos) {
      ++pos_;
      return Token{Token::Kind::Symbol, String(1, static_cast<char16_t>(c)), 0, line_};
    }
    Fail(u"unexpected character " + Describe(c));
  }

 private:
  [[noreturn]] void Fail(const String& what) const {
    RaiseLayoutError(source_, line_, what);
  }

  static String Describe(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code > 32 && code < 127) return u"'" + String(1, static_cast<char16_t>(c)) + u"'";
    return u"#" + IntToStr(code);
  }

  bool AtLineBreak() const {
    return pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r');
  }

  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n' || (c == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] != '\n')))
        ++line_;
      else if (c != ' ' && c != '\t' && c != '\r')
        return;
      ++pos_;
    }
  }

  Token Identifier() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (IsLetter(text_[pos_]) || IsDigit(text_[pos_]) || text_[pos_] == '.'))
      ++pos_;
    return Token{Token::Kind::Identifier, Ascii(text_.substr(start, pos_ - start)), 0, line_};
  }

  // Decimal digits, or hexadecimal ones after '$'.
  std::int64_t Digits(bool hex) {
    const std::size_t start = pos_;
    std::int64_t value = 0;
    const int base = hex ? 16 : 10;
    while (pos_ < text_.size() && (hex ? IsHexDigit(text_[pos_]) : IsDigit(text_[pos_]))) {
      if (value > (std::numeric_limits<std::int64_t>::max() - 15) / base)
        Fail(u"number too large");
      value = value * base + HexDigitValue(text_[pos_++]);
    }
    const bool followedByName = pos_ < text_.size() &&
                                (IsLetter(text_[pos_]) || IsDigit(text_[pos_]));
    if (pos_ == start || followedByName) Fail(u"bad number");
    return value;
  }

  Token Number() {
    const bool hex = text_[pos_] == '$';
    if (hex) ++pos_;
    return Token{Token::Kind::Integer, {}, Digits(hex), line_};
  }

  // 'text', where '' stands for one quote; a string ends on its own line.
  Token QuotedString() {
    std::string utf8;
    for (++pos_;; ++pos_) {
      if (pos_ == text_.size() || AtLineBreak()) Fail(u"unterminated string");
      if (text_[pos_] == '\'') {
        if (pos_ + 1 == text_.size() || text_[pos_ + 1] != '\'') break;
        ++pos_;
      }
      utf8 += text_[pos_];
    }
    ++pos_;
    return Token{Token::Kind::String, Utf8ToString(utf8), 0, line_};
  }

  // #13 or #$0D: one UTF-16 code unit.
  Token CharCode() {
    ++pos_;
    const bool hex = pos_ < text_.size() && text_[pos_] == '$';
    if (hex) ++pos_;
    const std::int64_t code = Digits(hex);
    if (code > 0xFFFF) Fail(u"bad character code");
    return Token{Token::Kind::String, String(1, static_cast<char16_t>(code)), 0, line_};
  }

  std::string_view text_;
  const String& source_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int lastLine_ = 1;  // of the last token, where the end of text is reported
};

bool IsKeyword(const Token& token, std::u16string_view keyword) {
  return token.kind == Token::Kind::Identifier && SameText(token.text, keyword);
}

bool IsSymbol(const Token& token, char16_t symbol) {
  return token.kind == Token::Kind::Symbol && token.text[0] == symbol;
}

String Describe(const Token& token) {
  switch (token.kind) {
    case Token::Kind::Identifier: return token.text;
    case Token::Kind::Integer: return u"a number";
    case Token::Kind::String: return u"a string";
    case Token::Kind::Symbol: return u"'" + token.text + u"'";
    case Token::Kind::End: break;
  }
  return u"the end of the layout";
}

// Deeper than any window's controls go, and shallow enough that reading
// never runs out of stack, whatever the text.
constexpr int kDeepestNesting = 64;

class Parser {
 public:
  Parser(std::string_view text, const String& source)
      : lexer_(text, source), source_(source) {
    Advance();
  }

  LayoutObject ReadRoot() {
    LayoutObject root = ReadObject();
    if (current_.kind != Token::Kind::End)
      Fail(u"text after the last 'end': " + Describe(current_));
    return root;
  }

 private:
  void Advance() { current_ = lexer_.Next(); }

  [[noreturn]] void Fail(const String& what) const {
    RaiseLayoutError(source_, current_.line, what);
  }

  String TakeIdentifier(const String& expected) {
    if (current_.kind != Token::Kind::Identifier || IsKeyword(current_, u"end") ||
        IsKeyword(current_, u"object"))
      Fail(u"expected " + expected + u", found " + Describe(current_));
    String name = std::move(current_.text);
    Advance();
    return name;
  }

  void TakeSymbol(char16_t symbol, const String& after) {
    if (!IsSymbol(current_, symbol))
      Fail(u"expected '" + String(1, symbol) + u"' after " + after + u", found " +
           Describe(current_));
    Advance();
  }

  LayoutObject ReadObject() {
    LayoutObject object;
    object.line = current_.line;
    if (!IsKeyword(current_, u"object"))
      Fail(u"expected 'object', found " + Describe(current_));
    if (depth_ == kDeepestNesting)
      Fail(u"objects nested more than " + IntToStr(kDeepestNesting) + u" deep");
    Advance();
    object.name = TakeIdentifier(u"an object name");
    TakeSymbol(u':', object.name);
    object.className = TakeIdentifier(u"the class of " + object.name);
    ReadMembers(object);
    return object;
  }

  // Properties first, then the objects inside, then 'end'.
  void ReadMembers(LayoutObject& object) {
    while (current_.kind == Token::Kind::Identifier && !IsKeyword(current_, u"object") &&
           !IsKeyword(current_, u"end"))
      object.properties.push_back(ReadProperty());
    ++depth_;
    while (IsKeyword(current_, u"object")) object.children.push_back(ReadObject());
    --depth_;
    if (current_.kind == Token::Kind::End) Fail(u"'end' missing for " + object.name);
    if (!IsKeyword(current_, u"end"))
      Fail(u"expected 'end' of " + object.name + u", found " + Describe(current_));
    Advance();
  }

  LayoutProperty ReadProperty() {
    LayoutProperty property;
    property.line = current_.line;
    property.name = TakeIdentifier(u"a property");
    TakeSymbol(u'=', property.name);
    if (current_.line != property.line || current_.kind == Token::Kind::End)
      RaiseLayoutError(source_, property.line, u"missing value for " + property.name);
    property.value = ReadValue(property.name);
    return property;
  }

  LayoutValue ReadValue(const String& property) {
    LayoutValue value;
    if (IsSymbol(current_, u'-') || IsSymbol(current_, u'+')) return ReadSigned(property);
    switch (current_.kind) {
      case Token::Kind::Integer:
        value.integer = current_.integer;
        Advance();
        return value;
      case Token::Kind::String: return ReadString(property);
      case Token::Kind::Identifier:
        value.kind = LayoutValue::Kind::Identifier;
        value.text = TakeIdentifier(u"a value for " + property);
        return value;
      default:
        if (IsSymbol(current_, u'[')) return ReadSet(property);
        Fail(u"bad value for " + property + u": " + Describe(current_));
    }
  }

  LayoutValue ReadSigned(const String& property) {
    const bool negative = IsSymbol(current_, u'-');
    Advance();
    if (current_.kind != Token::Kind::Integer) Fail(u"bad number for " + property);
    LayoutValue value;
    value.integer = negative ? -current_.integer : current_.integer;
    Advance();
    return value;
  }

  // Pieces follow each other directly ('a'#13#10'b') or joined by '+',
  // which may end a line.
  LayoutValue ReadString(const String& property) {
    LayoutValue value;
    value.kind = LayoutValue::Kind::String;
    for (;;) {
      while (current_.kind == Token::Kind::String) {
        value.text += current_.text;
        Advance();
      }
      if (!IsSymbol(current_, u'+')) return value;
      Advance();
      if (current_.kind != Token::Kind::String)
        Fail(u"expected more of the string " + property + u" after '+', found " +
             Describe(current_));
    }
  }

  LayoutValue ReadSet(const String& property) {
    LayoutValue value;
    value.kind = LayoutValue::Kind::Set;
    Advance();
    if (IsSymbol(current_, u']')) {
      Advance();
      return value;
    }
    for (;;) {
      value.items.push_back(TakeIdentifier(u"a member of the set " + property));
      if (IsSymbol(current_, u']')) break;
      TakeSymbol(u',', u"a member of the set " + property);
    }
    Advance();
    return value;
  }

  Lexer lexer_;
  const String& source_;
  Token current_;
  int depth_ = 0;  // of the object being read; the root's is 0
};

}  // namespace

LayoutObject ReadLayout(std::string_view text, const String& source) {
  return Parser(text, source).ReadRoot();
}

void RaiseLayoutError(const String& source, int line, const String& what) {
  throw ELayoutError(source + u" layout line " + IntToStr(line) + u": " + what, line);
}
