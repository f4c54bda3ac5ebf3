#include "FormWindow.h"

#include <algorithm>

#include "Dpi.h"

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// An unowned window with a taskbar button of its own.
constexpr DWORD kFormExStyle = WS_EX_APPWINDOW;

// The program's icon, if it carries one, at the size the system asks for.
HICON ProgramIcon(int widthMetric, int heightMetric) noexcept {
  return static_cast<HICON>(LoadImageW(
      GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON,
      GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric), LR_SHARED));
}

ATOM RegisterFormClass(WNDPROC windowProc) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = ProgramIcon(SM_CXICON, SM_CYICON);
  windowClass.hIconSm = ProgramIcon(SM_CXSMICON, SM_CYSMICON);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"TavrelForm";
  return RegisterClassExW(&windowClass);
}

// The forms' window class, registered by the first form window made.
ATOM formClass = 0;

ATOM FormClass(WNDPROC windowProc) {
  if (!formClass) formClass = RegisterFormClass(windowProc);
  if (!formClass) RaiseLastOSError();
  return formClass;
}

HWND CreateFormWindow(const TForm& form, WNDPROC windowProc) {
  const HWND window = CreateWindowExW(
      kFormExStyle, MAKEINTATOM(FormClass(windowProc)),
      PWideChar(form.Caption()), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr),
      nullptr);
  if (!window) RaiseLastOSError();
  return window;
}

GdiHandle<HFONT> CreateFormFont(const TFont& font, UINT dpi) {
  LOGFONTW logFont{};
  logFont.lfHeight = ScaleToDpi(font.Height, dpi);
  logFont.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  logFont.lfItalic = font.Italic;
  logFont.lfUnderline = font.Underline;
  logFont.lfStrikeOut = font.StrikeOut;
  logFont.lfCharSet = static_cast<BYTE>(font.Charset);
  const std::size_t nameLength =
      std::min<std::size_t>(font.Name.size(), LF_FACESIZE - 1);
  std::copy_n(font.Name.begin(), nameLength, logFont.lfFaceName);
  GdiHandle<HFONT> created(CreateFontIndirectW(&logFont));
  if (!created) RaiseLastOSError();
  return created;
}

// A label is as wide as its caption needs in the font it shows here, which
// may be wider than the one its layout was made with.
int LabelWidth(HWND label, HFONT font, int width) {
  const String caption = WindowText(label);
  const HDC context = GetDC(label);
  if (!context) return width;
  const HGDIOBJ previous = SelectObject(context, font);
  SIZE extent{};
  GetTextExtentPoint32W(context, PWideChar(caption), static_cast<int>(caption.size()),
                        &extent);
  SelectObject(context, previous);
  ReleaseDC(label, context);
  return std::max<int>(width, extent.cx);
}

// Calls action for every control inside parent, nested ones included.
template <class Action>
void ForEachControl(const TWinControl& parent, const Action& action) {
  for (TControl* control : parent.Controls()) {
    action(*control);
    if (const auto* container = dynamic_cast<const TWinControl*>(control))
      ForEachControl(*container, action);
  }
}

FormWindow* FormWindowOf(const TForm& form) noexcept {
  return static_cast<FormWindow*>(form.Native());
}

}  // namespace

FormWindow::FormWindow(TForm& form)
    : form_(form),
      window_(CreateFormWindow(form, &FormWindow::WindowProc)),
      dpi_(WindowDpi(window_)) {
  // From here on the window's messages reach this object.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetBounds(form.Left(), form.Top(), form.ClientWidth(), form.ClientHeight());
}

