// The controls of a form, as the system's standard window classes.
#include <memory>

#include "EditLines.h"
#include "Win32Control.h"

namespace {

constexpr wchar_t kCtrlA = 1;  // the character Ctrl+A types

HWND ParentWindow(const TControl& control) {
  return WindowOf(control.Parent()->Native());
}

// A text box. Ctrl+A selects all of it on every version of the system.
class EditControl : public Win32Control {
 public:
  using Win32Control::Win32Control;

 protected:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CHAR && wParam == kCtrlA) {
      SendMessageW(Window(), EM_SETSEL, 0, -1);
      return 0;
    }
    return Win32Control::Handle(message, wParam, lParam);
  }
};

// A multi-line text box that wraps words and whose lines the program reads
// and writes.
class MemoControl : public EditControl {
 public:
  explicit MemoControl(HWND parent)
      : EditControl(parent, L"EDIT",
                    WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                    WS_EX_CLIENTEDGE, String()),
        lines_(Window()) {
    // No limit but memory: a log must not stop growing at the default size.
    SendMessageW(Window(), EM_SETLIMITTEXT, 0, 0);
  }
  TStrings* Lines() override { return &lines_; }

 protected:
  // Tab and Shift+Tab move on to the next control, as in a dialog; Enter
  // stays in the box and starts a new line.
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT code = EditControl::Handle(message, wParam, lParam);
    if (message != WM_GETDLGCODE) return code;
    code &= ~DLGC_WANTTAB;
    const auto* key = reinterpret_cast<const MSG*>(lParam);
    if (key && key->message == WM_KEYDOWN && key->wParam == VK_TAB)
      code &= ~DLGC_WANTMESSAGE;
    return code;
  }

 private:
  EditLines lines_;
};

}  // namespace

void TLabel::CreateNative() {
  SetNative(std::make_unique<Win32Control>(ParentWindow(*this), L"STATIC",
                                           SS_LEFT, 0, caption_));
}

void TEdit::CreateNative() {
  SetNative(std::make_unique<EditControl>(ParentWindow(*this), L"EDIT",
                                          WS_TABSTOP | ES_AUTOHSCROLL,
                                          WS_EX_CLIENTEDGE, text_));
}

void TButton::CreateNative() {
  SetNative(std::make_unique<Win32Control>(ParentWindow(*this), L"BUTTON",
                                           WS_TABSTOP | BS_PUSHBUTTON, 0,
                                           caption_));
}

void TMemo::CreateNative() {
  SetNative(std::make_unique<MemoControl>(ParentWindow(*this)));
}

// The dialog keys move through the controls in the order of their windows,
// so the windows are put in tab order, each after the label that names it.
void OrderTabs(const std::vector<NativeControl*>& controls) {
  HWND previous = HWND_TOP;
  for (NativeControl* native : controls) {
    const auto& control = dynamic_cast<const Win32Control&>(*native);
    for (HWND window : {control.Label(), control.Window()}) {
      if (!window) continue;
      SetWindowPos(window, previous, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      previous = window;
    }
  }
}
