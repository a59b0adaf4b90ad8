/*
 * Gives a SQLite connection its locale-aware text comparison and containment through ICU.
 * registerFunctions builds two collators and hands both to the connection, which passes them back
 * to the callbacks as their context pointer. A search compiles its pattern on the first row and
 * keeps it as the statement's auxiliary data, so later rows only swap in their own text. The byte
 * search over stored forms needs no collator and gets no context.
 */
#include "BrevitorKit/Platform/SQLite/SQLiteICU.h"

#include "BrevitorKit/Platform/SQLite/SQLiteError.h"

#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace BrevitorKit::SQLiteICU {

namespace {

// What the connection keeps for its functions, freed when the connection closes.
struct Collators {
    // Separate objects because their settings differ: this one keeps the locale's default strength
    // with numeric ordering on, the other is lowered to primary strength.
    std::unique_ptr<icu::Collator> ordering;
    // A StringSearch keeps a pointer to this collator, so it must outlive the compiled patterns.
    std::unique_ptr<icu::RuleBasedCollator> search;
};

int compareLocalized(void* context, int leftLength, const void* left, int rightLength, const void* right)
{
    auto* collators = static_cast<Collators*>(context);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collators->ordering->compareUTF8(icu::StringPiece(static_cast<const char*>(left), leftLength),
                                                         icu::StringPiece(static_cast<const char*>(right), rightLength),
                                                         status);
    // The callback can return only an order, not an error, so a failed comparison falls back to
    // byte lengths: 3 against 5 gives -1, 5 against 3 gives 1, equal lengths give 0.
    if (U_FAILURE(status)) return leftLength < rightLength ? -1 : leftLength > rightLength;
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

icu::UnicodeString unicodeOf(sqlite3_value* value)
{
    // The text is fetched before its length: the fetch may convert the value to UTF-8, and the
    // length then counts the converted bytes.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int length = sqlite3_value_bytes(value);
    return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes ? bytes : "", bytes ? length : 0));
}

// One compiled pattern, kept with the statement as long as its argument stays the same.
struct CompiledPattern {
    icu::UnicodeString pattern;
    // Left null when the pattern is matched by its bytes, which is how localizedContains tells the
    // two kinds apart.
    std::unique_ptr<icu::StringSearch> search;
    // A pattern the collation ignores entirely (a NUL, other controls) matches its bytes.
    std::string literal;
};

bool containsBytes(sqlite3_value* value, const std::string& literal)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const std::string_view text(bytes ? bytes : "", bytes ? static_cast<std::size_t>(sqlite3_value_bytes(value)) : 0);
    return text.find(literal) != std::string_view::npos;
}

void freePattern(void* pattern)
{
    delete static_cast<CompiledPattern*>(pattern);
}

void localizedContains(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    auto* compiled = static_cast<CompiledPattern*>(sqlite3_get_auxdata(context, 1));
    if (!compiled) {
        auto made = std::make_unique<CompiledPattern>();
        made->pattern = unicodeOf(arguments[1]);
        if (made->pattern.isEmpty()) {
            sqlite3_result_int(context, 1);
            return;
        }
        auto* collators = static_cast<Collators*>(sqlite3_user_data(context));
        UErrorCode status = U_ZERO_ERROR;
        // A pattern equal to the empty string has nothing to compare at primary strength, so a
        // collation search could not look for it. A lone combining accent such as U+0301 can land
        // here as well as control characters.
        if (collators->search->compare(made->pattern, icu::UnicodeString(), status) == UCOL_EQUAL) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[1]));
            made->literal.assign(bytes ? bytes : "", bytes ? static_cast<std::size_t>(sqlite3_value_bytes(arguments[1])) : 0);
        } else {
            // The search needs some text to start with; each row sets its own.
            made->search = std::make_unique<icu::StringSearch>(made->pattern, icu::UnicodeString(u" "),
                                                               collators->search.get(), nullptr, status);
        }
        if (U_FAILURE(status)) {
            sqlite3_result_error(context, "the search pattern could not be compiled", -1);
            return;
        }
        compiled = made.get();
        sqlite3_set_auxdata(context, 1, made.release(), freePattern);
        // SQLite may have freed it at once when the argument is not a constant.
        compiled = static_cast<CompiledPattern*>(sqlite3_get_auxdata(context, 1));
        if (!compiled) {
            sqlite3_result_error(context, "the search pattern must stay the same for a statement", -1);
            return;
        }
    }
    if (!compiled->search) {
        sqlite3_result_int(context, containsBytes(arguments[0], compiled->literal));
        return;
    }
    const auto text = unicodeOf(arguments[0]);
    if (text.isEmpty()) {
        sqlite3_result_int(context, 0);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    compiled->search->setText(text, status);
    if (U_FAILURE(status)) {
        sqlite3_result_error(context, "the text could not be searched", -1);
        return;
    }
    // A match at the very start has offset 0, so the result is compared with USEARCH_DONE and not
    // tested for being non-zero. A failed search counts as no match.
    const auto found = compiled->search->first(status);
    sqlite3_result_int(context, U_SUCCESS(status) && found != USEARCH_DONE);
}

