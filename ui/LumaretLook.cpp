/*
 * Draws the framework's widgets in the manager's style. The constructor loads the two embedded
 * typefaces and sets the colours; body() and display() make fonts from them. Button drawing reads
 * the kind stored on the component and picks fill, frame, text colour and alignment from it. The
 * words of buttons, menus and toggles go through typeset::draw, while the base class still draws
 * ticks, arrows and icons. Alerts take two steps: createAlertWindow stores the title and message
 * on the window, and drawAlertBox reads them back when the framework's layout can't shape them.
 */
#include "ui/LumaretLook.h"

#include "ui/Palette.h"
#include "ui/text/Typeset.h"
#if !JUCE_MAC
#include "ui/text/FallbackTypeface.h"
#endif

#include <LumaretFonts.h>

namespace lumaret
{
namespace
{
const juce::Identifier kindProperty{"kind"};
// The gap between a quiet button's edge (where its focus outline runs) and its text.
constexpr int quietInset = 8;

// The property's words: the only place a kind is written as text.
const std::pair<ButtonKind, const char*> kindNames[] = {{ButtonKind::outline, "outline"},
                                                        {ButtonKind::primary, "primary"},
                                                        {ButtonKind::quiet, "quiet"},
                                                        {ButtonKind::link, "link"}};

// Background and text drawing both ask this, so a kind added here loses its resting outline and
// gets the slightly smaller font as well.
bool isFrameless(ButtonKind kind)
{
    return kind == ButtonKind::quiet || kind == ButtonKind::link;
}

constexpr float cornerRadius = 3.0f;

// The alert's own words, kept on it for drawAlertBox (the framework keeps them private).
const juce::Identifier alertTitleProperty{"lumaretTitle"}, alertMessageProperty{"lumaretMessage"};

// An embedded font as the interface draws it: off the Mac, with the system's fonts standing in for
// the characters it lacks.
juce::Typeface::Ptr embeddedTypeface(const void* data, int size, bool bold)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor(data, (size_t)size);
#if JUCE_MAC
    juce::ignoreUnused(bold);
    return typeface;
#else
    return new typeset::FallbackTypeface(typeface,
                                         std::make_shared<typeset::FontSet>(data, (size_t)size, bold));
#endif
}
} // namespace

void setButtonKind(juce::Button& button, ButtonKind kind)
{
    // A kind without a row in kindNames would leave the property as it was, so a new kind needs a
    // row there too.
    for (auto& [known, name] : kindNames)
        if (known == kind)
            button.getProperties().set(kindProperty, juce::String(name));
}

ButtonKind buttonKind(const juce::Button& button)
{
    // A button without the property gives an empty string, which matches no name and falls through
    // to outline.
    const auto name = button.getProperties()[kindProperty].toString();
    for (auto& [kind, known] : kindNames)
        if (name == known)
            return kind;
    return ButtonKind::outline;
}

LumaretLook::LumaretLook()
{
    // The body typeface has to exist before it is handed to the default look below.
    bodyTypeface = embeddedTypeface(LumaretFonts::DMSans_ttf, LumaretFonts::DMSans_ttfSize, false);
    displayTypeface = embeddedTypeface(LumaretFonts::BigShouldersDisplayBold_ttf,
                                       LumaretFonts::BigShouldersDisplayBold_ttfSize, true);
    // This framework asks only its default look which typeface the default font name stands for;
    // hand it ours, so that no text on screen (alerts, menus, editors) depends on the machine's fonts.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface(bodyTypeface);

    setColour(juce::ResizableWindow::backgroundColourId, palette::background);
    setColour(juce::DocumentWindow::textColourId, palette::text);
    setColour(juce::TextEditor::textColourId, palette::text);
    setColour(juce::TextEditor::highlightColourId, palette::accent.withAlpha(0.35f));
    setColour(juce::TextEditor::highlightedTextColourId, palette::text);
    setColour(juce::CaretComponent::caretColourId, palette::accent);
    setColour(juce::PopupMenu::backgroundColourId, panel);
    setColour(juce::PopupMenu::textColourId, palette::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, palette::line);
    setColour(juce::PopupMenu::highlightedTextColourId, palette::text);
    setColour(juce::AlertWindow::backgroundColourId, panel);
    setColour(juce::AlertWindow::textColourId, palette::text);
    setColour(juce::AlertWindow::outlineColourId, palette::line);
    setColour(juce::TextButton::textColourOffId, palette::text);
    // Fully transparent, as the first byte is the alpha. drawButtonBackground ignores the colour
    // it is passed and goes by the button's kind.
    setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
}

