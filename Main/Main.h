// The program's window: a URL box, a Start button and the log of a fetch.
#pragma once

#include "Forms.h"

class TForm9 : public TForm {
 public:
  explicit TForm9(TComponent* owner);

  TEdit* URLEdit = nullptr;
  TLabel* Label1 = nullptr;
  TButton* Button1 = nullptr;
  TMemo* Log = nullptr;

  void Button1Click(TObject* Sender);

  // Fetches URL through the system's internet client and writes every step,
  // and the error that ends it if one does, to the log.
  void Load(const String& URL);

  String ClassName() const override { return u"TForm9"; }

 protected:
  void DeclarePublished(TPublisher& publisher) override;
  // Describes the log, which no label names, for screen readers.
  void Loaded() override;
};

extern TForm9* Form9;
