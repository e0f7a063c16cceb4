/*
 * Starts a catalogue server inside the test process and hands it to the caller, even when a failed
 * start has been recorded; the folder argument replaces any catalogue set in the options.
 */
#include "support/LocalCatalogue.h"

namespace lumaret::test
{
std::unique_ptr<server::CatalogueServer> startCatalogueServer(const File& catalogue,
                                                              server::CatalogueServer::Options options)
{
    options.catalogue = catalogue;
    auto server = std::make_unique<server::CatalogueServer>(options);
    const auto started = server->start();
    EXPECT_TRUE(started.wasOk()) << started.getErrorMessage();
    return server;
}
} // namespace lumaret::test
