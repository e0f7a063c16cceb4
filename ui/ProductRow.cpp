#include "ui/ProductRow.h"

#include "ui/Palette.h"
#include "ui/ProductText.h"
#include "ui/ReadOut.h"
#include "ui/WindowText.h"
#include "ui/text/Typeset.h"

namespace lumaret
{
ProductRow::ProductRow(const String& productId, const LumaretLook& lookToUse) : id(productId), look(lookToUse)
{
    setButtonKind(action, ButtonKind::primary);
    more.setButtonText(String::fromUTF8("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2"));
    setButtonKind(more, ButtonKind::quiet);
    more.setTooltip(text::rowMoreTooltip());
    more.setTitle(text::moreOptionsForAProduct());
    // The row is a group to a screen reader: its buttons are read as its own. Tab order is the
    // keyboard's and stays as it was.
    setFocusContainerType(FocusContainerType::focusContainer);
    action.onClick = [this] { onAction(); };
    more.onClick = [this]
    {
        if (onMenu)
            onMenu(more);
    };
    addChildComponent(action);
    addAndMakeVisible(more);
}

ProductRow::Offer ProductRow::offerFor(const ProductInfo& p, const Job* record, Reach reach,
                                       const Settings* chosen)
{
    // An install can be stopped at any stage; the button stays while the stop is under way, so
    // that the keyboard focus on it stays too.
    if (record != nullptr && record->running())
        return record->kind == Job::Kind::install ? Offer::cancel : Offer::none;
    // Offline the release is only the last one seen, and nothing could be fetched.
    if (reach != Reach::online || p.latest.version.isEmpty())
        return Offer::none;
    if (record != nullptr && (record->state == Job::State::needsRepair) && p.installedVersion.isNotEmpty())
        return Offer::repair;
    if (chosen != nullptr && offersOnlyUnchosenKinds(p.latest, *chosen))
        return Offer::none;
    if (p.installedVersion.isEmpty())
        return Offer::install;
    if (p.hasUpdate())
        return Offer::update;
    return Offer::none;
}

namespace
{
std::optional<text::Button> buttonOf(ProductRow::Offer offer)
{
    switch (offer)
    {
    case ProductRow::Offer::install:
        return text::Button::install;
    case ProductRow::Offer::update:
        return text::Button::update;
    case ProductRow::Offer::cancel:
        return text::Button::cancel;
    case ProductRow::Offer::repair:
        return text::Button::repair;
    case ProductRow::Offer::none:
        break;
    }
    return std::nullopt;
}
} // namespace

String ProductRow::offerText(Offer offer)
{
    const auto button = buttonOf(offer);
    return button ? text::buttonText(*button) : String();
}

void ProductRow::show(const ProductInfo& shown, const Job* record, Reach reached)
{
    const bool wasRunning = job && job->running();
    const bool hadFocus = action.hasKeyboardFocus(false) || more.hasKeyboardFocus(false);
    const bool sameProduct = shown.id == id;
    product = shown;
    id = shown.id;
    setComponentID(shown.id);
    job = record != nullptr ? std::optional<Job>(*record) : std::nullopt;
    reach = reached;

    const bool running = record != nullptr && record->running();
    const auto before = offered;
    offered = offerFor(shown, record, reach, settings);
    // A button that changes its meaning under the pointer (Install becoming Cancel, Cancel becoming
    // Install again) ignores presses for a moment: they were meant for what it said before.
    if (!sameProduct)
        guardedOffer = Offer::none;
    else if (offered != before && before != Offer::none &&
             (offered == Offer::cancel || before == Offer::cancel))
    {
        guardedOffer = offered;
        offerChangedAt = clock();
    }
    action.setButtonText(offerText(offered));
    setButtonKind(action, running ? ButtonKind::outline : ButtonKind::primary);
    action.setVisible(offered != Offer::none);
    action.setEnabled(actionsEnabled || running);
    more.setEnabled(!running);

    // Among many rows a lone "Install" says too little: each button names its product.
    const auto status = text::status(shown, record, reach, settings);
    const auto button = buttonOf(offered);
    action.setTitle(button ? text::buttonFor(*button, shown.name) : String());
    more.setTitle(text::moreOptions(shown.name));
    setTitle(shown.name);
    const auto verdict = text::verdict(record);
    setDescription(verdict ? status.text + " " + verdict->text : status.text);
    // Painted at every frame of a running job's bar: worked out here, once per change.
    shownStatus = status;
    shownComponents = text::componentsLine(shown, settings);
    const auto progress = progressText();
    if (progress != shownProgress)
    {
        shownProgress = progress;
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    }
    resized();
    repaint();

    // The keyboard focus follows the job: to Cancel when one starts, to what the row offers next
    // (or its menu) when it ends, so that it never falls out of the window. A job without Cancel
    // leaves nothing here to hold it meanwhile: it comes back when the job ends, unless the user
    // has put it somewhere else by then.
    if (!sameProduct)
        focusOwed = false;
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool focusAdrift = focused == nullptr || focused->isParentOf(this);
    if (running != wasRunning && (hadFocus || (focusOwed && focusAdrift)))
    {
        focusOwed = false;
        if (action.isVisible() && action.isEnabled())
            action.grabKeyboardFocus();
        else if (more.isEnabled())
            more.grabKeyboardFocus();
        else
            focusOwed = running;
    }
}

void ProductRow::enableActions(bool enabled)
{
    actionsEnabled = enabled;
    action.setEnabled(enabled || (job && job->running()));
}

String ProductRow::progressText() const
{
    if (job && job->running() && job->fraction >= 0.0)
        return text::percent(job->fraction);
    return {};
}

std::unique_ptr<juce::AccessibilityHandler> ProductRow::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::group, juce::AccessibilityActions{},
        juce::AccessibilityHandler::Interfaces{
            std::make_unique<ShownValue>([this] { return progressText(); })});
}