juce::Font LumaretLook::body(float height) const
{
    return juce::Font(bodyTypeface).withHeight(height);
}

juce::Font LumaretLook::display(float height) const
{
    return juce::Font(displayTypeface).withHeight(height);
}

juce::Typeface::Ptr LumaretLook::getTypefaceForFont(const juce::Font& font)
{
    // Only the placeholder name is swapped for our typeface; a font that names another one is
    // resolved by the base.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return bodyTypeface;
    return LookAndFeel_V4::getTypefaceForFont(font);
}

void LumaretLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool isHovered, bool isPressed)
{
    // Half a pixel in, a stroke one pixel wide stays inside the button and falls on whole pixels:
    // at a width of 100 the line's centre runs from 0.5 to 99.5, so it covers 0 to 1 and 99 to
    // 100.
    const auto area = button.getLocalBounds().toFloat().reduced(0.5f);
    const auto kind = buttonKind(button);
    const auto opacity = button.isEnabled() ? 1.0f : 0.35f;

    if (kind == ButtonKind::primary)
    {
        // brighter() with a negative amount is the pressed shade: the accent's channels keep it in range.
        const auto amount = isPressed ? -0.15f : isHovered ? 0.1f : 0.0f;
        g.setColour(palette::accent.withAlpha(opacity).brighter(amount));
        g.fillRoundedRectangle(area, cornerRadius);
        // A filled button shows keyboard focus as a dark ring just inside its edge.
        if (button.hasKeyboardFocus(true))
        {
            // The ring's centre lies 2.5 inside the fill and its stroke is 1.5 wide, so it covers
            // 1.75 to 3.25 and leaves a rim of accent around it.
            g.setColour(palette::background);
            g.drawRoundedRectangle(area.reduced(2.5f), cornerRadius, 1.5f);
        }
    }
    else if (isFrameless(kind))
    {
        // Without focus nothing is painted here; hovering shows only in the text colour that
        // drawButtonText picks.
        if (button.hasKeyboardFocus(true))
        {
            g.setColour(palette::line);
            g.drawRoundedRectangle(area, cornerRadius, 1.0f);
        }
    }
    else
    {
        const auto colour = isHovered || button.hasKeyboardFocus(true) ? palette::text : palette::line;
        g.setColour(colour.withAlpha(opacity));
        g.drawRoundedRectangle(area, cornerRadius, 1.0f);
    }
}

// The framework measures buttons with this font, so it should stay the size drawButtonText uses
// for framed kinds. The button's height is ignored and doesn't scale the text.
juce::Font LumaretLook::getTextButtonFont(juce::TextButton&, int)
{
    return body(14.5f);
}

void LumaretLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isHovered, bool)
{
    const auto kind = buttonKind(button);

    auto colour = palette::text;
    if (kind == ButtonKind::primary)
        colour = palette::background;
    else if (kind == ButtonKind::link)
        colour = isHovered ? palette::accent.brighter(0.2f) : palette::accent;
    else if (kind == ButtonKind::quiet)
        colour = isHovered ? palette::text : palette::muted;

    // Outline and primary text is centred and gives up 10 pixels on either side: a button 120 wide
    // leaves 100 for its words. A link keeps the full width, so its text ends at the button's
    // right edge.
    auto area = button.getLocalBounds();
    auto justification = juce::Justification::centred;
    if (kind == ButtonKind::quiet)
    {
        // Left-aligned, but clear of the focus outline drawn along the button's edge.
        justification = juce::Justification::centredLeft;
        area = area.withTrimmedLeft(quietInset);
    }
    else if (kind == ButtonKind::link)
        justification = juce::Justification::centredRight;
    else
        area = area.reduced(10, 0);

    g.setColour(colour.withAlpha(button.isEnabled() ? 1.0f : 0.4f));
    g.setFont(isFrameless(kind) ? body(14.0f) : body(14.5f));
    typeset::draw(g, button.getButtonText(), area, justification, {0, false});
}

