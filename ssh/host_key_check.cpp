#include "ssh/host_key_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "log/logger.h"
#include "platform/errno_text.h"
#include "platform/files.h"
#include "ssh/log_line.h"
#include "ssh/session_error.h"

namespace ssh::detail {
namespace {

// The known-hosts key bit of a host key type of the session, or 0 when libssh2 has
// none for it.
int KnownHostKeyBit(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
      return 0;
  }
}

struct KnownHostsDeleter {
  void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHosts = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter>;

constexpr int kTypeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;

// A failure with libssh2's own text, logged as "<call> error. code=..., message=...".
HostKeyVerdict LibraryFailure(LIBSSH2_SESSION* session, const char* call, int fallback) {
  const int code = LastErrno(session, fallback);
  LogErrorF("%s error. code=%d, message=%s", call, code, SessionErrorText(session).c_str());
  return {code, false, {}};
}

// Refuses the server with this layer's own text.
HostKeyVerdict Refuse(const char* call, int code, std::string text, bool changed = false) {
  LogErrorF("%s error. code=%d, message=%s", call, code, text.c_str());
  return {code, changed, std::move(text)};
}

// Reads the known-hosts file into `hosts`, keeping its text in `content`.
// Only a file that does not exist means "no host known yet". Anything else that
// keeps the file from being read (a folder, a link loop, no permission) refuses the
// server: reading it as empty would trust every key as a first one. A state file is
// never a link, so a link planted in the folder cannot choose the keys.
HostKeyVerdict ReadKnownHosts(LIBSSH2_SESSION* session, LIBSSH2_KNOWNHOSTS* hosts, const std::string& path,
                              std::string& content) {
  std::uint32_t readError = platform::CheckNotSymbolicLink(path);
  if (readError == 0) readError = platform::ReadWholeFile(path, content);
  if (readError != 0 && readError != ENOENT) {
    return Refuse("open", LIBSSH2_ERROR_FILE,
                  "The known hosts file " + path + " cannot be read (" +
                      platform::ErrnoText(static_cast<int>(readError)) +
                      "); the connection was refused and no password was sent.");
  }
  LogTraceF("libssh2_knownhost_readline call start.");
  for (std::size_t start = 0; start < content.size();) {
    // One line with its line feed, as libssh2's own file reader hands it over.
    const std::size_t end = std::min(content.find('\n', start), content.size() - 1) + 1;
    const std::string_view line(content.data() + start, end - start);
    start = end;
    const int read = libssh2_knownhost_readline(hosts, line.data(), line.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    if (read < 0) {
      // A damaged trust store must not turn into trusting every server.
      return Refuse("libssh2_knownhost_readline", read,
                    "The known hosts file " + path + " cannot be read (" + SessionErrorText(session) +
                        "); repair or remove it and connect again.");
    }
  }
  return {};
}

// First contact: the key is accepted only once it is on record, so that a second,
// different key for the same server is seen as a changed one. The new line is
// added to the file as it was read (comments, hashed names and other entries are
// kept), and the file is replaced in one step.
HostKeyVerdict RecordKey(LIBSSH2_SESSION* session, LIBSSH2_KNOWNHOSTS* hosts, const std::string& name,
                         const std::string& path, const char* key, std::size_t keyLength, int keyBit,
                         std::string content) {
  LogTraceF("libssh2_knownhost_addc call start.");
  libssh2_knownhost* added = nullptr;
  char line[8192];
  std::size_t lineLength = 0;
  if (libssh2_knownhost_addc(hosts, name.c_str(), nullptr, key, keyLength, nullptr, 0, kTypeMask | keyBit, &added) !=
          0 ||
      libssh2_knownhost_writeline(hosts, added, line, sizeof line, &lineLength, LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
    return Refuse("libssh2_knownhost_writeline", LIBSSH2_ERROR_KNOWN_HOSTS,
                  "The host key of " + name + " cannot be recorded in " + path + " (" + SessionErrorText(session) +
                      "); the connection was refused and no password was sent.");
  }
  if (!content.empty() && content.back() != '\n') content += '\n';
  content.append(line, lineLength);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  if (const auto writeError = platform::ReplaceFile(path, content, 0600); writeError != 0) {
    return Refuse("known hosts file write", LIBSSH2_ERROR_FILE,
                  "The host key of " + name + " cannot be recorded in " + path + " (" +
                      platform::ErrnoText(static_cast<int>(writeError)) +
                      "); the connection was refused and no password was sent.");
  }
  logger::LogInfo("host key of " + name + " recorded in " + path);
  return {};
}

}  // namespace

HostKeyVerdict CheckHostKey(LIBSSH2_SESSION* session, const std::string& name, const std::string& path) {
  LogTraceF("libssh2_session_hostkey call start.");
  std::size_t keyLength = 0;
  int keyType = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  const char* key = libssh2_session_hostkey(session, &keyLength, &keyType);
  if (key == nullptr) return LibraryFailure(session, "libssh2_session_hostkey", LIBSSH2_ERROR_HOSTKEY_INIT);

  const int keyBit = KnownHostKeyBit(keyType);
  if (keyBit == 0) {
    return Refuse("libssh2_session_hostkey", LIBSSH2_ERROR_METHOD_NOT_SUPPORTED,
                  "The host key of " + name + " is of a type that cannot be checked.");
  }

  LogTraceF("libssh2_knownhost_init call start.");
  KnownHosts hosts(libssh2_knownhost_init(session));
  if (!hosts) return LibraryFailure(session, "libssh2_knownhost_init", LIBSSH2_ERROR_ALLOC);

  std::string content;
  if (auto read = ReadKnownHosts(session, hosts.get(), path, content); read.code != 0) return read;

  // Entries are written the way OpenSSH writes them: the bare host for port 22,
  // "[host]:port" otherwise; the lookup uses exactly that name.
  LogTraceF("libssh2_knownhost_checkp call start.");
  libssh2_knownhost* found = nullptr;
  int check = libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key, keyLength, kTypeMask | keyBit, &found);
  if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
    // Not known with this key type: a key of another type on record for the host is
    // a changed key as well.
    check = libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key, keyLength, kTypeMask, &found);
  }

  switch (check) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
      return {};
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
      return Refuse("libssh2_knownhost_checkp", LIBSSH2_ERROR_KNOWN_HOSTS,
                    "The host key of " + name +
                        " has changed since it was recorded; the connection was refused and no "
                        "password was sent. If the server's key was changed on purpose, remove the "
                        "line for " +
                        name + " from " + path + " and connect again.",
                    true);
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
      return RecordKey(session, hosts.get(), name, path, key, keyLength, keyBit, std::move(content));
    default:
      return Refuse("libssh2_knownhost_checkp", LastErrno(session, LIBSSH2_ERROR_KNOWN_HOSTS),
                    "The host key of " + name + " could not be checked against " + path + " (" +
                        SessionErrorText(session) + ").");
  }
}

}  // namespace ssh::detail
