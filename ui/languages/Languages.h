#pragma once

#include <cstddef>
#include <iterator>

// The compiled-in translations, one file per language: English key, translated sentence. A plural
// entry's key holds the English forms split by '|', its translation the language's forms likewise.
namespace lumaret::words
{
struct Entry
{
    const char* english;
    const char* translated;
};

struct Table
{
    const Entry* entries;
    std::size_t size;
};

extern const Table german, french, spanish, japanese;
/** The sentences made below the interface (ui/ReasonText.h), kept apart from the interface's own. */
extern const Table germanReasons, frenchReasons, spanishReasons, japaneseReasons;
} // namespace lumaret::words
