#pragma once

#include <string>
#include <string_view>

namespace BrevitorKit {

// The kit's version, "0.0.1".
extern const std::string_view version;

// "BrevitorKit/" followed by the version: the user-agent sent to the Glanceway server.
const std::string& userAgent();

} // namespace BrevitorKit