void LumaretLook::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour(palette::background);
    g.fillRect(0, 0, width, height);
}

void LumaretLook::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The outline is only the bottom row of pixels, row 29 in an editor 30 high; focus changes its
    // colour, not its thickness.
    g.setColour(editor.hasKeyboardFocus(true) ? palette::text : palette::line);
    g.fillRect(0, height - 1, width, 1);
}

void LumaretLook::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRect(0, 0, width, height);
    g.setColour(palette::line);
    g.drawRect(0, 0, width, height, 1);
}

juce::Font LumaretLook::getPopupMenuFont()
{
    return body(14.5f);
}

void LumaretLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                    bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                    const juce::String& text, const juce::String& shortcutKeyText,
                                    const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The base draws everything but the words, which its own drawing would leave unshaped.
    LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, {},
                                      shortcutKeyText, icon, textColour);
    if (isSeparator || text.isEmpty())
        return;
    // The text's box as the base cuts it: the frame, the side gap, the tick's square, an arrow.
    auto r = area.reduced(1);
    // These steps have to follow the base's measures, since it has already painted the tick, icon
    // and arrow around the gap. An item of 200 by 24 becomes 198 by 22, then 188 by 22 after side
    // gaps of 5. The font limit is 22 / 1.3 = 16.9, so 14.5 fits, and the text starts at 1 + 5 +
    // 17 = 23.
    r.reduce(juce::jmin(5, area.getWidth() / 20), 0);
    auto font = getPopupMenuFont();
    const auto maxFontHeight = (float)r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);
    // The tick's square is taken off whether or not the item is ticked, so the words of ticked and
    // unticked items line up.
    r.removeFromLeft(juce::roundToInt(maxFontHeight));
    if (icon != nullptr)
        r.removeFromLeft(juce::roundToInt(maxFontHeight * 0.5f));
    // The arrow's width comes from the menu font at full size, not from the font that may have
    // been shrunk above.
    if (hasSubMenu)
        r.removeFromRight((int)(0.6f * getPopupMenuFont().getAscent()));
    r.removeFromRight(3);
    const auto colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    // A highlighted but inactive item keeps its normal colour at half strength, so it doesn't look
    // as if it could be chosen.
    g.setColour(isHighlighted && isActive ? findColour(juce::PopupMenu::highlightedTextColourId)
                                          : colour.withMultipliedAlpha(isActive ? 1.0f : 0.5f));
    g.setFont(font);
    typeset::draw(g, text, r, juce::Justification::centredLeft);
}

void LumaretLook::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                            int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    // The base has to run first: its height is used for the width below, and a separator keeps
    // both of its values. With text 80.3 wide and a height of 20 the width is 81 + 40 = 121;
    // drawPopupMenuItem takes 29 of those 40 for a plain item, which leaves room for an arrow or
    // an icon.
    LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth,
                                              idealHeight);
    if (!isSeparator)
        idealWidth = (int)std::ceil(typeset::width(getPopupMenuFont(), text)) + idealHeight * 2;
}

