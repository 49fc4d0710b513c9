#include "dialog/core/brindle_settings.h"

#include <yaml-cpp/yaml.h>

#include "config/config_paths.h"
#include "config/protected_settings_file.h"
#include "platform/secure_wipe.h"
#include "platform/win32_error.h"

namespace brindle {
namespace {

constexpr char kDefaultFactoryUser[] = "USERID";
constexpr char kDefaultFactoryPassword[] = "ZEBRA1UK";
// Second-generation controllers answer on a link-local address, third-generation ones
// on an address of the 172.16.0.0/12 range, as they leave the factory.
constexpr const char* kDefaultControllers[] = {"169.254.95.118", "172.17.0.250"};
// A settings file is a few lines; anything much larger is not one.
constexpr std::size_t kMaxSettingsFileSize = std::size_t{64} * 1024;

bool ReadScalar(const YAML::Node& node, std::string& value) {
  if (!node.IsScalar()) return false;
  platform::WipeText(value);
  value = node.Scalar();
  return true;
}

bool ReadAddresses(const YAML::Node& node, std::vector<std::string>& addresses) {
  if (!node.IsSequence()) return false;
  addresses.clear();
  for (const auto& entry : node) {
    if (!entry.IsScalar() || entry.Scalar().empty()) return false;
    addresses.push_back(entry.Scalar());
  }
  return true;
}

// Takes the values of brindle.yml's map; false for an unknown key or a value of the
// wrong shape.
bool ApplyMap(const YAML::Node& map, BrindleSettings& settings) {
  for (const auto& entry : map) {
    const std::string key = entry.first.as<std::string>();
    const bool read = key == "factoryUser"          ? ReadScalar(entry.second, settings.factoryUser)
                      : key == "factoryPassword"    ? ReadScalar(entry.second, settings.factoryPassword)
                      : key == "defaultControllers" ? ReadAddresses(entry.second, settings.defaultControllers)
                                                    : false;
    if (!read) return false;
  }
  return true;
}

}  // namespace

BrindleSettings::BrindleSettings()
    : factoryUser(kDefaultFactoryUser),
      factoryPassword(kDefaultFactoryPassword),
      defaultControllers(std::begin(kDefaultControllers), std::end(kDefaultControllers)) {}

BrindleSettings::~BrindleSettings() { platform::WipeText(factoryPassword); }

void BrindleSettings::Clear() {
  factoryUser.clear();
  platform::WipeText(factoryPassword);
  defaultControllers.clear();
}

std::string BrindleSettingsFile() { return conf::ConfigPaths::Instance().ConfFolder() + kBrindleSettingsFileName; }

std::uint32_t LoadBrindleSettings(const std::string& path, BrindleSettings& settings) {
  settings = BrindleSettings();
  const std::uint32_t code = conf::LoadProtectedSettingsFile(
      path, kMaxSettingsFileSize, [&settings](const YAML::Node& map) { return ApplyMap(map, settings); });
  if (code != 0) settings.Clear();
  return code;
}

}  // namespace brindle
