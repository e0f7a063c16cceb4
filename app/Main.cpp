/*
 * Tries to pass an interactive start on to a running manager before the framework sets up the
 * application, and goes on here only if none took it.
 */
#include "app/App.h"
#include "app/InstanceChannel.h"

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new lumaret::App();
}

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;

    // A second interactive start hands over to the running manager, which comes to the front.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8(argv[i]);
        // An argument with a space, such as my plan.json, is quoted so that its bounds survive the
        // joining into one line.
        arguments.add(argument.containsChar(' ') && !argument.isQuotedString() ? argument.quoted()
                                                                               : argument);
    }
    const auto commandLine = arguments.joinIntoString(" ").trim();
    if (!lumaret::App::allowsSecondInstance(commandLine) && lumaret::instance::handOver(commandLine))
        return 0;

    return juce::JUCEApplicationBase::main(argc, (const char**)argv);
}
