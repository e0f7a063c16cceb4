/*
 * Fills a reason's placeholders by position: the first argument replaces every {0}, the second
 * every {1}.
 */
#include "core/Reason.h"

namespace lumaret
{
String say(const Reason& reason, std::initializer_list<String> args)
{
    auto sentence = String::fromUTF8(reason.english);
    int i = 0;
    for (const auto& arg : args)
        sentence = sentence.replace("{" + String(i++) + "}", arg);
    return sentence;
}
} // namespace lumaret
