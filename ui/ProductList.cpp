/*
 * Keeps a small pool of row components and moves them over a long list of products as the view
 * scrolls. pool and shownAt run in parallel: the row at position r shows products[shownAt[r]], or
 * is spare at -1. Scrolling, resizing, a new list and scrollToProduct lead to layoutRows, which
 * frees rows, hands them to products without one and places them. Showing a row goes through
 * showRow, so a reused row picks up the current job, settings, phase and enabled state.
 */
#include "ui/ProductList.h"

#include <utility>

#include "ui/Palette.h"
#include "ui/WindowText.h"

namespace lumaret
{
// The false passed with content keeps ownership here: it is a member, which the viewport would
// otherwise delete.
ProductList::ProductList(const LumaretLook& lookToUse) : look(lookToUse)
{
    // A list longer than the window scrolls; the bar sits in the right margin so rows keep their width.
    setViewedComponent(&content, false);
    setScrollBarsShown(true, false);
    getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, palette::line);
    setSingleStepSizes(16, 16);
    // Tab moves between buttons, not to the list; a row reached by Tab scrolls into view instead.
    setWantsKeyboardFocus(false);
    setTitle(text::productsTitle());
    setFocusContainerType(FocusContainerType::focusContainer);
}

std::unique_ptr<juce::AccessibilityHandler> ProductList::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::list);
}

ProductList::~ProductList()
{
    // Deletes the rows while the other members still exist; shownAt, declared after pool, would
    // otherwise be destroyed before them.
    pool.clear();
}

void ProductList::show(std::vector<const ProductInfo*> shown, Reach reached)
{
    products = std::move(shown);
    reach = reached;
    // A row keeps its product where the product stays in the list; a list in a new order finds it
    // anew. Rows are few: the search is over the list once per row at most.
    for (size_t r = 0; r < shownAt.size(); ++r)
    {
        auto& index = shownAt[r];
        if (index < 0)
            continue;
        // Compares the row's own id, not the previous list's pointers, which need not be valid any
        // more once a new list arrives.
        if (index < (int)products.size() && products[(size_t)index]->id == pool[(int)r]->id)
            continue;
        const auto found = std::find_if(products.begin(), products.end(),
                                        [&](const ProductInfo* p) { return p->id == pool[(int)r]->id; });
        index = found == products.end() ? -1 : (int)(found - products.begin());
    }
    // Rows that keep their product show it afresh; those the layout hands on are shown there.
    const auto kept = shownAt;
    // Must follow the remapping above, since it treats shownAt as indexes into the new list. A row
    // handed on here moves from an index outside the range to one inside it, so the comparison
    // below cannot show it twice.
    layoutRows();
    for (size_t r = 0; r < kept.size(); ++r)
        if (kept[r] >= 0 && shownAt[r] == kept[r])
            showRow(*pool[(int)r], shownAt[r]);
}

void ProductList::refreshRow(const String& id)
{
    for (size_t r = 0; r < shownAt.size(); ++r)
        if (shownAt[r] >= 0 && pool[(int)r]->id == id)
            showRow(*pool[(int)r], shownAt[r]);
}

void ProductList::setPhase(float newPhase)
{
    phase = newPhase;
    for (size_t r = 0; r < shownAt.size(); ++r)
        if (shownAt[r] >= 0)
            pool[(int)r]->setPhase(phase);
}

void ProductList::setActionsEnabled(bool enabled)
{
    if (std::exchange(actionsEnabled, enabled) == enabled)
        return;
    for (size_t r = 0; r < shownAt.size(); ++r)
        if (shownAt[r] >= 0)
            showRow(*pool[(int)r], shownAt[r]);
}

// The enabled state and settings go in before show(), which reads both to decide the button and
// the status. The index must be valid in products.
void ProductList::showRow(ProductRow& row, int index)
{
    const auto& p = *products[(size_t)index];
    row.enableActions(actionsEnabled);
    row.settings = settings;
    row.show(p, jobOf ? jobOf(p.id) : nullptr, reach);
    row.setPhase(phase);
}

// Returns a row still marked -1; the caller must enter its index in shownAt, or the next call
// returns the same row. The pool grows only when no row is spare. The callbacks read row->id when
// pressed, so they follow the row to whichever product it shows then.
ProductRow& ProductList::spareRow()
{
    for (size_t r = 0; r < shownAt.size(); ++r)
        if (shownAt[r] < 0)
            return *pool[(int)r];
    auto* row = pool.add(new ProductRow({}, look));
    shownAt.push_back(-1);
    row->onInstall = [this, row]
    {
        if (onInstall)
            onInstall(row->id);
    };
    row->onCancel = [this, row]
    {
        if (onCancel)
            onCancel(row->id);
    };
    row->onMenu = [this, row](juce::Component& anchor)
    {
        if (onMenu)
            onMenu(row->id, anchor);
    };
    content.addChildComponent(row);
    return *row;
}

