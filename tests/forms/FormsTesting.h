// What the forms tests do with a window as a user would.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

#include "Forms.h"
#include "QtForms.h"

inline QWidget* WindowOf(const TForm& form) { return WidgetFromHandle(form.Handle()); }

// The widget of the window's control called name.
template <class Widget>
Widget* Child(const TForm& form, const char* name) {
  auto* widget = WindowOf(form)->findChild<Widget*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Shows the window and waits until it has the keyboard.
inline void ShowActive(TForm& form) {
  form.Show();
  for (int i = 0; i < 200 && !WindowOf(form)->isActiveWindow(); ++i) {
    Application->ProcessMessages();
    QThread::msleep(5);
  }
  ASSERT_TRUE(WindowOf(form)->isActiveWindow());
}

// The names of the controls the focus visits, starting where it is, as Tab
// is pressed count - 1 times.
inline std::vector<QString> FocusVisits(int count) {
  std::vector<QString> visited;
  for (int i = 0; i < count; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) break;
    visited.push_back(focused->objectName());
    if (i + 1 == count) break;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(focused, &tab);
  }
  return visited;
}
