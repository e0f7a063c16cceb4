/*
 * Shows a centred card with a tick box for each kind of format and a button to close it. A click
 * reports the kind and its new state through onChoose, and the owner corrects the ticks through
 * setChosen, which reports nothing back. The boxes themselves hold the state, and card gives paint
 * and resized the same rectangle, so that the words and the controls line up.
 */
#include "ui/FormatsPanel.h"
#include "ui/text/Typeset.h"

#include "core/Formats.h"
#include "ui/Palette.h"
#include "ui/ProductText.h"
#include "ui/WindowText.h"

namespace lumaret
{
namespace
{
constexpr int cardWidth = 340, boxHeight = 30, titleHeight = 78, doneHeight = 64;

// A tick box that Space ticks, as Return does, as a keyboard user expects.
class PressToggle : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;
    bool keyPressed(const juce::KeyPress& key) override
    {
        // Acts as the key goes down and reports it as used; a disabled box leaves Space to the
        // base class.
        if (isEnabled() && key == juce::KeyPress::spaceKey)
        {
            triggerClick();
            return true;
        }
        return juce::ToggleButton::keyPressed(key);
    }
};
} // namespace

FormatsPanel::FormatsPanel(const StringArray& chosenKinds, const LumaretLook& lookToUse) : look(lookToUse)
{
    setTitle(text::formatsTitle());
    setDescription(text::formatsExplanation());
    // Keeps Tab moving among the panel's own controls instead of into the view behind.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus(true);
    for (auto& kind : formats::kinds())
    {
        std::unique_ptr<juce::ToggleButton> box = std::make_unique<PressToggle>(text::kindName(kind));
        box->setTitle(text::kindName(kind));
        // The ID holds the kind's key, by which setChosen, chosen and box find it; the button's
        // text is only the name shown.
        box->setComponentID(kind);
        box->setColour(juce::ToggleButton::textColourId, palette::text);
        box->setColour(juce::ToggleButton::tickColourId, palette::accent);
        box->setColour(juce::ToggleButton::tickDisabledColourId, palette::muted);
        // The box owns this function, so the raw pointer cannot outlast what it points to. JUCE
        // flips the toggle before it calls onClick, so the state read here is the new one.
        box->onClick = [this, raw = box.get(), kind]
        {
            if (onChoose)
                onChoose(kind, raw->getToggleState());
        };
        addAndMakeVisible(*box);
        boxes.push_back(std::move(box));
    }
    setChosen(chosenKinds);
    done.setButtonText(text::buttonText(text::Button::done));
    done.setTitle(text::doneChoosingFormats());
    setButtonKind(done, ButtonKind::primary);
    done.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(done);
}

void FormatsPanel::setChosen(const StringArray& chosenKinds)
{
    // With a notification, JUCE would treat the change as a click, and onChoose would report it as
    // the user's choice.
    for (auto& box : boxes)
        box->setToggleState(chosenKinds.contains(box->getComponentID()), juce::dontSendNotification);
}

StringArray FormatsPanel::chosen() const
{
    StringArray kinds;
    for (auto& box : boxes)
        if (box->getToggleState())
            kinds.add(box->getComponentID());
    return kinds;
}

juce::ToggleButton* FormatsPanel::box(const String& kind)
{
    for (auto& b : boxes)
        if (b->getComponentID() == kind)
            return b.get();
    return nullptr;
}

juce::Rectangle<int> FormatsPanel::card() const
{
    // Six boxes make 78 + 180 + 64 = 322 high. A view smaller than the card shrinks it to fit.
    const int height = titleHeight + (int)boxes.size() * boxHeight + doneHeight;
    return getLocalBounds().withSizeKeepingCentre(juce::jmin(cardWidth, getWidth()),
                                                  juce::jmin(height, getHeight()));
}

void FormatsPanel::paint(juce::Graphics& g)
{
    // The list stays faintly visible behind; the box itself is the menus' panel.
    g.fillAll(palette::background.withAlpha(0.85f));
    const auto area = card();
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRect(area);
    g.setColour(palette::line);
    g.drawRect(area);

    // Leaves 62 of the title's 78 pixels for words: 26 for the title, then 36 for the explanation,
    // drawn in at most two lines.
    auto words = area.reduced(20, 0).withTrimmedTop(16).withHeight(titleHeight - 16);
    g.setColour(palette::text);
    g.setFont(look.body(17.0f));
    typeset::draw(g, text::formatsTitle(), words.removeFromTop(26), juce::Justification::centredLeft);
    g.setColour(palette::muted);
    g.setFont(look.body(13.5f));
    typeset::draw(g, text::formatsExplanation(), words, juce::Justification::topLeft, {2});
}

void FormatsPanel::resized()
{
    // The same inset and title height as in paint, so that the boxes start right below the words.
    auto area = card().reduced(20, 0).withTrimmedTop(titleHeight);
    for (auto& box : boxes)
        box->setBounds(area.removeFromTop(boxHeight));
    // The 64 pixels left under the boxes split into 14 above the button, 36 for it and 14 below;
    // it is 96 wide, at the right edge.
    done.setBounds(area.withTrimmedTop(14).withHeight(36).withLeft(area.getRight() - 96));
}

bool FormatsPanel::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

void FormatsPanel::visibilityChanged()
{
    // Also called when the panel is hidden, or made visible inside a parent that is not on screen;
    // the focus is left alone then.
    if (isShowing() && !boxes.empty())
        boxes.front()->grabKeyboardFocus();
}
} // namespace lumaret
