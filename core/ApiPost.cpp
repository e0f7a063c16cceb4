#include "core/ApiCurl.h"

#include "core/Json.h"

namespace lumaret::apitransport
{
namespace
{
struct Answer
{
    std::string body;
    size_t cap = 0;
    bool tooLarge = false;
    CURL* handle = nullptr;
};

size_t collect(char* data, size_t size, size_t count, void* context)
{
    auto& answer = *static_cast<Answer*>(context);
    const auto bytes = size * count;
    if (answer.body.size() + bytes > answer.cap)
    {
        // No real answer is this large: stop reading rather than fill memory.
        answer.tooLarge = true;
        return 0;
    }
    if (answer.body.empty())
    {
        // Room for the whole answer at once: a large library would otherwise be copied as it grows.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(answer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && (size_t)announced <= answer.cap)
            answer.body.reserve((size_t)announced + json::padding);
    }
    answer.body.append(data, bytes);
    return bytes;
}
} // namespace

Api::Response post(const String& baseUrl, const String& path, const var& payload, const Limits& limits,
                   const CancelToken& cancel, Api::Body asked)
{
    Api::Response response;
    const auto address = baseUrl + path;
    if (!Api::isSecureUrl(address))
    {
        response.message = text::insecureServer;
        return response;
    }

    auto easy = newTransfer(limits);
    if (easy == nullptr)
    {
        response.message = text::unreachable;
        return response;
    }
    auto* h = easy.get();

    const auto body = juce::JSON::toString(payload, true, 15);
    HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_slist_append(headers.get(), "Accept: application/json");
    // Small bodies only; never wait for a "100 Continue" that some servers don't send.
    curl_slist_append(headers.get(), "Expect:");

    Answer answer;
    answer.cap = (size_t)limits.maxAnswerBytes;
    answer.handle = h;
    setAddress(h, address);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)body.getNumBytesAsUTF8());
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.toRawUTF8());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);

    const auto outcome = perform(h, cancel);
    const auto status = statusOf(h);

    if (outcome == CURLE_ABORTED_BY_CALLBACK)
    {
        response.message = text::cancelled;
        return response;
    }
    if (answer.tooLarge)
    {
        // Even a "success" this large can't be trusted, so it must not look like one.
        response.status = (status >= 200 && status <= 299) ? 0 : status;
        response.message = text::serverError(status);
        return response;
    }
    if (outcome != CURLE_OK)
    {
        // No answer, or one cut short: a partial body is never passed on as an answer. A server that
        // took the request and then stayed silent, or began to answer, was reached, though.
        response.unanswered = outcome == CURLE_OPERATION_TIMEDOUT && connected(h);
        response.message = response.unanswered ? text::unanswered
                           : status != 0       ? text::answerCut
                                               : text::unreachable;
        return response;
    }

    response.status = status;
    response.bodyBytes = (int64)answer.body.size();
    if (status >= 200 && status <= 299 && asked == Api::Body::asItCame)
    {
        response.body = std::move(answer.body);
        return response;
    }
    response.json = parseBody(answer.body);
    if (status >= 200 && status <= 299)
    {
        // Taken for an empty answer, a page that isn't one would read as an empty library.
        if (!response.json.isObject() || response.json.isArray())
        {
            response.unreadable = true;
            response.message = Api::unreadableAnswer();
        }
        return response;
    }

    response.message = messageOf(response.json);
    if (response.message.isEmpty())
        response.message = status != 0 ? text::serverError(status) : String(text::unreachable);
    return response;
}
} // namespace lumaret::apitransport
