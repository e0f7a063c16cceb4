#include "ui/Header.h"

#include "ui/Palette.h"
#include "ui/Search.h"
#include "ui/WindowText.h"
#include "ui/text/Typeset.h"

namespace lumaret
{
namespace
{
constexpr int updateButtonWidth = 240;
constexpr int headerMoreWidth = 30, headerMoreGap = 12;
// Below this the search field is too narrow to use.
constexpr int minimumSearchWidth = 120;
// The offline note wraps into at most this many lines, centred on the line of the buttons.
constexpr int noteLines = 3;
constexpr float noteHeight = 13.5f;

// The header's bands: the wordmark's line, and within it the line of the buttons and the search.
juce::Rectangle<int> wordmarkLine(juce::Rectangle<int> bounds)
{
    return bounds.withHeight(Header::height).reduced(Header::margin, 0).withTrimmedTop(22).withHeight(32);
}

juce::Rectangle<int> controlsLine(juce::Rectangle<int> bounds)
{
    return wordmarkLine(bounds).withTrimmedTop(4);
}
} // namespace

Header::Header(const LumaretLook& lookToUse) : look(lookToUse)
{
    // Clicks between the controls reach the owner, as on the rest of the window.
    setInterceptsMouseClicks(false, true);

    setButtonKind(updateButton, ButtonKind::link);
    updateButton.onClick = [this] { onUpdateLumaret(); };
    addChildComponent(updateButton);
    setButtonKind(updateAllButton, ButtonKind::link);
    updateAllButton.onClick = [this] { onUpdateAll(); };
    updateAllButton.setTooltip(text::updateAllTooltip());
    addChildComponent(updateAllButton);
    setButtonKind(retryButton, ButtonKind::link);
    retryButton.setButtonText(text::buttonText(text::Button::tryAgain));
    retryButton.onClick = [this] { onRetry(); };
    addChildComponent(retryButton);
    headerMore.setButtonText(String::fromUTF8("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2"));
    setButtonKind(headerMore, ButtonKind::quiet);
    headerMore.setTooltip(text::headerMoreTooltip());
    headerMore.setTitle(text::moreOptions("Lumaret"));
    headerMore.onClick = [this] { onMore(); };
    addAndMakeVisible(headerMore);

    search.setFont(look.body(14.5f));
    search.setTextToShowWhenEmpty(text::findProduct(), palette::muted);
    search.setTitle(text::findProduct());
    search.setTooltip(text::searchTooltip());
    search.setIndents(0, 6);
    search.onTextChange = [this] { onSearchTyped(); };
    search.onEscapeKey = [this]
    {
        search.clear();
        onSearchCleared();
    };
    addChildComponent(search);
    addChildComponent(note);
}

void Header::show(const State& state)
{
    shown = state;
    updateButton.setButtonText(state.updateText);
    updateButton.setVisible(state.updateText.isNotEmpty());
    updateButton.setEnabled(state.updateEnabled);
    updateButton.setTooltip(state.updateTooltip);
    retryButton.setVisible(state.offline);
    retryButton.setEnabled(state.retryEnabled);
    updateAllButton.setButtonText(text::updateAll(state.updatable));
    updateAllButton.setVisible(state.updateAllShown);
    updateAllButton.setEnabled(state.updateAllEnabled);
    search.setVisible(state.searchShown);
    note.set(state.offline ? state.offlineNote : String());
    note.setVisible(state.offline);
    resized();
    repaint();
}

String Header::typed() const
{
    return search.isVisible() ? search::fold(search.getText().trim()) : String();
}

void Header::paint(juce::Graphics& g)
{
    g.setColour(palette::text);
    g.setFont(look.display(26.0f));
    g.drawText("LUMARET", wordmarkLine(getLocalBounds()), juce::Justification::centredLeft, true);

    if (shown.offline)
    {
        g.setColour(palette::muted);
        g.setFont(look.body(noteHeight));
        // On the line of the buttons, so that it reads as one with "Try again".
        typeset::draw(g, shown.offlineNote, noteArea, juce::Justification::centredRight, {noteLines});
    }
}

void Header::resized()
{
    // The "•••" keeps the right end; the rest lays out left of it.
    const auto controls = controlsLine(getLocalBounds());
    headerMore.setBounds(controls.withLeft(controls.getRight() - headerMoreWidth));
    layoutControls(controls.withTrimmedRight(headerMoreWidth + headerMoreGap));
    note.setBounds(noteArea);
}

void Header::layoutControls(juce::Rectangle<int> line)
{
    // The link buttons sit at the right end, each as wide as its text, so that only the words
    // react: the manager's own, then "Update all" left of it; offline, "Try again" there instead.
    // The search field takes what is left between the wordmark and the buttons.
    const auto textWidth = [this](juce::Button& b)
    { return (int)std::ceil(typeset::width(look.body(14.0f), b.getButtonText())) + 4; };
    int right = line.getRight();
    for (auto* button : {&retryButton, &updateButton, &updateAllButton})
    {
        const int width = juce::jmin(textWidth(*button), updateButtonWidth);
        button->setBounds(line.withLeft(right - width).withWidth(width));
        if (button->isVisible())
            right = button->getX() - 24;
    }

    // The offline note sits left of the buttons ("Try again"): on one line beside the search field when it
    // fits, else wrapped beside it at its narrowest; where even that leaves the note cut, the
    // search field gives way until the window is wider.
    const int left = line.getX() + (int)std::ceil(look.display(26.0f).getStringWidthFloat("LUMARET")) + 28;
    noteArea = {};
    if (retryButton.isVisible())
    {
        const auto font = look.body(noteHeight);
        const int room = juce::jmax(0, right - left);
        const int noteRight = right + 12;
        const auto wrappedIn = [&](int width)
        {
            const int height = (int)std::ceil(noteHeight * (float)noteLines) + 1;
            return line.withRight(noteRight).withLeft(noteRight - width).withSizeKeepingCentre(width, height);
        };
        const int oneLine = (int)std::ceil(typeset::width(font, shown.offlineNote));
        const int beside = room - (shown.searchShown ? minimumSearchWidth : 0);
        int width = room;
        if (oneLine <= beside)
            width = oneLine;
        else if (typeset::fits(font, shown.offlineNote, wrappedIn(beside).toFloat(), {noteLines}))
            width = beside;
        search.setVisible(shown.searchShown && width < room);
        noteArea = wrappedIn(width);
        right -= width;
    }
    search.setBounds(line.withLeft(left).withWidth(juce::jlimit(0, 220, right - left)));
    // Its words when empty go where they would be cut; its title still says what it is.
    const bool hintFits =
        typeset::width(search.getFont(), text::findProduct()) + (float)search.getLeftIndent() + 2.0f <=
        (float)search.getWidth();
    search.setTextToShowWhenEmpty(hintFits ? text::findProduct() : String(), palette::muted);
}

std::unique_ptr<juce::AccessibilityHandler> Header::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}
} // namespace lumaret
