// Every place a program may write to without being told where, made fresh
// and empty for as long as this object lives: the home folder, the XDG base
// folders, the temporary folder, the working folder, and what the process
// prints. Then a test can see what a run left there.
#pragma once

#include <string>
#include <vector>

#include "ScopedEnvironment.h"
#include "TempDir.h"

class PrivatePlaces {
 public:
  PrivatePlaces();
  // Puts everything back as it was.
  ~PrivatePlaces();
  PrivatePlaces(const PrivatePlaces&) = delete;
  PrivatePlaces& operator=(const PrivatePlaces&) = delete;

  // Every file and folder that has appeared in the places so far.
  std::vector<std::string> Written() const;
  // What the process printed, on its standard output and error, so far.
  std::string Printed() const;

 private:
  TempDir places_;
  TempDir output_;
  ScopedEnvironment environment_;
  std::string savedDirectory_;
  int savedOutput_ = -1;
  int savedError_ = -1;
};

// The process's own environment, as the system sees it.
std::string ProcessEnvironment();
