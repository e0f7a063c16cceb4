/*
 * Opens the embedded font from memory and, as characters need them, system fonts that fontconfig
 * lists, then answers questions about them through FreeType and HarfBuzz. A font's number is its
 * index in a vector that only grows, so a number from fontFor stays valid for the other calls. The
 * public methods hold the set's mutex while they use its state, and Impl's own methods rely on
 * that. The list of system fonts is shared by all sets in the process and has a lock of its own.
 */
#include "ui/text/FontSet.h"

#if !JUCE_MAC
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include <harfbuzz/hb-ft.h>
#include <harfbuzz/hb.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumaret::typeset
{
namespace
{
// A font of the system that may stand in: its file and face, and the characters it has.
struct Candidate
{
    std::string file;
    int index = 0;
    // A reference of its own, since the font set it was found in is destroyed after the search.
    FcCharSet* charset = nullptr;
};

// The system's outline fonts in the order fontconfig prefers them for a sans-serif of this weight,
// asked once per process, and only when a character first needs a stand-in. Colour fonts (bitmap
// emoji) are left out: glyphs are drawn from outlines.
const std::vector<Candidate>& systemFonts(bool bold)
{
    // Sets of the same weight share a list, and a set's own mutex covers only that set. Callers
    // read the list after this lock is released, which works because a list doesn't change once it
    // has been filled.
    static std::mutex mutex;
    static std::vector<Candidate> lists[2];
    static bool asked[2] = {false, false};
    const std::lock_guard<std::mutex> lock(mutex);
    auto& list = lists[bold ? 1 : 0];
    if (asked[bold ? 1 : 0])
        return list;
    // Marked before the query, so a failure leaves an empty list and isn't tried again for each
    // character.
    asked[bold ? 1 : 0] = true;

    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return list;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    // The configuration's rules go first and the defaults fill what they leave open; FcFontSort
    // expects a pattern that has been through both.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcTrue drops fonts that add no characters to those sorted before them.
    if (FcFontSet* fonts = FcFontSort(config, pattern, FcTrue, nullptr, &result))
    {
        for (int i = 0; i < fonts->nfont; ++i)
        {
            FcPattern* font = fonts->fonts[i];
            FcChar8* file = nullptr;
            FcCharSet* charset = nullptr;
            FcBool outline = FcFalse, colour = FcFalse;
            int index = 0;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            // A property the font doesn't state keeps its starting value: no outline, no colour,
            // face 0. A font that doesn't say it has outlines is therefore left out.
            FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
            FcPatternGetBool(font, FC_COLOR, 0, &colour);
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            if (outline && !colour)
                list.push_back({reinterpret_cast<const char*>(file), index, FcCharSetCopy(charset)});
        }
        FcFontSetDestroy(fonts);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return list;
}

// One opened font. It has no destructor for its handles, so it can move within the vector;
// FontSet's destructor frees them.
struct Font
{
    FT_Face face = nullptr;
    hb_font_t* shaping = nullptr;
    float scale = 1.0f; // font units to outline units
    std::unordered_map<unsigned, juce::Path> outlines;
};

// What the four callbacks below share while FreeType walks one outline; open tells whether a
// contour has been started.
struct Pen
{
    juce::Path* path;
    float scale;
    bool open = false;

    // FreeType's y grows upwards and the path's downwards, hence the minus: (500, 700) at scale
    // 0.001 becomes (0.5, -0.7).
    juce::Point<float> at(const FT_Vector* v) const { return {(float)v->x * scale, -(float)v->y * scale}; }
};

// FreeType announces the start of a contour but not its end, so the one before is closed here and
// the last one in outline(). Returning 0 lets the walk go on.
int moveTo(const FT_Vector* to, void* user)
{
    auto& pen = *static_cast<Pen*>(user);
    if (pen.open)
        pen.path->closeSubPath();
    pen.path->startNewSubPath(pen.at(to));
    pen.open = true;
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto& pen = *static_cast<Pen*>(user);
    pen.path->lineTo(pen.at(to));
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto& pen = *static_cast<Pen*>(user);
    pen.path->quadraticTo(pen.at(control), pen.at(to));
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto& pen = *static_cast<Pen*>(user);
    pen.path->cubicTo(pen.at(c1), pen.at(c2), pen.at(to));
    return 0;
}
} // namespace

struct FontSet::Impl
{
    FT_Library library = nullptr;
    bool bold = false;
    std::vector<Font> fonts;                           // [0] is the embedded font
    std::map<std::pair<std::string, int>, int> opened; // a system font's file and face to its number
    // Holds the answer 0 as well, so a character that no font has is searched for once.
    std::unordered_map<juce::juce_wchar, int> chosen;  // a character to the font that draws it
    float emUnits = 1.0f;                              // the embedded font's em in outline units
    // Guards the faces too: loading a glyph overwrites the glyph slot of its face.
    std::mutex mutex;

    bool add(FT_Face face)
    {
        if (face == nullptr)
            return false;
        Font font;
        font.face = face;
        if (fonts.empty())
        {
            const auto extent = (float)(face->ascender - face->descender);
            font.scale = extent > 0.0f ? 1.0f / extent : 1.0f;
            emUnits = (float)face->units_per_EM * font.scale;
        }
        else
            font.scale = face->units_per_EM > 0 ? emUnits / (float)face->units_per_EM : 1.0f;
        // The shaping face holds its own reference to the FreeType face and the font one to the
        // shaping face, so the local one can go. No scale is set, so HarfBuzz gives positions in
        // font units.
        hb_face_t* shapingFace = hb_ft_face_create_referenced(face);
        font.shaping = hb_font_create(shapingFace);
        hb_face_destroy(shapingFace);
        fonts.push_back(std::move(font));
        return true;
    }

    int choose(juce::juce_wchar c)
    {
        // FreeType's index 0 means the face lacks the character.
        if (fonts.empty() || FT_Get_Char_Index(fonts[0].face, (FT_ULong)c) != 0)
            return 0;
        for (const auto& candidate : systemFonts(bold))
        {
            if (!FcCharSetHasChar(candidate.charset, (FcChar32)c))
                continue;
            const auto key = std::make_pair(candidate.file, candidate.index);
            // Another character may have opened this face already; it then keeps the same number.
            if (auto found = opened.find(key); found != opened.end())
                return found->second;
            FT_Face face = nullptr;
            // A font that can't be opened is passed over and the next candidate is tried.
            if (FT_New_Face(library, candidate.file.c_str(), candidate.index, &face) != 0 || !add(face))
                continue;
            opened[key] = (int)fonts.size() - 1;
            return (int)fonts.size() - 1;
        }
        return 0;
    }

    // Clamps the number, but needs at least one font, which the callers check first. The reference
    // holds only until add grows the vector.
    Font& font(int number) { return fonts[(size_t)juce::jlimit(0, (int)fonts.size() - 1, number)]; }
};

FontSet::FontSet(const void* data, size_t size, bool bold) : impl(std::make_unique<Impl>())
{
    impl->bold = bold;
    // On failure here or below the set stays empty: fontFor and glyphOf then give 0, outlines are
    // empty and shapingFont is null.
    if (FT_Init_FreeType(&impl->library) != 0)
        return;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(impl->library, static_cast<const FT_Byte*>(data), (FT_Long)size, 0, &face) == 0)
        impl->add(face);
}

FontSet::~FontSet()
{
    // Fonts go before the library, because FT_Done_FreeType also discards the faces still open in
    // it.
    for (auto& font : impl->fonts)
    {
        hb_font_destroy(font.shaping);
        FT_Done_Face(font.face);
    }
    if (impl->library != nullptr)
        FT_Done_FreeType(impl->library);
}

int FontSet::fontFor(juce::juce_wchar c)
{
    const std::lock_guard<std::mutex> lock(impl->mutex);
    if (auto found = impl->chosen.find(c); found != impl->chosen.end())
        return found->second;
    const int number = impl->choose(c);
    impl->chosen[c] = number;
    return number;
}

bool FontSet::has(int font, juce::juce_wchar c)
{
    return glyphOf(font, c) != 0;
}

unsigned FontSet::glyphOf(int font, juce::juce_wchar c)
{
    const std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->fonts.empty())
        return 0;
    return FT_Get_Char_Index(impl->font(font).face, (FT_ULong)c);
}

