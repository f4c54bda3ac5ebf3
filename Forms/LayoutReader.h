// Reads the text form of a stored window layout:
//
//   object Form9: TForm9
//     Caption = 'Form9'
//     Font.Style = [fsBold]
//     object Label1: TLabel
//       Left = 16
//     end
//   end
//
// into a tree of objects and their properties, each with its line number.
// Only the syntax is checked here; what the names mean is the form's business.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "LayoutError.h"
#include "SysUtils.h"

struct LayoutValue {
  enum class Kind { Integer, String, Identifier, Set };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;
  String text;                // a string's text or an identifier
  std::vector<String> items;  // a set's identifiers
};

struct LayoutProperty {
  String name;  // may be dotted, such as Font.Name
  LayoutValue value;
  int line = 0;
};

struct LayoutObject {
  String name;
  String className;
  int line = 0;
  std::vector<LayoutProperty> properties;
  std::vector<LayoutObject> children;
};

// Parses text. source names the layout in error messages. Raises
// ELayoutError with the line of the first fault.
LayoutObject ReadLayout(std::string_view text, const String& source);

// Raises ELayoutError as "<source> layout line <line>: <what>".
[[noreturn]] void RaiseLayoutError(const String& source, int line,
                                   const String& what);
