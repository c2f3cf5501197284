#pragma once
// The machine's facts for the processes concern.
#include "core/json.hpp"

namespace quorbit {

// Host name, system, model, address, processor, memory and battery; never fails.
JsonMap systemInfo();

}  // namespace quorbit
