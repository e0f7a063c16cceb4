#pragma once

#include "core/Catalogue.h"

#include <optional>
#include <string>
#include <vector>

// The server's answer to "/v1/library", read straight into the catalogue's records: a long library
// reaches the screen without becoming a tree of the framework's values first.
namespace lumaret
{
/** What a library answer lists. */
struct LibraryAnswer
{
    /** Each entry's product (id and name) and latest release, in the answer's order. */
    std::vector<ProductInfo> products;
    /** The manager's own release, empty when the answer has none. */
    Release app;
};

/** Reads a library answer: a document read as json::parse reads one, holding an object with a
    "products" array of entries, each an object whose "product" is an object with a non-empty
    text "id" and a text "name" or none, and whose "latest" is a release (Release::isWellFormed), and
    an "app" release; members read as the framework's values would have them (null as none, the
    last of a repeated name winning). Nothing when it is not one; then `why`, when given, says what
    is wrong with an object that is not a library (left as it is for a body that is no JSON object
    at all). The body's capacity may grow (its bytes stay as they are): it is read in place. */
std::optional<LibraryAnswer> readLibraryAnswer(std::string& body, String* why = nullptr);
} // namespace lumaret
