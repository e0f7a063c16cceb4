#include "core/Api.h"

#include "core/ApiCurl.h"
#include "core/Reasons.h"

namespace lumaret
{
namespace
{
// False when libcurl, which makes the connection, reads another host from a plain-http address
// than the address rule did: "http://localhost:x@elsewhere/" must not pass as local. An address
// that libcurl can't read at all fails later without connecting anywhere.
bool curlAgreesOnHost(const String& url, const String& host)
{
    CURLU* parsed = curl_url();
    if (parsed == nullptr)
        return false;
    bool agrees = true;
    const auto lenient = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    if (curl_url_set(parsed, CURLUPART_URL, url.toRawUTF8(), lenient) == CURLUE_OK)
    {
        char* parsedHost = nullptr;
        agrees =
            curl_url_get(parsed, CURLUPART_HOST, &parsedHost, 0) == CURLUE_OK && String(parsedHost) == host;
        curl_free(parsedHost);
    }
    curl_url_cleanup(parsed);
    return agrees;
}
} // namespace

Api::Api(const String& baseAddress) : baseUrl(baseAddress) {}

String Api::unreadableAnswer()
{
    return say(reasons::unreadableAnswer);
}

bool Api::isSecureUrl(const String& url)
{
    if (url.startsWithIgnoreCase("https://"))
        return true;
    if (!url.startsWithIgnoreCase("http://"))
        return false;
    const auto host = juce::URL(url).getDomain();
    if (host != "localhost" && host != "127.0.0.1")
        return false;
    return curlAgreesOnHost(url, host);
}

Api::Response Api::post(const String& path, const var& payload, const CancelToken& cancel, Body body) const
{
    return apitransport::post(baseUrl, path, payload, apitransport::postLimits(), cancel, body);
}

Result Api::download(const String& url, const File& destination, const DownloadProgress& progress,
                     const CancelToken& cancel) const
{
    return apitransport::download(url, destination, 0, progress, apitransport::downloadLimits(), cancel)
        .result;
}

Api::Download Api::resume(const String& url, const File& destination, int64 keptBytes,
                          const DownloadProgress& progress, const CancelToken& cancel) const
{
    return apitransport::download(url, destination, keptBytes, progress, apitransport::downloadLimits(),
                                  cancel);
}
} // namespace lumaret
