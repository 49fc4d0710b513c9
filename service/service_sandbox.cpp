#include "service/service_sandbox.h"

#include <cstdio>

#include "config/config_paths.h"
#include "config/log_config.h"
#include "platform/files.h"
#include "platform/systemd_units.h"
#include "platform/win32_error.h"

namespace {

// The last line of defence behind the output limit of one command (64 MiB, which
// peaks at about 272 MiB of resident memory): a runaway service is stopped by the
// service manager instead of pressing the whole host.
constexpr const char* kMemoryMax = "512M";

}  // namespace

std::filesystem::path InstalledLogFolder() {
  logger::CManager manager;
  logger::CConf record;
  if (logger::LoadLogConfig(manager, conf::ConfigPaths::Instance().LogConfFile(), record)) {
    const logger::LogSettings settings = logger::ResolveLogSettings(record);
    if (settings.ok) return std::filesystem::path(settings.fullPath).parent_path();
  }
  return std::filesystem::path(conf::ConfigPaths::Instance().LogFolder()).parent_path();
}

std::vector<std::string> SandboxSettings(const std::filesystem::path& persistentDataFolder,
                                         const std::filesystem::path& logFolder,
                                         const std::filesystem::path& metricsFolder) {
  // "a/b/" as "a/b": the folder itself, in the form systemd prints it back.
  const auto folder = [](const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
  };
  std::vector<std::string> settings = {
      "UMask=0027",
      "NoNewPrivileges=yes",
      "ProtectSystem=strict",
      "ReadWritePaths=" + platform::QuoteExecProgram(folder(persistentDataFolder)) + " " +
          platform::QuoteExecProgram(folder(logFolder)),
  };
  // The metrics folder, where it exists ("-": none is fine).
  if (!metricsFolder.empty())
    settings.push_back("ReadWritePaths=-" + platform::QuoteExecProgram(folder(metricsFolder)));
  const std::vector<std::string> confinement = {
      "ProtectHome=yes",
      "PrivateTmp=yes",
      "PrivateDevices=yes",
      // Implied by the settings around it; said outright so that an offline look at the
      // unit file (systemd-analyze security --offline) judges it as systemd runs it.
      "PrivateMounts=yes",
      "PrivateUsers=yes",
      "ProtectHostname=yes",
      "ProtectClock=yes",
      "ProtectKernelTunables=yes",
      "ProtectKernelModules=yes",
      "ProtectKernelLogs=yes",
      "ProtectControlGroups=yes",
      "ProtectProc=invisible",
      "ProcSubset=pid",
      "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6",
      "RestrictNamespaces=yes",
      "LockPersonality=yes",
      "MemoryDenyWriteExecute=yes",
      "RestrictRealtime=yes",
      "RestrictSUIDSGID=yes",
      "RemoveIPC=yes",
      "SystemCallArchitectures=native",
      "SystemCallFilter=@system-service",
      "SystemCallFilter=~@privileged @resources",
      "SystemCallErrorNumber=EPERM",
      "CapabilityBoundingSet=",
      "AmbientCapabilities=",
      // A core dump would hold the decrypted password of the login in progress.
      "LimitCORE=0",
      std::string("MemoryMax=") + kMemoryMax,
  };
  settings.insert(settings.end(), confinement.begin(), confinement.end());
  return settings;
}

std::uint32_t CheckOnlyRootMayChangeProgram(const std::filesystem::path& program) {
  // Like OpenSSH's StrictModes: the file and every folder on its way, since a user
  // who can replace any of them chooses what root runs at boot.
  std::filesystem::path path;
  if (const std::uint32_t error = platform::FindPathOthersMayChange(program, path); error != 0) return error;
  if (path.empty()) return 0;
  std::printf(
      "%s can be changed by a user other than root, and the service would run %s as root at boot: "
      "make it owned by root and writable by root only.\n",
      path.c_str(), program.c_str());
  return platform::kErrorAccessDenied;
}

std::uint32_t CheckServiceCanSeeProgram(const std::filesystem::path& program) {
  const auto hidden = platform::FolderHiddenFromService(program);
  if (!hidden) return 0;
  std::printf(
      "%s lies below %s, which the service's sandbox hides from it (%s), so the service could not start: "
      "put the program folder elsewhere, such as /opt/tidewatch.\n",
      program.c_str(), hidden->folder.c_str(), hidden->setting.c_str());
  return platform::kErrorAccessDenied;
}
