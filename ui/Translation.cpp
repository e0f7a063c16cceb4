/*
 * Puts the interface's sentences, numbers, sizes and dates into the current language. That
 * language is one process-wide value, set by use() or else settled by the first current() from the
 * environment or the system's list. tr() and plural() take the English text itself as the key into
 * the compiled-in tables, keep it when there is no entry, and fill in the arguments last. The
 * number, size and speed functions take signs and units from style(). Text is made at call time,
 * so a string built before use() keeps its old language. missing() and placeholderMismatches()
 * check the tables, whatever language is current.
 */
#include "ui/Translation.h"

#include "core/Platform.h"
#include "ui/languages/Languages.h"

#include <atomic>
#include <string_view>
#include <unordered_map>

#if JUCE_MAC
#include <CoreFoundation/CoreFoundation.h>
#endif

namespace lumaret::words
{
namespace
{
// A Language as an int, or -1 until one is decided; current() tests for below zero, so no
// enumerator may be negative.
std::atomic<int> speaking{-1};

const String noBreak = String::charToString(0x00a0);

// How a language writes numbers and units.
struct Style
{
    juce::juce_wchar decimal;
    String percentGap;    // between a number and "%"
    String unitGap;       // between a number and a unit
    // The Japanese word for bytes isn't ASCII, so bytes() decodes entry 0 as UTF-8; the other
    // entries are ASCII and are appended as they are.
    const char* units[5]; // bytes, kilo, mega, giga, tera
};

// The styles are statics, so callers can hold the reference; it stays with the language it was
// taken for, even after use().
const Style& style(Language language)
{
    static const Style english{'.', "", " ", {"bytes", "KB", "MB", "GB", "TB"}};
    static const Style german{',', noBreak, noBreak, {"Bytes", "KB", "MB", "GB", "TB"}};
    static const Style french{',', noBreak, noBreak, {"octets", "Ko", "Mo", "Go", "To"}};
    static const Style spanish{',', noBreak, noBreak, {"bytes", "KB", "MB", "GB", "TB"}};
    static const Style japanese{'.', "", " ", {"バイト", "KB", "MB", "GB", "TB"}};
    switch (language)
    {
    case Language::german:
        return german;
    case Language::french:
        return french;
    case Language::spanish:
        return spanish;
    case Language::japanese:
        return japanese;
    case Language::english:
    case Language::pseudo:
        break;
    }
    return english;
}

// Null for English and pseudo, which have no table: translated() then works from the key itself.
const Table* tableOf(Language language)
{
    switch (language)
    {
    case Language::german:
        return &german;
    case Language::french:
        return &french;
    case Language::spanish:
        return &spanish;
    case Language::japanese:
        return &japanese;
    case Language::english:
    case Language::pseudo:
        break;
    }
    return nullptr;
}

using Index = std::unordered_map<std::string_view, const char*>;

// Built once per language at its first lookup; a lookup is then one hash of the key.
const Index& indexOf(const Table& table)
{
    // The keys are views into the tables' own strings, not copies, so the tables must outlive the
    // index.
    static const auto build = [](std::initializer_list<const Table*> tables)
    {
        Index index;
        // emplace keeps the first entry of a key, so where a sentence stands in both tables the
        // interface's own translation wins over the one in the reasons table.
        for (const auto* t : tables)
            for (std::size_t i = 0; i < t->size; ++i)
                index.emplace(t->entries[i].english, t->entries[i].translated);
        return index;
    };
    // All four indexes are built together the first time control gets here, whichever table was
    // asked for.
    static const Index de = build({&german, &germanReasons}), fr = build({&french, &frenchReasons}),
                       es = build({&spanish, &spanishReasons}), ja = build({&japanese, &japaneseReasons});
    // Tables are told apart by address and anything unmatched gets the Japanese index, so pass one
    // of the four main tables, not a reasons table or a copy. A new language needs its own branch
    // here.
    return &table == &german ? de : &table == &french ? fr : &table == &spanish ? es : ja;
}

// English lengthened by ~40 %, its letters accented and the whole bracketed; placeholders stay.
// Glue without words of its own (", ", "{0}.") stays as it is, so a sentence is bracketed once.
String pseudo(const String& english)
{
    static const String plain = "aeiouyAEIOUcnC", accented = String::fromUTF8("áéíöüýÅÉÎÖÛçñÇ");
    String out = "[";
    int depth = 0;
    bool words = false;
    for (auto c : english)
    {
        // Depth changes before the letter is looked at, so whatever stands between braces counts
        // as inside and stays unaccented; filled() and plural() can still find their placeholders.
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        words = words || (depth == 0 && c != '}' && juce::CharacterFunctions::isLetter(c));
        const int at = plain.indexOfChar(c);
        out += String::charToString(depth == 0 && at >= 0 ? accented[at] : c);
    }
    if (!words)
        return english;
    // Four tenths of the length, rounded up, less the two brackets, but at least one "~".
    // "Install" has 7 letters: (28 + 9) / 10 - 2 = 1, giving "[Îñstáll~]", 10 characters.
    const int extra = juce::jmax(1, (english.length() * 4 + 9) / 10 - 2);
    return out + String::repeatedString("~", extra) + "]";
}

// Replaces every occurrence of {0}, {1} and so on by the argument at that position, so a
// translation may reorder or repeat them. A placeholder without an argument stays in the text.
String filled(String sentence, std::initializer_list<String> args)
{
    int i = 0;
    for (const auto& arg : args)
        sentence = sentence.replace("{" + String(i++) + "}", arg);
    return sentence;
}

// The lookup is by exact text: changing a letter of an English sentence in the code without
// changing the tables' key brings the English back.
String translated(const char* english)
{
    const auto language = current();
    if (language == Language::pseudo)
        return pseudo(String::fromUTF8(english));
    if (const auto* table = tableOf(language))
    {
        const auto& index = indexOf(*table);
        if (const auto found = index.find(english); found != index.end())
            return String::fromUTF8(found->second);
    }
    return String::fromUTF8(english);
}

// Expects a plain number with "." as its one possible point, since each "." is replaced: "2.1"
// becomes "2,1" in German.
String withDecimal(String written, Language language)
{
    const auto sign = style(language).decimal;
    return sign == '.' ? written : written.replaceCharacter('.', sign);
}

StringArray placeholders(const String& sentence)
{
    StringArray found;
    for (int at = sentence.indexOfChar('{'); at >= 0; at = sentence.indexOfChar(at + 1, '{'))
        found.add(sentence.substring(at, sentence.indexOfChar(at, '}') + 1));
    // Sorted and without duplicates, two sentences compare equal when they use the same
    // placeholders, whatever their order or number of uses.
    found.sort(false);
    found.removeDuplicates(false);
    return found;
}

#if JUCE_MAC
StringArray macPreferences()
{
    StringArray tags;
    if (const CFArrayRef list = CFLocaleCopyPreferredLanguages())
    {
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i)
        {
            char tag[64];
            const auto entry = (CFStringRef)CFArrayGetValueAtIndex(list, i);
            // False when the tag doesn't fit the buffer; that tag is skipped and the rest still
            // count.
            if (CFStringGetCString(entry, tag, sizeof tag, kCFStringEncodingUTF8))
                tags.add(String::fromUTF8(tag));
        }
        // The list came from a Copy function, so it is ours to release; its entries are borrowed
        // and must not be.
        CFRelease(list);
    }
    return tags;
}
#endif
} // namespace

