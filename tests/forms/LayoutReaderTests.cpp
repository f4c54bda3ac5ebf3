// The text form of a layout, read into its tree. Faults in a layout are
// checked through whole forms in FormTests.cpp.
#include <gtest/gtest.h>

#include <string>

#include "LayoutReader.h"

namespace {

const std::string kLayout =
    "object Probe: TProbeForm\n"                       // 1
    "  Caption = 'It''s '#$41#66'c' +\n"               // 2
    "    ' caf'#233' Gr\xC3\xBC\xC3\x9F" "e'\n"        // 3
    "  Left = -12\n"                                   // 4
    "  Color = $00FF8000\n"                            // 5
    "  Font.Style = [fsBold, fsItalic]\n"              // 6
    "  Font.Name = ''\n"                               // 7
    "  Empty = []\n"                                   // 8
    "\n"                                               // 9
    "  object Inner: TLabel\n"                         // 10
    "    OnClick = GoClick\n"                          // 11
    "    object Deeper: TButton\n"                     // 12
    "    end\n"                                        // 13
    "  end\n"                                          // 14
    "  object Second: TEdit\n"                         // 15
    "  END\n"                                          // 16
    "end\n";                                           // 17

std::string WithLineBreak(std::string text, const std::string& lineBreak) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;
       at += lineBreak.size())
    text.replace(at, 1, lineBreak);
  return text;
}

void ExpectProperty(const LayoutProperty& property, const String& name, int line,
                    LayoutValue::Kind kind) {
  EXPECT_EQ(property.name, name);
  EXPECT_EQ(property.line, line) << StringToUtf8(name);
  EXPECT_EQ(property.value.kind, kind) << StringToUtf8(name);
}

TEST(LayoutReader, ReadsObjectsPropertiesAndValuesWithTheirLines) {
  for (const std::string lineBreak : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineBreak.size() == 1 ? "LF" : "CRLF");
    const LayoutObject root = ReadLayout(WithLineBreak(kLayout, lineBreak), u"Probe");

    EXPECT_EQ(root.name, u"Probe");
    EXPECT_EQ(root.className, u"TProbeForm");
    EXPECT_EQ(root.line, 1);
    ASSERT_EQ(root.properties.size(), 6u);
    const auto& p = root.properties;
    ExpectProperty(p[0], u"Caption", 2, LayoutValue::Kind::String);
    EXPECT_EQ(p[0].value.text, u"It's ABc caf\u00E9 Gr\u00FC\u00DFe");
    ExpectProperty(p[1], u"Left", 4, LayoutValue::Kind::Integer);
    EXPECT_EQ(p[1].value.integer, -12);
    ExpectProperty(p[2], u"Color", 5, LayoutValue::Kind::Integer);
    EXPECT_EQ(p[2].value.integer, 0x00FF8000);
    ExpectProperty(p[3], u"Font.Style", 6, LayoutValue::Kind::Set);
    EXPECT_EQ(p[3].value.items, (std::vector<String>{u"fsBold", u"fsItalic"}));
    ExpectProperty(p[4], u"Font.Name", 7, LayoutValue::Kind::String);
    EXPECT_EQ(p[4].value.text, u"");
    ExpectProperty(p[5], u"Empty", 8, LayoutValue::Kind::Set);
    EXPECT_TRUE(p[5].value.items.empty());

    ASSERT_EQ(root.children.size(), 2u);
    const LayoutObject& inner = root.children[0];
    EXPECT_EQ(inner.line, 10);
    ASSERT_EQ(inner.properties.size(), 1u);
    ExpectProperty(inner.properties[0], u"OnClick", 11, LayoutValue::Kind::Identifier);
    EXPECT_EQ(inner.properties[0].value.text, u"GoClick");
    ASSERT_EQ(inner.children.size(), 1u);
    EXPECT_EQ(inner.children[0].name, u"Deeper");
    EXPECT_EQ(inner.children[0].line, 12);
    EXPECT_EQ(root.children[1].className, u"TEdit");
    EXPECT_EQ(root.children[1].line, 15);
  }
}

TEST(LayoutReader, NamesTheLayoutAndLineOfAFault) {
  try {
    ReadLayout("object A: TA\n  Left = 1\n  Top = 'open\nend\n", u"Probe");
    FAIL() << "no error";
  } catch (const ELayoutError& error) {
    EXPECT_EQ(error.Line(), 3);
    EXPECT_EQ(error.Message(), u"Probe layout line 3: unterminated string");
  }
}

// Each object is read inside the reading of its parent: however deep the
// text nests them, reading stops with an error before the stack runs out.
TEST(LayoutReader, RefusesObjectsNestedTooDeep) {
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "object A: TA\n";
    for (int i = 0; i < depth; ++i) text += "end\n";
    return text;
  };
  EXPECT_NO_THROW(ReadLayout(nested(64), u"Probe"));
  for (const int depth : {65, 1000000}) {
    try {
      ReadLayout(nested(depth), u"Probe");
      ADD_FAILURE() << "no error at depth " << depth;
    } catch (const ELayoutError& error) {
      EXPECT_EQ(error.Message(), u"Probe layout line 65: objects nested more than 64 deep");
    }
  }
}

}  // namespace
