#pragma once

#include "BrevitorKit/Models/LLMError.h"

#include <gtest/gtest.h>

namespace BrevitorKit::Testing {

// The LLMError a call throws; a test failure when it throws none.
template <typename Call>
LLMError failureOf(Call call)
{
    try {
        call();
    } catch (const LLMError& error) {
        return error;
    }
    ADD_FAILURE() << "no LLMError";
    return LLMError::decoding("none");
}

} // namespace BrevitorKit::Testing
