#pragma once

#include "server/CatalogueServer.h"
#include "support/TestSupport.h"

#include <memory>

namespace lumaret::test
{
/** Our catalogue server in this process, serving that folder on a free port; one that can't
    start fails the test. */
std::unique_ptr<server::CatalogueServer> startCatalogueServer(const File& catalogue,
                                                              server::CatalogueServer::Options options = {});
} // namespace lumaret::test
