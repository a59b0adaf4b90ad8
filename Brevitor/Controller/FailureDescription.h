#pragma once

#include <exception>
#include <string>

namespace Brevitor {

// A failure's own message for the user: the kit's fixed text when it has one, else what() of
// the exception, else a plain sentence.
std::string describeFailure(const std::exception_ptr& failure);

} // namespace Brevitor
