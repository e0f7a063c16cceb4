/*
 * Sets up, runs and inspects single libcurl transfers. A caller takes a handle from newTransfer,
 * points it with setAddress, adds its own callbacks and drives it with perform, which blocks the
 * calling thread; statusOf and connected then read the outcome from the same handle. A download
 * repeats the address and perform steps on one handle for each redirect, so the options set in
 * newTransfer stay in force throughout. Error bodies pass through parseBody and messageOf to yield
 * the server's own sentence.
 */
#include "core/ApiCurl.h"

#include "core/Json.h"
#include "core/Reasons.h"

#include <mutex>

namespace lumaret::apitransport
{
namespace text
{
const char* const insecureServer = reasons::insecureServer.english;
const char* const insecureDownload = reasons::insecureDownload.english;
const char* const unreachable = reasons::unreachable.english;
const char* const stalled = reasons::stalled.english;
const char* const unanswered = reasons::unanswered.english;
const char* const answerCut = reasons::answerCut.english;
const char* const cut = reasons::cut.english;
const char* const diskFull = reasons::diskFull.english;
const char* const cancelled = reasons::cancelled.english;

String serverError(int status)
{
    return say(reasons::serverError, {String(status)});
}

String downloadFailed(int status)
{
    return say(reasons::downloadFailed, {String(status)});
}
} // namespace text

Limits postLimits()
{
    return {};
}

Limits downloadLimits()
{
    Limits limits;
    // Milliseconds here, but whole seconds for the stall limit below.
    limits.connectTimeoutMs = 30000;
    limits.stallSeconds = 30;
    return limits;
}

namespace
{
// libcurl's global state must be set up once, before any handle, and never concurrently.
bool curlReady()
{
    static std::once_flag once;
    static bool ready = false;
    // The outcome is kept, so a failed set-up is not tried again: every later newTransfer returns
    // null.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}
} // namespace

Easy newTransfer(const Limits& limits)
{
    if (!curlReady())
        return {};
    Easy easy(curl_easy_init());
    if (easy == nullptr)
        return {};

    auto* h = easy.get();
    // Worker threads must never receive signals from name look-ups or time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (limits.caFile.isNotEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, limits.caFile.toRawUTF8());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, (long)limits.connectTimeoutMs);
    // No overall deadline (a large download may take long), but silence is not waited out.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, (long)limits.stallSeconds);
    // A redirect comes back as a plain 3xx answer, so that download can put its target through
    // Api::isSecureUrl before going there.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // As large as a download's chunk: a full buffer that arrives while the chunk is empty goes on
    // without being copied into it.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
    return easy;
}

void setAddress(CURL* handle, const String& url)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.toRawUTF8());
    // Plain http passes the address rule only for the local machine.
    const bool local = url.startsWithIgnoreCase("http://");
    // An empty string turns proxies off, even those from the environment; null brings the default
    // back, which matters when a redirect leads the same handle from a local address to an https
    // one.
    curl_easy_setopt(handle, CURLOPT_PROXY, local ? "" : nullptr);
}

namespace
{
struct MultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
} // namespace

CURLcode perform(CURL* handle, const CancelToken& cancel, const std::function<bool()>& tick)
{
    // The multi interface never blocks for longer than its poll: a plain curl_easy_perform would sit
    // in a stalled transfer until its time-outs, deaf to any request to stop.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (multi == nullptr || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return CURLE_FAILED_INIT;

    auto outcome = CURLE_OK;
    for (;;)
    {
        // Checked before the first perform, so a token that is already cancelled connects nowhere.
        if (cancel.isCancelled() || (tick && !tick()))
        {
            outcome = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
        {
            outcome = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        bool done = running == 0;
        // The result must be read before the handle is removed below, which invalidates its
        // message.
        while (auto* message = curl_multi_info_read(multi.get(), &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            {
                outcome = message->data.result;
                done = true;
            }
        if (done)
            break;
        // Returns early when there is network activity, so the wait slows only an idle transfer.
        curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), handle);
    return outcome;
}

bool connected(CURL* handle)
{
    // Stays 0 until the connection is made, which tells a stall from a connection time-out:
    // libcurl reports both as CURLE_OPERATION_TIMEDOUT.
    curl_off_t connectUs = 0;
    return curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectUs) == CURLE_OK && connectUs > 0;
}

int statusOf(CURL* handle)
{
    // libcurl writes a long through this pointer, so an int would be overrun where long is wider.
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return 0;
    return (int)status;
}

String messageOf(const var& json)
{
    const auto message = json.getProperty("message", {});
    if (message.isObject() || message.isArray())
        return {};
    return message.toString();
}

var parseBody(std::string& body)
{
    const auto size = body.size();
    // Appending may move the text, so data() is taken only afterwards; the size passed on leaves
    // the padding out.
    body.append(json::padding, ' ');
    var parsed;
    json::parseInPlace(body.data(), size, parsed);
    body.resize(size);
    return parsed;
}
} // namespace lumaret::apitransport
