#include <gtest/gtest.h>

#include "config/password_cipher.h"
#include "log/logger.h"
#include "tests/support/log_capture.h"
#include "tests/unit/config/server_test_support.h"

using servertest::Folder;

namespace {

using ServerSettingsLog = Folder;

}  // namespace

// No password in any form (plain, stored, passphrase) reaches the diagnostic log or
// the console, even at trace level and on every failure path.
TEST_F(ServerSettingsLog, NoPasswordInAnyFormReachesTheLogOrTheConsole) {
  const std::string plain = "Pl41n-Secret-Value";
  std::string stored;
  {
    PasswordCipher cipher;
    ASSERT_TRUE(cipher.EncryptToText("An0ther-Secret", stored));
  }
  testsupport::LogCapture capture(testsupport::LogCapture::Settings{1024, 1 << 20, 2, 0});
  ASSERT_TRUE(logger::LoggerExists());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();

  const std::string head = "server: 127.0.0.1\nport: 22\nuser: admin\n";
  const std::vector<std::string> documents = {
      head + "passwordplain: " + plain + "\nintervalSec: 60\n",               // loads
      head + "password: " + stored + "\nintervalSec: 60\n",                   // loads
      head + "password: " + stored.substr(1) + "\nintervalSec: 60\n",         // damaged stored text
      head + "password: ~\npasswordplain: " + plain + "\nintervalSec: 60\n",  // conversion error
      head + "passwordplain: [" + plain + "\nintervalSec: 60\n",              // syntax error
      head + "passwordplain: {" + plain + ": 1}\nintervalSec: 60\n",          // not a text
      head + "passwordplain: " + plain + "\nintervalSec: 60x\n",              // late failure
      head + "passwordplain: " + plain + "\nintervalSec: 1\n",                // range failure
  };
  conf::Server::CConf kept;
  for (const auto& document : documents) {
    conf::Server::CManager manager;
    conf::Server::CConf record;
    if (manager.Load(Write("server.yml", document), record)) kept = record;
    logger::LogInfo("load result: " + manager.GetErrorMessage());  // what callers do with the text
  }
  conf::Server::CManager saver;
  ASSERT_TRUE(saver.Save((dir / "saved.yml").string(), kept));
  EXPECT_FALSE(saver.Save((dir / "no" / "saved.yml").string(), kept));
  logger::LogInfo("save result: " + saver.GetErrorMessage());

  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string log = capture.Text();

  // The log did record the loads and the failures...
  EXPECT_NE(log.find("server: 127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("YAML::Exception ("), std::string::npos) << log;
  EXPECT_NE(log.find("open file failed."), std::string::npos) << log;
  // ...but none of the secrets.
  const std::string passphrase = conf::PasswordSettings().passphrase;
  for (const auto& secret :
       {plain, std::string("An0ther-Secret"), stored, stored.substr(1), kept.password, passphrase}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  }
}
