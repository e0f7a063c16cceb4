#pragma once

#include "core/Juce.h"

// The window's own words that are not about one product's state: buttons, the header, the guided
// setup's steps and cards, the formats panel and the titles screen readers hear. A product's
// sentences are in ProductText.h; both go through the translation layer (Translation.h).
namespace lumaret::text
{
/** A button's single word or two, the same wherever it stands. */
enum class Button
{
    install,
    update,
    cancel,
    repair,
    tryAgain,
    later,
    done,
    continueOn,
    remove,
    keep,
    add,
    notNow,
    uninstall,
    download,
    ok
};

/** "Install", "Update", "Cancel", "Repair", "Try again", "Later", "Done", "Continue", "Remove",
    "Keep", "Add", "Not now", "Uninstall", "Download", "OK". */
String buttonText(Button button);

/** A row's button as a screen reader hears it among many alike, naming its product: "Install Aurora",
    "Update Aurora", "Cancel Aurora", "Repair Aurora". */
String buttonFor(Button button, const String& name);

/** The window's title, which a screen reader names it by: "Lumaret". */
String windowTitle();

/** The list's title for a screen reader: "Products". */
String productsTitle();

/** The header's "Update all (3)" and what it does. */
String updateAll(int updatable);
String updateAllTooltip();

/** The search field's hint (also its title) and what it does. */
String findProduct();
String searchTooltip();

/** A "•••" button's title ("More options for Aurora"; for the header "More options for Lumaret";
    "More options for this product" before a row shows one) and the tooltips of both. */
String moreOptions(const String& name);
String moreOptionsForAProduct();
String rowMoreTooltip();
String headerMoreTooltip();

/** The guided setup's group title: "Guided setup for Aurora". */
String setupTitle(const String& name);

/** A step's label on the setup's rail ("Install", "Play") and as read aloud: "Step 1 of 2: Install". */
String railLabel(int index);
String railReadOut(int index);

/** The install step's main button: "Install Aurora", or "Update Aurora" over an older version. */
String installProduct(const String& name, bool update);

/** The ready step's button that starts the app: "Open Aurora" ("Open app" without a name). */
String openApp(const String& name);

/** The install step's checklist: "Download" with the package's size ("12.3 MB"), "Verify" with what
    is checked. */
String downloadLine();
String packageSize(int64 bytes);
String verifyLine();
String verifyDetail();

/** How far a checklist line of this stage is when the install is at `stage` (as
    SetupView::currentStage): "Done", "In progress" or "To do", as its mark shows it. */
String lineState(int lineStage, int stage);

/** The ready step's cards: "On its own" / "In your DAW" and what to do there. */
String cardTitle(bool own);
String cardText(bool own, const String& name);

/** The formats panel: what it does, and its button's title for a screen reader. */
String formatsExplanation();
String doneChoosingFormats();

/** The note's title when files of ours were damaged and kept. */
String damagedTitle();
} // namespace lumaret::text
