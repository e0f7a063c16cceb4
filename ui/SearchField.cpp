#include "ui/SearchField.h"

#include "ui/text/Typeset.h"

namespace lumaret
{
SearchField::SearchField()
{
    addListener(this);
}

SearchField::~SearchField()
{
    removeListener(this);
}

void SearchField::textEditorTextChanged(juce::TextEditor&)
{
    chooseDrawing();
}

void SearchField::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    chooseDrawing();
}

void SearchField::chooseDrawing()
{
    const bool shape = !typeset::isPlain(getFont(), getText());
    if (shape == shaping)
        return;
    shaping = shape;
    // The framework keeps drawing its characters (its caret and selection follow them), unseen
    // while the shaped text stands in for them.
    for (auto id : {juce::TextEditor::textColourId, juce::TextEditor::highlightedTextColourId})
    {
        if (shaping)
            setColour(id, juce::Colours::transparentBlack);
        else
            removeColour(id);
    }
    applyColourToAllText(findColour(juce::TextEditor::textColourId), true);
    if (!shaping)
        removeColour(juce::TextEditor::textColourId);
    repaint();
}

void SearchField::paint(juce::Graphics& g)
{
    juce::TextEditor::paint(g);
    if (!shaping || getText().isEmpty())
        return;
    // Where the framework puts the first character, scrolled as it is; the rest of the field wide.
    const auto start = getCaretRectangleForCharIndex(0);
    const auto area = getLocalBounds()
                          .withTrimmedRight(getBorder().getRight())
                          .withLeft(start.getX())
                          .withY(start.getY())
                          .withHeight(start.getHeight());
    g.setColour(getLookAndFeel().findColour(juce::TextEditor::textColourId));
    g.setFont(getFont());
    typeset::draw(g, getText(), area, juce::Justification::centredLeft, {0, false});
}
} // namespace lumaret
