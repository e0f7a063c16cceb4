#pragma once

#include "ui/JobRunner.h"
#include "ui/Library.h"
#include "ui/Questions.h"

#include <functional>

namespace lumaret
{
/** What follows a tick in "Plug-in formats…": the kind is chosen or unchosen, then the user is
    offered to bring what is installed in line ("Remove Audio Unit from 4 products?" or "Add Audio
    Unit to 3 products?"), and a failure is told. */
class FormatsFlow
{
public:
    /** All must outlive this. */
    FormatsFlow(Library& library, JobRunner& runner, Questions& questions);

    /** Chooses or unchooses the kind in the background; `chosenRead` is called once the settings
        are read again (the panel ticks its boxes anew), before any question. */
    void choose(const String& kind, bool chosen, std::function<void()> chosenRead);

private:
    void chosen(const String& kind, bool chosen, const Result& result,
                const std::vector<ProductInfo>& withKind);

    Library& library;
    JobRunner& runner;
    Questions& questions;
};
} // namespace lumaret
