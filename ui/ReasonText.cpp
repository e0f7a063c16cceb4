/*
 * Turns English sentences from the layers below into the interface's language by matching them
 * against the reasons' English templates. fromBelow hands the text to translated, which looks for
 * sentence boundaries; oneReason finds the template behind each piece and recovers what filled it.
 * Those fills go through translated again, so a reason can sit inside another. The reason and
 * pattern lists are built on first use and then kept.
 */
#include "ui/ReasonText.h"

#include "flows/Reasons.h"
#include "selfupdate/Reasons.h"
#include "ui/ProductText.h"
#include "ui/Translation.h"

#include <algorithm>
#include <optional>

namespace lumaret::text
{
namespace
{
// A reason's English form cut at its placeholders: literals[0] {slots[0]} literals[1] … .
struct Pattern
{
    const Reason* reason;
    StringArray literals;
    std::vector<int> slots;
    int weight = 0; // the literal characters: the more, the more particular the pattern

    // There is always one literal more than there are slots, empty ones included: "Read {0} of
    // {1}" gives "Read ", " of " and "", slots 0 and 1, and weight 9.
    explicit Pattern(const Reason& r) : reason(&r)
    {
        const auto english = String::fromUTF8(r.english);
        int from = 0;
        for (int open = english.indexOfChar('{'); open >= 0; open = english.indexOfChar(open + 1, '{'))
        {
            const int close = english.indexOfChar(open, '}');
            literals.add(english.substring(from, open));
            slots.push_back(english.substring(open + 1, close).getIntValue());
            from = close + 1;
        }
        literals.add(english.substring(from));
        for (const auto& literal : literals)
            weight += literal.length();
    }

    // What fills the placeholders when the text is this reason; the shortest fill first.
    std::optional<StringArray> match(const String& text) const
    {
        StringArray args;
        for (size_t i = 0; i < slots.size(); ++i)
            args.add({});
        if (matchFrom(text, 0, 0, args))
            return args;
        return std::nullopt;
    }

private:
    bool matchFrom(const String& text, size_t piece, int at, StringArray& args) const
    {
        const auto& literal = literals[(int)piece];
        if (text.substring(at, at + literal.length()) != literal)
            return false;
        at += literal.length();
        // The last literal must end exactly where the text does, so a reason that is only the
        // start of a longer text doesn't match.
        if (piece == slots.size())
            return at == text.length();
        const auto& next = literals[(int)piece + 1];
        const bool last = piece + 1 == slots.size();
        // Tries each place where the next literal occurs, nearest first, and goes on when the rest
        // fails. With "{0}." and "/a.b." the end at 2 leaves "b." over, so the end at 4 is tried
        // and the fill is "/a.b". A closing placeholder with no literal after it takes all the
        // remaining text.
        for (int end = last && next.isEmpty() ? text.length() : text.indexOf(at, next); end >= 0;
             end = next.isEmpty() || end >= text.length() ? -1 : text.indexOf(end + 1, next))
        {
            args.set(slots[piece], text.substring(at, end));
            if (matchFrom(text, piece + 1, end, args))
                return true;
        }
        return false;
    }
};

const std::vector<Pattern>& patterns()
{
    static const auto all = []
    {
        std::vector<Pattern> made;
        for (const auto* reason : reasonsFromBelow())
            made.emplace_back(*reason);
        // oneReason takes the first match, so particular patterns must come before those that are
        // mostly placeholders; equal weights keep the order of reasonsFromBelow.
        std::stable_sort(made.begin(), made.end(),
                         [](const Pattern& a, const Pattern& b) { return a.weight > b.weight; });
        return made;
    }();
    return all;
}

// {0}, {1} … of a sentence replaced in one pass, so that an argument's own braces stay as they are.
String filled(const String& sentence, const StringArray& args)
{
    String out;
    int from = 0;
    for (int open = sentence.indexOfChar('{'); open >= 0; open = sentence.indexOfChar(open + 1, '{'))
    {
        const int close = sentence.indexOfChar(open, '}');
        if (close < 0)
            break;
        const auto index = sentence.substring(open + 1, close);
        // Braces that name no argument are copied as they stand: from hasn't moved, so the next
        // append includes them.
        if (!index.containsOnly("0123456789") || index.getIntValue() >= args.size())
            continue;
        out << sentence.substring(from, open) << args[index.getIntValue()];
        from = close + 1;
        open = close;
    }
    return out + sentence.substring(from);
}

String numberAsWritten(const String& english)
{
    const auto point = english.indexOfChar('.');
    // Keeps as many decimals as the English had: "12.50" has its point at 2 and length 5, so 2
    // decimals; "12" has none.
    return words::number(english.getDoubleValue(), point < 0 ? 0 : english.length() - point - 1);
}

std::optional<String> translated(const String& english);

std::optional<String> oneReason(const String& english)
{
    for (const auto& pattern : patterns())
        if (auto args = pattern.match(english))
        {
            for (int i = 0; i < args->size(); ++i)
            {
                const auto& arg = (*args)[i];
                // Bit i of numbers marks {i} as a number: the value 2 marks {1} and leaves {0} as
                // text. A text fill that is no reason stays as it came.
                if ((pattern.reason->numbers >> i) & 1u)
                    args->set(i, numberAsWritten(arg));
                else if (const auto said = translated(arg))
                    args->set(i, *said);
            }
            return filled(words::tr(pattern.reason->english), *args);
        }
    return std::nullopt;
}

// A reason, or reasons one after another ("Couldn't install to …. The previous … is kept at …."):
// sentences are told apart first, so that a placeholder at a reason's end doesn't take the next.
std::optional<String> translated(const String& english)
{
    if (english.isEmpty())
        return std::nullopt;
    // A split counts only when both sides translate; otherwise the next boundary is tried and
    // finally the whole text as one reason. So a ". " inside a file name does no harm by itself.
    for (int at = 1; at + 1 < english.length(); ++at)
        if ((english[at - 1] == '.' || english[at - 1] == '?') && english[at] == ' ')
            if (const auto first = oneReason(english.substring(0, at)))
                if (const auto rest = translated(english.substring(at + 1)))
                    return oneAfterAnother(*first, *rest);
    return oneReason(english);
}
} // namespace

const std::vector<const Reason*>& reasonsFromBelow()
{
    static const auto all = []
    {
        std::vector<const Reason*> listed;
        listed.insert(listed.end(), std::begin(reasons::ofCore), std::end(reasons::ofCore));
        listed.insert(listed.end(), std::begin(reasons::ofInstaller), std::end(reasons::ofInstaller));
        listed.insert(listed.end(), std::begin(reasons::ofFlows), std::end(reasons::ofFlows));
        listed.insert(listed.end(), std::begin(reasons::ofSelfUpdate), std::end(reasons::ofSelfUpdate));
        return listed;
    }();
    return all;
}

String fromBelow(const String& english)
{
    return translated(english).value_or(english);
}
} // namespace lumaret::text
