#pragma once

#include <string>

struct sqlite3;

// The ICU text functions the history's statements use, registered on one connection in one
// locale: the collation LOCALIZED (the locale's standard comparison with numeric ordering, so
// "1A" sorts before "10") and localized_contains(text, pattern), true when the text contains
// the pattern under the locale's search at primary strength (case- and diacritic-insensitive).
// The search pattern is compiled once per statement, not once per row. Beside them
// folded_contains(form, pattern form), true when a stored search form (LocaleSearchFolding)
// holds the pattern's byte for byte, or when the form is missing or not bytes: the cheap
// step that picks out the rows localized_contains may accept.
namespace BrevitorKit::SQLiteICU {

// Throws SQLiteError when the locale's collator cannot be made or registering fails.
void registerFunctions(sqlite3* connection, const std::string& locale);

// The ICU id of the user's locale.
std::string defaultLocale();

} // namespace BrevitorKit::SQLiteICU
