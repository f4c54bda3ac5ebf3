#include "Display.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>
#include <QtGlobal>

namespace {

// Set to a value that is not empty, as Qt reads its own variables.
bool IsSet(const char* variable) { return !qEnvironmentVariableIsEmpty(variable); }

// The platforms Qt tries, in order: those the user names in QT_QPA_PLATFORM
// (each maybe with options after a colon), else Qt's own choice on Linux.
// Qt takes an empty value for none.
QStringList PlatformsToTry() {
  QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (platforms.isEmpty()) platforms = QStringLiteral("wayland;xcb");
  QStringList names;
  for (const QString& platform : platforms.split(u';', Qt::SkipEmptyParts))
    names.append(platform.section(u':', 0, 0).trimmed());
  return names;
}

// Where Qt looks for platform plugins: the folder the user names, then the
// platforms folder of each plugin path.
QStringList PlatformPluginFolders() {
  QStringList folders;
  const QString named = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!named.isEmpty()) folders.append(named);
  for (const QString& path : QCoreApplication::libraryPaths())
    folders.append(path + QStringLiteral("/platforms"));
  return folders;
}

// A plugin's names are in its metadata, which is read from the file without
// loading it.
bool HasPlatformPlugin(const QString& name) {
  for (const QString& folder : PlatformPluginFolders()) {
    const QDir plugins(folder);
    for (const QString& file : plugins.entryList(QDir::Files)) {
      const QJsonObject metaData = QPluginLoader(plugins.filePath(file)).metaData();
      const QJsonArray keys =
          metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
      for (const QJsonValue& key : keys)
        if (key.toString().compare(name, Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

// Without an X display, only Qt's Wayland plugin can open a window, and
// Debian ships it in a package that nothing Qt needs pulls in. Only then
// are the plugins looked for: in an X session this costs nothing.
bool OnlyTheMissingWaylandPluginCouldServe() {
  if (IsSet("DISPLAY") || !IsSet("WAYLAND_DISPLAY")) return false;
  bool wayland = false;
  for (const QString& platform : PlatformsToTry()) {
    if (platform == QStringLiteral("xcb")) continue;
    // Another platform, or a Wayland one that is installed, is Qt's to start.
    if (!platform.startsWith(QStringLiteral("wayland")) || HasPlatformPlugin(platform))
      return false;
    wayland = true;
  }
  return wayland;
}

}  // namespace

const char* MissingDisplay() {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM"))
    return "Tavrel needs a graphical display: run it from a desktop session, or start a "
           "virtual one with `Xvfb :99 &` and set DISPLAY=:99.";
  if (OnlyTheMissingWaylandPluginCouldServe())
    return "Tavrel needs Qt's Wayland platform plugin in this Wayland session, which has "
           "no X display: install the package qt6-wayland (sudo apt-get install qt6-wayland).";
  return nullptr;
}
