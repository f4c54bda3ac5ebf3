// The forms layer: an application object and a window with its controls,
// built from a stored text layout when the window is created. One set of
// declarations; each backend (Qt/, Win32/) gives the native side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "LayoutError.h"
#include "SysUtils.h"

class TComponent;
class TForm;
class TWinControl;
struct NativeControl;  // Native.h; each backend derives its own

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Colours: an RGB value, or with the top byte 0xFF a system colour index.
using TColor = std::uint32_t;
constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindow = clSystemColor | 5;

// The font character set a layout gives as DEFAULT_CHARSET.
constexpr int kDefaultCharset = 1;

struct TFont {
  String Name = u"Segoe UI";
  int Height = -12;  // negative: character height in pixels at 96 DPI
  int Charset = kDefaultCharset;
  TColor Color = clWindowText;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

// A component owns the components created with it as owner and destroys them,
// last created first, when it is destroyed. The owner takes a component in
// with InsertComponent; the component keeps no pointer back.
class TComponent : public TObject {
 public:
  // owner says where the component is to go, and is not kept. The component
  // is made as a unique_ptr, so it cannot hand itself over from here: whoever
  // made it passes it to the owner's InsertComponent, the one place that
  // decides who frees it.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const String& Name() const noexcept { return name_; }
  void SetName(const String& name) { name_ = name; }
  const std::vector<std::unique_ptr<TComponent>>& Components() const noexcept {
    return components_;
  }

  // Takes ownership of component, which was created with this as owner.
  TComponent* InsertComponent(std::unique_ptr<TComponent> component);
  // Destroys the owned components now, last created first.
  void DestroyComponents();

 private:
  String name_;
  std::vector<std::unique_ptr<TComponent>> components_;
};

// A visible element with bounds in logical pixels (96 DPI), relative to its
// parent's client area.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  int Left() const noexcept { return left_; }
  int Top() const noexcept { return top_; }
  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  void SetBounds(int left, int top, int width, int height);

  TWinControl* Parent() const noexcept { return parent_; }
  void SetParent(TWinControl* parent);

  NativeControl* Native() const noexcept { return native_.get(); }

  // What screen readers say for a control that no label on screen names: a
  // short name, and what the control holds.
  void DescribeForScreenReaders(const String& name, const String& description);

 protected:
  // Makes the native control once the parent's native window exists.
  virtual void CreateNative() = 0;
  void SetNative(std::unique_ptr<NativeControl> native);
  friend class TWinControl;

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TWinControl* parent_ = nullptr;
  String accessibleName_, accessibleDescription_;  // until the native exists
  std::unique_ptr<NativeControl> native_;
};

// A control that can take the keyboard focus and hold other controls.
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  int TabOrder() const noexcept { return tabOrder_; }
  void SetTabOrder(int tabOrder) { tabOrder_ = tabOrder; }
  const std::vector<TControl*>& Controls() const noexcept { return controls_; }
  bool Focused() const;
  void SetFocus();

 protected:
  // Creates the native controls of every child, then orders them for Tab.
  void CreateChildren();

 private:
  friend class TControl;
  int tabOrder_ = -1;
  std::vector<TControl*> controls_;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  String Caption() const;
  void SetCaption(const String& caption);

 protected:
  // As on Windows, a label names the control created after it for screen
  // readers.
  void CreateNative() override;

 private:
  String caption_;
};

class TEdit : public TWinControl {
 public:
  using TWinControl::TWinControl;
  String Text() const;
  void SetText(const String& text);

 protected:
  void CreateNative() override;

 private:
  String text_;  // until the native control exists
};

class TButton : public TWinControl {
 public:
  using TWinControl::TWinControl;
  String Caption() const;
  void SetCaption(const String& caption);
  TNotifyEvent OnClick;
  // Runs OnClick as a user's click would, errors handled by the application.
  void Click();

 protected:
  void CreateNative() override;

