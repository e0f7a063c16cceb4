/*
 * Applies a plan's receipt change to the state file and converts it to and from the JSON form that
 * a journal or plan document carries. What toVar writes, fromVar reads back; anything incomplete
 * becomes a change that is none, which apply treats as already done.
 */
#include "installer/ReceiptChange.h"

#include "core/Json.h"

namespace lumaret
{
namespace
{
var toVar(const StringArray& strings)
{
    juce::Array<var> array;
    for (const auto& s : strings)
        array.add(s);
    return array;
}

// An empty array gives an empty list, while a non-array or a single non-string element gives
// nullopt, so a damaged list can't pass for a shorter one.
std::optional<StringArray> stringsFrom(const var& value)
{
    const auto* array = value.getArray();
    if (array == nullptr)
        return std::nullopt;
    StringArray strings;
    for (const auto& element : *array)
    {
        if (!element.isString())
            return std::nullopt;
        strings.add(element.toString());
    }
    return strings;
}
} // namespace

bool ReceiptChange::apply() const
{
    if (isNone())
        return true;
    Store store(stateFile);
    return store.record(productId, receipt);
}

var ReceiptChange::toVar() const
{
    if (isNone())
        return {};
    auto change = json::object({{"file", stateFile.getFullPathName()}, {"product", productId}});
    auto* members = change.getDynamicObject();
    if (receipt)
    {
        members->setProperty("version", receipt->version);
        // The qualifier is needed: inside this method plain toVar finds the member, which takes no
        // arguments.
        members->setProperty("paths", lumaret::toVar(receipt->paths));
        members->setProperty("shortcuts", lumaret::toVar(receipt->shortcuts));
    }
    else
        members->setProperty("removed", true);
    return change;
}

ReceiptChange ReceiptChange::fromVar(const var& v)
{
    const auto path = v["file"].toString();
    const auto product = v["product"].toString();
    if (!v.isObject() || !File::isAbsolutePath(path) || product.isEmpty())
        return {};

    ReceiptChange change{File(path), product, std::nullopt};
    // Only a real boolean true means removal; a 1 or "true" falls through and must then carry a
    // full receipt.
    if (v["removed"].isBool() && (bool)v["removed"])
        return change;
    // Half a receipt would record something other than what the plan put in place: none at all.
    const auto paths = stringsFrom(v["paths"]);
    const auto shortcuts = stringsFrom(v["shortcuts"]);
    if (!v["version"].isString() || !paths || !shortcuts)
        return {};
    change.receipt = Store::Receipt{v["version"].toString(), *paths, *shortcuts};
    return change;
}
} // namespace lumaret
