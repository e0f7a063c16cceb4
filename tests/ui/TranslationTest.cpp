/*
 * Checks that the interface says its sentences in the language in use, from raw keys up to
 * finished rows. The first tests scan the program's own source text for sentences and reasons and
 * compare what they find with the translation tables, so a sentence added in the code without a
 * translation fails here. Table-driven tests then fix plural forms, numbers, dates and the choice
 * of language, and the last ones drive a real view and measure rows. The language is state shared
 * by the whole process: a Speaking object sets it for a scope and puts English back at its end.
 */
#include "Speaking.h"
#include "ViewFixture.h"

#include "core/Log.h"
#include "support/TestSupport.h"
#include "ui/Translation.h"
#include "ui/LumaretLook.h"
#include "ui/ReasonText.h"
#include "ui/WindowText.h"
#include "ui/text/Typeset.h"

#include <regex>

namespace lumaret::test
{
namespace
{
using words::Language;

// Joined to the expected texts as a character of its own, because a juce::String made from a plain
// literal takes ASCII only; other non-ASCII texts here go through fromUTF8.
const String nbsp = String::charToString(0x00a0);

/** The English keys the interface's sources pass to tr and plural, adjacent literals joined. */
StringArray keysInSources()
{
    // Reads the .cpp files as text with two patterns: one finds a whole call with its run of
    // literals, the other takes that run apart. A key written as "Install " "{0}" on two lines
    // comes out as Install {0}, as the compiler would join it.
    StringArray keys;
    // One plain word and a comma may stand before the literals, which lets calls with a leading
    // argument match. Group 1 is the whole run of adjacent literals, and an escaped quote doesn't
    // end a literal.
    const std::regex call(R"re(\b(?:tr|plural)\(\s*(?:[a-zA-Z]+,\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    // Not recursive: only .cpp files directly in the folder are read, so a sentence in a header or
    // a subfolder is not among the keys.
    for (const auto& file : File(LUMARET_SOURCE_DIR "/ui").findChildFiles(File::findFiles, false, "*.cpp"))
    {
        // Kept in a variable because the regex iterators point into it; a temporary would be gone
        // while they still read it. The same holds for the joined literals below.
        const auto source = file.loadFileAsString().toStdString();
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
        {
            const auto joined = (*it)[1].str();
            std::string key;
            for (std::sregex_iterator part(joined.begin(), joined.end(), literal); part != end; ++part)
                key += (*part)[1].str();
            // The source spells a line break as a backslash and an n, while the running program
            // passes a real one, so it is turned into one before the key is looked up. A sentence
            // used in several places is kept once.
            keys.addIfNotAlreadyThere(String::fromUTF8(key.c_str()).replace("\\n", "\n"));
        }
    }
    return keys;
}

/** How many reasons the layers below define in their sources. */
int reasonsInSources()
{
    // Counts by text, one for each "constexpr Reason " in the headers. The space at the end of the
    // pattern keeps longer type names that merely begin with Reason out of the count.
    int count = 0;
    for (const auto* folder : {"core", "installer", "flows", "selfupdate"})
        for (const auto& file :
             File(String(LUMARET_SOURCE_DIR) + "/" + folder).findChildFiles(File::findFiles, false, "*.h"))
        {
            const auto source = file.loadFileAsString();
            for (int at = source.indexOf("constexpr Reason "); at >= 0;
                 at = source.indexOf(at + 1, "constexpr Reason "))
                ++count;
        }
    return count;
}

/** {0}, {1} … of a sentence replaced by args. */
String filledIn(String sentence, const StringArray& args)
{
    // Replaces by number, not by position, so a translation may put {1} before {0} or use one
    // twice. The arguments go in one after another, so an argument must not itself hold a later
    // placeholder such as {1}.
    for (int i = 0; i < args.size(); ++i)
        sentence = sentence.replace("{" + String(i) + "}", args[i]);
    return sentence;
}

/** The lines a text takes wrapped at words in this width. */
int linesFor(const juce::Font& font, const String& text, float width)
{
    // Wraps with JUCE's own layout, apart from the typeset code, as a second measure for the row
    // test. No height limit is given, so the count isn't cut short.
    juce::AttributedString attributed(text);
    attributed.setFont(font);
    attributed.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout(attributed, width);
    return layout.getNumLines();
}
} // namespace

TEST(Translation, EveryEnglishSentenceHasItsTranslationInEveryShippedLanguage)
{
    const auto keys = keysInSources();
    // The sources hold well over a hundred; a broken scan must not pass as "nothing missing".
    ASSERT_GT(keys.size(), 100);
    // A known sentence with both plural forms, parted by |, shows that the scan keeps such a key
    // whole.
    EXPECT_TRUE(keys.contains("Remove {1} from {0} product?|Remove {1} from {0} products?"));
    // Joined and compared with an empty text, not counted, so that a failure prints the sentences
    // concerned.
    EXPECT_EQ(words::missing(keys).joinIntoString("\n"), "");
    EXPECT_EQ(words::placeholderMismatches().joinIntoString("\n"), "");
}

// Every reason a layer below gives is said in each shipped language, found as itself (not as a
// look-alike) with what was filled in kept: none is left in English.
TEST(Translation, EveryReasonFromBelowIsSaidInEveryShippedLanguage)
{
    const auto& reasons = text::reasonsFromBelow();
    // The list is kept by hand-in-hand agreement with the headers: a reason declared there and not
    // listed would otherwise go unchecked by the loops below.
    ASSERT_EQ((int)reasons.size(), reasonsInSources());
    StringArray keys;
    for (const auto* reason : reasons)
        keys.add(String::fromUTF8(reason->english));
    EXPECT_EQ(words::missing(keys).joinIntoString("\n"), "");

    // English is left out because the last check wants the shown text to differ from the English
    // one, and the pseudo-language because it isn't shipped.
    for (const auto language : {Language::german, Language::french, Language::spanish, Language::japanese})
    {
        const Speaking speaking(language);
        for (const auto* reason : reasons)
        {
            const auto template_ = String::fromUTF8(reason->english);
            StringArray args;
            // Placeholders are taken from {0} upwards until a number is absent. Bit i of numbers
            // says that placeholder i holds a number: with numbers equal to 2, {0} becomes
            // /Music/Item0.vst3 and {1} becomes 8.
            for (int i = 0; template_.contains("{" + String(i) + "}"); ++i)
                args.add((reason->numbers >> i) & 1u ? String(7 + i) : "/Music/Item" + String(i) + ".vst3");
            const auto english = filledIn(template_, args);
            // Only the finished English sentence is handed over, as a layer below would give it,
            // so the reason and its arguments must be found again from the text alone. The
            // expected text is built the other way round, by translating the template first and
            // filling it in afterwards.
            const auto shown = text::fromBelow(english);
            EXPECT_EQ(shown, filledIn(words::tr(reason->english), args)) << english;
            EXPECT_NE(shown, english) << (int)language;
        }
    }
}

// Reasons said one after another, reasons within reasons, numbers, and words that are no reason.
TEST(Translation, SentencesFromBelowAsTheLanguageSaysThem)
{
    struct Case
    {
        Language language;
        const char* english;
        const char* shown;
    };
    const Case cases[] = {
        {Language::german, "Couldn't install to /P/A.vst3. The previous A.vst3 is kept at /w/1-A.vst3.",
         "In /P/A.vst3 konnte nicht installiert werden. Die vorherige Kopie von A.vst3 wird in /w/1-A.vst3 "
         "aufbewahrt."},
        {Language::japanese, "Couldn't install to /P/A.vst3. The previous A.vst3 is kept at /w/1-A.vst3.",
         "/P/A.vst3にインストールできませんでした。以前のA.vst3は/w/1-A.vst3に保存されています。"},
        {Language::german,
         "Couldn't write the download to disk. Is the disk full? The download stopped at 58%. Trying "
         "again continues from there.",
         "Der Download konnte nicht auf die Festplatte geschrieben werden. Ist die Festplatte voll? Der "
         "Download wurde bei 58\u00a0% unterbrochen. Ein neuer Versuch setzt dort wieder an."},
        {Language::french,
         "There isn't enough free space on the disk of /Volumes/Audio: 12.3 MB needed, 0.4 MB free. Free "
         "some space and try again.",
         "Il n'y a pas assez d'espace libre sur le disque de /Volumes/Audio\u00a0: 12,3\u00a0Mo nécessaires, "
         "0,4\u00a0Mo libres. Libérez de l'espace et réessayez."},
        {Language::spanish,
         "Couldn't remove AAX from Aurora: Couldn't replace /P/A.aaxplugin. Close any app or DAW using it "
         "and "
         "try again.",
         "No se pudo quitar AAX de Aurora: No se pudo reemplazar /P/A.aaxplugin. Cierre cualquier app o DAW "
         "que lo esté usando y vuelva a intentarlo."},
        // The system's and the server's own words stay as they came.
        {Language::german, "Couldn't write the download to disk: No space left on device",
         "Der Download konnte nicht auf die Festplatte geschrieben werden: No space left on device"},
        {Language::german, "Product paused by its maker.", "Product paused by its maker."},
        {Language::english, "Couldn't install to /P/A.vst3.", "Couldn't install to /P/A.vst3."},
    };
    for (const auto& c : cases)
    {
        // Made anew for each case; its end sets English again before the next language is chosen.
        const Speaking speaking(c.language);
        EXPECT_EQ(text::fromBelow(String::fromUTF8(c.english)), String::fromUTF8(c.shown));
    }
}

TEST(Translation, AMissingEntryStaysEnglish)
{
    const Speaking german(Language::german);
    // The placeholder is filled even though the sentence has no entry, so the fallback is readable
    // English and not a bare template.
    EXPECT_EQ(words::tr("A sentence no language has, {0}.", {"Aurora"}),
              "A sentence no language has, Aurora.");
    EXPECT_EQ(words::tr("Install {0}", {"Aurora"}), "Aurora installieren");
    // One unknown key counts four times, once each for German, French, Spanish and Japanese.
    EXPECT_EQ(words::missing({"A sentence no language has"}).size(), 4);
}

TEST(Translation, TagsAndPreferencesChooseTheLanguage)
{
    struct Case
    {
        const char* tag;
        // No value means that the tag names no language spoken here, which is not the same as
        // English: "C" gives none, "en_GB" gives English.
        std::optional<Language> language;
    };
    const Case tags[] = {
        {"de", Language::german},
        {"de_DE.UTF-8", Language::german},
        {"fr-CA", Language::french},
        {"es_419", Language::spanish},
        {"ja_JP.eucJP", Language::japanese},
        {"en_GB", Language::english},
        {"pseudo", Language::pseudo},
        {"pt_BR", std::nullopt},
        {"C", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : tags)
        EXPECT_EQ(words::named(c.tag), c.language) << c.tag;

    // Portuguese and Italian are passed over, and French wins over German because it comes earlier
    // in the list.
    EXPECT_EQ(words::firstSpoken({"pt_BR", "it", "fr_FR", "de"}), Language::french);
    // English counts as a spoken language in its place in the list, so the German after it isn't
    // reached. It is also the answer when nothing in the list is spoken or the list is empty.
    EXPECT_EQ(words::firstSpoken({"en_US", "de"}), Language::english);
    EXPECT_EQ(words::firstSpoken({"pt", "it"}), Language::english);
    EXPECT_EQ(words::firstSpoken({}), Language::english);
}

TEST(Translation, TheSystemVariablesChooseTheLanguageAsGettextReadsThem)
{
    struct Case
    {
        const char* name;
        // The order is that of the columns below. A {} is no value at all, not an empty text.
        std::optional<String> forced, language, all, messages, lang;
        Language expected;
    };
    // Each row adds a variable that should outweigh those to its right, with two exceptions. A
    // LANGUAGE list with nothing spoken in it gives way to LANG, and LC_ALL set to the C locale
    // gives English although LANGUAGE says German. LUMARET_LANGUAGE decides even when it names an
    // unspoken language: "pt" gives English, not the German of LANG.
    const Case cases[] = {
        {"nothing set", {}, {}, {}, {}, {}, Language::english},
        {"LANG alone", {}, {}, {}, {}, "de_DE.UTF-8", Language::german},
        {"LC_MESSAGES over LANG", {}, {}, {}, "fr_FR.UTF-8", "de_DE.UTF-8", Language::french},
        {"LC_ALL over both", {}, {}, "es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", Language::spanish},
        {"LANGUAGE list first", {}, "pt:ja:de", {}, {}, "fr_FR.UTF-8", Language::japanese},
        {"LANGUAGE unspoken, LANG next", {}, "pt:it", {}, {}, "fr_FR.UTF-8", Language::french},
        {"the C locale outweighs LANGUAGE", {}, "de", "C.UTF-8", {}, {}, Language::english},
        {"LUMARET_LANGUAGE over all", "ja", "de", "fr_FR.UTF-8", {}, {}, Language::japanese},
        {"LUMARET_LANGUAGE pseudo", "pseudo", {}, {}, {}, "de_DE.UTF-8", Language::pseudo},
        {"LUMARET_LANGUAGE unspoken is English", "pt", {}, {}, {}, "de_DE.UTF-8", Language::english},
    };
    for (const auto& c : cases)
    {
        // Named objects, so that all five last until chosenAtStart has read the environment;
        // temporaries would end before the call.
        const ScopedEnv forced("LUMARET_LANGUAGE", c.forced), language("LANGUAGE", c.language),
            all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        EXPECT_EQ(words::chosenAtStart(), c.expected) << c.name;
    }
}

TEST(Translation, PluralRulesOfEachLanguage)
{
    struct Case
    {
        Language language;
        int count;
        const char* text;
    };
    // Zero is the telling case: it takes the plural in English and German but the singular in
    // French. Japanese has the same form for 1 and 7.
    const Case cases[] = {
        {Language::english, 0, "Remove VST3 from 0 products?"},
        {Language::english, 1, "Remove VST3 from 1 product?"},
        {Language::english, 2, "Remove VST3 from 2 products?"},
        {Language::german, 1, "VST3 von 1 Produkt entfernen?"},
        {Language::german, 0, "VST3 von 0 Produkten entfernen?"},
        {Language::german, 4, "VST3 von 4 Produkten entfernen?"},
        {Language::french, 0, "Retirer VST3 de 0 produit\u00a0?"},
        {Language::french, 1, "Retirer VST3 de 1 produit\u00a0?"},
        {Language::french, 2, "Retirer VST3 de 2 produits\u00a0?"},
        {Language::spanish, 1, "¿Quitar VST3 de 1 producto?"},
        {Language::spanish, 3, "¿Quitar VST3 de 3 productos?"},
        {Language::japanese, 1, "1個の製品からVST3を削除しますか？"},
        {Language::japanese, 7, "7個の製品からVST3を削除しますか？"},
    };
    for (const auto& c : cases)
    {
        const Speaking speaking(c.language);
        // In the English key {0} is the count and {1} the format, so "VST3" and 1 give "Remove
        // VST3 from 1 product?".
        EXPECT_EQ(text::formatQuestion("VST3", c.count, false), String::fromUTF8(c.text)) << c.text;
    }
}

TEST(Translation, NumbersSizesSpeedsAndTimesAsEachLanguageWritesThem)
{
    struct Case
    {
        // Texts are held as String, not as char pointers, because many are joined with nbsp when
        // the table is built.
        Language language;
        String percent, small, size, megabytes, slow, fast, seconds, hours, download;
    };
    const Case cases[] = {
        {Language::english, "43%", "512 bytes", "1.5 MB", "12.3 MB", "850 KB/s", "2.1 MB/s", "about 8 s left",
         "about 2 h left", "2.1 GB"},
        {Language::german, "43" + nbsp + "%", "512" + nbsp + "Bytes", "1,5" + nbsp + "MB",
         "12,3" + nbsp + "MB", "850" + nbsp + "KB/s", "2,1" + nbsp + "MB/s", "noch etwa 8 s", "noch etwa 2 h",
         "2,1" + nbsp + "GB"},
        {Language::french, "43" + nbsp + "%", "512" + nbsp + "octets", "1,5" + nbsp + "Mo",
         "12,3" + nbsp + "Mo", "850" + nbsp + "Ko/s", "2,1" + nbsp + "Mo/s", "environ 8 s restantes",
         "environ 2 h restantes", "2,1" + nbsp + "Go"},
        {Language::spanish, "43" + nbsp + "%", "512" + nbsp + "bytes", "1,5" + nbsp + "MB",
         "12,3" + nbsp + "MB", "850" + nbsp + "KB/s", "2,1" + nbsp + "MB/s", "quedan unos 8 s",
         "quedan unas 2 h", "2,1" + nbsp + "GB"},
        {Language::japanese, "43%", String::fromUTF8("512 バイト"), "1.5 MB", "12.3 MB", "850 KB/s",
         "2.1 MB/s", String::fromUTF8("残り約8秒"), String::fromUTF8("残り約2時間"), "2.1 GB"},
    };
    for (const auto& c : cases)
    {
        const Speaking speaking(c.language);
        const auto language = String((int)c.language);
        // Rounded to the nearest whole: 42.6 becomes 43.
        EXPECT_EQ(text::percent(0.426), c.percent) << language;
        EXPECT_EQ(words::bytes(512), c.small) << language;
        // Exactly one and a half times 1024 * 1024, hence 1.5.
        EXPECT_EQ(words::bytes(1536 * 1024), c.size) << language;
        // Counted in millions: 12345678 gives 12.3, where units of 1024 * 1024 would give 11.8.
        // The speeds and the amount below are decimal too, as 850000 bytes a second read 850 KB/s.
        EXPECT_EQ(text::packageSize(12345678), c.megabytes) << language;
        EXPECT_EQ(text::speed(850000.0), c.slow) << language;
        EXPECT_EQ(text::speed(2100000.0), c.fast) << language;
        EXPECT_EQ(text::timeLeft(8.2), c.seconds) << language;
        EXPECT_EQ(text::timeLeft(7200.0), c.hours) << language;
        EXPECT_EQ(text::amount(2100000000), c.download) << language;
    }
}

TEST(Translation, DatesAsEachLanguageWritesThem)
{
    // JUCE counts months from 0, so 11 is December. Day and month differ, so a language that
    // swapped them would show.
    const juce::Time time(2026, 11, 8, 14, 5, 0, 0, true); // 8 December 2026, 14:05 local
    // French pads the day to 08, while German and Spanish leave it at 8.
    const std::pair<Language, const char*> cases[] = {
        {Language::english, "8 December 2026, 14:05"}, {Language::german, "8.12.2026, 14:05"},
        {Language::french, "08/12/2026 14:05"},        {Language::spanish, "8/12/2026, 14:05"},
        {Language::japanese, "2026年12月8日 14:05"},
    };
    for (const auto& [language, text] : cases)
    {
        const Speaking speaking(language);
        EXPECT_EQ(words::dateTime(time), String::fromUTF8(text));
    }
}

TEST(Translation, PseudoIsLongerAccentedAndBracketedWithItsPlaceholdersKept)
{
    const Speaking pseudo(Language::pseudo);
    const String english = "Version 1.1.0 installed. Version 1.2.0 is ready.";
    const auto shown = text::status(productInfo("a", "1.2.0", "1.1.0"), nullptr, Reach::online).text;
    EXPECT_TRUE(shown.startsWith("[") && shown.endsWith("]")) << shown;
    EXPECT_TRUE(shown.contains("1.1.0") && shown.contains("1.2.0")) << shown;
    // With the brackets and the filling taken off, the text must still differ from the English, so
    // the letters themselves have changed.
    EXPECT_NE(shown.removeCharacters("[]~"), english);
    // The English has 48 characters, so the shown text must have from 62 to 72, brackets included.
    EXPECT_GE(shown.length(), english.length() * 13 / 10) << shown;
    EXPECT_LE(shown.length(), english.length() * 15 / 10) << shown;
    // Each plural form is lengthened on its own.
    EXPECT_TRUE(text::formatQuestion("AAX", 1, true).contains("AAX")) << text::formatQuestion("AAX", 1, true);
    // The bar parts the plural forms in the key; none may be left once a form is chosen.
    EXPECT_FALSE(text::formatQuestion("AAX", 1, true).contains("|"));
}

class TranslatedView : public ViewFixture
{
};

TEST_F(TranslatedView, ARowReadsItsProductInTheLanguageInUse)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    // Set before the view opens, so that texts made while it is built are German as well.
    const Speaking german(Language::german);
    openView();
    // The stage puts the view in a real window. JUCE gives an accessibility handler only to a
    // component that is in one, so without this the handler below would be null.
    Stage stage(view->look(), *view, 680, 560);
    ASSERT_TRUE(stage.focusSubject());
    auto aurora = productInfo("aurora", "1.2.0", "1.1.0");
    aurora.name = "Aurora";
    show({aurora});
    auto* shown = row("aurora");
    ASSERT_NE(shown, nullptr);
    auto* handler = shown->getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getTitle(), "Aurora");
    EXPECT_EQ(handler->getDescription(), "Version 1.1.0 installiert. Version 1.2.0 ist bereit.");
    EXPECT_EQ(shown->action.getButtonText(), "Aktualisieren");
    // The button shows only the verb, but its title names the product, so that someone hearing it
    // without seeing the row knows which one is meant.
    EXPECT_EQ(shown->action.getTitle(), "Aurora aktualisieren");
    EXPECT_EQ(shown->more.getTitle(), "Weitere Optionen für Aurora");
    EXPECT_EQ(view->productList().getTitle(), "Produkte");
}

TEST_F(TranslatedView, AFailedInstallIsToldInTheLanguageInUseAndLoggedInEnglish)
{
    const Speaking german(Language::german);
    bundle("Other.vst3");
    // The product promises Ghost.vst3, while the bundle made above is called Other.vst3, so the
    // install must end with the error for a missing component.
    publish({component("vst3", "Ghost.vst3")}, "ghost");
    openView();
    // Listens from before the install starts, so that no announcement is missed.
    Announcements announced;
    view->work().install("ghost");
    ASSERT_TRUE(waitFor(
        [this]
        {
            // The job is looked up before it is asked whether it runs, as there may be none yet. A
            // failed job stays in the library, which lets the checks below read its error.
            return settled() && view->library().job("ghost") != nullptr &&
                   !view->library().job("ghost")->running();
        }));

    const String english = "The download is missing Ghost.vst3.", said = "Im Download fehlt Ghost.vst3.";
    // The job keeps the English sentence and the translation is made only when it is shown. That
    // is why the row and the announcement are German while the log stays English.
    EXPECT_EQ(view->library().job("ghost")->error, english);
    auto* shown = row("ghost");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getDescription(), said);
    EXPECT_EQ(
        text::status(*view->library().product("ghost"), view->library().job("ghost"), Reach::online).text,
        said);
    EXPECT_TRUE(announced.said.contains("ghost: " + said)) << announced.said.joinIntoString(" | ");
    const auto logged = log::currentFile().loadFileAsString();
    EXPECT_TRUE(logged.contains(english)) << logged;
    EXPECT_FALSE(logged.contains(said));
}
} // namespace lumaret::test

