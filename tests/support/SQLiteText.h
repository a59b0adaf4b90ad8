#pragma once

#include <sqlite3.h>

#include <string>

namespace BrevitorKit::Testing {

// The first column of the first row a statement gives, as text: "NULL" for a null value,
// "error" when the statement does not prepare, empty when there is no row.
inline std::string firstText(sqlite3* database, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return "error";
    std::string result;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* bytes = sqlite3_column_text(statement, 0);
        result = bytes ? reinterpret_cast<const char*>(bytes) : "NULL";
    }
    sqlite3_finalize(statement);
    return result;
}

} // namespace BrevitorKit::Testing
