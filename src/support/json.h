// The JSON value type's full definition beside the typed reader: for code
// that builds, walks or parses values. The rest includes support/json_fwd.h.
#pragma once

#include <nlohmann/json.hpp>

#include "support/json_fwd.h"
