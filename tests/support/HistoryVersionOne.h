/*
 * Creates a SQLite database holding the old table layout and fills it with entries that the caller
 * supplies by index. Each entry is turned into a HistoryRecord, whose fields are bound to one
 * prepared INSERT that is reused for every row. Schema and version mark come first, then the rows
 * inside a transaction, then the commit and close.
 */
#pragma once

#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/Platform/SQLite/HistoryRecord.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

// A history file as the first version wrote it: its table, index and statements, no search
// forms, marked version 1. Filled in one transaction.
namespace BrevitorKit::Testing {

// The file must not already hold a HistoryRecord table, as CREATE TABLE would then fail and throw.
// entryAt is called with 0 to count - 1 in order; a count of 0 leaves an empty table.
inline void writeVersionOneHistory(
    const std::filesystem::path& file, std::size_t count, const std::function<HistoryEntry(std::size_t)>& entryAt)
{
    sqlite3* database = nullptr;
    if (sqlite3_open(file.c_str(), &database) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    const auto execute = [&](const std::string& sql) {
        if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(database));
    };
    // This has to come before BEGIN: SQLite cannot switch to WAL while a transaction is open.
    execute("PRAGMA journal_mode = WAL");
    execute("CREATE TABLE HistoryRecord (id BLOB NOT NULL UNIQUE, idString TEXT NOT NULL, sourceJSON BLOB NOT NULL, "
            "title TEXT NOT NULL, createdAt REAL NOT NULL, style TEXT NOT NULL, summary TEXT NOT NULL, "
            "backend TEXT NOT NULL, route TEXT, seconds REAL, transcript TEXT, document TEXT, questionsJSON BLOB, "
            "translationsJSON BLOB, speakerNamesJSON BLOB, minutes TEXT, picturesJSON BLOB)");
    execute("CREATE INDEX HistoryRecordByTime ON HistoryRecord (createdAt DESC)");
    execute("PRAGMA user_version = 1");
    // Without an open transaction SQLite would commit every inserted row separately, which is far
    // slower for a large count.
    execute("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database,
        "INSERT INTO HistoryRecord (id, idString, sourceJSON, title, createdAt, style, summary, backend, "
        "route, seconds, transcript, document, questionsJSON, translationsJSON, speakerNamesJSON, "
        "minutes, picturesJSON) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
        "?15, ?16, ?17)",
        -1, &insert, nullptr);
    for (std::size_t index = 0; index < count; ++index) {
        const HistoryRecord record(entryAt(index));
        // A missing value becomes NULL, while an empty string stays an empty text.
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which is needed when a
        // plain string was converted to a temporary optional for this parameter.
        const auto text = [&](int at, const std::optional<std::string>& value) {
            if (value)
                sqlite3_bind_text64(insert, at, value->data(), value->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                sqlite3_bind_null(insert, at);
        };
        const auto blob = [&](int at, const std::optional<std::string>& value) {
            if (value)
                sqlite3_bind_blob64(insert, at, value->data(), value->size(), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, at);
        };
        sqlite3_bind_blob(insert, 1, record.id.bytes().data(), 16, SQLITE_TRANSIENT);
        text(2, record.idString);
        blob(3, record.sourceJSON);
        text(4, record.title);
        sqlite3_bind_double(insert, 5, record.createdAt.timeIntervalSinceReferenceDate);
        text(6, record.style);
        text(7, record.summary);
        text(8, record.backend);
        text(9, record.route);
        if (record.seconds)
            sqlite3_bind_double(insert, 10, *record.seconds);
        else
            sqlite3_bind_null(insert, 10);
        text(11, record.transcript);
        text(12, record.document);
        blob(13, record.questionsJSON);
        blob(14, record.translationsJSON);
        blob(15, record.speakerNamesJSON);
        text(16, record.minutes);
        blob(17, record.picturesJSON);
        // An INSERT returns no rows, so success is SQLITE_DONE. Two entries with the same id break
        // the UNIQUE constraint and end up in this throw.
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(database));
        // The reset readies the statement for the next row but keeps its bindings. That is why
        // absent values are bound to NULL above: a skipped column would repeat the previous row's
        // value.
        sqlite3_reset(insert);
    }
    // The statement must be finalized before sqlite3_close, which refuses to close a connection
    // that still has one.
    sqlite3_finalize(insert);
    execute("COMMIT");
    sqlite3_close(database);
}

} // namespace BrevitorKit::Testing
