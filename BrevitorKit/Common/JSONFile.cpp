/*
 * Dumps without indentation and leaves non-ASCII characters as UTF-8, not escapes.
 */
#include "BrevitorKit/Common/JSONFile.h"

namespace BrevitorKit::JSONFile {

std::string text(const nlohmann::ordered_json& document)
{
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace BrevitorKit::JSONFile
