#pragma once

#include "core/Juce.h"

#include <initializer_list>
#include <optional>

// The one way the interface's words reach the screen and the screen reader: every sentence is
// written in English in ProductText.cpp or WindowText.cpp and looked up here in the language the
// interface speaks; an entry a language lacks stays English. Numbers, sizes and speeds are written
// the way that language writes them. The log never goes through here: it stays English.
namespace lumaret::words
{
/** The languages the interface speaks; pseudo is English made ~40 % longer, with accents and in
    brackets, to show where a translation would be cut. */
enum class Language
{
    english,
    german,
    french,
    spanish,
    japanese,
    pseudo
};

/** The language in use: LUMARET_LANGUAGE when set, else the first of the system's preferred
    languages that the interface speaks, else English. Decided at the first call. */
Language current();

/** Speaks this language from now on (tests, the preview renderer). */
void use(Language language);

/** The language a tag names ("de", "de_DE.UTF-8", "fr-CA", "ja", "en", "pseudo"); nothing for a
    language the interface doesn't speak, "C" or "POSIX". */
std::optional<Language> named(const String& tag);

/** The first of these preferred languages that the interface speaks; English for none. */
Language firstSpoken(const StringArray& preferred);

/** The system's preferred languages, most wanted first: the Mac's own list there; elsewhere
    LANGUAGE (a list split by ':'), then the first set of LC_ALL, LC_MESSAGES and LANG, as gettext
    reads them (a "C" or "POSIX" locale means English and outweighs LANGUAGE). */
StringArray systemPreferences();

/** The language LUMARET_LANGUAGE and the system's preferences choose, as current() decides it. */
Language chosenAtStart();

/** The English sentence `english` in the current language, with {0}, {1} … replaced by args. */
String tr(const char* english, std::initializer_list<String> args = {});

/** A sentence that counts: `forms` holds the English singular and plural, split by '|' ("{0}
    product|{0} products"); the translation holds the forms its language has, picked by its plural
    rule; {0} is the count as the language writes it. */
String plural(int count, const char* forms, std::initializer_list<String> args = {});

/** Which of a language's plural forms a count takes (0 for the first). English, German, Spanish:
    one for 1; French: one for 0 and 1; Japanese: a single form. */
int pluralForm(Language language, int count);

/** A number with this many decimals, with the language's decimal sign: "2.1", "2,1". */
String number(double value, int decimals);

/** A share as the language writes it: "43%", "43 %". */
String percent(double fraction);

/** A size in the units the interface shows (1024-based, one decimal under ten): "228 KB",
    "1,5 Mo". */
String bytes(int64 count);

/** A size in megabytes of 1,000,000 bytes with one decimal: "12.3 MB", "12,3 Mo". */
String megabytes(int64 count);

/** A download's size, 1,000-based as a download is measured: "136 KB", "38 MB", "2.1 GB", "2,1 Go". */
String downloadSize(int64 count);

/** A speed: "850 KB/s", "2.1 MB/s", "14 MB/s" (1,000-based, as a download is measured). */
String speed(double bytesPerSecond);

/** A date and time as the language writes it, in local time: "18 December 2026, 14:05",
    "18.12.2026, 14:05". */
String dateTime(const juce::Time& time);

/** Every English key that a shipped language has no entry for, as "de: Install" lines; `keys` are
    the sentences (plural keys with their '|') the interface uses. */
StringArray missing(const StringArray& keys);

/** Entries of a language whose placeholders ({0} …) differ from the English key's. */
StringArray placeholderMismatches();
} // namespace lumaret::words