Language current()
{
    auto value = speaking.load();
    if (value < 0)
    {
        value = (int)chosenAtStart();
        speaking.store(value);
    }
    return (Language)value;
}

void use(Language language)
{
    speaking.store((int)language);
}

std::optional<Language> named(const String& tag)
{
    const auto lower = tag.trim().toLowerCase();
    if (lower == "pseudo")
        return Language::pseudo;
    // Cuts off region, encoding and modifier: "de_DE.UTF-8" and "de-AT" both leave "de". "C"
    // leaves "c", which matches nothing below.
    const auto code = lower.initialSectionNotContaining("_-.@");
    if (code == "en")
        return Language::english;
    if (code == "de")
        return Language::german;
    if (code == "fr")
        return Language::french;
    if (code == "es")
        return Language::spanish;
    if (code == "ja")
        return Language::japanese;
    return std::nullopt;
}

Language firstSpoken(const StringArray& preferred)
{
    for (const auto& tag : preferred)
        if (const auto language = named(tag))
            return *language;
    return Language::english;
}

StringArray systemPreferences()
{
#if JUCE_MAC
    return macPreferences();
#else
    String locale;
    // A variable that is set but empty counts as unset, and the next one is tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (locale = platform::environment(name); locale.isNotEmpty())
            break;
    // gettext ignores LANGUAGE under the C locale: the program speaks its own language then.
    const auto base = locale.initialSectionNotContaining(".@");
    if (base == "C" || base == "POSIX")
        return {"en"};
    auto tags = StringArray::fromTokens(platform::environment("LANGUAGE"), ":", "");
    tags.removeEmptyStrings();
    // The locale comes last, as a fallback: with LANGUAGE "it:fr" and LANG "de_DE.UTF-8" the list
    // is it, fr, de_DE.UTF-8, and firstSpoken() picks French.
    if (locale.isNotEmpty())
        tags.add(locale);
    return tags;
#endif
}

