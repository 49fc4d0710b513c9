// Test helper: logs an ssh::CClient in at HOST:PORT as USER with PASSWORD, trusting
// and recording host keys in KNOWN_HOSTS, and prints "result <code>", followed by
// the client's error text when the code is not 0. Runs inside a network namespace of the test's own, where the
// simulator listens on port 22 of loopback, which the test process cannot reach.
#include <cstdlib>
#include <iostream>

#include "ssh/client.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: ssh_login_probe HOST PORT USER PASSWORD KNOWN_HOSTS\n";
    return 2;
  }
  ssh::CClient client(30, std::chrono::milliseconds(10));
  client.SetKnownHostsFile(argv[5]);
  int result = client.Connect(argv[1], static_cast<std::uint16_t>(std::atoi(argv[2])));
  if (result == 0) result = client.Login(argv[3], argv[4]);
  std::cout << "result " << result << "\n";
  if (result != 0) std::cout << client.GetLastErrorMessage() << "\n";
  client.Close();
  return 0;
}
