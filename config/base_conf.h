#pragma once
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
