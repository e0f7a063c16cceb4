#pragma once

#include "core/Juce.h"

#include <memory>

namespace lumaret::server
{
/** A small catalogue server speaking the manager's protocol, for development, demos and tests.

    It serves one catalogue folder: "catalogue.json" plus the package files it names by paths
    relative to the folder. Sizes and SHA-256 digests are computed from the files (and cached until a
    file's size or time changes); the catalogue is re-read whenever it changes on disk.

        POST /v1/library  {"platform","arch"}            the products and the manager version
        POST /v1/download {"platform","arch","product"[,"installed"]}
                                                          a release plus "url" of its package, and
                                                          "delta" from the installed version when
                                                          the release lists it among "earlier"
        GET  /deltas/<name>                               a delta the server made
        GET  /files/<path>                                a package named in the catalogue
        GET  /v1/app/<platform>[?arch=<arch>]             the manager's own package

    Usage in a test:
        CatalogueServer server({folder});
        ASSERT_TRUE(server.start().wasOk());
        Api api(server.baseUrl());            // e.g. "http://127.0.0.1:41234"
    The server stops when the object is destroyed. */
class CatalogueServer
{
public:
    struct Options
    {
        File catalogue;            ///< the folder holding "catalogue.json"
        String host = "127.0.0.1"; ///< the address to listen on
        int port = 0;              ///< 0 picks a free port
        File certificate, key;     ///< both set: HTTPS with this PEM certificate and key
        bool logRequests = false;  ///< one line per request on stderr
        File deltaCache;           ///< where deltas are made and kept; empty: "<catalogue>/.deltas"
    };

    explicit CatalogueServer(Options options);
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    /** Listens and serves on a background thread; on failure a sentence saying why. */
    Result start();

    /** Stops serving; waits for the requests in progress. Also done by the destructor. */
    void stop();

    /** The address it listens on, e.g. "http://127.0.0.1:41234", once started. */
    String baseUrl() const;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace lumaret::server