FormWindow::~FormWindow() {
  if (!window_) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

FormWindow* FormWindow::Containing(HWND window) noexcept {
  const HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
  if (!root || !formClass || GetClassWord(root, GCW_ATOM) != formClass)
    return nullptr;
  return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

void FormWindow::Layout() {
  GdiHandle<HFONT> font = CreateFormFont(form_.Font(), dpi_);
  ForEachControl(form_, [&](const TControl& control) {
    const HWND window = WindowOf(control.Native());
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    int width = ScaleToDpi(control.Width(), dpi_);
    if (dynamic_cast<const TLabel*>(&control))
      width = LabelWidth(window, font.get(), width);
    MoveWindow(window, ScaleToDpi(control.Left(), dpi_),
               ScaleToDpi(control.Top(), dpi_), width,
               ScaleToDpi(control.Height(), dpi_), TRUE);
  });
  // Only now does no control use the previous font.
  font_ = std::move(font);
}

void FormWindow::Focus(HWND child) {
  focus_ = child;
  if (GetActiveWindow() == window_) ::SetFocus(child);
}

void FormWindow::SetBounds(int /*left*/, int /*top*/, int width, int height) {
  RECT bounds{0, 0, ScaleToDpi(width, dpi_), ScaleToDpi(height, dpi_)};
  AdjustWindowRectForDpi(bounds, kFormStyle, kFormExStyle, dpi_);
  SetWindowPos(window_, nullptr, 0, 0, bounds.right - bounds.left,
               bounds.bottom - bounds.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

String FormWindow::Text() const { return WindowText(window_); }

void FormWindow::SetText(const String& text) { SetWindowString(window_, text); }

LRESULT CALLBACK FormWindow::WindowProc(HWND window, UINT message,
                                        WPARAM wParam, LPARAM lParam) {
  auto* self =
      reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  // An exception must not unwind through the system's frames.
  try {
    return self->Dispatch(message, wParam, lParam);
  } catch (...) {
    Application->HandleException();
    return 0;
  }
}

LRESULT FormWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      OnActivate(wParam);
      return 0;
    case WM_SETFOCUS:
      if (focus_ && IsChild(window_, focus_)) ::SetFocus(focus_);
      return 0;
    case WM_COMMAND:
      OnCommand(wParam, lParam);
      return 0;
    case WM_NEXTDLGCTL:  // a control asks for the focus
      if (LOWORD(lParam)) Focus(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLORSTATIC:  // a label shows the form's colour behind it
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(BackgroundBrush());
    case WM_DESTROY:
      if (Application->MainForm() == &form_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      OnDestroyed();
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

// As a dialog does: the focus leaves with the window and comes back to the
// same control.
void FormWindow::OnActivate(WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    const HWND focused = GetFocus();
    if (focused && IsChild(window_, focused)) focus_ = focused;
  } else {
    ::SetFocus(focus_ && IsChild(window_, focus_) ? focus_ : window_);
  }
}

void FormWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
  const auto sender = reinterpret_cast<HWND>(lParam);
  if (HIWORD(wParam) != BN_CLICKED || !sender) return;
  TButton* clicked = nullptr;
  ForEachControl(form_, [&](TControl& control) {
    if (WindowOf(control.Native()) == sender)
      clicked = dynamic_cast<TButton*>(&control);
  });
  if (clicked) clicked->Click();
}

void FormWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  SetWindowPos(window_, nullptr, suggested.left, suggested.top,
               suggested.right - suggested.left,
               suggested.bottom - suggested.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
}

LRESULT FormWindow::OnEraseBackground(HDC context) {
  RECT client;
  GetClientRect(window_, &client);
  FillRect(context, &client, BackgroundBrush());
  return 1;
}

HBRUSH FormWindow::BackgroundBrush() {
  const TColor color = form_.Color();
  if ((color & clSystemColor) == clSystemColor)
    return GetSysColorBrush(static_cast<int>(color & 0xFF));
  if (!colorBrush_) {
    // TColor keeps red in the low byte, as COLORREF does.
    colorBrush_.reset(CreateSolidBrush(color & 0xFFFFFF));
    if (!colorBrush_) RaiseLastOSError();
  }
  return colorBrush_.get();
}

void FormWindow::OnDestroyed() noexcept {
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  window_ = nullptr;
}

void TForm::CreateNative() {
  auto native = std::make_unique<FormWindow>(*this);
  FormWindow& window = *native;
  SetNative(std::move(native));
  CreateChildren();
  window.Layout();
}

HWND TForm::Handle() const {
  return Native() ? FormWindowOf(*this)->Window() : nullptr;
}

void TForm::Show() {
  // The first time, the window shows as the program's starter asked (such
  // as minimised from a shortcut).
  ShowWindow(Handle(), SW_SHOWDEFAULT);
  UpdateWindow(Handle());
}

void TForm::Close() { SendMessageW(Handle(), WM_CLOSE, 0, 0); }

bool TForm::Visible() const { return IsWindowVisible(Handle()); }
