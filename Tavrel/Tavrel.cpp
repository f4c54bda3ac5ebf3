#include "Forms.h"
#include "InternetWarmUp.h"
#include "Main.h"

int main() {
  QueueInternetWarmUp();
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form9);
  Application->Run();
  return 0;
}
