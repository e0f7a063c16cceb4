#include "core/Xml.h"

#include "core/Json.h"

#include <cstring>

namespace lumaret::xml
{
namespace
{
using Text = juce::CharPointer_UTF8;
using juce::juce_wchar;

bool isIdentifierChar(juce_wchar c)
{
    // The framework's own rule for tag and attribute names.
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == ':' || c == '.';
    return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Text endOfName(Text t)
{
    while (isIdentifierChar(*t))
        ++t;
    return t;
}

/** Walks text the way the framework's XmlDocument reads it, step for step, but without recursion:
    it only counts how deeply elements nest and notices where the reader would loop for ever. */
class Walk
{
public:
    explicit Walk(const juce::String& text) : in(text.getCharPointer()) {}

    bool safe()
    {
        skipSpace();
        if (!outOfData && *in == '<' && in.compareUpTo(Text("<!DOCTYPE"), 9) == 0)
            if (!skipDoctype())
                return !unsafe;
        skipSpace();
        if (outOfData || *in != '<' || element() != Element::opened)
            return true;

        for (int depth = 1; depth > 0 && !outOfData;)
        {
            // One turn of readChildElements at this depth.
            const auto before = in;
            skipSpace();
            if (outOfData)
                break;
            if (*in == '<')
            {
                if (in[1] == '/')
                {
                    const int close = in.indexOf((juce_wchar)'>');
                    if (close >= 0)
                        in += close + 1;
                    --depth;
                }
                else if (in[1] == '!' && (in + 2).compareUpTo(Text("[CDATA["), 7) == 0)
                {
                    if (!skipPast(9, "]]>"))
                        break;
                }
                else
                {
                    const auto outcome = element();
                    if (outcome == Element::missingName)
                        --depth;
                    else if (outcome == Element::opened && ++depth > maxDepth)
                        return false;
                }
            }
            else
            {
                in = before;
                if (!text())
                    return false;
            }
        }
        return !unsafe;
    }

private:
    enum class Element
    {
        opened,      // the reader goes on to read its children
        notOpened,   // empty tag, or one the reader gave up on: its parent goes on
        missingName, // the reader gives up on the parent as well
    };

    juce_wchar next()
    {
        const auto c = in.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --in;
        }
        return c;
    }

    bool isComment() const { return in[0] == '<' && in[1] == '!' && in[2] == '-' && in[3] == '-'; }

    // Steps over an opening of `length` characters and past the closing text; at the end of the
    // text without one, the reader has run out of data.
    bool skipPast(int length, const char* closing)
    {
        in += length;
        const int at = in.indexOf(Text(closing));
        if (at < 0)
        {
            outOfData = true;
            return false;
        }
        in += at + (int)std::strlen(closing);
        return true;
    }

    // skipNextWhiteSpace: white space, comments and processing instructions.
    void skipSpace()
    {
        for (;;)
        {
            in = in.findEndOfWhitespace();
            if (in.isEmpty())
            {
                outOfData = true;
                return;
            }
            if (*in != '<')
                return;
            const bool skipped = isComment() ? skipPast(4, "-->") : in[1] == '?' ? skipPast(2, "?>") : false;
            if (!skipped)
                return;
        }
    }

    // A DOCTYPE with an internal subset can declare entities, whose text the reader parses as
    // elements: that is out of sight here, so it counts as unsafe.
    bool skipDoctype()
    {
        in += 9;
        for (int open = 1; open > 0;)
        {
            const auto c = next();
            if (outOfData)
                return false;
            if (c == '[')
            {
                unsafe = true;
                return false;
            }
            open += c == '<' ? 1 : c == '>' ? -1 : 0;
        }
        return true;
    }

    // readNextElement, called at a '<'.
    Element element()
    {
        ++in;
        auto end = endOfName(in);
        if (end == in)
        {
            skipSpace();
            end = endOfName(in);
            if (end == in)
                return Element::missingName;
        }
        in = end;
        for (;;)
        {
            skipSpace();
            const auto c = *in;
            if (c == '/' && in[1] == '>')
            {
                in += 2;
                return Element::notOpened;
            }
            if (c == '>')
            {
                ++in;
                return Element::opened;
            }
            if (!isIdentifierChar(c))
                return Element::notOpened;
            in = endOfName(in);
            skipSpace();
            if (next() != '=')
                return Element::notOpened;
            skipSpace();
            if (*in != '"' && *in != '\'')
                return Element::notOpened;
            quoted();
        }
    }

    // readQuotedString.
    void quoted()
    {
        const auto quote = next();
        while (!outOfData)
        {
            const auto c = next();
            if (c == quote)
                return;
            --in;
            if (c == '&')
                entity();
            else
                for (;; ++in)
                {
                    if (*in == quote)
                    {
                        ++in;
                        return;
                    }
                    if (*in == '&')
                        break;
                    if (*in == 0)
                    {
                        outOfData = true;
                        return;
                    }
                }
        }
    }

    // readEntity, at the '&'.
    void entity()
    {
        ++in;
        if (in.compareIgnoreCaseUpTo(Text("amp;"), 4) == 0)
            in += 4;
        else if (in.compareIgnoreCaseUpTo(Text("quot;"), 5) == 0 ||
                 in.compareIgnoreCaseUpTo(Text("apos;"), 5) == 0)
            in += 5;
        else if (in.compareIgnoreCaseUpTo(Text("lt;"), 3) == 0 ||
                 in.compareIgnoreCaseUpTo(Text("gt;"), 3) == 0)
            in += 3;
        else if (*in == '#')
        {
            ++in;
            if (*in == 'x' || *in == 'X')
            {
                ++in;
                for (int digits = 0; in[0] != ';'; ++in)
                    if (juce::CharacterFunctions::getHexDigitValue(in[0]) < 0 || ++digits > 8)
                        break;
                // The reader steps over whatever ends the digits, also over the end of the text.
                if (in[0] == 0)
                {
                    unsafe = outOfData = true;
                    return;
                }
                ++in;
            }
            else if (in[0] >= '0' && in[0] <= '9')
            {
                for (int digits = 0;; ++in)
                {
                    if (in[0] == 0)
                        return;
                    if (in[0] == ';' || ++digits > 12)
                        break;
                }
                ++in;
            }
        }
        else
        {
            const int semicolon = in.indexOf((juce_wchar)';');
            if (semicolon < 0)
                outOfData = true;
            else
            {
                // An unknown entity stands for its own name, and in text the reader parses a name
                // that starts with '<' as elements ("&<a><a>…;"), out of sight of this walk.
                if (inText && *in == '<' && semicolon > 1)
                    unsafe = true;
                in += semicolon + 1;
            }
        }
    }

    // The character block of readChildElements. False when the reader would loop for ever: it
    // steps back over what it skipped as white space (a processing instruction) and then stops
    // at its '<' without having read anything.
    bool text()
    {
        const auto start = in;
        for (;;)
        {
            const auto c = *in;
            if (c == '<')
            {
                if (!isComment())
                    return in != start;
                if (!skipPast(4, "-->"))
                    return true;
                continue;
            }
            if (c == '&')
            {
                // The reader goes on after an entity even when it ran out of text.
                inText = true;
                entity();
                inText = false;
                if (unsafe)
                    return true;
                continue;
            }
            if (c == 0)
            {
                outOfData = true;
                return true;
            }
            ++in;
        }
    }

    Text in;
    bool outOfData = false;
    bool unsafe = false;
    bool inText = false;
};
} // namespace

bool isUnsafe(const juce::String& text)
{
    return !Walk(text).safe();
}

std::unique_ptr<juce::XmlElement> parse(const juce::File& file)
{
    if (!file.existsAsFile())
        return nullptr;
    const auto text = json::validUtf8(file.loadFileAsString());
    if (isUnsafe(text))
        return nullptr;
    return juce::XmlDocument::parse(text);
}
} // namespace lumaret::xml
