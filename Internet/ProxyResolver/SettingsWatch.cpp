#include "SettingsWatch.h"

#include <gio/gio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "LibproxyVersion.h"

namespace {

class NoWatch : public SettingsWatch {
 public:
  int Prepare(std::vector<pollfd>&) override { return -1; }
  bool Changed(const std::vector<pollfd>&) override { return false; }
};

// GNOME's proxy settings and those of its manual proxies, which libproxy
// reads, as GSettings signals their changes: on a main context of the
// watch's own, run here between requests.
class GnomeWatch : public SettingsWatch {
 public:
  GnomeWatch() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    for (const char* schema : {"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                               "org.gnome.system.proxy.https", "org.gnome.system.proxy.ftp",
                               "org.gnome.system.proxy.socks"})
      Watch(schema);
    g_main_context_pop_thread_default(context_);
    g_main_context_acquire(context_);
  }
  ~GnomeWatch() override {
    for (GSettings* settings : watched_) g_object_unref(settings);
    g_main_context_release(context_);
    g_main_context_unref(context_);
  }
  GnomeWatch(const GnomeWatch&) = delete;
  GnomeWatch& operator=(const GnomeWatch&) = delete;

  int Prepare(std::vector<pollfd>& waited) override {
    g_main_context_prepare(context_, &priority_);
    gint timeout = -1;
    polled_.resize(8);
    for (;;) {
      const gint needed = g_main_context_query(context_, priority_, &timeout, polled_.data(),
                                               static_cast<gint>(polled_.size()));
      const bool fitted = static_cast<std::size_t>(needed) <= polled_.size();
      polled_.resize(static_cast<std::size_t>(needed));
      if (fitted) break;
    }
    first_ = waited.size();
    for (const GPollFD& fd : polled_) waited.push_back({fd.fd, static_cast<short>(fd.events), 0});
    return timeout;
  }

  bool Changed(const std::vector<pollfd>& waited) override {
    for (std::size_t i = 0; i < polled_.size(); ++i)
      polled_[i].revents = static_cast<gushort>(waited[first_ + i].revents);
    if (g_main_context_check(context_, priority_, polled_.data(),
                             static_cast<gint>(polled_.size())))
      g_main_context_dispatch(context_);
    return std::exchange(changed_, false);
  }

 private:
  static void OnChanged(GSettings*, gchar*, gpointer watch) {
    static_cast<GnomeWatch*>(watch)->changed_ = true;
  }

  void Watch(const char* schemaId) {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, schemaId, TRUE) : nullptr;
    if (!schema) return;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    watched_.push_back(settings);
    g_signal_connect(settings, "changed", G_CALLBACK(OnChanged), this);
    // GSettings signals a change only of a key that was read.
    gchar** keys = g_settings_schema_list_keys(schema);
    for (gchar** key = keys; key && *key; ++key) g_variant_unref(g_settings_get_value(settings, *key));
    g_strfreev(keys);
    g_settings_schema_unref(schema);
  }

  GMainContext* context_;
  std::vector<GSettings*> watched_;
  std::vector<GPollFD> polled_;
  std::size_t first_ = 0;
  gint priority_ = 0;
  bool changed_ = false;
};

// KDE's kioslaverc files, as their folders tell of them being written,
// replaced or removed.
class KdeWatch : public SettingsWatch {
 public:
  KdeWatch() : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::set<std::string> folders;
    for (const std::filesystem::path& file : KioslavercFiles())
      folders.insert(file.parent_path().string());
    for (const std::string& folder : folders)
      inotify_add_watch(inotify_, folder.c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE);
  }
  ~KdeWatch() override {
    if (inotify_ >= 0) close(inotify_);
  }
  KdeWatch(const KdeWatch&) = delete;
  KdeWatch& operator=(const KdeWatch&) = delete;

  int Prepare(std::vector<pollfd>& waited) override {
    if (inotify_ >= 0) waited.push_back({inotify_, POLLIN, 0});
    return -1;
  }

  bool Changed(const std::vector<pollfd>&) override {
    bool changed = false;
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    for (;;) {
      const ssize_t got = read(inotify_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return changed;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        changed = changed || (event->len > 0 && std::string(event->name) == "kioslaverc") ||
                  (event->mask & IN_Q_OVERFLOW);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int inotify_;
};

}  // namespace

std::unique_ptr<SettingsWatch> WatchDesktopSettings(SessionDesktop desktop) {
  switch (desktop) {
    case SessionDesktop::Gnome:
      return std::make_unique<GnomeWatch>();
    case SessionDesktop::Kde:
      return std::make_unique<KdeWatch>();
    case SessionDesktop::None:
      break;
  }
  return std::make_unique<NoWatch>();
}
