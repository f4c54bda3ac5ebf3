#include "Forms.h"
#include "Main.h"

int main() {
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form9);
  Application->Run();
  return 0;
}
