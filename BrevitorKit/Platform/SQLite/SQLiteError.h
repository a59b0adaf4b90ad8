#pragma once

#include <exception>

namespace BrevitorKit {

// A failure of the SQLite library, with its result code; what() is SQLite's text for the code.
class SQLiteError : public std::exception {
public:
    explicit SQLiteError(int resultCode) : resultCode_(resultCode) {}

    int resultCode() const noexcept { return resultCode_; }
    const char* what() const noexcept override;

private:
    int resultCode_;
};

} // namespace BrevitorKit
