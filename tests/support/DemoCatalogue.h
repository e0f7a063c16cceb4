#pragma once

#include "support/TestSupport.h"

namespace lumaret::test
{
/** The demo's products as scripts/make-demo --no-manager makes them (its folder: "catalogue",
    "install", "demo-key.pem"), to be read only. ctest makes them once for the tests that ask
    (LUMARET_TEST_DEMO_DIR); a test run on its own makes them into `fallback`. Fails the test and
    returns an empty File when they can't be made. */
File demoProducts(const File& fallback);

/** A demo of scripts/make-demo of its own in `folder` (the manager's package and copy, the product
    updated once …), its products copied from demoProducts; fills output with what went wrong. */
bool makeWholeDemo(const File& folder, String& output);
} // namespace lumaret::test
