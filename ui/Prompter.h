#pragma once

#include "core/Juce.h"

#include <functional>

namespace lumaret
{
/** A question with two or three answers, asked without blocking: the answer arrives later through a
    callback on the message thread. */
struct Question
{
    juce::String title;
    juce::String message;
    juce::String confirm; // the first, confirming button
    juce::String dismiss; // none: a note with only the first button
    juce::String other;   // a third button between the two; none when empty
    // Whether confirming removes or replaces something of the user's. Then the dismissing button
    // is the default (it holds the focus and answers Return) and the confirming one never looks it.
    bool destructive = false;
};

/** Which button of a question was chosen. */
enum class Answer
{
    confirm,
    dismiss,
    other
};

/** Asks the user questions on behalf of a view. The manager shows alert windows; a test or a
    renderer without a screen installs one that answers by itself. */
class Prompter
{
public:
    virtual ~Prompter() = default;

    /** Shows the question attached to `owner`; `answered` gets the button chosen. It may never be
        called (the window closes first). */
    virtual void ask(juce::Component& owner, const Question& question,
                     std::function<void(Answer)> answered) = 0;
};

/** The framework's asynchronous alert window, without an icon, drawn with the owner's look.

    Keys, whichever button holds the focus: Return answers the default button (drawn filled, and
    focused as the alert opens), Escape dismisses, Space presses the focused button (the way to
    any other answer by keyboard, after Tab). */
class AlertPrompter : public Prompter
{
public:
    void ask(juce::Component& owner, const Question& question, std::function<void(Answer)> answered) override;
};
} // namespace lumaret