Language chosenAtStart()
{
    // A forced language the interface doesn't speak gives English; the system's preferences aren't
    // asked.
    if (const auto forced = platform::environment("LUMARET_LANGUAGE"); forced.isNotEmpty())
        return named(forced).value_or(Language::english);
    return firstSpoken(systemPreferences());
}

String tr(const char* english, std::initializer_list<String> args)
{
    // Arguments go in after the lookup, because the key holds the bare placeholders; names are
    // therefore neither translated nor accented by pseudo.
    return filled(translated(english), args);
}

int pluralForm(Language language, int count)
{
    switch (language)
    {
    case Language::japanese:
        return 0;
    case Language::french:
        return count == 0 || count == 1 ? 0 : 1;
    case Language::english:
    case Language::german:
    case Language::spanish:
    case Language::pseudo:
        break;
    }
    return count == 1 ? 0 : 1;
}

String plural(int count, const char* forms, std::initializer_list<String> args)
{
    const auto language = current();
    // Pseudo lengthens the chosen English form, not the whole key.
    const auto all = StringArray::fromTokens(
        language == Language::pseudo ? String::fromUTF8(forms) : translated(forms), "|", "");
    // The index is held to the last form there is, so a translation with fewer forms than its rule
    // asks for still gives text. English with 3 takes form 1 of "{0} product|{0} products": "3
    // products".
    auto form = all[juce::jmin(pluralForm(language, count), all.size() - 1)];
    if (language == Language::pseudo)
        form = pseudo(form);
    // Arguments count from {1} here, unlike in tr(), because {0} is the count.
    int i = 1;
    for (const auto& arg : args)
        form = form.replace("{" + String(i++) + "}", arg);
    return form.replace("{0}", String(count));
}

String number(double value, int decimals)
{
    // Zero decimals go through an int, so the value must fit one: 12.7 becomes "13".
    return withDecimal(decimals > 0 ? String(value, decimals) : String(juce::roundToInt(value)), current());
}

String percent(double fraction)
{
    return String(juce::roundToInt(fraction * 100.0)) + style(current()).percentGap + "%";
}

namespace
{
// value, already in units[unit], in the largest unit of `base` that keeps it under base.
String scaled(double value, size_t unit, double base)
{
    const auto& s = style(current());
    while (value >= base && unit + 1 < std::size(s.units))
    {
        value /= base;
        ++unit;
    }
    return number(value, value < 10.0 ? 1 : 0) + s.unitGap + s.units[unit];
}
} // namespace

