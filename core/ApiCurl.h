#pragma once

#include "core/ApiTransport.h"

#include <curl/curl.h>

#include <functional>
#include <memory>

// The parts of a libcurl transfer that a request and a download share.
namespace lumaret::apitransport
{
struct EasyDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

/** A new transfer handle with the options every call uses; null when libcurl can't make one. */
Easy newTransfer(const Limits& limits);

/** Points the handle at an address. The local machine is always reached directly, never through
    a proxy named in the environment. */
void setAddress(CURL* handle, const String& url);

/** Runs the handle's transfer to its end, like curl_easy_perform, but looks at cancel and calls
    tick at least every pollMs milliseconds whatever the network does (connecting, stalled or
    streaming). A cancel, or a tick that answers false, ends the transfer with
    CURLE_ABORTED_BY_CALLBACK. */
CURLcode perform(CURL* handle, const CancelToken& cancel, const std::function<bool()>& tick = {});

/** How long perform waits for the network before it looks at the cancel request again. */
constexpr int pollMs = 50;

/** Whether the handle's transfer got as far as a connection to the server. */
bool connected(CURL* handle);

/** The status code of the answer the handle last received, 0 when there was none. */
int statusOf(CURL* handle);

/** The "message" member of an error body, as text; empty when there is none. */
String messageOf(const var& json);

/** A body as JSON; void when it is empty or not JSON. Pads the body's end for the parser, which
    then reads it where it is. */
var parseBody(std::string& body);
} // namespace lumaret::apitransport