void ProductRow::setPhase(float newPhase)
{
    phase = newPhase;
    repaint();
}

void ProductRow::onAction()
{
    // The second click of a double click lands on what took the first one's place; any other
    // press, however early, is meant (a Cancel is never lost).
    if (action.takeDoubleClick() && offered == guardedOffer && clock() - offerChangedAt < pressGuardMs)
        return;
    if (offered == Offer::cancel)
    {
        if (onCancel)
            onCancel();
    }
    else if (offered != Offer::none && onInstall)
        onInstall();
}

void ProductRow::paint(juce::Graphics& g)
{
    if (!product)
        return;
    const auto* record = job ? &*job : nullptr;

    // The divider at the foot doubles as the progress bar.
    auto bounds = getLocalBounds();
    const auto foot = bounds.removeFromBottom(2);
    const auto [name, statusLine, statusLines, components, verdictLine] = lines();

    g.setColour(palette::text);
    g.setFont(look.display(46.0f));
    typeset::draw(g, typeset::upper(product->name), name, juce::Justification::bottomLeft);

    g.setColour(shownStatus.isError ? palette::error : palette::text);
    g.setFont(look.body(statusFontHeight));
    typeset::draw(g, shownStatus.text, statusLine, juce::Justification::topLeft, {statusLines});

    g.setFont(look.body(13.5f));
    if (const auto verdict = text::verdict(record))
    {
        g.setColour(verdict->isError ? palette::error : palette::text);
        // Wrapped rather than squeezed: it may name several bundles.
        typeset::draw(g, verdict->text, verdictLine, juce::Justification::topLeft, {2, true, 1.0f});
    }
    else
    {
        g.setColour(palette::muted);
        typeset::draw(g, shownComponents, components, juce::Justification::topLeft, {1});
    }

    g.setColour(palette::line);
    g.fillRect(foot.withTrimmedTop(1));

    if (record == nullptr || !record->running())
        return;
    g.setColour(palette::accent);
    const auto bar = foot.toFloat();
    if (record->fraction >= 0.0)
    {
        g.fillRect(bar.withWidth(juce::jmax(bar.getWidth() * (float)record->fraction, 0.0f)));
        return;
    }
    // The indeterminate sweep: one pass every 1.5 s, entering at the left and leaving at the right.
    const float segment = 0.22f * bar.getWidth();
    const float t = phase - std::floor(phase);
    const float start = bar.getX() + t * (bar.getWidth() + segment) - segment;
    const auto sweep =
        bar.withLeft(juce::jmax(start, bar.getX())).withRight(juce::jmin(start + segment, bar.getRight()));
    if (!sweep.isEmpty())
        g.fillRect(sweep);
}

juce::Rectangle<int> ProductRow::wordsBelowName() const
{
    const auto& edge = action.isVisible() ? action : more;
    return getLocalBounds().withRight(juce::jmax(edge.getX() - 16, 0)).withTrimmedTop(60);
}

ProductRow::Lines ProductRow::lines() const
{
    // Name and status line stack up left of the buttons; the components sentence below them runs
    // under the buttons too, so that a long one (in some languages) isn't cut.
    auto words = wordsBelowName();
    Lines lines;
    lines.name = getLocalBounds().withRight(words.getRight()).removeFromTop(60).withTrimmedTop(14);
    lines.statusLines = statusLineCount;
    lines.status = words.removeFromTop(lines.statusLines == 2 ? 36 : 24).withTrimmedTop(4);
    lines.components = words.withRight(getWidth()).withHeight(juce::jmin(words.getHeight(), 20));
    lines.verdict = words.withRight(getWidth()).withTrimmedBottom(2);
    return lines;
}

void ProductRow::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth();
    const int h = juce::jmax(bounds.getHeight(), 1);

    const int s = juce::jmin(w, 30);
    more.setBounds(x + w - s - (30 - s) / 2, y + (h - 31) / 2, 30, 30);

    const int textWidth = (int)look.body(14.5f).getStringWidthFloat(action.getButtonText());
    const int buttonWidth = juce::jmax(textWidth, 60) + 36;
    const int space = (w - s) - juce::jmin(w - s, 8);
    const int m = juce::jmin(space, buttonWidth);
    action.setBounds(x + space - m + (m - buttonWidth) / 2, y + (h - 37) / 2, buttonWidth, 36);

    // A status too long for its line (a longer language, a failure naming a path) takes a second
    // one rather than being squeezed or cut; the components sentence moves down into the row's foot.
    statusLineCount = product && !typeset::fits(look.body(statusFontHeight), shownStatus.text,
                                                wordsBelowName().withHeight(20).toFloat(), {1})
                          ? 2
                          : 1;
}
} // namespace lumaret