namespace lumaret::test
{
namespace
{
Job downloadAt(double fraction, double bytesPerSecond, double secondsLeft, bool stalled = false)
{
    // Sets the figures directly, with no transfer behind them, so that the row test can pick
    // values that give long sentences.
    auto job = Job::installing(InstallStage::downloading, fraction);
    job.bytesPerSecond = bytesPerSecond;
    job.secondsLeft = secondsLeft;
    job.waiting = stalled;
    return job;
}

Job waitingToStart()
{
    // The same waiting flag as a stalled download, but at the preparing stage.
    auto job = Job::installing(InstallStage::preparing);
    job.waiting = true;
    return job;
}

std::string languageName(const testing::TestParamInfo<Language>& info)
{
    // Indexed by the language's number, so the order must be that of the enum, and a language
    // added to everyLanguage needs its name here. Within this namespace it is chosen over the
    // function of the same name in Speaking.h.
    const char* names[] = {"English", "German", "French", "Spanish", "Japanese", "Pseudo"};
    return names[(int)info.param];
}

// Runs its tests once for each language, the pseudo-language included, whose lengthened sentences
// try the layout harder than the English ones.
class InEveryLanguage : public testing::TestWithParam<Language>
{
};

// Every sentence a row can show fits its line at the narrowest window: drawn on one line, a longer
// one would be cut.
TEST_P(InEveryLanguage, EveryRowSentenceFitsTheNarrowestRow)
{
    const Speaking speaking(GetParam());
    LumaretLook look;
    ProductRow row("p", look);
    // The narrowest window, 560, less 32 at each side leaves a row of 496.
    row.setSize(560 - 2 * 32, 118);
    struct Case
    {
        ProductInfo product;
        std::optional<Job> job;
        Reach reach;
    };
    // The second argument is the version on offer, the third the installed one, empty for none.
    // Parts of two digits make the sentences wider than usual versions would.
    const auto ready = productInfo("p", "12.10.10", ""), update = productInfo("p", "12.10.10", "12.9.10"),
               current = productInfo("p", "12.10.10", "12.10.10");
    const Case cases[] = {
        {ready, {}, Reach::online},
        {update, {}, Reach::online},
        {current, {}, Reach::online},
        {current, {}, Reach::unreachable},
        {ready, {}, Reach::unreachable},
        {ready, {}, Reach::unreadable},
        {productInfo("p", "", ""), {}, Reach::online},
        {ready, Job::installing(InstallStage::preparing), Reach::online},
        {ready, waitingToStart(), Reach::online},
        {ready, downloadAt(0.999, 9.9e6, 3599.0), Reach::online},
        {ready, downloadAt(0.999, 999.0e3, 24.0 * 3600.0), Reach::online},
        {ready, downloadAt(0.999, 0.0, -1.0, true), Reach::online},
        {ready, Job::installing(InstallStage::checking), Reach::online},
        {current, Job::uninstalling(), Reach::online},
        {current, Job::of(Job::Kind::rollForward), Reach::online},
        {current, Job::of(Job::Kind::check), Reach::online},
        {current, Job::of(Job::Kind::removeKept), Reach::online},
    };
    for (const auto& c : cases)
    {
        // The row takes a pointer to the job, null for none. The same arguments go to
        // text::status, so the sentence measured is the one this state gives.
        row.show(c.product, c.job ? &*c.job : nullptr, c.reach);
        const auto words = text::status(c.product, c.job ? &*c.job : nullptr, c.reach).text;
        // Drawn in the lines the row gives it (a second one for a sentence wider than the first),
        // with the components sentence still above the foot.
        const auto box = row.lines();
        // Checked in two ways: JUCE's word wrap must need no more lines than the row allows, and
        // further down typeset::fits must agree for the same box. Between them, the box must be at
        // least 15 high for each line and the components sentence must end 2 above the row's foot.
        EXPECT_LE(linesFor(look.body(15.0f), words, (float)box.status.getWidth()), box.statusLines) << words;
        EXPECT_GE(box.status.getHeight(), 15 * box.statusLines) << words;
        EXPECT_LE(box.components.getBottom(), row.getHeight() - 2) << words;
        EXPECT_TRUE(typeset::fits(look.body(15.0f), words, box.status.toFloat(), {box.statusLines})) << words;
        if (row.action.isVisible())
        {
            // Strictly less, so a label exactly as wide as its button fails.
            EXPECT_LT(look.body(14.5f).getStringWidthFloat(row.action.getButtonText()),
                      (float)row.action.getWidth())
                << row.action.getButtonText();
        }
    }
    // A product with five kinds of component at once, to make the components sentence long.
    auto everything = productInfo("p", "1.0.0", "");
    for (const auto* type : {"vst3", "au", "clap", "aax", "app"})
    {
        lumaret::Component part;
        part.type = type;
        part.source = "x";
        everything.latest.components.add(part);
    }
    row.show(everything, nullptr, Reach::online);
    const auto components = text::componentsSentence(everything.latest);
    // Below the buttons, the sentence has the row's width.
    const auto line = row.lines().components;
    // Having the full width is right only if the line starts below the button; beside it the two
    // would overlap.
    EXPECT_GE(line.getY(), row.action.getBottom());
    EXPECT_LE(look.body(13.5f).getStringWidthFloat(components), (float)line.getWidth()) << components;
}

INSTANTIATE_TEST_SUITE_P(Shipped, InEveryLanguage, everyLanguage(), languageName);
} // namespace
} // namespace lumaret::test
