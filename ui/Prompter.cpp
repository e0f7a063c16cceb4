#include "ui/Prompter.h"

namespace lumaret
{
void AlertPrompter::ask(juce::Component& owner, const Question& question,
                        std::function<void(Answer)> answered)
{
    // Made through the owner's look (which sizes it for our fonts), with the keys set here: Escape
    // dismisses, and Return chooses the question's default button only.
    const bool three = question.other.isNotEmpty();
    const bool note = !three && question.dismiss.isEmpty();
    auto* alert = owner.getLookAndFeel().createAlertWindow(
        question.title, question.message, question.confirm, three ? question.other : question.dismiss,
        three ? question.dismiss : juce::String(), juce::MessageBoxIconType::NoIcon,
        note    ? 1
        : three ? 3
                : 2,
        &owner);

    // The framework numbers the buttons 1, 2 … and the last 0; the confirming one is first.
    // A note's one button is numbered 0 and answers as confirming.
    const auto answerFor = [three, note](int value) {
        return value == 1 || note ? Answer::confirm : three && value == 2 ? Answer::other : Answer::dismiss;
    };
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
        {
            const auto text = button->getButtonText();
            const auto answer = text == question.confirm          ? Answer::confirm
                                : three && text == question.other ? Answer::other
                                                                  : Answer::dismiss;
            button->clearShortcuts();
            const bool isDefault =
                question.dismissIsDefault ? answer == Answer::dismiss : answer == Answer::confirm;
            if (isDefault)
                button->addShortcut(juce::KeyPress(juce::KeyPress::returnKey));
            if (answer == Answer::dismiss || note)
                button->addShortcut(juce::KeyPress(juce::KeyPress::escapeKey));
        }

    alert->enterModalState(
        true,
        juce::ModalCallbackFunction::create([answered = std::move(answered), answerFor](int value)
                                            { answered(answerFor(value)); }),
        true);
}
} // namespace lumaret
