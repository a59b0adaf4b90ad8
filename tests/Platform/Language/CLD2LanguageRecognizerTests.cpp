/*
 * Runs CLD2LanguageRecognizer over whole texts and compares the language code it returns. One
 * table pairs sentences in several languages and scripts with their codes, and texts without words
 * with no result; a second test mixes ill-formed bytes into German, which must neither break the
 * call nor hide the language.
 */
#include "BrevitorKit/Platform/Language/CLD2LanguageRecognizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(CLD2LanguageRecognizer, FindsTheDominantLanguage)
{
    struct Case {
        std::string text;
        std::optional<std::string> language;
    };
    const std::vector<Case> cases = {
        {"Welcome back to the channel. Today we are going to talk about how the weather changes over the "
         "seasons and why that matters for farmers.",
            "en"},
        {"Willkommen zurück auf dem Kanal. Heute sprechen wir darüber, wie sich das Wetter im Laufe der "
         "Jahreszeiten verändert und warum das für die Bauern wichtig ist.",
            "de"},
        {"Bienvenue sur la chaîne. Aujourd'hui, nous allons parler de la façon dont le temps change au fil "
         "des saisons et pourquoi cela compte pour les agriculteurs.",
            "fr"},
        {"Bienvenidos de nuevo al canal. Hoy vamos a hablar de cómo cambia el tiempo a lo largo de las "
         "estaciones y por qué eso es importante para los agricultores.",
            "es"},
        {"チャンネルへようこそ。今日は季節によって天気がどのように変わるのか、そしてそれが農家にとってなぜ重要なのかについて話します。",
            "ja"},
        // Current codes, not the legacy ones the detector names these by.
        {"ברוכים הבאים לערוץ. היום נדבר על האופן שבו מזג האוויר משתנה במהלך עונות השנה ומדוע זה חשוב "
         "לחקלאים שעובדים בשדות.",
            "he"},
        {"Velkommen tilbake til kanalen. I dag skal vi snakke om hvordan været endrer seg gjennom årstidene, "
         "og hvorfor det er viktig for bøndene som jobber ute på jordene hele året. Vi ser også på hvordan "
         "ikke bare nedbøren, men også temperaturen påvirker avlingene.",
            "nb"},
        {"Sugeng rawuh maneh ing saluran iki. Dina iki awake dhewe arep ngomongake babagan kepriye cuaca "
         "owah-owahan sajrone mangsa lan kenapa iku penting kanggo para petani sing nyambut gawe ing sawah. "
         "Wong-wong padha seneng yen udan teka ing wektu sing pas.",
            "jv"},
        {"", std::nullopt},
        {"12:34 1:02:03 !!! ... 42", std::nullopt},
    };
    // One const recognizer serves the whole table, so a text's result must not depend on those
    // before it.
    const CLD2LanguageRecognizer recognizer;
    for (const auto& c : cases) EXPECT_EQ(recognizer.dominantLanguage(c.text), c.language) << c.text;
}

TEST(CLD2LanguageRecognizer, AcceptsAnyBytes)
{
    // Holds bytes that UTF-8 never uses (FF FE), control characters, the noncharacter U+FFFF and,
    // at the end, a three-byte sequence cut after two. The literal is split after \xfe because a
    // hex escape takes in all hex digits that follow, and the `c` of "ck" is one.
    const std::string german = "Willkommen zur\xc3\xbc\xff\xfe"
                               "ck auf dem Kanal.\x01\x7f Heute sprechen wir dar\xef\xbf\xbf"
                               "über, wie sich das Wetter im Laufe der Jahreszeiten verändert\xe2\x82";
    EXPECT_EQ(CLD2LanguageRecognizer().dominantLanguage(german), "de");
    // The explicit length keeps all four bytes; built from the pointer alone, the string would end
    // at its leading NUL and be empty.
    EXPECT_EQ(CLD2LanguageRecognizer().dominantLanguage(std::string("\0\xff\xc0\x80", 4)), std::nullopt);
}

} // namespace
