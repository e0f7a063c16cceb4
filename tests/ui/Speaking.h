#pragma once

#include "ui/Translation.h"

#include <gtest/gtest.h>

#include <string>

namespace lumaret::test
{
/** Speaks a language while it lives; English again after. */
struct Speaking
{
    explicit Speaking(words::Language language) { words::use(language); }
    ~Speaking() { words::use(words::Language::english); }
    Speaking(const Speaking&) = delete;
    Speaking& operator=(const Speaking&) = delete;
};

/** Every language the interface ships, and the pseudo-language, for a parameterised test. */
inline auto everyLanguage()
{
    using words::Language;
    return testing::Values(Language::english, Language::german, Language::french, Language::spanish,
                           Language::japanese, Language::pseudo);
}

/** The language's name as a test's name. */
inline std::string languageName(const testing::TestParamInfo<words::Language>& info)
{
    const char* names[] = {"English", "German", "French", "Spanish", "Japanese", "Pseudo"};
    return names[(int)info.param];
}
} // namespace lumaret::test
