#include "platform/systemd_units.h"

#include "platform/process.h"
#include "platform/win32_error.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr const char* kRootVariable = "TIDEWATCH_SYSTEM_ROOT";

// The tools are taken from the system's own folders, never from PATH.
std::string ToolPath(const char* tool) {
  for (const char* folder : {"/usr/bin/", "/bin/"}) {
    std::string path = std::string(folder) + tool;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string("/usr/bin/") + tool;
}

// Every systemctl run here is a request that does not wait for a job: enable,
// disable, reset-failed, show, daemon-reload, and a stop sent with --no-block whose
// end the caller watches (a stop that waited could take the unit's whole stop
// timeout). Each is a few calls to the manager, and systemctl waits up to 25 s for
// the answer to one call (the bus library's default); the limit ends a systemctl
// that hangs beyond that, without cutting off a slow reload on a loaded machine.
constexpr std::chrono::minutes kManagerRequestLimit{2};

// journalctl --update-catalog reads the catalog files and rewrites their index,
// local files only: well under a second. The limit ends one stuck on a hung disk.
constexpr std::chrono::minutes kCatalogUpdateLimit{1};

// 0 when the tool ran to a successful end; otherwise the errno of a failed start or
// wait, ETIMEDOUT when it was killed at its limit, ECANCELED when it ended
// unsuccessfully.
std::uint32_t ToolError(const ChildRun& run) {
  if (!run.started) return run.startError;
  if (run.waitError != 0) return run.waitError;
  if (!run.completed) return ETIMEDOUT;
  return run.exitCode == 0 ? 0 : ECANCELED;
}

std::string CEscape(unsigned char c) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
  return escaped;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The section name of a "[Name]" line, or nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = TrimRight(TrimLeft(line));
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The key of a "Key=value" line, or nothing for comments, blanks and others.
std::optional<std::string_view> KeyOf(std::string_view line) {
  line = TrimLeft(line);
  if (line.empty() || line.front() == '#' || line.front() == ';') return std::nullopt;
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return TrimRight(line.substr(0, equals));
}

}  // namespace

ServiceManager::ServiceManager(std::filesystem::path imageRoot) : root_(std::move(imageRoot)) {}

ServiceManager ServiceManager::Current() {
  const char* root = std::getenv(kRootVariable);
  return ServiceManager(root && *root ? std::filesystem::path(root) : std::filesystem::path());
}

std::filesystem::path ServiceManager::UnitFolder() const {
  return Offline() ? root_ / "etc/systemd/system" : std::filesystem::path("/etc/systemd/system");
}

std::filesystem::path ServiceManager::PackagedUnitFolder() const {
  return Offline() ? root_ / "usr/lib/systemd/system" : std::filesystem::path("/usr/lib/systemd/system");
}

std::filesystem::path ServiceManager::CatalogFolder() const {
  return Offline() ? root_ / "usr/local/lib/systemd/catalog" : std::filesystem::path("/usr/local/lib/systemd/catalog");
}

std::filesystem::path ServiceManager::PackagedCatalogFolder() const {
  return Offline() ? root_ / "usr/lib/systemd/catalog" : std::filesystem::path("/usr/lib/systemd/catalog");
}

std::uint32_t ServiceManager::CheckAccess() const {
  if (!Offline() && sd_booted() <= 0) return kErrorSystemdNotRunning;
  if (::access(UnitFolder().c_str(), W_OK) != 0) return AccessErrorCode(errno);
  return 0;
}

std::uint32_t ServiceManager::RunTool(const char* tool, const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit) const {
  std::vector<std::string> argv = {ToolPath(tool)};
  if (Offline()) argv.push_back("--root=" + root_.string());
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  options.output = ChildOutput::OutputDiscardedErrorsInherited;
  return ToolError(RunChild(argv, limit, options));
}

std::uint32_t ServiceManager::Systemctl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"--no-ask-password", "--quiet"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool("systemctl", all, kManagerRequestLimit);
}

