/*
 * Reduces failures to a domain and a number, printed as "domain number". The project's errors
 * bring their own domain and code, system errors the category name and error value, and other
 * thrown types their type name with 0. Messages, paths and names given to the errors do not appear
 * in the result.
 */
#include "BrevitorKit/Common/ErrorIdentity.h"

#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Models/LLMError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

using namespace BrevitorKit;

TEST(ErrorIdentity, DomainAndCodeOfEachKindOfFailure)
{
    // The error is taken by value in its exact type because make_exception_ptr copies by static
    // type: a base-class parameter would slice it and change the identity.
    const auto identity = [](auto error) { return ErrorIdentity::of(std::make_exception_ptr(error)).text(); };
    EXPECT_EQ(
        identity(CaptureError(CaptureError::Code::microphoneWouldNotStart, "no source")), "BrevitorKit.CaptureError 3");
    EXPECT_EQ(identity(LLMError::contentBlocked("refused")), "BrevitorKit.LLMError 10");
    EXPECT_EQ(identity(LLMError::missingAPIKey("KEY")), "BrevitorKit.LLMError 0");
    EXPECT_EQ(identity(InputError::noSpeech("talk.m4a")), "BrevitorKit.InputError 14");
    // make_error_code(std::errc) uses the generic category, whose values are errno numbers: 28 is
    // ENOSPC and 13, below, is EACCES on Linux.
    EXPECT_EQ(identity(std::system_error(std::make_error_code(std::errc::no_space_on_device))), "generic 28");
    EXPECT_EQ(identity(std::filesystem::filesystem_error(
                  "copy", "/home/someone/a.jpg", std::make_error_code(std::errc::permission_denied))),
        "generic 13");
    EXPECT_EQ(identity(std::runtime_error("the message is never used")), "std::runtime_error 0");
    EXPECT_EQ(identity(Cancelled()), "BrevitorKit::Cancelled 0");
    // A thrown value need not derive from std::exception to be named; an empty pointer holds no
    // type at all and gives "unknown".
    EXPECT_EQ(identity(42), "int 0");
    EXPECT_EQ(ErrorIdentity::of(std::exception_ptr()).text(), "unknown 0");
}

TEST(ErrorIdentity, TheFailureItselfGivesTheSameAsItsPointer)
{
    const InputError error = InputError::unreadableMedia("film.mov");
    EXPECT_EQ(ErrorIdentity::of(error), ErrorIdentity::of(std::make_exception_ptr(error)));
    // Compared with literal values too, since two overloads that were wrong in the same way would
    // still agree.
    EXPECT_EQ(ErrorIdentity::of(error), (ErrorIdentity {"BrevitorKit.InputError", 9}));
}
