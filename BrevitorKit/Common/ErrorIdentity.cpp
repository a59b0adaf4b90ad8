/*
 * Reduces a caught failure to a domain and a number. The exception_ptr overload rethrows to learn
 * what it holds and passes std::exception types on to the reference overload, which tries the
 * kit's own error types, then system errors, and falls back to the type's name with 0.
 */
#include "BrevitorKit/Common/ErrorIdentity.h"

#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Models/LLMError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace BrevitorKit {

namespace {

std::string readableName(const std::type_info* type)
{
    if (!type) return "unknown";
    int status = 0;
    // The demangler allocates its result with malloc, so free has to release it.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

} // namespace

ErrorIdentity ErrorIdentity::of(const std::exception& error)
{
    if (const auto* capture = dynamic_cast<const CaptureError*>(&error))
        return {CaptureError::domain, static_cast<std::int64_t>(capture->code())};
    if (const auto* model = dynamic_cast<const LLMError*>(&error))
        return {"BrevitorKit.LLMError", static_cast<std::int64_t>(model->kind())};
    if (const auto* input = dynamic_cast<const InputError*>(&error))
        return {"BrevitorKit.InputError", static_cast<std::int64_t>(input->kind())};
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return {system->code().category().name(), system->code().value()};
    // Through a reference, typeid names the thrown object's own class, not std::exception.
    return {readableName(&typeid(error)), 0};
}

ErrorIdentity ErrorIdentity::of(const std::exception_ptr& error)
{
    if (!error) return {"unknown", 0};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return of(failure);
    } catch (...) {
        // Only the runtime knows the type here: a thrown int gives "int 0".
        return {readableName(abi::__cxa_current_exception_type()), 0};
    }
}

std::string ErrorIdentity::text() const { return domain + " " + std::to_string(code); }

} // namespace BrevitorKit
