/*
 * Reads XML property lists and looks values up in them. Both public functions parse the file
 * afresh through load, which either yields a plist root with at least one child element or an
 * error text. print walks a key path down from that child and renders what it reaches, while
 * stringValue looks at one key of the top dictionary and accepts just a string.
 */
#include "tools/seal/Plist.h"

#include "core/Json.h"
#include "core/Juce.h"
#include "core/Xml.h"

namespace lumaret::plist
{
namespace
{
using juce::String;
using juce::XmlElement;

// 16 MiB, checked before the file is loaded into memory.
constexpr juce::int64 maxPlistBytes = 16 << 20;

// Exactly one of the two is set. With a root, its first child element exists, which print and
// stringValue rely on when they dereference it unchecked.
struct Document
{
    std::unique_ptr<XmlElement> root;
    std::string error;
};

Document load(const std::string& path)
{
    // A relative path is resolved against the working directory; an absolute one replaces it.
    const juce::File file(
        juce::File::getCurrentWorkingDirectory().getChildFile(String::fromUTF8(path.c_str())));
    if (!file.existsAsFile())
        return {nullptr, "File Doesn't Exist: " + path};
    if (file.getSize() > maxPlistBytes)
        return {nullptr, "File is too large to be a property list: " + path};
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {nullptr, "Can't read " + path};
    // The size test comes first so that memcmp doesn't read past the end of a very short file.
    if (bytes.getSize() >= 6 && memcmp(bytes.getData(), "bplist", 6) == 0)
        return {nullptr, "Binary property lists are not supported: " + path};
    // Nesting deep enough to overflow the reader's stack, or hidden in entities, is no plist.
    const auto text = lumaret::json::validUtf8(bytes.toString());
    auto root = lumaret::xml::isUnsafe(text) ? nullptr : juce::parseXML(text);
    if (root == nullptr || !root->hasTagName("plist") || root->getFirstChildElement() == nullptr)
        return {nullptr, "Error Reading File: " + path};
    return {std::move(root), {}};
}

// In a <dict>, the value element that follows <key>name</key>.
XmlElement* valueForKey(const XmlElement& dict, const String& name)
{
    for (auto* child = dict.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child->hasTagName("key") && child->getAllSubText() == name)
            return child->getNextElement();
    return nullptr;
}

XmlElement* itemAt(const XmlElement& array, int index)
{
    return index >= 0 ? array.getChildElement(index) : nullptr;
}

// The caller has already indented the line a value starts on, so just inner lines and the closing
// brace are indented here. At depth 1, items get eight spaces and the brace four.
String render(const XmlElement& value, int depth)
{
    const String indent = String::repeatedString("    ", depth + 1);
    const String closing = String::repeatedString("    ", depth) + "}";
    const auto tag = value.getTagName();
    if (tag == "true" || tag == "false")
        return tag;
    if (tag == "data")
        return value.getAllSubText().removeCharacters(" \t\r\n");
    if (tag == "array")
    {
        String out = "Array {\n";
        for (auto* item = value.getFirstChildElement(); item != nullptr; item = item->getNextElement())
            out << indent << render(*item, depth + 1) << "\n";
        return out + closing;
    }
    if (tag == "dict")
    {
        String out = "Dict {\n";
        for (auto* key = value.getFirstChildElement(); key != nullptr; key = key->getNextElement())
        {
            if (!key->hasTagName("key"))
                continue;
            auto* item = key->getNextElement();
            // A trailing key without a value is dropped; going on would dereference null.
            if (item == nullptr)
                break;
            out << indent << key->getAllSubText() << " = " << render(*item, depth + 1) << "\n";
            // Steps onto the value, so the loop's own advance moves to the next key.
            key = item;
        }
        return out + closing;
    }
    return value.getAllSubText(); // string, integer, real, date
}
} // namespace

Lookup print(const std::string& plistFile, const std::string& keyPath)
{
    Lookup lookup;
    auto document = load(plistFile);
    if (document.root == nullptr)
    {
        lookup.error = document.error;
        return lookup;
    }

    auto path = String::fromUTF8(keyPath.c_str());
    const auto notFound = "Print: Entry, \"" + keyPath + "\", Does Not Exist";
    XmlElement* value = document.root->getFirstChildElement();
    // ":Outer:Inner:0" loses its leading colon and becomes "Outer", "Inner" and "0", each applied
    // to the value the previous one found. An empty path has no parts and renders the whole top
    // value.
    for (const auto& part : juce::StringArray::fromTokens(path.trimCharactersAtStart(":"), ":", ""))
    {
        if (value->hasTagName("dict"))
            value = valueForKey(*value, part);
        else if (value->hasTagName("array") && part.containsOnly("0123456789") && part.isNotEmpty())
            value = itemAt(*value, part.getIntValue());
        else
            value = nullptr;
        if (value == nullptr)
        {
            lookup.error = notFound;
            return lookup;
        }
    }
    lookup.found = true;
    lookup.text = render(*value, 0).toStdString();
    return lookup;
}

// The key is matched literally, not as a path, so a colon in it has no special meaning. Load
// errors are dropped; use print where the reason matters.
std::string stringValue(const std::string& plistFile, const std::string& key)
{
    const auto document = load(plistFile);
    if (document.root == nullptr || !document.root->getFirstChildElement()->hasTagName("dict"))
        return {};
    const auto* value = valueForKey(*document.root->getFirstChildElement(), String::fromUTF8(key.c_str()));
    return value != nullptr && value->hasTagName("string") ? value->getAllSubText().toStdString()
                                                           : std::string();
}
} // namespace lumaret::plist
