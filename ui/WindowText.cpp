/*
 * Gives the window's fixed wording, one function per place it appears. Nearly all of it goes
 * through tr() at each call, so it follows the current language, and a caller must ask again after
 * a change. The English sentence is also the lookup key, so rewording one here means rewording the
 * tables' keys too. Equal sentences share one translation: "Install" serves both the button and
 * the rail, "Done" both a button and a checklist state.
 */
#include "ui/WindowText.h"

#include "core/Platform.h"
#include "ui/Translation.h"

namespace lumaret::text
{
using words::tr;

String buttonText(Button button)
{
    switch (button)
    {
    case Button::install:
        return tr("Install");
    case Button::update:
        return tr("Update");
    case Button::cancel:
        return tr("Cancel");
    case Button::repair:
        return tr("Repair");
    case Button::tryAgain:
        return tr("Try again");
    case Button::later:
        return tr("Later");
    case Button::done:
        return tr("Done");
    case Button::continueOn:
        return tr("Continue");
    case Button::remove:
        return tr("Remove");
    case Button::keep:
        return tr("Keep");
    case Button::add:
        return tr("Add");
    case Button::notNow:
        return tr("Not now");
    case Button::uninstall:
        return tr("Uninstall");
    case Button::download:
        return tr("Download");
    case Button::ok:
        return tr("OK");
    }
    // Reached only by a value outside the enum; the button then has no text.
    return {};
}

String buttonFor(Button button, const String& name)
{
    switch (button)
    {
    case Button::update:
        return tr("Update {0}", {name});
    case Button::cancel:
        return tr("Cancel {0}", {name});
    case Button::repair:
        return tr("Repair {0}", {name});
    // Any button without a sentence of its own reads as an install: tryAgain for Aurora gives
    // "Install Aurora".
    default:
        break;
    }
    return tr("Install {0}", {name});
}

String windowTitle()
{
    // The name is the same in all languages, so it skips the lookup.
    return "Lumaret";
}

String productsTitle()
{
    return tr("Products");
}

String updateAll(int updatable)
{
    return tr("Update all ({0})", {String(updatable)});
}

String updateAllTooltip()
{
    return tr("Updates every product that has a newer version");
}

String findProduct()
{
    return tr("Find a product");
}

String searchTooltip()
{
    return tr("Lists only the products whose name holds what you type; Escape clears it.");
}

String moreOptions(const String& name)
{
    return tr("More options for {0}", {name});
}

String moreOptionsForAProduct()
{
    return tr("More options for this product");
}

String rowMoreTooltip()
{
    return tr("More");
}

String headerMoreTooltip()
{
    return tr("Plug-in formats, log and version");
}

String setupTitle(const String& name)
{
    return tr("Guided setup for {0}", {name});
}

String railLabel(int index)
{
    // Index 0 is the install step; any other index reads "Play".
    return index == 0 ? tr("Install") : tr("Play");
}

String railReadOut(int index)
{
    // The index counts from 0 and the spoken step from 1. The total of 2 is part of the sentence,
    // so another step needs a new key and new translations.
    return tr("Step {0} of 2: {1}", {String(index + 1), railLabel(index)});
}

String installProduct(const String& name, bool update)
{
    return buttonFor(update ? Button::update : Button::install, name);
}

String openApp(const String& name)
{
    return name.isNotEmpty() ? tr("Open {0}", {name}) : tr("Open app");
}

String downloadLine()
{
    return tr("Download");
}

String packageSize(int64 bytes)
{
    // Stays in megabytes however small the package is: 500000 bytes read "0.5 MB".
    return words::megabytes(bytes);
}

String verifyLine()
{
    return tr("Verify");
}

String verifyDetail()
{
    return platform::name() == "mac" ? tr("Checksum and Apple signature") : tr("Checksum and signature");
}

String lineState(int lineStage, int stage)
{
    return lineStage < stage ? tr("Done") : lineStage == stage ? tr("In progress") : tr("To do");
}

String cardTitle(bool own)
{
    return own ? tr("On its own") : tr("In your DAW");
}

String cardText(bool own, const String& name)
{
    // The name is used only in the DAW sentence; the standalone card ignores it.
    return own ? tr("Open the app, drag in a track and pick a venue.")
               : tr("Rescan your plugins, then put {0} on your master bus.", {name});
}

String formatsExplanation()
{
    return tr("Lumaret installs and updates only the formats you choose.");
}

String doneChoosingFormats()
{
    return tr("Done choosing plug-in formats");
}

String damagedTitle()
{
    return tr("A damaged file was kept");
}
} // namespace lumaret::text
