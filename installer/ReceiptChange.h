#pragma once

#include "core/Store.h"

#include <optional>

namespace lumaret
{
/** The change a plan makes to one product's receipt in the state file. The plan's journal carries
    it and its commit covers it, so that the receipt always names what is on disk (see
    PlanJournal.h). */
struct ReceiptChange
{
    File stateFile;
    String productId;
    /** The receipt to record; none: the product's receipt is removed. */
    std::optional<Store::Receipt> receipt;

    /** True when it changes nothing: it names no state file or no product. */
    bool isNone() const { return stateFile == File() || productId.isEmpty(); }

    /** Writes the change into the state file, leaving every other receipt there as it is (see
        Store::record); true when it was written, or there is none. Blocks on the disk. */
    bool apply() const;

    /** The change as a member of a plan document or journal: {"file", "product", "version",
        "paths", "shortcuts"} for a receipt, {"file", "product", "removed": true} for a removal. */
    var toVar() const;
    /** The change a member written by toVar stands for; none for anything else. */
    static ReceiptChange fromVar(const var& v);

    bool operator==(const ReceiptChange& other) const
    {
        return stateFile == other.stateFile && productId == other.productId && receipt == other.receipt;
    }
    bool operator!=(const ReceiptChange& other) const { return !(*this == other); }
};
} // namespace lumaret
