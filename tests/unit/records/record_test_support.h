#pragma once
// Shared pieces of the record tests: the journal entries of one test case.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace recordstest {

// A journal field as text (journalctl gives binary fields as arrays of bytes).
std::string FieldText(const nlohmann::json& entry, const char* name);

struct JournalEvent {
  std::string shownId;
  std::string priority;
  std::string message;
};

// The Tidewatch entries of this process whose MESSAGE holds `marker`, in journal
// order. A sentinel entry is written first and waited for, so that every entry sent
// before the call has arrived.
std::vector<JournalEvent> EventsWithMarker(const std::string& marker);

}  // namespace recordstest