String bytes(int64 count)
{
    const auto& s = style(current());
    if (count < 1024)
        return String(count) + s.unitGap + String::fromUTF8(s.units[0]);
    return scaled((double)count / 1024.0, 1, 1024.0);
}

String megabytes(int64 count)
{
    const auto& s = style(current());
    return number((double)count / 1000000.0, 1) + s.unitGap + s.units[2];
}

String downloadSize(int64 count)
{
    const auto& s = style(current());
    if (count < 1000000)
        return String(juce::jmax<int64>(1, (count + 500) / 1000)) + s.unitGap + s.units[1];
    return scaled((double)count / 1.0e6, 2, 1000.0);
}

String speed(double bytesPerSecond)
{
    const auto& s = style(current());
    // Megabytes are the largest unit here, with a decimal below ten: 2100000 gives "2.1 MB/s",
    // 14000000 gives "14 MB/s". Slower speeds show at least 1 KB/s, even at zero.
    if (bytesPerSecond >= 1.0e6)
        return number(bytesPerSecond / 1.0e6, bytesPerSecond < 1.0e7 ? 1 : 0) + s.unitGap + s.units[2] + "/s";
    return String(juce::jmax(1, juce::roundToInt(bytesPerSecond / 1.0e3))) + s.unitGap + s.units[1] + "/s";
}

String dateTime(const juce::Time& time)
{
    const auto two = [](int n) { return String(n).paddedLeft('0', 2); };
    const auto clock = two(time.getHours()) + ":" + two(time.getMinutes());
    // JUCE counts months from 0, hence the 1 added. French pads day and month ("04/03/2026"),
    // German doesn't ("4.3.2026").
    const auto day = time.getDayOfMonth(), month = time.getMonth() + 1, year = time.getYear();
    switch (current())
    {
    case Language::german:
        return String(day) + "." + String(month) + "." + String(year) + ", " + clock;
    case Language::french:
        return two(day) + "/" + two(month) + "/" + String(year) + " " + clock;
    case Language::spanish:
        return String(day) + "/" + String(month) + "/" + String(year) + ", " + clock;
    case Language::japanese:
        return String(year) + String::fromUTF8("年") + String(month) + String::fromUTF8("月") + String(day) +
               String::fromUTF8("日 ") + clock;
    case Language::english:
    case Language::pseudo:
        break;
    }
    return String(day) + " " + time.getMonthName(false) + " " + String(year) + ", " + clock;
}

StringArray missing(const StringArray& keys)
{
    StringArray lines;
    const std::pair<const char*, const Table*> shipped[] = {
        {"de", &german}, {"fr", &french}, {"es", &spanish}, {"ja", &japanese}};
    for (const auto& [code, table] : shipped)
    {
        // The index also holds the reasons table, so a key found in either isn't reported.
        const auto& index = indexOf(*table);
        for (const auto& key : keys)
            if (index.find(key.toStdString()) == index.end())
                lines.add(String(code) + ": " + key);
    }
    return lines;
}

StringArray placeholderMismatches()
{
    StringArray lines;
    for (const auto* table : {&german, &french, &spanish, &japanese, &germanReasons, &frenchReasons,
                              &spanishReasons, &japaneseReasons})
        for (std::size_t i = 0; i < table->size; ++i)
        {
            const auto& entry = table->entries[i];
            const String english = String::fromUTF8(entry.english),
                         other = String::fromUTF8(entry.translated);
            // A plural form may leave its count out ("un produit"); the others must all be there.
            auto wanted = placeholders(english), found = placeholders(other);
            // A plural entry is compared as a whole, all its forms together, so a placeholder
            // other than {0} that is left out of just one form goes unnoticed.
            if (english.containsChar('|'))
            {
                wanted.removeString("{0}");
                found.removeString("{0}");
            }
            if (wanted != found)
                lines.add(english + " -> " + other);
        }
    return lines;
}
} // namespace lumaret::words
