#pragma once

#include "ui/ProductRow.h"

#include <functional>
#include <vector>

namespace lumaret
{
/** The scrolling list of product rows. It makes rows only for the products on screen and one
    either side (so that Tab and Shift-Tab always find the neighbouring row), and hands a row that
    scrolls out to a product that scrolls in, as the framework's list box does. It keeps the
    existing row component, so the rows look, read and take Tab as before; a list box would wrap
    them in its own selectable rows and take the keyboard for its selection.

    A row that holds the keyboard focus is kept as it is until the focus leaves it. The list reads
    jobs through `jobOf` at every show, so a job's row shows its progress again when it comes back. */
class ProductList : public juce::Viewport
{
public:
    static constexpr int rowHeight = 118;

    explicit ProductList(const LumaretLook& look);
    ~ProductList() override;

    /** Shows these products in this order. The pointers are the owner's and must stay valid until
        the next call; `reach` as in ProductRow::show. Rows on screen are shown afresh. */
    void show(std::vector<const ProductInfo*> products, Reach reach);
    /** Shows the product's row afresh, if it has one (its job moved on). */
    void refreshRow(const String& id);
    /** Lets the rows start jobs or not (not while the manager replaces itself); rows on screen are
        shown afresh. */
    void setActionsEnabled(bool enabled);
    /** Moves every row's indeterminate sweep to this phase. */
    void setPhase(float phase);
    /** Scrolls a row that holds or contains `focused` fully into view. */
    void keepInView(const juce::Component* focused);
    /** Scrolls the product's row into view; false when the list doesn't show the product. */
    bool scrollToProduct(const String& id);

    /** The rows in use, in list order: those on screen and one either side. */
    std::vector<ProductRow*> rows() const;
    /** How many products the list shows (on screen or not). */
    int size() const { return (int)products.size(); }

    /** Where rows send what the user did, with the product's id. */
    std::function<const Job*(const String& id)> jobOf;
    /** The chosen kinds the rows show their releases by (see ProductRow::settings); the owner's. */
    const Settings* settings = nullptr;
    std::function<void(const String& id)> onInstall;
    std::function<void(const String& id)> onCancel;
    std::function<void(const String& id, juce::Component& anchor)> onMenu;

    void resized() override;
    void visibleAreaChanged(const juce::Rectangle<int>& area) override;
    /** A list titled "Products" whose items are the rows in use. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    // What scrolls: the rows' parent, which a screen reader passes over to the rows themselves.
    struct Content : juce::Component
    {
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return createIgnoredAccessibilityHandler(*this);
        }
    };

    /** Gives each product in or near the visible area a row, reusing rows that left it. */
    void layoutRows();
    void showRow(ProductRow& row, int index);
    ProductRow& spareRow();

    const LumaretLook& look;
    Content content;
    std::vector<const ProductInfo*> products;
    Reach reach = Reach::online;
    bool actionsEnabled = true;
    float phase = 0.0f;
    bool layingOut = false;
    juce::OwnedArray<ProductRow> pool;
    // The product index each row of the pool shows, or -1 for a spare row.
    std::vector<int> shownAt;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProductList)
};
} // namespace lumaret
