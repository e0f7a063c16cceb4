#pragma once

#include "ui/MainView.h"

namespace lumaret
{
/** One product's band in the list: name, status line, what the release contains, the main action
    and the "•••" menu button, with a divider at its foot that doubles as the progress bar. It
    holds only the product id and reads everything else from the view when it updates or paints. */
class ProductRow : public juce::Component
{
public:
    /** What the status line says, and whether it reports a failure. */
    struct Status
    {
        String text;
        bool isError = false;
    };

    ProductRow(MainView& owner, const String& productId);

    /** Sets the buttons from the product and its job, lays out and repaints. */
    void update();
    void onAction();

    static Status describe(const ProductInfo& product, const Job* job);
    /** "VST3 plugin, Audio Unit and CLAP plugin." for the release's component types. */
    static String componentsSentence(const Release& release);

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Whether the last refresh reached the server; tells "not for this computer" from "offline". */
    static bool view_online;

    MainView& view;
    const String id;
    PressButton action;
    PressButton more;

private:
    const Job* job() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProductRow)
};
} // namespace lumaret
