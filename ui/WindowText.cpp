#include "ui/WindowText.h"

#include "core/Platform.h"

namespace lumaret::text
{
String buttonText(Button button)
{
    switch (button)
    {
    case Button::install:
        return "Install";
    case Button::update:
        return "Update";
    case Button::cancel:
        return "Cancel";
    case Button::repair:
        return "Repair";
    case Button::tryAgain:
        return "Try again";
    case Button::later:
        return "Later";
    case Button::done:
        return "Done";
    case Button::continueOn:
        return "Continue";
    case Button::remove:
        return "Remove";
    case Button::keep:
        return "Keep";
    case Button::add:
        return "Add";
    case Button::notNow:
        return "Not now";
    case Button::uninstall:
        return "Uninstall";
    case Button::download:
        return "Download";
    case Button::ok:
        return "OK";
    }
    return {};
}

String windowTitle()
{
    return "Lumaret";
}

String productsTitle()
{
    return "Products";
}

String updateAll(int updatable)
{
    return "Update all (" + String(updatable) + ")";
}

String updateAllTooltip()
{
    return "Updates every product that has a newer version";
}

String findProduct()
{
    return "Find a product";
}

String searchTooltip()
{
    return "Lists only the products whose name holds what you type; Escape clears it.";
}

String moreOptions(const String& name)
{
    return "More options for " + name;
}

String moreOptionsForAProduct()
{
    return "More options for this product";
}

String rowMoreTooltip()
{
    return "More";
}

String headerMoreTooltip()
{
    return "Plug-in formats, log and version";
}

String setupTitle(const String& name)
{
    return "Guided setup for " + name;
}

String railLabel(int index)
{
    return index == 0 ? "Install" : "Play";
}

String railReadOut(int index)
{
    return "Step " + String(index + 1) + " of 2: " + railLabel(index);
}

String installProduct(const String& name, bool update)
{
    return (update ? "Update " : "Install ") + name;
}

String openApp(const String& name)
{
    return "Open " + (name.isNotEmpty() ? name : String("app"));
}

String downloadLine()
{
    return "Download";
}

String packageSize(int64 bytes)
{
    return String((double)bytes / 1000000.0, 1) + " MB";
}

String verifyLine()
{
    return "Verify";
}

String verifyDetail()
{
    return platform::name() == "mac" ? "Checksum and Apple signature" : "Checksum and signature";
}

String lineState(int lineStage, int stage)
{
    return lineStage < stage ? "Done" : lineStage == stage ? "In progress" : "To do";
}

String cardTitle(bool own)
{
    return own ? "On its own" : "In your DAW";
}

String cardText(bool own, const String& name)
{
    return own ? String("Open the app, drag in a track and pick a venue.")
               : "Rescan your plugins, then put " + name + " on your master bus.";
}

String formatsExplanation()
{
    return "Lumaret installs and updates only the formats you choose.";
}

String doneChoosingFormats()
{
    return "Done choosing plug-in formats";
}

String damagedTitle()
{
    return "A damaged file was kept";
}
} // namespace lumaret::text
