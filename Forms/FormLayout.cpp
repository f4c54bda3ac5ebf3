// Builds a form from its stored layout: makes each object by its class name,
// applies every property, binds the form's published fields and methods by
// name, and only then hands the result to the form and creates its window.
#include <climits>
#include <map>
#include <utility>

#include "FormLayout.h"

#include "Forms.h"
#include "LayoutReader.h"

namespace {

// Where a property stands, for its error messages.
struct Where {
  const String& source;
  const String& object;
};

[[noreturn]] void BadValue(const LayoutProperty& property, const Where& where) {
  RaiseLayoutError(where.source, property.line,
                   u"bad value for " + property.name + u" of " + where.object);
}

std::int64_t IntegerOf(const LayoutProperty& property, const Where& where,
                       std::int64_t min, std::int64_t max) {
  const LayoutValue& value = property.value;
  if (value.kind != LayoutValue::Kind::Integer || value.integer < min || value.integer > max)
    BadValue(property, where);
  return value.integer;
}

int IntegerOf(const LayoutProperty& property, const Where& where, int min = INT_MIN) {
  return static_cast<int>(IntegerOf(property, where, min, INT_MAX));
}

const String& TextOf(const LayoutProperty& property, const Where& where) {
  if (property.value.kind != LayoutValue::Kind::String) BadValue(property, where);
  return property.value.text;
}

// An identifier from names, or a number from min to max.
std::int64_t NamedOf(const LayoutProperty& property, const Where& where,
                     const std::map<String, std::int64_t>& names, std::int64_t min,
                     std::int64_t max) {
  if (property.value.kind != LayoutValue::Kind::Identifier)
    return IntegerOf(property, where, min, max);
  const auto found = names.find(property.value.text);
  if (found == names.end()) BadValue(property, where);
  return found->second;
}

TColor ColorOf(const LayoutProperty& property, const Where& where) {
  // Numbers are 0x00BBGGRR.
  static const std::map<String, std::int64_t> names = {
      {u"clBtnFace", clBtnFace}, {u"clWindow", clWindow},
      {u"clWindowText", clWindowText}, {u"clBlack", 0x000000},
      {u"clWhite", 0xFFFFFF}, {u"clRed", 0x0000FF},
      {u"clGreen", 0x008000}, {u"clBlue", 0xFF0000},
      {u"clGray", 0x808080}};
  return static_cast<TColor>(NamedOf(property, where, names, 0, 0xFFFFFFFF));
}

int CharsetOf(const LayoutProperty& property, const Where& where) {
  static const std::map<String, std::int64_t> names = {
      {u"ANSI_CHARSET", 0}, {u"DEFAULT_CHARSET", kDefaultCharset}};
  return static_cast<int>(NamedOf(property, where, names, 0, 255));
}

void ReadFontStyle(const LayoutProperty& property, const Where& where, TFont& font) {
  if (property.value.kind != LayoutValue::Kind::Set) BadValue(property, where);
  font.Bold = font.Italic = font.Underline = font.StrikeOut = false;
  static const std::map<String, bool TFont::*> styles = {
      {u"fsBold", &TFont::Bold}, {u"fsItalic", &TFont::Italic},
      {u"fsUnderline", &TFont::Underline}, {u"fsStrikeOut", &TFont::StrikeOut}};
  for (const String& item : property.value.items) {
    const auto style = styles.find(item);
    if (style == styles.end()) BadValue(property, where);
    font.*(style->second) = true;
  }
}

// The form's own properties, kept here until the whole layout has been read.
struct FormSettings {
  int left, top, clientWidth, clientHeight;
  String caption;
  TColor color;
  TFont font;
  int textHeight;
};

using FormSetter = void (*)(FormSettings&, const LayoutProperty&, const Where&);

const std::map<String, FormSetter>& FormSetters() {
  using P = const LayoutProperty&;
  using W = const Where&;
  static const std::map<String, FormSetter> setters = {
      {u"Left", [](FormSettings& s, P p, W w) { s.left = IntegerOf(p, w); }},
      {u"Top", [](FormSettings& s, P p, W w) { s.top = IntegerOf(p, w); }},
      {u"Caption", [](FormSettings& s, P p, W w) { s.caption = TextOf(p, w); }},
      {u"ClientWidth", [](FormSettings& s, P p, W w) { s.clientWidth = IntegerOf(p, w, 0); }},
      {u"ClientHeight", [](FormSettings& s, P p, W w) { s.clientHeight = IntegerOf(p, w, 0); }},
      {u"Color", [](FormSettings& s, P p, W w) { s.color = ColorOf(p, w); }},
      {u"Font.Charset", [](FormSettings& s, P p, W w) { s.font.Charset = CharsetOf(p, w); }},
      {u"Font.Color", [](FormSettings& s, P p, W w) { s.font.Color = ColorOf(p, w); }},
      {u"Font.Height", [](FormSettings& s, P p, W w) { s.font.Height = IntegerOf(p, w); }},
      {u"Font.Name", [](FormSettings& s, P p, W w) { s.font.Name = TextOf(p, w); }},
      {u"Font.Style", [](FormSettings& s, P p, W w) { ReadFontStyle(p, w, s.font); }},
      {u"TextHeight", [](FormSettings& s, P p, W w) { s.textHeight = IntegerOf(p, w, 0); }},
  };
  return setters;
}

TNotifyEvent MethodOf(const LayoutProperty& property, const Where& where,
                      const TPublisher& publisher) {
  if (property.value.kind != LayoutValue::Kind::Identifier) BadValue(property, where);
  for (const TPublisher::MethodBinding& method : publisher.Methods())
    if (method.name == property.value.text) return method.handler;
  RaiseLayoutError(where.source, property.line,
                   u"unknown method '" + property.value.text + u"' for " +
                       property.name + u" of " + where.object);
}

bool SetCaption(TControl& control, const LayoutProperty& property, const Where& where) {
  if (auto* label = dynamic_cast<TLabel*>(&control))
    label->SetCaption(TextOf(property, where));
  else if (auto* button = dynamic_cast<TButton*>(&control))
    button->SetCaption(TextOf(property, where));
  else
    return false;
  return true;
}

// Applies one property to a control; false when the control has no such
// property.
using ControlSetter = bool (*)(TControl&, const LayoutProperty&, const Where&,
                               const TPublisher&);

const std::map<String, ControlSetter>& ControlSetters() {
  using C = TControl&;
  using P = const LayoutProperty&;
  using W = const Where&;
  using M = const TPublisher&;
  static const std::map<String, ControlSetter> setters = {
      {u"Left", [](C c, P p, W w, M) {
         c.SetBounds(IntegerOf(p, w), c.Top(), c.Width(), c.Height());
         return true;
       }},
      {u"Top", [](C c, P p, W w, M) {
         c.SetBounds(c.Left(), IntegerOf(p, w), c.Width(), c.Height());
         return true;
       }},
      {u"Width", [](C c, P p, W w, M) {
         c.SetBounds(c.Left(), c.Top(), IntegerOf(p, w, 0), c.Height());
         return true;
       }},
      {u"Height", [](C c, P p, W w, M) {
         c.SetBounds(c.Left(), c.Top(), c.Width(), IntegerOf(p, w, 0));
         return true;
       }},
      {u"Caption", [](C c, P p, W w, M) { return SetCaption(c, p, w); }},
      {u"Text", [](C c, P p, W w, M) {
         auto* edit = dynamic_cast<TEdit*>(&c);
         if (edit) edit->SetText(TextOf(p, w));
         return edit != nullptr;
       }},
      {u"TabOrder", [](C c, P p, W w, M) {
         auto* windowed = dynamic_cast<TWinControl*>(&c);
         if (windowed) windowed->SetTabOrder(IntegerOf(p, w, 0));
         return windowed != nullptr;
       }},
      {u"OnClick", [](C c, P p, W w, M publisher) {
         auto* button = dynamic_cast<TButton*>(&c);
         if (button) button->OnClick = MethodOf(p, w, publisher);
         return button != nullptr;
       }},
  };
  return setters;
}

using ControlFactory = std::unique_ptr<TControl> (*)(TComponent* owner);

template <class T>
std::unique_ptr<TControl> Make(TComponent* owner) {
  return std::make_unique<T>(owner);
}

const std::map<String, ControlFactory>& ControlClasses() {
  static const std::map<String, ControlFactory> classes = {
      {u"TLabel", Make<TLabel>},
      {u"TEdit", Make<TEdit>},
      {u"TButton", Make<TButton>},
      {u"TMemo", Make<TMemo>},
  };
  return classes;
}

// One reading of a layout for a form. Nothing reaches the form before
// Commit.
class LayoutBuild {
 public:
  LayoutBuild(TForm& form, const TPublisher& publisher)
      : form_(form), publisher_(publisher), source_(form.ClassName()),
        settings_{form.Left(), form.Top(), form.ClientWidth(), form.ClientHeight(),
                  form.Caption(), form.Color(), form.Font(), form.TextHeight()} {}

