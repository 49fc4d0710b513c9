#pragma once
// server.yml: which controller to poll, with which credentials, how often. The
// connection test's ssh.yml has the same layout and is read and written here too.
#include <cstdint>
#include <string>

#include "config/base_conf.h"
#include "config/manager_template.h"

namespace conf::Server {

class CConf : public CBaseConf {
 public:
  std::string server;  // host name, IPv4 or IPv6 address
  std::int32_t port = 22;
  std::string user;
  std::string password;  // the stored (encrypted) form, never the plain password
  std::int64_t intervalSec = 60;

  // The values for the diagnostic log: server, port, user and intervalSec, never the password.
  std::string ToString() const override;
};

class CManager : public CManagerTemplate<CConf> {
 public:
  CManager() = default;
  CManager(const CManager&) = delete;
  CManager& operator=(const CManager&) = delete;
  ~CManager() override;  // wipes the plain password

  // Writes the five keys server, port, user, password, intervalSec. The file is
  // replaced atomically and created readable by its owner only (mode 0600).
  bool Save(const std::string& path, const CConf& record);

  bool Validate(const CConf& record) override;

  // An IPv4 address, an IPv6 address (brackets allowed) or a host name.
  static bool IsValidHost(const std::string& text);
  // Dot-separated labels of 1 to 63 letters, digits and inner hyphens; at most 255 bytes.
  static bool IsValidHostName(const std::string& text);

  // Set when the loaded document held passwordplain.
  bool PlainPasswordGiven() const { return plainPasswordGiven; }
  // Set when the last load failed because no password is stored yet.
  bool PasswordMissing() const { return passwordMissing; }

  // When set, a password is required and must decrypt; the credential reset
  // commands clear it before loading a file that may have none yet.
  bool requirePassword = true;

 protected:
  bool ValidateNode(const YAML::Node& document) override;
  bool Decode(const YAML::Node& document, CConf& record) override;
  // Writes the text to the diagnostic log at error level.
  void ReportError(const std::string& text) override;

 private:
  bool plainPasswordGiven = false;
  bool passwordMissing = false;
  std::string plainPassword;
};

// "server:port" for messages, with an IPv6 address in brackets as in a URL.
std::string HostPort(const std::string& server, std::uint32_t port);

// Writes a warning to the diagnostic log when group or others may read the file:
// it holds the stored password, which the shared passphrase decrypts.
void WarnWhenOthersMayRead(const std::string& path);

// After a load that found passwordplain: writes the file again with the stored
// form only (atomically, mode 0600), so that the plain password leaves the disk,
// and logs that it did (or, at error level, why it could not).
void ReplacePlainPassword(CManager& manager, const std::string& path, const CConf& record);

}  // namespace conf::Server
