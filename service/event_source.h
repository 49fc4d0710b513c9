#pragma once
// The event source's registration: a journal message catalog that explains every
// event id of the message table, in English and Japanese, so that `journalctl -x`
// renders the texts. The catalog's placeholders are the entry's insertion-string
// fields (platform::JournalInsertField), filled in by journalctl.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/systemd_units.h"

// The catalog text of the source: one English and one Japanese entry per event id.
std::string EventSourceCatalogText(std::string_view sourceName);

// The catalog file of the source in the manager's catalog folder
// (the source name in lower case, ".catalog").
std::filesystem::path EventSourceCatalogFile(const platform::ServiceManager& manager, std::string_view sourceName);

// The same file as a package ships it, in the manager's packaged catalog folder. When
// it exists the package owns the catalog: installing and removing the service leave
// the catalogs alone, so that no entry is there twice and the package's files stay
// as it installed them.
std::filesystem::path PackagedCatalogFile(const platform::ServiceManager& manager, std::string_view sourceName);
