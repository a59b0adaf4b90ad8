#pragma once

#include <string_view>

namespace BrevitorKit::SupportContact {

// The support e-mail address that user messages end with; a build setting
// (BREVITOR_SUPPORT_ADDRESS).
extern const std::string_view address;

} // namespace BrevitorKit::SupportContact
