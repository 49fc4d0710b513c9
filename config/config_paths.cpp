/*
 * Derives the program's folders and files from the path of its executable. ExeFile leads to
 * ExeFolder, FoldersOf joins that with the installed layout, and the file getters append a name to
 * a folder. Each getter keeps its result in a slot of its own, so asking for one file also fills
 * the slots of the folders it is built from.
 */
#include "config/config_paths.h"

#include <filesystem>
#include <functional>

#include "config/layout.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace conf {
namespace {

// Exclusive bound: 258 units pass, 259 give an empty result.
constexpr std::size_t kMaxAbsolutePath = 259;

// Folder + relative part, with "." and ".." worked out as a full-path call does; an
// absolute part stands as it is.
std::string FullPath(const std::string& folder, std::string_view relative) {
  // Works on the text alone, without following links: "/opt/x/bin/" with "../conf/" becomes
  // "/opt/x/conf/". A trailing slash survives.
  return (std::filesystem::path(folder) / relative).lexically_normal().string();
}

const std::string& Cached(std::string& slot, const std::function<std::string()>& compute) {
  if (slot.empty()) slot = compute();
  return slot;
}

}  // namespace

LayoutFolders FoldersOf(const Layout& layout, const std::string& exeFolder) {
  // The order must match the members of LayoutFolders; all are strings, so the compiler would not
  // notice a swap.
  return {FullPath(exeFolder, layout.confFolder), FullPath(exeFolder, layout.persistentDataFolder),
          FullPath(exeFolder, layout.logFolder), FullPath(exeFolder, layout.metricsFolder)};
}

ConfigPaths& ConfigPaths::Instance() {
  static ConfigPaths paths;
  return paths;
}

std::string ConfigPaths::ExeFile() {
  return Cached(exeFile_, [] { return platform::ExecutablePath().string(); });
}

std::string ConfigPaths::ExeFolder() {
  return Cached(exeFolder_, [this] {
    const std::string file = ExeFile();
    // parent_path drops the final slash, so it is put back for joining names. An unknown
    // executable stays empty instead of turning into "/", the root folder.
    return file.empty() ? std::string() : std::filesystem::path(file).parent_path().string() + "/";
  });
}

std::string ConfigPaths::ConfFolder() {
  return Cached(confFolder_, [this] { return FoldersOf(kInstalledLayout, ExeFolder()).conf; });
}

std::string ConfigPaths::LogConfFile() {
  // Plain concatenation: the slash between folder and name has to come from the layout's own
  // value.
  return Cached(logConfFile_, [this] { return ConfFolder() + "log.yml"; });
}

std::string ConfigPaths::ServerConfFile() {
  return Cached(serverConfFile_, [this] { return ConfFolder() + "server.yml"; });
}

std::string ConfigPaths::CommandConfFile() {
  return Cached(commandConfFile_, [this] { return ConfFolder() + "command.yml"; });
}

std::string ConfigPaths::PersistentDataFolder() {
  return Cached(persistentDataFolder_, [this] { return FoldersOf(kInstalledLayout, ExeFolder()).persistentData; });
}

std::string ConfigPaths::PersistentDataFile() {
  return Cached(persistentDataFile_, [this] { return PersistentDataFolder() + "command.yml"; });
}

std::string ConfigPaths::HealthStateFile() {
  return Cached(healthStateFile_, [this] { return PersistentDataFolder() + "health.yml"; });
}

std::string ConfigPaths::LogFolder() {
  return Cached(logFolder_, [this] { return FoldersOf(kInstalledLayout, ExeFolder()).log; });
}

std::string ConfigPaths::MetricsFolder() {
  return Cached(metricsFolder_, [this] { return FoldersOf(kInstalledLayout, ExeFolder()).metrics; });
}

std::string ResolvePath(const std::string& path) {
  // An empty path counts as relative and so yields the program folder.
  if (std::filesystem::path(path).is_relative()) return FullPath(ConfigPaths::Instance().ExeFolder(), path);
  // Counted in UTF-16 code units, as every other length limit of the settings.
  return platform::Utf16Length(path) < kMaxAbsolutePath ? path : std::string();
}

}  // namespace conf