void ProductList::layoutRows()
{
    // Setting the content's size below can move the visible area and call back into here; the
    // nested call returns so that it doesn't alter shownAt halfway through.
    if (layingOut)
        return;
    const juce::ScopedValueSetter<bool> guard(layingOut, true);

    const int count = (int)products.size();
    const int width = juce::jmax(getWidth() - getScrollBarThickness(), 0);
    content.setSize(width, count * rowHeight);

    const int top = getViewPositionY();
    // With rows of 118, a view 300 high at 236 shows rows 2 to 4: first is 236 / 118 - 1 = 1 and
    // last is 535 / 118 + 1 = 5. An empty list gives last = -1, so nothing is covered or filled.
    const int first = juce::jmax(top / rowHeight - 1, 0);
    const int last =
        juce::jmin((top + juce::jmax(getMaximumVisibleHeight(), 1) - 1) / rowHeight + 1, count - 1);

    // Rows that left the range become spare, unless the keyboard focus is on them.
    std::vector<bool> covered((size_t)juce::jmax(last - first + 1, 0), false);
    for (size_t r = 0; r < shownAt.size(); ++r)
    {
        auto& index = shownAt[r];
        auto* row = pool[(int)r];
        // Hiding a row would take the focus from it or its buttons, so a focused one keeps its
        // index even outside the range. It then counts towards no covered slot.
        if (index >= 0 && (index < first || index > last) && !row->hasKeyboardFocus(true))
            index = -1;
        if (index < 0)
        {
            row->setVisible(false);
            continue;
        }
        if (index >= first && index <= last)
            covered[(size_t)(index - first)] = true;
    }
    for (int index = first; index <= last; ++index)
    {
        if (covered[(size_t)(index - first)])
            continue;
        auto& row = spareRow();
        shownAt[(size_t)pool.indexOf(&row)] = index;
        showRow(row, index);
    }
    for (size_t r = 0; r < shownAt.size(); ++r)
        if (shownAt[r] >= 0)
        {
            pool[(int)r]->setBounds(0, shownAt[r] * rowHeight, width, rowHeight);
            pool[(int)r]->setVisible(true);
        }
}

void ProductList::resized()
{
    // The base class goes first because layoutRows reads the view position and size it updates.
    juce::Viewport::resized();
    layoutRows();
}

void ProductList::visibleAreaChanged(const juce::Rectangle<int>&)
{
    layoutRows();
}

void ProductList::keepInView(const juce::Component* focused)
{
    for (size_t r = 0; r < shownAt.size(); ++r)
        if (shownAt[r] >= 0 && focused != nullptr && pool[(int)r]->isParentOf(focused))
        {
            // Scrolls no further than needed: in a view 300 high at 0, row 5 spans 590 to 708, so
            // the view moves to 708 - 300 = 408.
            const auto area = pool[(int)r]->getBounds();
            const int top = getViewPositionY();
            if (area.getY() < top)
                setViewPosition(0, area.getY());
            else if (area.getBottom() > top + getViewHeight())
                setViewPosition(0, area.getBottom() - getViewHeight());
            return;
        }
}

bool ProductList::scrollToProduct(const String& id)
{
    for (size_t i = 0; i < products.size(); ++i)
        if (products[i]->id == id)
        {
            // Worked out from the index, as a product far from the view has no row to ask.
            const int y = (int)i * rowHeight, top = getViewPositionY();
            if (y < top)
                setViewPosition(0, y);
            else if (y + rowHeight > top + getViewHeight())
                setViewPosition(0, y + rowHeight - getViewHeight());
            // Ensures the product has its row on return, even when no scrolling was needed.
            layoutRows();
            return true;
        }
    return false;
}

std::vector<ProductRow*> ProductList::rows() const
{
    std::vector<std::pair<int, ProductRow*>> used;
    for (size_t r = 0; r < shownAt.size(); ++r)
        if (shownAt[r] >= 0)
            used.emplace_back(shownAt[r], pool[(int)r]);
    // Reuse leaves the pool in no particular order; the pairs sort by product index first.
    std::sort(used.begin(), used.end());
    std::vector<ProductRow*> ordered;
    for (auto& [index, row] : used)
        ordered.push_back(row);
    return ordered;
}
} // namespace lumaret
