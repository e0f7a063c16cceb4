#include "ui/Prompter.h"

namespace lumaret
{
void AlertPrompter::ask(juce::Component& owner, const Question& question, std::function<void(bool)> answered)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::NoIcon)
                             .withTitle(question.title)
                             .withMessage(question.message)
                             .withButton(question.confirm)
                             .withButton(question.dismiss)
                             .withAssociatedComponent(&owner);
    // With two buttons the framework answers 1 for the first and 0 for the second.
    juce::AlertWindow::showAsync(options,
                                 [answered = std::move(answered)](int choice) { answered(choice == 1); });
}
} // namespace lumaret
