#pragma once

#include "core/Api.h"
#include "core/CancelToken.h"

// The libcurl transfers behind Api::post and Api::download, with their limits as a parameter so
// that tests can shorten the time-outs instead of waiting for the real ones.
namespace lumaret::apitransport
{
struct Limits
{
    /** How long a connection (name lookup and TLS included) may take. */
    int connectTimeoutMs = 20000;
    /** A transfer that moves less than one byte a second for this long is abandoned. */
    int stallSeconds = 20;
    /** The most a request's answer, or a download's error page, may hold. */
    int64 maxAnswerBytes = 16 * 1024 * 1024;
    /** Extra trusted certificates (PEM) besides the system's; empty for none. */
    String caFile;
};

/** The limits the product uses for requests and for downloads (longer: packages are large). */
Limits postLimits();
Limits downloadLimits();

/** Api::post and Api::resume under the given limits. */
Api::Response post(const String& baseUrl, const String& path, const var& payload, const Limits& limits,
                   const CancelToken& cancel = {}, Api::Body body = Api::Body::json);
Api::Download download(const String& url, const File& destination, int64 keptBytes,
                       const Api::DownloadProgress& progress, const Limits& limits,
                       const CancelToken& cancel = {});

/** The sentences the user reads when a transfer fails. */
namespace text
{
extern const char* const insecureServer;
extern const char* const insecureDownload;
extern const char* const unreachable; // nothing answered: no connection, or none that answered
extern const char* const stalled;     // a connection that then stayed silent past the stall limit
extern const char* const answerCut;   // a request's answer that broke off
extern const char* const unanswered;  // a request whose connection stayed silent past the stall limit
extern const char* const cut;         // an answer that broke off
extern const char* const diskFull;
extern const char* const cancelled;
String serverError(int status);
String downloadFailed(int status);
} // namespace text
} // namespace lumaret::apitransport
