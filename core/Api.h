#pragma once

#include "core/Juce.h"

#include <functional>

namespace lumaret
{
/** The only way the manager talks to the network: JSON requests and streamed downloads. Holds no
    state besides the address, so any number of threads may use one at once; every call blocks on
    the network (within time-outs of tens of seconds), so never on the message thread. */
class Api
{
public:
    struct Response
    {
        /** The HTTP status of a 2xx answer; otherwise the status, or 0 when there was no answer. */
        int status = 0;
        /** The answer's body as JSON (void when it is not JSON). */
        var json;
        /** On failure, a sentence for the user (the server's own when it sent one). */
        String message;
    };

    /** Told the bytes written so far, on the downloading thread; answer false to stop. */
    using DownloadProgress = std::function<bool(int64 bytesWritten)>;

    explicit Api(const String& baseAddress);

    /** True for https addresses, and for plain http only to localhost or 127.0.0.1. */
    static bool isSecureUrl(const String& url);

    /** POSTs payload as JSON to baseUrl + path. Refuses insecure addresses without connecting. */
    Response post(const String& path, const var& payload) const;

    /** Streams url into destination. On failure the result holds a sentence for the user; an
        insecure address is refused without connecting. */
    Result download(const String& url, const File& destination, const DownloadProgress& progress) const;

    const String baseUrl;
};
} // namespace lumaret