 private:
  String caption_;
};

// The lines of a multi-line text box.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  virtual String Strings(int index) const = 0;
  virtual void Clear() = 0;
  // Appends text as one line; a text holding line breaks (CRLF or LF) shows
  // as several lines.
  virtual void Add(const String& text) = 0;
  // All lines, each ended by CRLF.
  String Text() const;
};

class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;
  TStrings* const Lines;

 protected:
  void CreateNative() override;

 private:
  std::unique_ptr<TStrings> lines_;
};

// Tells the layout reader which of a form's fields and methods a stored
// layout may name.
class TPublisher {
 public:
  template <class T>
  void Field(const String& name, T*& field) {
    fields_.push_back({name, [&field](TComponent* c) {
                         field = dynamic_cast<T*>(c);
                         return field != nullptr;
                       }});
  }
  void Method(const String& name, TNotifyEvent handler) {
    methods_.push_back({name, std::move(handler)});
  }

  struct FieldBinding {
    String name;
    std::function<bool(TComponent*)> bind;  // false when the kind is wrong
  };
  struct MethodBinding {
    String name;
    TNotifyEvent handler;
  };
  const std::vector<FieldBinding>& Fields() const noexcept { return fields_; }
  const std::vector<MethodBinding>& Methods() const noexcept { return methods_; }

 private:
  std::vector<FieldBinding> fields_;
  std::vector<MethodBinding> methods_;
};

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  String Caption() const;
  void SetCaption(const String& caption);
  // A form's bounds are its window's position and client size.
  int ClientWidth() const noexcept { return Width(); }
  int ClientHeight() const noexcept { return Height(); }
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor color) { color_ = color; }
  const TFont& Font() const noexcept { return font_; }
  void SetFont(const TFont& font) { font_ = font; }
  int TextHeight() const noexcept { return textHeight_; }
  void SetTextHeight(int height) { textHeight_ = height; }

  // The native window, which owns dialogs shown for this form.
  HWND Handle() const;
  void Show();
  void Close();
  bool Visible() const;

  // The class name a stored layout gives for this form, such as u"TForm9".
  virtual String ClassName() const = 0;

 protected:
  // Names the fields and methods a stored layout binds.
  virtual void DeclarePublished(TPublisher& publisher) = 0;
  // Runs once the stored layout has been read and the published fields
  // bound, before the window is created: where a form sets what its layout
  // cannot hold.
  virtual void Loaded() {}
  void CreateNative() override;

 private:
  friend class TApplication;
  friend void BuildFormFromLayout(TForm& form, std::string_view text);
  // Reads the layout stored under the upper-cased class name, builds the
  // components, binds them and creates the native window. Raises
  // ELayoutError, and leaves nothing half-built, when the layout is wrong.
  void ReadStoredLayout();

  String caption_;
  TColor color_ = clBtnFace;
  TFont font_;
  int textHeight_ = 0;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  // Whether the main form's window has the program's taskbar button. Both
  // backends give every form's window a button of its own, so nothing reads
  // this: the program's start sets it to say what it relies on.
  bool MainFormOnTaskBar = false;

  // Creates a form of class T owned by the application and stores it in
  // reference. The first form created becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>(this);
    T* created = form.get();
    AdoptForm(std::move(form));
    reference = created;
  }

  TForm* MainForm() const noexcept { return mainForm_; }
  // Shows the main form and runs the message loop until it closes.
  void Run();
  // Handles the messages waiting now and returns.
  void ProcessMessages();
  // Shows an error that escaped an event handler to the user; the program
  // goes on.
  void HandleException(const std::exception& error);
  void HandleException();  // for the exception being handled now

 private:
  void AdoptForm(std::unique_ptr<TForm> form);
  TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

// The text of a resource stored in the program under name, such as a form's
// layout. Raises ELayoutError when there is none.
std::string LoadResourceText(const String& name);
