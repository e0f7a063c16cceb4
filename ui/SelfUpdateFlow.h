#pragma once

#include "ui/JobRunner.h"
#include "ui/Library.h"
#include "ui/Questions.h"

namespace lumaret
{
/** The manager's own update as the user sees it: it starts, or says why it can't and offers the
    download instead; a failure offers "Download", "Try again" and "Not now"; a success quits for
    the relaunch. */
class SelfUpdateFlow
{
public:
    /** All must outlive this. */
    SelfUpdateFlow(Library& library, JobRunner& runner, Questions& questions);

    /** Starts the manager's own update, or says why it can't; not while a product's job runs (and
        no product job starts while it runs). */
    void start();
    /** Where the update ends: a success quits for the relaunch; a failure says why and offers
        "Download", "Try again" (which starts it afresh) and "Not now". */
    void finished(const Result& result);

private:
    void offerDownload(const String& title, const String& message, bool offerRetry);

    Library& library;
    JobRunner& runner;
    Questions& questions;
};
} // namespace lumaret
