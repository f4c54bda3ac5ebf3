// Whose proxy settings each session follows, and KDE's as kioslaverc holds
// them. GNOME's, read through GSettings, are in tests/desktop.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "DesktopSettings.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

namespace {

// Sets variables for as long as it lives; the others of theirs it unsets.
class SessionVariables {
 public:
  explicit SessionVariables(const std::map<std::string, std::string>& values) {
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
      environment_.Unset(name);
    for (const auto& [name, value] : values) environment_.Set(name, value);
  }

 private:
  ScopedEnvironment environment_;
};

struct SessionCase {
  const char* name;
  std::map<std::string, std::string> variables;
  SessionDesktop desktop;
};

class Session : public testing::TestWithParam<SessionCase> {};

// GNOME's settings schema is installed where the tests run.
TEST_P(Session, FollowsItsDesktopsSettings) {
  const SessionVariables session(GetParam().variables);
  EXPECT_EQ(CurrentSessionDesktop(), GetParam().desktop);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, Session,
    testing::Values(
        SessionCase{"Gnome", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, SessionDesktop::Gnome},
        SessionCase{"Ubuntu", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, SessionDesktop::Gnome},
        SessionCase{"GnomeClassic", {{"XDG_CURRENT_DESKTOP", "GNOME-Classic:GNOME"}},
                    SessionDesktop::Gnome},
        SessionCase{"GnomeFlashback", {{"XDG_CURRENT_DESKTOP", "GNOME-Flashback:GNOME"}},
                    SessionDesktop::Gnome},
        SessionCase{"Cinnamon", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, SessionDesktop::Gnome},
        SessionCase{"Mate", {{"XDG_CURRENT_DESKTOP", "MATE"}}, SessionDesktop::Gnome},
        SessionCase{"Budgie", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, SessionDesktop::Gnome},
        SessionCase{"Unity", {{"XDG_CURRENT_DESKTOP", "Unity:Unity7:ubuntu"}}, SessionDesktop::Gnome},
        SessionCase{"GnomeByOldMarker", {{"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"}},
                    SessionDesktop::Gnome},
        SessionCase{"MateByDesktopSession", {{"DESKTOP_SESSION", "mate"}}, SessionDesktop::Gnome},
        SessionCase{"Plasma", {{"XDG_CURRENT_DESKTOP", "KDE"}}, SessionDesktop::Kde},
        SessionCase{"PlasmaByOldMarker", {{"KDE_FULL_SESSION", "true"}}, SessionDesktop::Kde},
        SessionCase{"FirstKnownDesktopDecides", {{"XDG_CURRENT_DESKTOP", "KDE:GNOME"}},
                    SessionDesktop::Kde},
        SessionCase{"Xfce", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, SessionDesktop::None},
        SessionCase{"NoSession", {}, SessionDesktop::None}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

struct KdeCase {
  const char* name;
  std::string kioslaverc;
  SettingsSource source;
  std::string scriptUrl;
};

class KdeSettings : public testing::TestWithParam<KdeCase> {};

TEST_P(KdeSettings, AreReadFromKioslaverc) {
  const TempDir home;
  const SessionVariables session({{"XDG_CURRENT_DESKTOP", "KDE"},
                                  {"XDG_CONFIG_HOME", home.Path().string()},
                                  {"XDG_CONFIG_DIRS", home.File("none")}});
  std::ofstream(home.File("kioslaverc")) << GetParam().kioslaverc;
  const ProxySetting setting = OpenDesktopSettings(SessionDesktop::Kde)->Current();
  EXPECT_EQ(setting.source, GetParam().source);
  EXPECT_EQ(setting.scriptUrl, GetParam().scriptUrl);
}

INSTANTIATE_TEST_SUITE_P(
    Types, KdeSettings,
    testing::Values(
        KdeCase{"None", "[Proxy Settings]\nProxyType=0\n", SettingsSource::Kde, ""},
        KdeCase{"Manual", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://p 3128\n",
                SettingsSource::Kde, ""},
        KdeCase{"Script",
                "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://wpad.example/p.pac\n",
                SettingsSource::Script, "http://wpad.example/p.pac"},
        KdeCase{"Wpad", "[Proxy Settings]\nProxyType=3\n", SettingsSource::Script, ""},
        KdeCase{"Environment", "[Proxy Settings]\nProxyType=4\n", SettingsSource::Environment, ""},
        KdeCase{"OtherGroupsPassedOver",
                "[General]\nProxyType=2\n[Proxy Settings]\nProxyType=1\n[Other]\nProxyType=3\n",
                SettingsSource::Kde, ""},
        KdeCase{"Unset", "[Proxy Settings]\nNoProxyFor=localhost\n", SettingsSource::Kde, ""},
        KdeCase{"NoFile", "", SettingsSource::Kde, ""}),
    [](const testing::TestParamInfo<KdeCase>& info) { return std::string(info.param.name); });

}  // namespace
