// A broken internal invariant, carried as a value up to the Python binding, which raises
// its panic exception with the message; the process and the coverage state go on.
#pragma once

#include <string>

namespace vo {

struct InvariantViolation {
  std::string message;
};

}  // namespace vo
