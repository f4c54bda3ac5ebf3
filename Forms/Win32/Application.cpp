// The application's message loop, its error box, and the layouts stored in
// the program as resources, on Win32.
#include "WinApi.h"  // before the common controls, which build on it

#include <commctrl.h>

#include "FormWindow.h"

namespace {

// What Tab, the arrow keys and Space do in a form is the dialog manager's
// work; everything else goes to the window it is for.
void DispatchMessageOf(MSG& message) {
  const FormWindow* form = FormWindow::Containing(message.hwnd);
  if (form && IsDialogMessageW(form->Window(), &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// The program's file name without folder and extension, as message boxes
// are titled.
String ProgramTitle() {
  String path(MAX_PATH, u'\0');
  const DWORD length = GetModuleFileNameW(
      nullptr, reinterpret_cast<LPWSTR>(path.data()), MAX_PATH);
  path.resize(length);
  const std::size_t nameStart = path.find_last_of(u"\\/") + 1;  // npos + 1 is 0
  const std::size_t extension = path.rfind(u'.');
  const std::size_t nameEnd =
      extension != String::npos && extension > nameStart ? extension : path.size();
  return path.substr(nameStart, nameEnd - nameStart);
}

}  // namespace

void TApplication::Initialize() {
  // The standard controls in their current look (version 6 of the common
  // controls, which the program's manifest asks for).
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageOf(message);
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Left for the message loop, which ends on it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchMessageOf(message);
  }
}

void TApplication::HandleException(const std::exception& error) {
  const String text = MessageOf(error);
  MessageBoxW(mainForm_ ? mainForm_->Handle() : nullptr, PWideChar(text),
              PWideChar(ProgramTitle()), MB_OK | MB_ICONSTOP);
}

std::string LoadResourceText(const String& name) {
  const HMODULE program = GetModuleHandleW(nullptr);
  const HRSRC resource = FindResourceW(program, PWideChar(name), RT_RCDATA);
  if (!resource) throw ELayoutError(u"Resource " + name + u" not found", 0);
  const HGLOBAL loaded = LoadResource(program, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) RaiseLastOSError();
  return std::string(static_cast<const char*>(data),
                     SizeofResource(program, resource));
}
