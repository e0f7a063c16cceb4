#pragma once

#include "core/Juce.h"

namespace lumaret
{
/** How a button looks: outline (the default), primary (accent fill), quiet (muted, left-aligned,
    no frame) or link (accent text, right-aligned, no frame). */
enum class ButtonKind
{
    outline,
    primary,
    quiet,
    link
};

/** Gives the button the look of this kind. */
void setButtonKind(juce::Button& button, ButtonKind kind);
/** The kind the button was given; outline for a button that was given none. */
ButtonKind buttonKind(const juce::Button& button);

/** The manager's look: black, off-white text, a lime accent, DM Sans for running text and Big
    Shoulders Display Bold for the wordmark and product names, both compiled in.

    A button picks its style with setButtonKind (kept as the component property "kind", whose
    missing or unknown value draws as outline). Alert windows created for a component that uses
    this look draw with it too; popup menus do when given it with setLookAndFeel. */
class LumaretLook : public juce::LookAndFeel_V4
{
public:
    /** Background of popup menus and alert windows; not one of the palette's colours. */
    inline static const juce::Colour panel{0xff1a1a19};

    LumaretLook();

    /** DM Sans at a height in the framework's font-height units. */
    juce::Font body(float height) const;
    /** Big Shoulders Display Bold at a height. */
    juce::Font display(float height) const;

    /** The default sans-serif name gives DM Sans. The framework asks only the default look this, and
        this look is never the default: views take their fonts from body() and display(). */
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isHovered, bool isPressed) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isHovered, bool isPressed) override;
    void fillTextEditorBackground(juce::Graphics& g, int width, int height,
                                  juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    /** The framework's menu item, its words laid out by typeset::draw: shaped, in reading order. */
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;
    /** Wide enough for the words as typeset::draw lays them out. */
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    /** The framework's tick box; its words on one line, by typeset::draw. */
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted,
                          bool isDown) override;

    // Alerts: the framework only asks the typeface of the default look, so the alert fonts are
    // given on our typeface here, and a new alert window is put on this look.
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;
    /** Draws the alert as the base look does; words it couldn't shape (right to left, joined) are
        drawn by typeset::draw in its place. */
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

private:
    juce::Typeface::Ptr bodyTypeface;
    juce::Typeface::Ptr displayTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumaretLook)
};
} // namespace lumaret