  void Read(const LayoutObject& root) {
    if (root.className != source_)
      Fail(root.line, u"the layout is of class " + root.className + u", not " + source_);
    names_[root.name] = {nullptr, &root};
    const Where where{source_, root.name};
    for (const LayoutProperty& property : root.properties) ReadFormProperty(property, where);
    for (const LayoutObject& object : root.children) ReadControl(object);
    BindFields(root);
  }

  void Commit(const LayoutObject& root) {
    form_.SetName(root.name);
    form_.SetCaption(settings_.caption);
    form_.SetBounds(settings_.left, settings_.top, settings_.clientWidth, settings_.clientHeight);
    form_.SetColor(settings_.color);
    form_.SetFont(settings_.font);
    form_.SetTextHeight(settings_.textHeight);
    for (std::unique_ptr<TControl>& control : controls_) {
      control->SetParent(&form_);
      form_.InsertComponent(std::move(control));
    }
    controls_.clear();
  }

 private:
  struct Named {
    TControl* control;
    const LayoutObject* object;
  };

  [[noreturn]] void Fail(int line, const String& what) const {
    RaiseLayoutError(source_, line, what);
  }

  void ReadFormProperty(const LayoutProperty& property, const Where& where) {
    const auto setter = FormSetters().find(property.name);
    if (setter == FormSetters().end()) UnknownProperty(property, where.object);
    setter->second(settings_, property, where);
  }

