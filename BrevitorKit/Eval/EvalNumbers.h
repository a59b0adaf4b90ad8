#pragma once

#include <string>

// The fixed formats of the runs table and the report ("%.2f" and the like), always in the C
// locale: "." is the decimal point whatever the process's locale.
namespace BrevitorKit::EvalNumbers {

std::string fixed(double value, int precision);

} // namespace BrevitorKit::EvalNumbers
