/*
 * Looks up the error text from the stored code alone, so no open connection is needed.
 */
#include "BrevitorKit/Platform/SQLite/SQLiteError.h"

#include <sqlite3.h>

namespace BrevitorKit {

const char* SQLiteError::what() const noexcept
{
    return sqlite3_errstr(resultCode_);
}

} // namespace BrevitorKit
