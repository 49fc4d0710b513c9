// Prints the journal message catalog that tidewatch -install writes, so that a
// package can ship the same text as a file of its own.
#include <cstdio>

#include "messages/messages.h"
#include "service/event_source.h"

int main() {
  const std::string text = EventSourceCatalogText(kEventSourceName);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
