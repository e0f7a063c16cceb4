#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** The header's search field: the framework's editor, whose own drawing places characters one by
    one, left to right. What it can't draw that way (right-to-left or joined scripts, characters
    the font lacks) it lets typeset::draw lay out, shaped and in reading order, at the framework's
    place for the text; the framework's caret and selection stay where they are. Text the
    framework draws as typeset::draw would (Latin) is drawn by the framework alone, as ever. */
class SearchField : public juce::TextEditor, private juce::TextEditor::Listener
{
public:
    SearchField();
    ~SearchField() override;

    /** Whether the text is laid out by typeset::draw rather than by the framework. */
    bool shapesItsText() const { return shaping; }

    void paint(juce::Graphics& g) override;
    void lookAndFeelChanged() override;

private:
    void textEditorTextChanged(juce::TextEditor&) override;
    /** Hands the text to the framework or to typeset::draw, as it needs. */
    void chooseDrawing();

    bool shaping = false;
};
} // namespace lumaret
