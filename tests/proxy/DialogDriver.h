// Answers the proxy sign-in dialog as a user would, each time it opens,
// while the program waits in it.
#pragma once

#include <QTimer>

#include <deque>
#include <string>
#include <vector>

struct DialogAnswer {
  // kRetry: Enter on a dialog that asks for nothing, as for a scheme the
  // program cannot use.
  enum class Action { kSignIn, kCancel, kCloseWindow, kRetry };
  Action action;
  std::string userName;  // typed over what the field holds (kSignIn)
  std::string password;
};

// What the dialog showed when it opened.
struct DialogSeen {
  std::string title;
  std::string prompt;
  std::string userNameShown;  // what the user name field held
  std::string focused;        // object name of the control with the focus
  std::string owner;          // title of the window it belongs to
  bool blocksOwner = false;   // modal to that window
};

class DialogDriver {
 public:
  // Gives the answers in order; a dialog beyond them is cancelled and
  // counted, so an unexpected challenge fails the test instead of hanging it.
  explicit DialogDriver(std::vector<DialogAnswer> answers);
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  const std::vector<DialogSeen>& Seen() const noexcept { return seen_; }
  int AnswersLeft() const noexcept { return static_cast<int>(answers_.size()); }

 private:
  void Poll();

  std::deque<DialogAnswer> answers_;
  std::vector<DialogSeen> seen_;
  QTimer timer_;
};
