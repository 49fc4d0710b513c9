#pragma once
// What the installed service may touch: the sandbox settings of its unit, the
// folders it writes, and the check that nobody but root can change the program that
// the unit makes root run at boot.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The folder of the diagnostic log as log.yml names it; the layout's log folder when
// log.yml cannot be read.
std::filesystem::path InstalledLogFolder();

// The [Service] lines that confine the service to what it needs: the network to the
// controller, the journal, its settings (read-only), the two folders it writes and,
// where it exists, the metrics folder (empty: none), which must be one that nobody but
// root can change: systemd follows a link in its place.
std::vector<std::string> SandboxSettings(const std::filesystem::path& persistentDataFolder,
                                         const std::filesystem::path& logFolder,
                                         const std::filesystem::path& metricsFolder);

// 0 when only root can change the program file and every folder above it; otherwise
// prints the first path that another user can change and returns
// kErrorAccessDenied (or the errno of a failed look-up).
std::uint32_t CheckOnlyRootMayChangeProgram(const std::filesystem::path& program);

// 0 when the service's sandbox lets it see the program; otherwise prints the program,
// the folder that hides it and the setting that does, and returns kErrorAccessDenied:
// a unit whose program the service cannot see fails every start.
std::uint32_t CheckServiceCanSeeProgram(const std::filesystem::path& program);
