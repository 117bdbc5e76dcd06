// The outcome of an operation that can fail in a way the user must hear
// about: ok, or not with one line saying why. Operations whose failures
// the caller tells apart return an enum of their own instead.
#pragma once

#include <string>
#include <utility>

namespace gds {

struct Status {
  bool ok = true;
  std::string error;  // one line for the user when not ok

  static Status Failed(std::string why) { return Status{false, std::move(why)}; }
};

}  // namespace gds
