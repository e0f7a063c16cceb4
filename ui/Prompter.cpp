#include "ui/Prompter.h"

namespace lumaret
{
void AlertPrompter::ask(juce::Component& owner, const Question& question, std::function<void(bool)> answered)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::NoIcon)
                       .withTitle(question.title)
                       .withMessage(question.message)
                       .withButton(question.confirm)
                       .withAssociatedComponent(&owner);
    // A question without a second answer is a note with one button.
    if (question.dismiss.isNotEmpty())
        options = options.withButton(question.dismiss);
    // With two buttons the framework answers 1 for the first and 0 for the second.
    juce::AlertWindow::showAsync(options,
                                 [answered = std::move(answered)](int choice) { answered(choice == 1); });
}
} // namespace lumaret
