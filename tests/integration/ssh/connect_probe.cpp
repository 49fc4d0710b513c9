// Test helper: resolves HOST, connects an ssh::CClient to HOST:PORT with the
// diagnostic log captured, and prints "order <addresses>", "result <code>" and then the
// log lines as "<level> <text>". Given USER, PASSWORD and KNOWN_HOSTS as well, it logs
// in after the connect, with that known-hosts file, and prints "login <code>" and
// "message <text>" before the log lines. --connect-ms N bounds the connect to N
// milliseconds instead of the client's default.
#include <arpa/inet.h>
#include <netdb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ssh/client.h"
#include "tests/support/log_capture.h"

int main(int argc, char** argv) {
  std::chrono::milliseconds connectTimeout = ssh::kDefaultConnectTimeout;
  if (argc > 2 && std::string(argv[1]) == "--connect-ms") {
    connectTimeout = std::chrono::milliseconds(std::atoi(argv[2]));
    argc -= 2;
    argv += 2;
  }
  if (argc != 3 && argc != 6) {
    std::cerr << "usage: ssh_connect_probe [--connect-ms N] HOST PORT [USER PASSWORD KNOWN_HOSTS]\n";
    return 2;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string order;
  if (getaddrinfo(argv[1], argv[2], &hints, &list) == 0) {
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
      order += std::string(order.empty() ? "" : " ") + text;
    }
    freeaddrinfo(list);
  }
  std::cout << "order " << order << "\n";
  testsupport::LogCapture log;
  int result;
  {
    // A login waits for the server's answers as long as a loaded machine may need
    // (300 pauses of 10 ms); a run that only connects keeps its short budget.
    const std::int32_t retryLimit = argc == 6 ? 300 : 3;
    ssh::CClient client(retryLimit, std::chrono::milliseconds(10), connectTimeout);
    result = client.Connect(argv[1], static_cast<std::uint16_t>(std::atoi(argv[2])));
    std::cout << "result " << result << "\n";
    if (argc == 6 && result == 0) {
      client.SetKnownHostsFile(argv[5]);
      std::cout << "login " << client.Login(argv[3], argv[4]) << "\n";
      std::cout << "message " << client.GetLastErrorMessage() << "\n";
    }
  }
  for (const auto& line : log.Lines()) std::cout << line << "\n";
  return 0;
}
