#pragma once

#include "core/CancelToken.h"
#include "core/Juce.h"

#include <functional>
#include <string>

namespace lumaret
{
/** The only way the manager talks to the network: JSON requests and streamed downloads. Holds no
    state besides the address, so any number of threads may use one at once; every call blocks on
    the network (within time-outs of tens of seconds), so never on the message thread. Each call
    takes a CancelToken: once it is cancelled the call returns within about a tenth of a second,
    whatever the network does (connecting, stalled or streaming), failing with "Cancelled.". */
class Api
{
public:
    struct Response
    {
        /** The HTTP status of a 2xx answer; otherwise the status, or 0 when there was no answer. */
        int status = 0;
        /** The answer's body as JSON (void when it is not JSON, and for a success asked for as
            Body::asItCame). */
        var json;
        /** A success's body as it came, when asked for as Body::asItCame (else empty). */
        std::string body;
        /** On failure, a sentence for the user (the server's own when it sent one). */
        String message;
        /** A 2xx answer whose body is not a JSON object (a proxy's error page, a cut body): a
            failure like any other, saying that the answer couldn't be read. */
        bool unreadable = false;
        /** No answer because the server took the request and then stayed silent past the limit:
            reached, unlike a server that can't be reached at all. */
        bool unanswered = false;
        /** The size of the answer's body, for the log (which never holds the body itself). */
        int64 bodyBytes = 0;

        /** Whether the server answered with success and a JSON object. */
        bool succeeded() const { return status >= 200 && status <= 299 && !unreadable; }
    };

    /** How a success's body is handed back: as JSON, or as it came, for a caller that reads it
        itself (then the caller, not post, tells whether it is an answer that can be read). */
    enum class Body
    {
        json,
        asItCame
    };

    /** The sentence for an answer that couldn't be read. */
    static String unreadableAnswer();

    /** Told the bytes received so far, on the downloading thread: after every 64 KiB, and at least
        every 100 ms while bytes arrive, however slowly. A download is stopped only by its
        CancelToken; one cancelled from here stops before another byte is written. */
    using DownloadProgress = std::function<void(int64 bytesWritten)>;

    explicit Api(const String& baseAddress);

    /** True for https addresses, and for plain http only to localhost or 127.0.0.1. */
    static bool isSecureUrl(const String& url);

    /** POSTs payload as JSON to baseUrl + path. Refuses insecure addresses without connecting. A
        2xx answer succeeds only when its body is a JSON object (see Response::unreadable), unless
        its body is asked for as it came. */
    Response post(const String& path, const var& payload, const CancelToken& cancel = {},
                  Body body = Body::json) const;

    /** Streams url into destination. On failure the result holds a sentence for the user; an
        insecure address is refused without connecting. */
    Result download(const String& url, const File& destination, const DownloadProgress& progress,
                    const CancelToken& cancel = {}) const;

    struct Download
    {
        Result result = Result::ok();
        /** On success, the SHA-256 of the whole file (kept part included), taken as it arrived. */
        String sha256;
        /** Whether the kept part was continued (206), rather than the file started afresh; a failed
            continuation too (the file then holds the kept part and what arrived after it). */
        bool resumed = false;
    };

    /** Like download, but keeps the first keptBytes bytes of destination and asks only for the
        rest (an HTTP Range request), appending to them. A server that answers with the whole file
        (200), or can't give the rest, gets the download started afresh. Progress counts the kept
        bytes too. On failure (a cancel included) destination holds what arrived, to be continued
        later. */
    Download resume(const String& url, const File& destination, int64 keptBytes,
                    const DownloadProgress& progress, const CancelToken& cancel = {}) const;

    const String baseUrl;
};
} // namespace lumaret
