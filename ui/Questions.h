#pragma once

#include "ui/Prompter.h"

#include <atomic>
#include <memory>

namespace lumaret
{
/** Asks the user on behalf of a view, through its Prompter (an alert window unless something else
    is installed). An answer that arrives after `close` (the view going) is dropped. */
class Questions
{
public:
    /** Questions attached to `owner`, which must outlive this. */
    explicit Questions(juce::Component& owner);

    /** Where questions go from now on. */
    void setPrompter(std::unique_ptr<Prompter> replacement);
    /** Asks; `answered` gets the button chosen while open. */
    void ask(const Question& question, std::function<void(Answer)> answered);
    /** Asks; onConfirm runs only when the question is confirmed while open. */
    void askThen(const Question& question, std::function<void()> onConfirm);
    /** A note with only "OK". */
    void tell(const String& title, const String& message);
    /** Drops every answer from now on. */
    void close() { open->store(false); }

private:
    juce::Component& owner;
    std::unique_ptr<Prompter> prompter = std::make_unique<AlertPrompter>();
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
};
} // namespace lumaret
