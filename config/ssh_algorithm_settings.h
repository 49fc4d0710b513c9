#pragma once
// Whether the SSH client may offer the legacy algorithms that an old controller
// may need (SHA-1 key exchanges, ssh-rsa and ssh-dss host keys, CBC and stream
// ciphers, SHA-1, MD5 and RIPEMD MACs). Off unless the configuration folder holds
// "ssh_algorithms.yml", a YAML mapping with the one key
//     legacy: true
// The file is honoured only when it is a regular file owned by root that neither
// group nor others may read or write, as the other settings that weaken a default;
// any other file leaves the legacy set off and says why.
#include <string>

namespace conf {

inline constexpr char kSshAlgorithmSettingsFileName[] = "ssh_algorithms.yml";

struct SshAlgorithmSettings {
  bool allowLegacy = false;
  // Why a file that exists was not honoured; empty when it was, or when there is none.
  std::string problem;
};

// The full path of the file in the configuration folder.
std::string SshAlgorithmSettingsFile();

SshAlgorithmSettings LoadSshAlgorithmSettings(const std::string& path);

}  // namespace conf