void LumaretLook::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted,
                                   bool isDown)
{
    // The font follows the button's height up to 15: a height of 16 gives 12, a height of 24 would
    // give 18 and is capped. At 16 the tick box is 13.2 wide, starts 1.4 from the top and ends at
    // 17.2 across, and the words begin at 13 + 10 = 23.
    const auto fontSize = juce::jmin(15.0f, (float)button.getHeight() * 0.75f);
    const auto tickWidth = fontSize * 1.1f;
    drawTickBox(g, button, 4.0f, ((float)button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                button.getToggleState(), button.isEnabled(), isHighlighted, isDown);
    g.setColour(button.findColour(juce::ToggleButton::textColourId)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.setFont(body(fontSize));
    typeset::draw(
        g, button.getButtonText(),
        button.getLocalBounds().withTrimmedLeft(juce::roundToInt(tickWidth) + 10).withTrimmedRight(2),
        juce::Justification::centredLeft, {1});
}

juce::AlertWindow* LumaretLook::createAlertWindow(const juce::String& title, const juce::String& message,
                                                  const juce::String& button1, const juce::String& button2,
                                                  const juce::String& button3,
                                                  juce::MessageBoxIconType iconType, int numButtons,
                                                  juce::Component* associatedComponent)
{
    auto* alert = LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, iconType,
                                                    numButtons, associatedComponent);

    // An alert is a window of its own, outside the tree that uses this look, so it would draw
    // with the default look. Size its buttons for our font, then let it lay itself out again.
    juce::Array<juce::TextButton*> buttons;
    // The window may have children other than buttons; the cast picks out the buttons in child
    // order, which also ties widths[i] to buttons[i] below.
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            buttons.add(button);
    const auto widths = getWidthsForTextButtons(*alert, buttons);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setSize(widths[i], getAlertWindowButtonHeight());
    // Changing the look is what sets off the new layout, so the button sizes must be in place
    // before it; the other way round the window would be laid out around the old widths.
    alert->setLookAndFeel(this);
    // The properties travel with the window, so this look needs no list of open alerts.
    alert->getProperties().set(alertTitleProperty, title);
    alert->getProperties().set(alertMessageProperty, message);

    // That layout drops the margin the base look gives its alerts; give it back.
    alert->setBounds(
        alert->getBounds().withSizeKeepingCentre(alert->getWidth() + 50, alert->getHeight() + 50));
    // The window grew by 50 around its centre, for example from 400 by 200 to 450 by 250, but its
    // buttons kept their distance from the top left corner. Moving them 25 right centres them
    // again; 40 down leaves the remaining 10 as extra space below them.
    for (auto* button : buttons)
        button->setTopLeftPosition(button->getPosition() + juce::Point<int>(25, 40));

    return alert;
}

void LumaretLook::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                               const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const auto title = alert.getProperties()[alertTitleProperty].toString();
    const auto message = alert.getProperties()[alertMessageProperty].toString();
    const auto titleFont = getAlertWindowTitleFont(), messageFont = getAlertWindowMessageFont();
    // The words end above the buttons.
    auto words = textArea;
    // The highest visible button decides: with its top at 150 the words must end at 142. Hidden
    // buttons take no space.
    for (auto* child : alert.getChildren())
        if (dynamic_cast<juce::Button*>(child) != nullptr && child->isVisible())
            words.setBottom(juce::jmin(words.getBottom(), child->getY() - 8));
    g.setFont(titleFont);
    // Both texts must be plain, because the framework's layout holds title and message together
    // and can't be used for just one of them.
    const bool plain = typeset::isPlain(titleFont, title) && typeset::isPlain(messageFont, message);
    if (plain)
    {
        // One pixel of overflow is let pass as rounding. Text from 20 with a height of 130 ends at
        // 150, beyond 142 + 1, and is reported; the alert is still drawn as usual afterwards.
        if ((float)textArea.getY() + textLayout.getHeight() > (float)words.getBottom() + 1.0f ||
            textLayout.getWidth() > (float)textArea.getWidth() + 1.0f)
            typeset::reportCut(title + "\n\n" + message, words.toFloat());
        return LookAndFeel_V4::drawAlertBox(g, alert, textArea, textLayout);
    }

    // Words the framework's layout can't shape: the box as always, the words drawn here, where the
    // framework's layout put them (the title's line, an empty line, the message).
    juce::TextLayout none;
    LookAndFeel_V4::drawAlertBox(g, alert, textArea, none);
    auto area = words.toFloat();
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    // Without a title the message starts at the very top, with no empty line before it.
    if (title.isNotEmpty())
    {
        typeset::draw(g, title, area.removeFromTop(titleFont.getHeight()), juce::Justification::topLeft);
        area.removeFromTop(messageFont.getHeight());
    }
    g.setFont(messageFont);
    // Only whole lines count. An area 100 high loses 18 to the title and 16 to the empty line; the
    // 66 left give 66 / 16 = 4 lines. When hardly any height remains, one line is still asked for.
    const int lines = juce::jmax(1, (int)std::floor(area.getHeight() / messageFont.getHeight()));
    typeset::draw(g, message, area, juce::Justification::topLeft, {lines});
}

juce::Font LumaretLook::getAlertWindowTitleFont()
{
    // This height and the message font's also set the line positions in drawAlertBox, so changing
    // either moves the words there.
    return body(18.0f);
}

juce::Font LumaretLook::getAlertWindowMessageFont()
{
    return body(16.0f);
}

juce::Font LumaretLook::getAlertWindowFont()
{
    return body(14.0f);
}
} // namespace lumaret