std::uint32_t ServiceManager::Reload() const { return Offline() ? 0 : Systemctl({"daemon-reload"}); }

std::uint32_t ServiceManager::Journalctl(const std::vector<std::string>& args) const {
  return RunTool("journalctl", args, kCatalogUpdateLimit);
}

std::optional<std::string> ServiceManager::ActiveState(std::string_view unit) const {
  if (Offline()) return std::string("inactive");
  ChildOptions options;
  options.output = ChildOutput::OutputCapturedErrorsInherited;
  const auto run = RunChild({ToolPath("systemctl"), "--no-ask-password", "--no-pager", "show", "--property=ActiveState",
                             "--value", "--", std::string(unit)},
                            kManagerRequestLimit, options);
  if (ToolError(run) != 0) return std::nullopt;
  std::string state = run.output;
  while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
  if (state.empty()) return std::nullopt;
  return state;
}

std::string QuoteExecProgram(const std::filesystem::path& program) {
  std::string quoted = "\"";
  for (const unsigned char c : program.string()) {
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          quoted += CEscape(c);
        else
          quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

std::string ServiceUnitText(const ServiceUnit& unit) {
  std::string text;
  text += "[Unit]\n";
  text += "Description=" + unit.description + "\n";
  text += "\n[Service]\n";
  text += "Type=" + unit.type + "\n";
  text += "ExecStart=" + QuoteExecProgram(unit.program) + "\n";
  if (unit.stopTimeout.count() > 0) text += "TimeoutStopSec=" + std::to_string(unit.stopTimeout.count()) + "\n";
  for (const auto& setting : unit.serviceSettings) text += setting + "\n";
  text += "\n[Install]\n";
  text += "WantedBy=" + unit.wantedBy + "\n";
  return text;
}

std::string ApplyUnitSettings(std::string_view text, const std::vector<UnitSetting>& settings) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    const auto stop = end == std::string_view::npos ? text.size() : end;
    lines.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }

  for (const auto& setting : settings) {
    const std::string line = setting.key + "=" + setting.value;
    std::optional<std::size_t> sectionEnd;  // index after the last non-blank line of the section
    bool inSection = false;
    bool written = false;
    for (std::size_t i = 0; i < lines.size();) {
      if (const auto section = SectionOf(lines[i])) {
        inSection = *section == setting.section;
        if (inSection) sectionEnd = i + 1;
        ++i;
        continue;
      }
      if (inSection) {
        const auto key = KeyOf(lines[i]);
        if (key && *key == setting.key) {
          if (written) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
          }
          lines[i] = line;
          written = true;
        }
        if (!TrimRight(TrimLeft(lines[i])).empty()) sectionEnd = i + 1;
      }
      ++i;
    }
    if (written) continue;
    if (sectionEnd) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), line);
    } else {
      if (!lines.empty() && !TrimRight(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + setting.section + "]");
      lines.push_back(line);
    }
  }

  std::string result;
  for (const auto& line : lines) result += line + "\n";
  return result;
}

std::uint32_t AccessErrorCode(int error) {
  if (error == EACCES || error == EPERM) return kErrorAccessDenied;
  return ErrnoCode(error);
}

std::optional<SandboxHiddenFolder> FolderHiddenFromService(const std::filesystem::path& path) {
  static const SandboxHiddenFolder kHidden[] = {
      {"/home", "ProtectHome=yes"}, {"/root", "ProtectHome=yes"},   {"/run/user", "ProtectHome=yes"},
      {"/tmp", "PrivateTmp=yes"},   {"/var/tmp", "PrivateTmp=yes"},
  };
  const std::filesystem::path normal = path.lexically_normal();
  for (const auto& hidden : kHidden) {
    // Whole components only: /homeless is not below /home.
    auto part = normal.begin();
    bool below = true;
    for (const auto& component : hidden.folder) {
      if (part == normal.end() || *part != component) {
        below = false;
        break;
      }
      ++part;
    }
    if (below) return hidden;
  }
  return std::nullopt;
}

}  // namespace platform
