/*
 * Carries a change of format from the settings to the installed products. choose has the runner
 * record it and goes on in chosen with the result, which tells a failure or offers to remove the
 * kind from products or add it to them. Nothing is removed or installed until the user agrees, and
 * those jobs go through the same runner.
 */
#include "ui/FormatsFlow.h"

#include "core/Formats.h"
#include "flows/FormatFlows.h"
#include "ui/ProductText.h"
#include "ui/WindowText.h"

namespace lumaret
{
FormatsFlow::FormatsFlow(Library& l, JobRunner& r, Questions& q) : library(l), runner(r), questions(q) {}

void FormatsFlow::choose(const String& kind, bool isChosen, std::function<void()> chosenRead)
{
    runner.chooseKind(
        kind, isChosen,
        [this, kind, isChosen, chosenRead](const Result& result, const std::vector<ProductInfo>& withKind)
        {
            // Called on failure too, so that the caller can show the settings as they really are.
            if (chosenRead)
                chosenRead();
            chosen(kind, isChosen, result, withKind);
        });
}

void FormatsFlow::chosen(const String& kind, bool isChosen, const Result& result,
                         const std::vector<ProductInfo>& withKind)
{
    if (result.failed())
        return questions.tell(text::formatsTitle(), text::fromBelow(result.getErrorMessage()));

    const auto name = text::kindName(kind);
    // When a kind is unchosen and no product has it, the code falls through to the end, where
    // missing is empty and nothing is asked.
    if (!isChosen && !withKind.empty())
    {
        StringArray names;
        for (const auto& p : withKind)
            names.add(p.name);
        questions.askThen({text::formatQuestion(name, (int)withKind.size(), false),
                           text::formatMessage(name, names, false),
                           text::buttonText(text::Button::remove),
                           text::buttonText(text::Button::keep),
                           {},
                           true},
                          [this, kind, withKind]
                          {
                              runner.removeKind(kind, withKind,
                                                [this](const Result& removed)
                                                {
                                                    if (removed.failed())
                                                        questions.tell(
                                                            text::formatsTitle(),
                                                            text::fromBelow(removed.getErrorMessage()));
                                                });
                          });
        return;
    }

    // Looked up in the library as it is now, after the choice was recorded.
    const auto missing = isChosen ? flows::productsMissingKind(library.snapshot(), kind) : StringArray();
    if (missing.isEmpty())
        return;
    questions.askThen({text::formatQuestion(name, missing.size(), true),
                       text::formatMessage(name, library.names(missing), true),
                       text::buttonText(text::Button::add),
                       text::buttonText(text::Button::notNow),
                       {},
                       false},
                      [this, missing]
                      {
                          // Each product gets an install job of its own.
                          for (auto& id : missing)
                              runner.install(id);
                      });
}
} // namespace lumaret
