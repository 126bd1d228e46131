/*
 * Checks how shell settings are put together from four layers: the build's defaults, a JSON file,
 * VELMORA_* variables and the command line, each stronger than the one before. The tests apply
 * layers to a fixed baseline, then read the result both as typed fields and as one text line per
 * key that names the winning layer and its origin. A layer with an error is refused as a whole and
 * leaves the earlier values in place. The last test changes process-wide environment variables and
 * puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "desktop/SettingsLayers.h"
#include "support/TempDir.h"

namespace velmora::desktop {
namespace {

using velmora::testing::TempDir;

// Overrides the fields that the tests compare, so the expected values do not depend on how this
// binary was configured. Width 360 and debug false are the marks of a layer that was not applied.
core::ShellSettings Build() {
  core::ShellSettings build = core::ShellSettings::FromBuild();
  build.environment = "DevLocal";
  build.stagingHost = "stage.build";
  build.isDebug = false;
  build.windowWidth = 360;
  return build;
}

// A lookup of VELMORA_* variables from a map, as getenv answers.
std::function<const char*(const char*)> Variables(const std::map<std::string, std::string>& set) {
  // The map is captured by reference and the returned pointers point into it, so it must outlive
  // the lookup and stay unchanged. A null pointer means the variable is not set, which differs
  // from one set to an empty string.
  return [&set](const char* name) -> const char* {
    auto found = set.find(name);
    return found == set.end() ? nullptr : found->second.c_str();
  };
}

SettingsLayers::InForceLine LineOf(const SettingsLayers& layers, const std::string& key) {
  for (const auto& line : layers.InForce()) {
    if (line.key == key) return line;
  }
  // Records the failure without ending the test. The empty line returned next lets the caller's
  // own comparisons run without a special case.
  ADD_FAILURE() << "no line for " << key;
  return {};
}

TEST(SettingsLayersTest, TheCommandLineWinsOverTheEnvironmentOverTheFileOverTheBuild) {
  struct Case {
    std::string key;
    std::string file;  // the settings file's JSON; "" = no file layer
    std::map<std::string, std::string> environment;
    // No value means the option was not given, which an empty string could not express.
    std::optional<std::string> commandLine;
    std::string value;
    SettingSource source;
  };
  // With 360 in the build, 800 in the file, 900 in the environment and 1000 on the command line,
  // the result is 1000 from CommandLine. Without the last it is 900 from Environment, and with the
  // file alone 800 from File.
  const std::vector<Case> cases = {
      {"windowWidth", "", {}, std::nullopt, "360", SettingSource::Build},
      {"windowWidth", R"({"windowWidth": 800})", {}, std::nullopt, "800", SettingSource::File},
      {"windowWidth",
       "",
       {{"VELMORA_WINDOW_WIDTH", "900"}},
       std::nullopt,
       "900",
       SettingSource::Environment},
      {"windowWidth",
       R"({"windowWidth": 800})",
       {{"VELMORA_WINDOW_WIDTH", "900"}},
       std::nullopt,
       "900",
       SettingSource::Environment},
      {"windowWidth", R"({"windowWidth": 800})", {}, "1000", "1000", SettingSource::CommandLine},
      {"windowWidth",
       R"({"windowWidth": 800})",
       {{"VELMORA_WINDOW_WIDTH", "900"}},
       "1000",
       "1000",
       SettingSource::CommandLine},
      // A stronger layer's false beats a weaker layer's true.
      {"debug",
       R"({"debug": true})",
       {{"VELMORA_IS_DEBUG", "0"}},
       std::nullopt,
       "false",
       SettingSource::Environment},
      {"debug",
       "",
       {{"VELMORA_IS_DEBUG", "true"}},
       std::nullopt,
       "true",
       SettingSource::Environment},
      {"debug",
       R"({"debug": false})",
       {{"VELMORA_IS_DEBUG", "1"}},
       "false",
       "false",
       SettingSource::CommandLine},
      {"environment",
       R"({"environment": "Staging"})",
       {},
       std::nullopt,
       "Staging",
       SettingSource::File},
      {"environment",
       R"({"environment": "Staging"})",
       {{"VELMORA_ENVIRONMENT", "DevLive"}},
       "Production",
       "Production",
       SettingSource::CommandLine},
      // A layer that does not name a key leaves the weaker layer's value.
      {"stagingHost",
       R"({"stagingHost": "stage.file"})",
       {{"VELMORA_IS_DEBUG", "1"}},
       std::nullopt,
       "stage.file",
       SettingSource::File},
      {"stagingHost",
       "",
       {{"VELMORA_HOST_STAGING", "stage.env"}},
       std::nullopt,
       "stage.env",
       SettingSource::Environment},
      {"loadIsDirect", R"({"loadIsDirect": true})", {}, std::nullopt, "true", SettingSource::File},
      {"devPageHost",
       "",
       {{"VELMORA_DEV_PAGE_HOST", "pages.lan"}},
       std::nullopt,
       "pages.lan",
       SettingSource::Environment},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.file);
    SettingsLayers layers(Build());
    if (!c.file.empty()) {
      ASSERT_TRUE(layers.ApplyFileText(c.file, "/cfg/settings.json"));
    }
    // Applied even when the map is empty: the lookup then answers null for each name, and the
    // weaker layer's value and source must survive. Layers go on weakest first; no case tries
    // another order.
    ASSERT_TRUE(layers.ApplyEnvironment(Variables(c.environment)));
    if (c.commandLine) {
      // The command line uses the setting's key, such as windowWidth, and not the variable's name,
      // and passes its value as text.
      ASSERT_TRUE(layers.ApplyCommandLine(c.key, *c.commandLine));
    }
    const auto line = LineOf(layers, c.key);
    EXPECT_EQ(line.value, c.value);
    EXPECT_EQ(line.source, c.source);
  }
}

TEST(SettingsLayersTest, TheSettingsReachTheShellsFieldsAndNameTheirOrigin) {
  SettingsLayers layers(Build());
  ASSERT_TRUE(layers.ApplyFileText(R"({"windowWidth": 1024, "windowHeight": 768, "debug": true})",
                                   "/cfg/settings.json"));
  // A named map, because the lookup made from it holds only a reference.
  const std::map<std::string, std::string> variables = {{"VELMORA_ENVIRONMENT", "Staging"}};
  ASSERT_TRUE(layers.ApplyEnvironment(Variables(variables)));
  EXPECT_EQ(layers.Settings().windowWidth, 1024);
  EXPECT_EQ(layers.Settings().windowHeight, 768);
  EXPECT_TRUE(layers.Settings().isDebug);
  EXPECT_EQ(layers.Settings().environment, "Staging");
  // The origin is the file's path for the file layer, the variable's name for the environment, and
  // empty for a value from the build.
  EXPECT_EQ(LineOf(layers, "debug").origin, "/cfg/settings.json");
  EXPECT_EQ(LineOf(layers, "environment").origin, "VELMORA_ENVIRONMENT");
  EXPECT_EQ(LineOf(layers, "devLocalHost").origin, "");
  std::vector<std::string> keys;
  for (const auto& line : layers.InForce()) keys.push_back(line.key);
  // InForce reports the keys in the same order as Keys(), with none left out or repeated.
  EXPECT_EQ(keys, SettingsLayers::Keys());
}

TEST(SettingsLayersTest, AnUnknownKeyIsRefusedByNameAndTheLayerIsNotApplied) {
  SettingsLayers layers(Build());
  // The valid "debug" stands before the unknown key, so code that applied entries while reading
  // them would leave debug switched on.
  const auto refused =
      layers.ApplyFileText(R"({"debug": true, "windowsize": 800})", "/cfg/settings.json");
  ASSERT_FALSE(refused);
  // Position 0 means the message starts with this text. The rest of the key list is not compared,
  // so a new key further on does not break the test.
  EXPECT_EQ(refused.Message().find("the settings file /cfg/settings.json has an unknown key "
                                   "\"windowsize\"; the keys are environment, "),
            0u)
      << refused.Message();
  EXPECT_FALSE(layers.Settings().isDebug);  // not half applied
  EXPECT_EQ(LineOf(layers, "debug").source, SettingSource::Build);
  EXPECT_FALSE(layers.ApplyCommandLine("frob", "1"));
}

TEST(SettingsLayersTest, AMalformedFileOrBadValueIsOneLineNamingTheFileAndChangesNothing) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string file = "the settings file /cfg/settings.json";
  // The first four texts are empty, cut short, or valid JSON that is not an object. In the others
  // the message quotes strings but shows numbers bare, and "640" in quotes is refused because the
  // file needs a real number. The last case pairs a valid width of 800 with a bad host, so a
  // half-applied file would show.
  const std::vector<Case> cases = {
      {"", file + " is not a JSON object"},
      {"{\"debug\": true", file + " is not a JSON object"},
      {"[1]", file + " is not a JSON object"},
      {"\"debug\"", file + " is not a JSON object"},
      {R"({"debug": "yes"})", file + ": \"debug\" must be true or false (or 1 or 0), not \"yes\""},
      {R"({"windowWidth": 100})", file + ": \"windowWidth\" must be a whole number of pixels from "
                                         "200 to 7680, not 100"},
      {R"({"windowWidth": 800.5})", file +
                                        ": \"windowWidth\" must be a whole number of pixels from "
                                        "200 to 7680, not 800.5"},
      {R"({"windowHeight": "640"})", file + ": \"windowHeight\" must be a whole number of pixels "
                                            "from 200 to 7680, not \"640\""},
      {R"({"environment": "Live"})",
       file + ": \"environment\" must be DevLocal, DevLive, Staging or Production, not \"Live\""},
      {R"({"windowWidth": 800, "stagingHost": "https://x.example"})",
       file + ": \"stagingHost\" must be a plain host name or IPv4 address (no scheme, port or "
              "path), not \"https://x.example\""},
  };
  for (const auto& c : cases) {
    SettingsLayers layers(Build());
    const auto refused = layers.ApplyFileText(c.text, "/cfg/settings.json");
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.Message(), c.message);
    EXPECT_EQ(refused.Party(), "settings");
    // The build's 360 must remain, even in the case whose own width was valid.
    EXPECT_EQ(layers.Settings().windowWidth, 360) << c.text;
  }
}

TEST(SettingsLayersTest, ABadVariableIsRefusedNamingIt) {
  // The file needs typed JSON, but variables are always text, so "12a" must fail as a whole and
  // not be read as 12. An empty value is a bad value, not a missing variable. In the last case the
  // valid width of 900 must be dropped along with the bad host.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"VELMORA_IS_DEBUG", "maybe"}},
       "VELMORA_IS_DEBUG must be true or false (or 1 or 0), not \"maybe\""},
      {{{"VELMORA_WINDOW_WIDTH", "12a"}},
       "VELMORA_WINDOW_WIDTH must be a whole number of pixels from 200 to 7680, not \"12a\""},
      {{{"VELMORA_WINDOW_HEIGHT", ""}},
       "VELMORA_WINDOW_HEIGHT must be a whole number of pixels from 200 to 7680, not \"\""},
      {{{"VELMORA_HOST_PRODUCTION", "api.example/x"}, {"VELMORA_WINDOW_WIDTH", "900"}},
       "VELMORA_HOST_PRODUCTION must be a plain host name or IPv4 address (no scheme, port or "
       "path), not \"api.example/x\""},
  };
  for (const auto& [variables, message] : cases) {
    SettingsLayers layers(Build());
    const auto refused = layers.ApplyEnvironment(Variables(variables));
    ASSERT_FALSE(refused) << message;
    EXPECT_EQ(refused.Message(), message);
    EXPECT_EQ(layers.Settings().windowWidth, 360);
  }
}

TEST(SettingsLayersTest, AMissingFileIsNoLayerAndAPresentOneIsRead) {
  TempDir dir;
  SettingsLayers layers(Build());
  // A missing file counts as success and leaves the source as Build, so users without a settings
  // file see no error.
  EXPECT_TRUE(layers.ApplyFile(dir.Path() / "none.json"));
  EXPECT_EQ(LineOf(layers, "windowWidth").source, SettingSource::Build);
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // ApplyFile reads it.
  std::ofstream(dir.Path() / "settings.json") << R"({"windowWidth": 480})";
  EXPECT_TRUE(layers.ApplyFile(dir.Path() / "settings.json"));
  EXPECT_EQ(layers.Settings().windowWidth, 480);
  EXPECT_EQ(LineOf(layers, "windowWidth").origin, (dir.Path() / "settings.json").string());
}

TEST(SettingsLayersTest, TheFileIsInTheUsersConfigFolder) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const bool hadConfig = oldConfig != nullptr;
  // Saved as copies, since setenv may invalidate the pointers from getenv. hadConfig separates a
  // variable that was not set from one that was empty.
  const std::string savedConfig = hadConfig ? oldConfig : "";
  const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // The checks here are EXPECT and not ASSERT, so a failure still runs on to the lines that
  // restore the environment.
  EXPECT_EQ(SettingsLayers::DefaultFile(), "/cfg/velmora-shell/settings.json");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the base directories say
  EXPECT_EQ(SettingsLayers::DefaultFile(), "/home/someone/.config/velmora-shell/settings.json");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsLayers::DefaultFile(), "/home/someone/.config/velmora-shell/settings.json");
  setenv("HOME", "relative", 1);
  // With neither variable giving an absolute folder there is no place for the file, and the empty
  // path says so. ApplyFile accepts that path as a missing file.
  EXPECT_EQ(SettingsLayers::DefaultFile(), "");
  SettingsLayers layers(Build());
  EXPECT_TRUE(layers.ApplyFile(SettingsLayers::DefaultFile()));  // no file, no layer
  setenv("HOME", savedHome.c_str(), 1);
  // If the variable was not set before, nothing is left to do, because the unsetenv above already
  // removed it.
  if (hadConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

}  // namespace
}  // namespace velmora::desktop
