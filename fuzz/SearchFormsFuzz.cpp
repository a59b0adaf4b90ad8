// A history search text against a stored title, in one of a few locales: wherever the locale's
// search finds the text, the title's search form holds the text's form, so picking candidates
// by the forms never loses an entry.
#include "FuzzInput.h"

#include "BrevitorKit/Platform/SQLite/SQLiteICU.h"
#include "BrevitorKit/Platform/Text/SearchFolding.h"

#include <sqlite3.h>

#include <array>
#include <map>
#include <memory>

using namespace BrevitorKit;

namespace {

struct Locale {
    sqlite3* database = nullptr;
    sqlite3_stmt* contains = nullptr;
    std::unique_ptr<UnicodeText::LocaleSearchFolding> folding;

    explicit Locale(const std::string& name)
    {
        sqlite3_open(":memory:", &database);
        SQLiteICU::registerFunctions(database, name);
        sqlite3_prepare_v2(database, "SELECT localized_contains(?1, ?2)", -1, &contains, nullptr);
        folding = std::make_unique<UnicodeText::LocaleSearchFolding>(name);
    }
    ~Locale()
    {
        sqlite3_finalize(contains);
        sqlite3_close(database);
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;
};

Locale& locale(std::uint8_t choice)
{
    static const std::array<const char*, 4> names = {"en_US", "tr", "da", "de"};
    static std::map<std::uint8_t, std::unique_ptr<Locale>> made;
    const auto index = static_cast<std::uint8_t>(choice % names.size());
    auto& slot = made[index];
    if (!slot) slot = std::make_unique<Locale>(names[index]);
    return *slot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    auto& chosen = locale(input.byte());
    const std::string pattern(input.text());
    const std::string text(input.rest());
    if (pattern.empty()) return 0;
    const auto patternForm = chosen.folding->folded(pattern);
    const auto textForm = chosen.folding->folded(text);
    // A pattern the search ignores wholly is searched without forms.
    if (patternForm.empty()) return 0;

    sqlite3_bind_text64(chosen.contains, 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_bind_text64(chosen.contains, 2, pattern.data(), pattern.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    FUZZ_CHECK(sqlite3_step(chosen.contains) == SQLITE_ROW);
    const bool found = sqlite3_column_int(chosen.contains, 0) == 1;
    sqlite3_reset(chosen.contains);
    if (found) FUZZ_CHECK(textForm.find(patternForm) != std::string::npos);
    return 0;
}