float FontSet::advance(int number, unsigned glyph)
{
    const std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->fonts.empty())
        return 0.0f;
    auto& font = impl->font(number);
    FT_Fixed units = 0;
    // Without scaling FreeType returns whole font units, not 16.16 pixels: 600 units at scale
    // 1/1200 are 0.5.
    FT_Get_Advance(font.face, glyph, FT_LOAD_NO_SCALE, &units);
    return (float)units * font.scale;
}

const juce::Path& FontSet::outline(int number, unsigned glyph)
{
    static const juce::Path none;
    const std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->fonts.empty())
        return none;
    auto& font = impl->font(number);
    if (auto found = font.outlines.find(glyph); found != font.outlines.end())
        return found->second;
    // The entry is made before loading, so a glyph that fails to load or has no outline is
    // remembered as empty. References to map entries survive later insertions, which lets the path
    // be returned by reference.
    auto& path = font.outlines[glyph];
    if (FT_Load_Glyph(font.face, glyph,
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) ==
            0 &&
        font.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // The two zeros are FreeType's shift and delta, which leave the coordinates as they are.
        static const FT_Outline_Funcs funcs = {moveTo, lineTo, conicTo, cubicTo, 0, 0};
        Pen pen{&path, font.scale};
        FT_Outline_Decompose(&font.face->glyph->outline, &funcs, &pen);
        if (pen.open)
            path.closeSubPath();
    }
    return path;
}

float FontSet::unitScale(int font)
{
    const std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->fonts.empty() ? 1.0f : impl->font(font).scale;
}

void* FontSet::shapingFont(int font)
{
    const std::lock_guard<std::mutex> lock(impl->mutex);
    // Lent to the caller; the set destroys it.
    return impl->fonts.empty() ? nullptr : impl->font(font).shaping;
}

int FontSet::fontsOpened() const
{
    const std::lock_guard<std::mutex> lock(impl->mutex);
    return (int)impl->fonts.size();
}
} // namespace lumaret::typeset
#endif
