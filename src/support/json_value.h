// The JSON value type (nlohmann's, whole) beside records and their reading
// and writing: for code that builds, walks or parses values. Code that only
// reads and writes records includes support/record_io.h.
#pragma once

#include <nlohmann/json.hpp>

#include "support/record_io.h"
