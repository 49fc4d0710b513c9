/*
 * Checks that a known_hosts lookup returns the 1-based numbers of the lines naming a host, and an
 * empty list when the host or the file is absent.
 */
#include "ssh/known_hosts_lines.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/files.h"

TEST(KnownHostsLines, LinesThatNameTheHost) {
  const testsupport::TempFolder folder("tw-known-hosts");
  const auto path = folder.Path() + "/known_hosts";
  std::ofstream(path) << "# [127.0.0.1]:2222 in a comment\n"
                         "[127.0.0.1]:2222 ssh-ed25519 AAAA\n"
                         "other,[127.0.0.1]:2222 ecdsa-sha2-nistp256 AAAA\n"
                         "  @cert-authority [127.0.0.1]:2222 ssh-ed25519 AAAA\n"
                         "[127.0.0.1]:22222 ssh-ed25519 AAAA\n"
                         "127.0.0.1 ssh-ed25519 AAAA\n"
                         "|1|c2FsdA==|aGFzaA== ssh-ed25519 AAAA\n";
  EXPECT_EQ(ssh::KnownHostsLinesOf(path, "[127.0.0.1]:2222"), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(ssh::KnownHostsLinesOf(path, "127.0.0.1"), (std::vector<int>{6}));
  EXPECT_EQ(ssh::KnownHostsLinesOf(path, "absent"), (std::vector<int>{}));
  EXPECT_EQ(ssh::KnownHostsLinesOf(folder.Path() + "/missing", "127.0.0.1"), (std::vector<int>{}));
}
