/*
 * Replaces one credential in the server settings file. Both commands set up their log, obtain the
 * new value, load the whole record, change a single field and save through the same manager, so
 * the exit code tells which step stopped the run. The file is saved only after the earlier steps
 * have succeeded. The password path also encrypts the value and wipes its plain copy, while the
 * user path has the manager validate the record.
 */
#include "service/credential_reset.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/command_logger.h"
#include "config/config_paths.h"
#include "config/password_cipher.h"
#include "config/server_settings.h"
#include "log/logger.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "messages/string_ids.h"
#include "platform/secure_wipe.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace {

enum ExitCode : int {
  kWritten = 0,
  kNotLoaded = 2,
  kEncryptionFailed = 3,
  kEmptyPassword = 4,
  kRefused = 5,
  kNotSpecified = 6,
};

// The value that asks for the password on standard input.
constexpr char kReadFromStandardInput[] = "-";

// One line on standard output, and the same text in the command's log.
void Print(const std::string& text) {
  const std::string line = platform::ToPlatformLineBreaks(text);
  std::printf("%s\n", line.c_str());
  // Flushing puts the start line out before the password prompt, which goes to stderr, even when
  // stdout is buffered.
  std::fflush(stdout);
}

void PrintInfo(const std::string& text) {
  Print(text);
  logger::LogInfo(platform::ToPlatformLineBreaks(text));
}

void PrintError(const std::string& text) {
  Print(text);
  logger::LogError(platform::ToPlatformLineBreaks(text));
}

// Loads server.yml without requiring a password. On failure prints message
// 0xc00003e8 with the path and the reason.
bool LoadServerFile(conf::Server::CManager& manager, const std::string& path, conf::Server::CConf& record) {
  // Lets a file with no password still load, so that a reset can supply one.
  manager.requirePassword = false;
  if (manager.Load(path, record)) return true;
  PrintError(FormatCatalogueMessageA(resources::kMsgConfigReadError, {path, manager.GetErrorMessage()}));
  return false;
}

}  // namespace

namespace conf {

// The last line needs no line break: "abc" followed by end of input gives "abc" and true. An empty
// line also gives true, with empty text; only immediate end of input or a read error gives false.
bool ReadSecretLine(int fd, std::string& line) {
  platform::WipeText(line);
  const platform::EchoOffGuard echoOff(fd);
  std::string buffer;
  buffer.reserve(256);
  bool readAny = false;
  for (;;) {
    char c = 0;
    const platform::ByteRead read = platform::ReadByte(fd, c);
    if (read == platform::ByteRead::kFailed) {
      platform::WipeText(buffer);
      return false;
    }
    if (read == platform::ByteRead::kEnd) break;
    readAny = true;
    if (c == '\n') break;
    // With a capacity of 256, byte 257 takes this branch: the text moves to a block of at least
    // 512, and after the swap `larger` frees only the wiped one.
    if (buffer.size() == buffer.capacity()) {
      // Grow by hand so that no unwiped copy is left behind in freed memory.
      std::string larger;
      larger.reserve(buffer.capacity() * 2);
      larger.append(buffer);
      platform::WipeText(buffer);
      buffer.swap(larger);
    }
    buffer.push_back(c);
    c = 0;
  }
  if (!buffer.empty() && buffer.back() == '\r') {
    buffer.back() = '\0';
    buffer.pop_back();
  }
  // Swapping hands over the storage without making another copy of the secret.
  line.swap(buffer);
  return readAny;
}

}  // namespace conf

int ResetPassword(int argc, char** argv) {
  logger::SetUpCommandLogger("_change_password");
  PrintInfo(LoadResourceMessageA(resources::kStrPasswordResetStart));

  platform::CWipedText plain;
  const bool given = argc >= 3 && argv != nullptr && argv[2] != nullptr;
  // Only an argument of exactly "-" selects standard input: "-x" is itself the new password, and a
  // password of "-" has to be typed or piped in.
  if (given && std::strcmp(argv[2], kReadFromStandardInput) == 0) {
    // Someone types at a terminal and needs to be asked; standard output stays for
    // the result lines, and input from a file or a pipe asks nobody.
    if (platform::IsTerminal(STDIN_FILENO)) {
      std::fputs(LoadResourceMessageA(resources::kStrNewPasswordPrompt).c_str(), stderr);
      std::fflush(stderr);
    }
    if (!conf::ReadSecretLine(STDIN_FILENO, plain.get())) {
      PrintError(LoadResourceMessageA(resources::kStrPasswordNotSpecified));
      return kNotSpecified;
    }
  } else if (given) {
    plain.get() = argv[2];
  } else {
    PrintError(LoadResourceMessageA(resources::kStrPasswordNotSpecified));
    return kNotSpecified;
  }

  conf::Server::CManager manager;
  conf::Server::CConf record;
  const std::string path = conf::ConfigPaths::Instance().ServerConfFile();
  if (!LoadServerFile(manager, path, record)) return kNotLoaded;

  std::string stored;
  {
    PasswordCipher cipher;
    const bool encrypted = cipher.EncryptToText(plain.get(), stored);
    // Wiped before the result is examined, so this copy is cleared on failure as well.
    platform::WipeText(plain.get());
    if (!encrypted) {
      // Copied before Release, so that the message reports the encryption's code whatever the
      // cleanup does.
      const std::uint32_t code = cipher.lastError;
      cipher.Release();
      PrintError(LoadResourceMessageA(resources::kStrPasswordEncryptFailed, SystemErrorTextA(code)));
      return kEncryptionFailed;
    }
  }
  // Encryption that reports success but yields no text stops here, so an empty value never
  // replaces the stored password.
  if (stored.empty()) {
    PrintError(LoadResourceMessageA(resources::kStrPasswordEncryptFailed,
                                    LoadResourceMessageA(resources::kStrPasswordEmptyAfterEncryption)));
    return kEmptyPassword;
  }

  record.password = stored;
  if (!manager.Save(path, record)) {
    PrintError(LoadResourceMessageA(resources::kStrPasswordResetNg) + manager.GetErrorMessage());
    return kRefused;
  }
  PrintInfo(LoadResourceMessageA(resources::kStrPasswordResetOk));
  return kWritten;
}

int ResetUser(int argc, char** argv) {
  logger::SetUpCommandLogger("_change_user");
  PrintInfo(LoadResourceMessageA(resources::kStrUserResetStart));

  if (argc < 3 || argv == nullptr || argv[2] == nullptr) {
    PrintError(LoadResourceMessageA(resources::kStrUserNotSpecified));
    return kNotSpecified;
  }

  conf::Server::CManager manager;
  conf::Server::CConf record;
  const std::string path = conf::ConfigPaths::Instance().ServerConfFile();
  if (!LoadServerFile(manager, path, record)) return kNotLoaded;

  record.user = argv[2];
  // Save runs only when Validate has passed; a failure of either ends in exit code 5 with the
  // manager's message.
  if (!manager.Validate(record) || !manager.Save(path, record)) {
    PrintError(LoadResourceMessageA(resources::kStrUserResetNg) + manager.GetErrorMessage());
    return kRefused;
  }
  PrintInfo(LoadResourceMessageA(resources::kStrUserResetOk));
  return kWritten;
}
