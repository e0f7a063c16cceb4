/*
 * Provides demo folders by running the make-demo script. Products come from a shared folder named
 * by an environment variable, or are built on the spot when it is unset. A whole demo starts from
 * those products, copied if they lie elsewhere, and a second run of the script then adds the
 * manager.
 */
#include "support/DemoCatalogue.h"

#include <gtest/gtest.h>

namespace lumaret::test
{
namespace
{
// The products are the costly part of a demo (every bundle sealed, every package zipped).
bool makeDemo(const File& folder, bool withManager, String& output)
{
    const ScopedEnv build("BUILD_DIR", buildDir().getFullPathName());
    juce::StringArray command{"bash", sourceDir().getChildFile("scripts/make-demo").getFullPathName()};
    if (!withManager)
        command.add("--no-manager");
    command.add(folder.getFullPathName());
    return runProgram(command, &output, 600000) == 0;
}
} // namespace

File demoProducts(const File& fallback)
{
    const auto shared = juce::SystemStats::getEnvironmentVariable("LUMARET_TEST_DEMO_DIR", {});
    if (shared.isNotEmpty())
    {
        const File made(shared);
        EXPECT_TRUE(made.getChildFile("catalogue/catalogue.json").existsAsFile())
            << "no demo catalogue in " << shared << " (the test demo-catalogue.make makes it)";
        // The expectation above doesn't end the function, so the file is checked again and callers
        // get an empty File.
        return made.getChildFile("catalogue/catalogue.json").existsAsFile() ? made : File();
    }
    String output;
    const bool made = makeDemo(fallback, false, output);
    EXPECT_TRUE(made) << output;
    return made ? fallback : File();
}

bool makeWholeDemo(const File& folder, String& output)
{
    // Without a shared folder the products are built directly in the target, and the copy below is
    // skipped.
    const auto products = demoProducts(folder);
    if (products == File())
        return false;
    // make-demo keeps products it finds and adds the rest.
    if (products != folder &&
        runProgram({"cp", "-a", products.getFullPathName(), folder.getFullPathName()}, &output) != 0)
        return false;
    return makeDemo(folder, true, output);
}
} // namespace lumaret::test
