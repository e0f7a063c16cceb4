/*
 * Builds a var holding a new object from name and value pairs; a repeated name keeps its last
 * value.
 */
#include "flows/Flows.h"

namespace lumaret::flows
{
var object(std::initializer_list<std::pair<const char*, var>> members)
{
    auto* result = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        result->setProperty(key, value);
    return var(result);
}
} // namespace lumaret::flows
