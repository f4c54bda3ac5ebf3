// GNOME's proxy mode and script, through GSettings: every GNOME-family
// desktop keeps them in org.gnome.system.proxy.
#include <gio/gio.h>

#include <memory>

#include "DesktopSettings.h"

namespace {

constexpr char kProxySchema[] = "org.gnome.system.proxy";

struct ObjectDeleter {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

struct StringDeleter {
  void operator()(gchar* text) const noexcept { g_free(text); }
};

struct StringListDeleter {
  void operator()(gchar** list) const noexcept { g_strfreev(list); }
};

std::string StringSetting(GSettings* settings, const char* key) {
  const std::unique_ptr<gchar, StringDeleter> value(g_settings_get_string(settings, key));
  return value ? value.get() : "";
}

std::vector<std::string> StringListSetting(GSettings* settings, const char* key) {
  const std::unique_ptr<gchar*, StringListDeleter> values(g_settings_get_strv(settings, key));
  std::vector<std::string> list;
  for (gchar** value = values.get(); value && *value; ++value) list.emplace_back(*value);
  return list;
}

class GnomeSettings : public DesktopSettings {
 public:
  GnomeSettings() : settings_(g_settings_new(kProxySchema)) {}

  // GSettings reads the settings' database afresh when it has changed,
  // with no main loop running.
  ProxySetting Current() const override {
    ProxySetting setting;
    setting.source = SettingsSource::Gnome;
    const std::string mode = StringSetting(settings_.get(), "mode");
    // Any mode but manual and auto is none to libproxy.
    if (mode != "manual") setting.scope = AnswerScope::All;
    if (mode == "auto") {
      setting.source = SettingsSource::Script;
      setting.scope = AnswerScope::ThisUrl;
      setting.scriptUrl = StringSetting(settings_.get(), "autoconfig-url");
      setting.exceptions = StringListSetting(settings_.get(), "ignore-hosts");
    }
    return setting;
  }

 private:
  std::unique_ptr<GSettings, ObjectDeleter> settings_;
};

}  // namespace

bool GnomeSettingsInstalled() {
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  if (!schemas) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, kProxySchema, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

std::unique_ptr<DesktopSettings> OpenGnomeSettings() { return std::make_unique<GnomeSettings>(); }
