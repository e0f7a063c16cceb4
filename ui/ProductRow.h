#pragma once

#include "core/Catalogue.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "ui/Job.h"
#include "ui/LumaretLook.h"
#include "ui/PressButton.h"
#include "ui/Reach.h"
#include "ui/ProductText.h"

#include <functional>
#include <optional>

namespace lumaret
{
/** One product's band in the list: name, status line, what the release contains, the main action
    and the "•••" menu button, with a divider at its foot that doubles as the progress bar.

    It draws what its owner last showed it and tells the owner what the user did through the
    callbacks; it knows nothing of the view around it. */
class ProductRow : public juce::Component
{
public:
    /** What the main button offers, from the product and its job. */
    enum class Offer
    {
        none,
        install,
        update,
        cancel,
        repair // a check found something amiss: install the product again
    };

    ProductRow(const String& productId, const LumaretLook& look);

    /** Shows the product with its job (or none); reach tells whether the last refresh reached the
        server. Takes the product's id; sets the buttons, lays out and repaints; when the row held the
        keyboard focus and a job started or ended, the focus moves to the main button (or the menu
        button). */
    void show(const ProductInfo& product, const Job* job, Reach reach);
    /** Moves the indeterminate sweep to this phase (one pass per whole number) and repaints. */
    void setPhase(float phase);

    /** What the main button offers as last shown. */
    Offer offer() const { return offered; }
    /** What the main button offers for this product and job: Cancel during any stage of an install
        (also while it stops), nothing during an uninstall, and offline nothing to fetch; with
        settings, nothing to install or update where the release has none of the chosen kinds. */
    static Offer offerFor(const ProductInfo& product, const Job* job, Reach reach,
                          const Settings* settings = nullptr);
    /** The second click of a double click on the main button less than this long after it became
        Cancel, or stopped being Cancel, is ignored; any other press is taken. */
    static constexpr double pressGuardMs = 500.0;
    /** The clock that guard reads; tests turn it by hand. */
    Clock clock = steadyMilliseconds;
    /** Whether Install and Update may be pressed (not while the manager updates itself); a
        Cancel always may. */
    void enableActions(bool enabled);
    /** The main button's words for an offer: "Install", "Update", "Cancel", "Repair", or nothing. */
    static String offerText(Offer offer);

    /** The user asked to install or update the product. */
    std::function<void()> onInstall;
    /** The user asked to stop the running install. */
    std::function<void()> onCancel;
    /** The user opened the product's menu, to be attached to this button. */
    std::function<void(juce::Component& anchor)> onMenu;

    /** The row's progress as a screen reader reads it: "43%" while a download measures, else
        nothing. */
    String progressText() const;

    /** Where the row's words go: the name and the status line left of the buttons, the components
        sentence below them across the row; a check's verdict takes its place, on up to two lines
        down to the divider. A status wider than its line gets two. */
    struct Lines
    {
        juce::Rectangle<int> name, status;
        int statusLines = 1;
        juce::Rectangle<int> components, verdict;
    };
    Lines lines() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** A group named after the product, its status line as description, its progress as value. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The chosen kinds: the components line names what an install would put here (or, installed,
        where what is here differs from them), and a release with none of them is not offered. Read at every
       show and paint; may be nullptr. */
    const Settings* settings = nullptr;
    /** The product last shown (the list hands rows from product to product as it scrolls). */
    String id;
    PressButton action;
    PressButton more;

private:
    void onAction();
    /** Left of the buttons, below the name: where the status line goes. */
    juce::Rectangle<int> wordsBelowName() const;

    static constexpr float statusFontHeight = 15.0f;

    const LumaretLook& look;
    std::optional<ProductInfo> product;
    std::optional<Job> job;
    Reach reach = Reach::online;
    float phase = 0.0f;
    Offer offered = Offer::none;
    String shownProgress;
    // The sentences of the product last shown, and how many lines its status takes at this width.
    text::Status shownStatus;
    String shownComponents;
    int statusLineCount = 1;
    // The offer that took another's place under the pointer, and when.
    Offer guardedOffer = Offer::none;
    double offerChangedAt = 0.0;
    bool actionsEnabled = true;
    // The focus was on this row when a job started that left nothing here to take it.
    bool focusOwed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProductRow)
};
} // namespace lumaret