  [[noreturn]] void UnknownProperty(const LayoutProperty& property, const String& object) {
    Fail(property.line, u"unknown property '" + property.name + u"' of " + object);
  }

  void ReadControl(const LayoutObject& object) {
    if (names_.count(object.name)) Fail(object.line, u"duplicate name '" + object.name + u"'");
    const auto factory = ControlClasses().find(object.className);
    if (factory == ControlClasses().end())
      Fail(object.line, u"unknown class '" + object.className + u"' of " + object.name);
    std::unique_ptr<TControl> control = factory->second(&form_);
    control->SetName(object.name);
    const Where where{source_, object.name};
    for (const LayoutProperty& property : object.properties) {
      const auto setter = ControlSetters().find(property.name);
      if (setter == ControlSetters().end() ||
          !setter->second(*control, property, where, publisher_))
        UnknownProperty(property, object.name);
    }
    if (!object.children.empty())
      Fail(object.children.front().line, object.name + u" cannot hold other objects");
    names_[object.name] = {control.get(), &object};
    controls_.push_back(std::move(control));
  }

  // On failure no field is left pointing at a control about to go.
  void BindFields(const LayoutObject& root) {
    try {
      for (const TPublisher::FieldBinding& field : publisher_.Fields()) BindField(root, field);
    } catch (...) {
      for (const TPublisher::FieldBinding& field : publisher_.Fields()) field.bind(nullptr);
      throw;
    }
  }

  void BindField(const LayoutObject& root, const TPublisher::FieldBinding& field) {
    const auto named = names_.find(field.name);
    if (named == names_.end() || !named->second.control)
      Fail(root.line, u"no object for the published field " + field.name);
    if (!field.bind(named->second.control))
      Fail(named->second.object->line, u"the published field " + field.name +
                                           u" cannot hold a " +
                                           named->second.object->className);
  }

  TForm& form_;
  const TPublisher& publisher_;
  const String source_;
  FormSettings settings_;
  std::map<String, Named> names_;
  std::vector<std::unique_ptr<TControl>> controls_;
};

}  // namespace

void BuildFormFromLayout(TForm& form, std::string_view text) {
  const LayoutObject root = ReadLayout(text, form.ClassName());
  TPublisher publisher;
  form.DeclarePublished(publisher);
  LayoutBuild build(form, publisher);
  build.Read(root);
  build.Commit(root);
  form.Loaded();
  form.CreateNative();
}
