#include "ui/Search.h"

namespace lumaret::search
{
namespace
{
// Base letters of U+00C0 to U+017F, in order; '\0' keeps the character as it is.
constexpr const char* latin1 = "aaaaaa\0ceeeeiiii"     // C0-CF
                               "dnooooo\0ouuuuy\0\0"   // D0-DF
                               "aaaaaa\0ceeeeiiii"     // E0-EF
                               "dnooooo\0ouuuuy\0y";   // F0-FF
constexpr const char* extendedA = "aaaaaaccccccccdd"   // 100-10F
                                  "ddeeeeeeeeeegggg"   // 110-11F
                                  "gggghhhhiiiiiiii"   // 120-12F
                                  "ii\0\0jjkkklllllll" // 130-13F
                                  "lllnnnnnnnnnoooo"   // 140-14F
                                  "oo\0\0rrrrrrssssss" // 150-15F
                                  "ssttttttuuuuuuuu"   // 160-16F
                                  "uuuuwwyyyzzzzzzs";  // 170-17F

juce::juce_wchar base(juce::juce_wchar c)
{
    if (c >= 0xc0 && c <= 0xff && latin1[c - 0xc0] != '\0')
        return (juce::juce_wchar)latin1[c - 0xc0];
    if (c >= 0x100 && c <= 0x17f && extendedA[c - 0x100] != '\0')
        return (juce::juce_wchar)extendedA[c - 0x100];
    return c;
}
} // namespace

juce::String fold(const juce::String& text)
{
    juce::String folded;
    folded.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        folded += juce::CharacterFunctions::toLowerCase(
            base(juce::CharacterFunctions::toLowerCase(p.getAndAdvance())));
    return folded;
}
} // namespace lumaret::search
