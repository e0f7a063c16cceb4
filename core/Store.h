#pragma once

#include "flows/Records.h"

#include <map>

namespace lumaret
{
/** The install receipts, kept in memory and in one JSON file. */
class Store
{
public:
    struct Receipt
    {
        String version;
        StringArray paths;
        StringArray shortcuts;
    };

    std::map<String, Receipt> installed;
    File file;

    explicit Store(const File& stateFile);

    void load();
    bool save() const;
};
} // namespace lumaret
