#pragma once
// The base of every settings record (server, log, command): one way for the
// settings managers to list a record's values in the diagnostic log.
#include <string>

namespace conf {

// Base of the settings records. ToString lists the record's values, one per line;
// the managers log it after decoding.
class CBaseConf {
 public:
  virtual ~CBaseConf() = default;
  virtual std::string ToString() const = 0;
};

}  // namespace conf
