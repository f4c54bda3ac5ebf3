// The part of the forms layer every backend shares: ownership, bounds,
// parents, tab order, texts kept until the native control exists, and the
// application's own bookkeeping.
#include "Forms.h"

#include <algorithm>
#include <utility>

#include "FormLayout.h"
#include "Native.h"

namespace {

String TextOf(const TControl& control, const String& stored) {
  return control.Native() ? control.Native()->Text() : stored;
}

void SetTextOf(const TControl& control, String& stored, const String& text) {
  stored = text;
  if (control.Native()) control.Native()->SetText(text);
}

// The window's controls that take the Tab key, in its order; controls
// without a tab order follow in creation order.
std::vector<TWinControl*> TabOrdered(const std::vector<TControl*>& controls) {
  std::vector<TWinControl*> ordered;
  for (TControl* control : controls)
    if (auto* windowed = dynamic_cast<TWinControl*>(control)) ordered.push_back(windowed);
  std::stable_sort(ordered.begin(), ordered.end(), [](TWinControl* a, TWinControl* b) {
    return static_cast<unsigned>(a->TabOrder()) < static_cast<unsigned>(b->TabOrder());
  });
  return ordered;
}

std::vector<String> SplitLines(const String& text) {
  std::vector<String> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(u'\n', start)) != String::npos; start = end + 1) {
    const bool crlf = end > start && text[end - 1] == u'\r';
    lines.push_back(text.substr(start, end - start - (crlf ? 1 : 0)));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// A memo's lines: kept here until the native memo exists, then the native
// memo's own.
class MemoLines : public TStrings {
 public:
  explicit MemoLines(const TMemo& memo) : memo_(memo) {}

  int Count() const override {
    const TStrings* native = NativeLines();
    return native ? native->Count() : static_cast<int>(pending_.size());
  }

  String Strings(int index) const override {
    if (index < 0 || index >= Count())
      throw Exception(u"List index out of bounds (" + IntToStr(index) + u")");
    const TStrings* native = NativeLines();
    return native ? native->Strings(index) : pending_[index];
  }

  void Clear() override {
    pending_.clear();
    if (TStrings* native = NativeLines()) native->Clear();
  }

  void Add(const String& text) override {
    if (TStrings* native = NativeLines()) return native->Add(text);
    for (String& line : SplitLines(text)) pending_.push_back(std::move(line));
  }

 private:
  // Hands lines added before the native memo existed over to it.
  TStrings* NativeLines() const {
    TStrings* native = memo_.Native() ? memo_.Native()->Lines() : nullptr;
    if (native && !pending_.empty()) {
      for (const String& line : pending_) native->Add(line);
      pending_.clear();
    }
    return native;
  }

  const TMemo& memo_;
  mutable std::vector<String> pending_;
};

TApplication theApplication;

}  // namespace

TApplication* Application = &theApplication;

TComponent::TComponent(TComponent* /*owner*/) {}

TComponent::~TComponent() { DestroyComponents(); }

TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  components_.push_back(std::move(component));
  return components_.back().get();
}

void TComponent::DestroyComponents() {
  // Taken out of the list first, so that the list stays whole while a
  // component's destructor runs.
  while (!components_.empty()) {
    std::unique_ptr<TComponent> last = std::move(components_.back());
    components_.pop_back();
  }
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  native_.reset();
  SetParent(nullptr);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (native_) native_->SetBounds(left, top, width, height);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) std::erase(parent_->controls_, this);
  parent_ = parent;
  if (parent_) parent_->controls_.push_back(this);
}

void TControl::DescribeForScreenReaders(const String& name, const String& description) {
  accessibleName_ = name;
  accessibleDescription_ = description;
  if (native_) native_->Describe(name, description);
}

void TControl::SetNative(std::unique_ptr<NativeControl> native) {
  native_ = std::move(native);
  if (native_ && !accessibleName_.empty())
    native_->Describe(accessibleName_, accessibleDescription_);
}

bool TWinControl::Focused() const { return Native() && Native()->Focused(); }

void TWinControl::SetFocus() {
  if (Native()) Native()->SetFocus();
}

// A label names the control created after it; a top-level window starts with
// the focus on its first control in tab order.
void TWinControl::CreateChildren() {
  for (TControl* control : controls_) control->CreateNative();
  for (std::size_t i = 0; i + 1 < controls_.size(); ++i)
    if (dynamic_cast<TLabel*>(controls_[i]))
      controls_[i]->Native()->Names(*controls_[i + 1]->Native());
  const std::vector<TWinControl*> ordered = TabOrdered(controls_);
  std::vector<NativeControl*> natives;
  for (TWinControl* control : ordered) natives.push_back(control->Native());
  OrderTabs(natives);
  if (!Parent() && !ordered.empty()) ordered.front()->SetFocus();
}

String TLabel::Caption() const { return TextOf(*this, caption_); }
void TLabel::SetCaption(const String& caption) { SetTextOf(*this, caption_, caption); }

String TEdit::Text() const { return TextOf(*this, text_); }
void TEdit::SetText(const String& text) { SetTextOf(*this, text_, text); }

String TButton::Caption() const { return TextOf(*this, caption_); }
void TButton::SetCaption(const String& caption) { SetTextOf(*this, caption_, caption); }

// An error must not leave an event handler: the native side would be left
// in between.
void TButton::Click() {
  try {
    if (OnClick) OnClick(this);
  } catch (...) {
    Application->HandleException();
  }
}

String TStrings::Text() const {
  String text;
  for (int i = 0; i < Count(); ++i) text += Strings(i) + u"\r\n";
  return text;
}

TMemo::TMemo(TComponent* owner)
    : TWinControl(owner), Lines(new MemoLines(*this)), lines_(Lines) {}

TMemo::~TMemo() = default;

TForm::TForm(TComponent* owner) : TWinControl(owner) {}

// Its controls go first, while the window they sit in still exists.
TForm::~TForm() { DestroyComponents(); }

String TForm::Caption() const { return TextOf(*this, caption_); }
void TForm::SetCaption(const String& caption) { SetTextOf(*this, caption_, caption); }

void TForm::ReadStoredLayout() {
  BuildFormFromLayout(*this, LoadResourceText(UpperCase(ClassName())));
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  form->ReadStoredLayout();
  auto* adopted = static_cast<TForm*>(InsertComponent(std::move(form)));
  if (!mainForm_) mainForm_ = adopted;
}

void TApplication::HandleException() {
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    HandleException(Exception(u"Unknown error"));
  }
}
