#pragma once

#include "flows/Records.h"

#include <functional>

namespace lumaret
{
/** The only way the manager talks to the network: JSON requests and streamed downloads. */
class Api
{
public:
    struct Response
    {
        int status = 0;
        var json;
        String message;
    };

    using DownloadProgress = std::function<bool(int64 bytesWritten)>;

    explicit Api(const String& baseAddress);

    static bool isSecureUrl(const String& url);

    Response post(const String& path, const var& payload) const;
    Result download(const String& url, const File& destination, const DownloadProgress& progress) const;

    const String baseUrl;
};
} // namespace lumaret
