#include "ui/Prompter.h"

#include "ui/LumaretLook.h"

namespace lumaret
{
namespace
{
// Marks on an alert's buttons: which one Return answers, and which one Escape does.
const juce::Identifier answersReturn{"answersReturn"};
const juce::Identifier answersEscape{"answersEscape"};

/** The keys of our alerts. The framework hands a key to the focused button before the alert sees
    it, and a focused button takes Return as a click of its own: whichever button held the focus
    would answer Return, whatever the alert's shortcuts say. So the alert and each of its buttons
    hear the keys first here. Holds nothing, so one serves every alert. */
struct AlertKeys : juce::KeyListener
{
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override
    {
        if (key.isKeyCode(juce::KeyPress::spaceKey))
        {
            auto* focused = dynamic_cast<juce::Button*>(origin);
            if (focused != nullptr)
                focused->triggerClick();
            return focused != nullptr;
        }
        const auto mark = key.isKeyCode(juce::KeyPress::returnKey)   ? answersReturn
                          : key.isKeyCode(juce::KeyPress::escapeKey) ? answersEscape
                                                                     : juce::Identifier();
        if (!mark.isValid())
            return false;
        auto* alert = dynamic_cast<juce::AlertWindow*>(origin);
        if (alert == nullptr)
            alert = origin->findParentComponentOfClass<juce::AlertWindow>();
        if (alert != nullptr)
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::Button*>(child);
                    button != nullptr && button->getProperties()[mark])
                    button->triggerClick();
        // Taken even when no button answers it: never a click of the focused button.
        return true;
    }
};

AlertKeys& alertKeys()
{
    static AlertKeys keys;
    return keys;
}
} // namespace

void AlertPrompter::ask(juce::Component& owner, const Question& question,
                        std::function<void(Answer)> answered)
{
    // Made through the owner's look (which sizes it for our fonts), with the keys set here.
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
    const auto defaultAnswer = question.destructive ? Answer::dismiss : Answer::confirm;
    juce::Button* defaultButton = nullptr;
    alert->addKeyListener(&alertKeys());
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
        {
            const auto answer = answerFor(button->getCommandID());
            const bool isDefault = answer == defaultAnswer;
            // No letter shortcuts (the first letter of "Uninstall" would uninstall), and no
            // framework shortcuts at all: they would click again as the key goes up.
            button->clearShortcuts();
            button->addKeyListener(&alertKeys());
            button->getProperties().set(answersReturn, isDefault);
            button->getProperties().set(answersEscape, answer == Answer::dismiss || note);
            setButtonKind(*button, isDefault ? ButtonKind::primary : ButtonKind::outline);
            // The default is the first stop, so it holds the focus as the alert opens.
            button->setExplicitFocusOrder(isDefault ? 1 : 2);
            if (isDefault)
                defaultButton = button;
        }

    // The keys go back where they were as the alert is answered, before the answer's work begins
    // (a row's focus follows its job only from the row).
    juce::Component::SafePointer<juce::Component> before(juce::Component::getCurrentlyFocusedComponent());
    if (before == nullptr || before->getTopLevelComponent() != owner.getTopLevelComponent())
        before = &owner;
    alert->enterModalState(true,
                           juce::ModalCallbackFunction::create(
                               [answered = std::move(answered), answerFor, before](int value)
                               {
                                   if (before != nullptr && before->isShowing())
                                       before->grabKeyboardFocus();
                                   answered(answerFor(value));
                               }),
                           true);
    if (defaultButton != nullptr)
        defaultButton->grabKeyboardFocus();
}
} // namespace lumaret
