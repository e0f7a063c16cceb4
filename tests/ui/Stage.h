#pragma once

#include "ui/LumaretLook.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumaret::test
{
/** A black backdrop on the look, holding the one component under test at its full size. */
class Stage : public juce::Component
{
public:
    Stage(LumaretLook& look, juce::Component& subject, int width, int height) : subject(subject)
    {
        setLookAndFeel(&look);
        setOpaque(true);
        setSize(width, height);
        addAndMakeVisible(subject);
        subject.setBounds(getLocalBounds());
    }

    ~Stage() override
    {
        if (isOnDesktop())
            removeFromDesktop();
        removeChildComponent(&subject);
        setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override { g.fillAll(palette::background); }

    juce::Image render(float scale = 1.0f) { return createComponentSnapshot(getLocalBounds(), true, scale); }

    /** Puts the stage in a window and the keyboard focus on the subject; false when that cannot
        happen here (no display). */
    bool focusSubject();

private:
    juce::Component& subject;
};

bool haveDisplay();

/** Each channel within the tolerance, alpha ignored (snapshots of an opaque stage). */
::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 2);

/** Whether any pixel of the area is within `tolerance` of the colour in each channel. */
bool anyPixel(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24);

/** `over` at its own opacity on `under`. */
juce::Colour blend(juce::Colour under, juce::Colour over);

/** The pixel furthest from the background (the most covered pixel of light text on black). */
juce::Colour brightest(const juce::Image& image, juce::Rectangle<int> area);

/** The first and last columns of the area holding a pixel other than the background; {-1, -1}
    for none. */
juce::Range<int> inkColumns(const juce::Image& image, juce::Rectangle<int> area);

/** Same size and every pixel the same. */
bool sameImage(const juce::Image& a, const juce::Image& b);

/** Lets the message loop run until the condition holds, at most `ms` milliseconds. */
bool runUntil(const std::function<bool()>& condition, int ms = 5000);
} // namespace lumaret::test