// folded_contains(form, pattern form): whether the stored form holds the pattern's byte for
// byte. A form that is missing or not bytes rules nothing out.
void foldedContains(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const int type = sqlite3_value_type(arguments[0]);
    // Answering 1 leaves the decision to localized_contains; answering 0 would lose a row whose
    // form was never written.
    if (type != SQLITE_BLOB || sqlite3_value_type(arguments[1]) != SQLITE_BLOB) {
        sqlite3_result_int(context, 1);
        return;
    }
    const auto* pattern = sqlite3_value_blob(arguments[1]);
    const auto patternLength = static_cast<std::size_t>(sqlite3_value_bytes(arguments[1]));
    const auto* form = sqlite3_value_blob(arguments[0]);
    const auto formLength = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
    if (patternLength == 0) {
        sqlite3_result_int(context, 1);
        return;
    }
    // SQLite gives a null pointer for an empty blob, so an empty form answers 0 to a non-empty
    // pattern.
    sqlite3_result_int(context, form && ::memmem(form, formLength, pattern, patternLength) != nullptr);
}

void freeCollators(void* collators)
{
    delete static_cast<Collators*>(collators);
}

} // namespace

void registerFunctions(sqlite3* connection, const std::string& locale)
{
    auto collators = std::make_unique<Collators>();
    const icu::Locale icuLocale(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    collators->ordering.reset(icu::Collator::createInstance(icuLocale, status));
    if (U_SUCCESS(status)) collators->ordering->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status) || !collators->ordering) throw SQLiteError(SQLITE_ERROR);
    std::unique_ptr<icu::Collator> search(icu::Collator::createInstance(icuLocale, status));
    // StringSearch takes only a RuleBasedCollator, so a collator of another kind is refused.
    // Ownership moves after the check, so a throw still frees it.
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(search.get());
    if (U_FAILURE(status) || !ruleBased) throw SQLiteError(SQLITE_ERROR);
    search.release();
    collators->search.reset(ruleBased);
    collators->search->setStrength(icu::Collator::PRIMARY);

    // Both take the same collators; the collation owns them, the function borrows them and is
    // dropped first when the connection closes.
    auto* shared = collators.get();
    // Unlike function registration, a failed collation registration does not call the destructor,
    // so the unique_ptr keeps ownership until success is known. From then on the connection frees
    // the collators, also when a later registration throws.
    int result = sqlite3_create_collation_v2(connection, "LOCALIZED", SQLITE_UTF8, shared, compareLocalized, freeCollators);
    if (result != SQLITE_OK) throw SQLiteError(result);
    collators.release();
    // SQLITE_DETERMINISTIC promises the same answer for the same arguments, which holds because
    // the collators' settings are final by now. SQLITE_DIRECTONLY keeps the function out of
    // triggers, views and other schema expressions.
    result = sqlite3_create_function_v2(connection, "localized_contains", 2,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, shared,
                                        localizedContains, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) throw SQLiteError(result);
    result = sqlite3_create_function_v2(connection, "folded_contains", 2,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                        foldedContains, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) throw SQLiteError(result);
}

std::string defaultLocale()
{
    return icu::Locale::getDefault().getName();
}

} // namespace BrevitorKit::SQLiteICU
