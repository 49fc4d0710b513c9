// libFuzzer target for the parse of the server's first bytes (identification lines
// and KEXINIT), which arrive before any key exchange from whoever answers the
// connection. Every input must parse or be refused without reading outside it, and
// a parsed offer must hold only names that are in the input, none empty or with a
// comma; its mismatch description must name the failing kind or be empty.
//
// Input: the bytes as the server sends them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "ssh/algorithm_mismatch.h"
#include "ssh/algorithms.h"
#include "ssh/kexinit.h"

namespace {

void CheckNames(const std::vector<std::string>& names, std::string_view input) {
  for (const auto& name : names) {
    fuzzing::Check(!name.empty());
    fuzzing::Check(name.find(',') == std::string::npos);
    fuzzing::Check(input.find(name) != std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto offer = ssh::ParseServerKexinit(input);
  if (!offer) return 0;
  for (const auto* names : {&offer->kex, &offer->hostKey, &offer->cipherClientToServer, &offer->cipherServerToClient,
                            &offer->macClientToServer, &offer->macServerToClient}) {
    CheckNames(*names, input);
  }
  for (const long version : {0x010a00L, 0x010b00L}) {
    for (const bool legacy : {false, true}) {
      const ssh::OfferContext ours{ssh::OfferedAlgorithms(version, legacy), legacy, version, "ssh_algorithms.yml"};
      const std::string text = ssh::DescribeAlgorithmMismatch(*offer, ours);
      fuzzing::Check(text.empty() || text.rfind("no ", 0) == 0);
    }
  }
  return 0;
}
