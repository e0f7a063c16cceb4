#include "core/ApiCurl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace lumaret::apitransport
{
namespace
{
constexpr size_t chunkSize = 65536;
constexpr size_t fileBufferSize = 16384;
constexpr int maxRedirects = 3;

// The destination file behind a 16 KiB buffer. Unlike the framework's file stream it does not
// fsync when flushed: the download is checked and unpacked straight away, and syncing hundreds of
// megabytes took longer than the transfer itself.
class FileSink
{
public:
    FileSink() = default;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink() { finish(); }

    /** A new, empty file; on failure the operating system's reason. */
    Result create(const File& file)
    {
        fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return Result::fail(String(std::strerror(errno)));
        buffer.malloc(fileBufferSize);
        return Result::ok();
    }

    bool write(const char* data, size_t bytes)
    {
        if (used + bytes < fileBufferSize)
        {
            std::memcpy(buffer.get() + used, data, bytes);
            used += bytes;
            return true;
        }
        if (!flushBuffer())
            return false;
        if (bytes < fileBufferSize)
            return write(data, bytes);
        return writeAll(data, bytes);
    }

    /** Writes what is buffered and closes the file; false when anything failed on the way. */
    bool finish()
    {
        if (fd < 0)
            return !failed;
        flushBuffer();
        if (::close(fd) != 0)
            failed = true;
        fd = -1;
        return !failed;
    }

private:
    bool flushBuffer()
    {
        const auto ok = writeAll(buffer.get(), used);
        used = 0;
        return ok;
    }

    bool writeAll(const char* data, size_t bytes)
    {
        while (bytes > 0 && !failed)
        {
            const auto written = ::write(fd, data, bytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                failed = true;
            else
            {
                data += written;
                bytes -= (size_t)written;
            }
        }
        return !failed;
    }

    int fd = -1;
    juce::HeapBlock<char> buffer;
    size_t used = 0;
    bool failed = false;
};

// One download: what arrives is gathered into 64 KiB chunks; each full chunk goes to the file and
// is reported to the progress callback, whose answer can stop the transfer.
struct Transfer
{
    CURL* handle = nullptr;
    File destination;
    const Api::DownloadProgress* progress = nullptr;
    size_t maxErrorBody = 0;

    // The answer of the current hop.
    bool answered = false;
    int status = 0;
    std::string errorBody;
    bool errorBodyTooLarge = false;

    std::unique_ptr<FileSink> file;
    juce::HeapBlock<char> chunk;
    size_t filled = 0;
    int64 total = 0;
    std::optional<Result> failure;

    void startHop()
    {
        answered = false;
        status = 0;
        errorBody.clear();
        errorBodyTooLarge = false;
    }

    // Only once the answer is known to be the file may the old file go.
    bool openFile()
    {
        destination.deleteFile();
        file = std::make_unique<FileSink>();
        const auto created = file->create(destination);
        if (created.failed())
        {
            failure = Result::fail("Couldn't write the download to disk: " + created.getErrorMessage());
            file.reset();
            return false;
        }
        chunk.malloc(chunkSize);
        return true;
    }

    bool emit(const char* data, size_t bytes)
    {
        if (!file->write(data, bytes))
        {
            failure = Result::fail(text::diskFull);
            return false;
        }
        total += (int64)bytes;
        if (*progress && !(*progress)(total))
        {
            failure = Result::fail(text::cancelled);
            return false;
        }
        return true;
    }

    bool take(const char* data, size_t bytes)
    {
        while (bytes > 0)
        {
            if (filled == 0 && bytes >= chunkSize)
            {
                if (!emit(data, chunkSize))
                    return false;
                data += chunkSize;
                bytes -= chunkSize;
                continue;
            }
            const auto n = std::min(bytes, chunkSize - filled);
            std::memcpy(chunk.get() + filled, data, n);
            filled += n;
            data += n;
            bytes -= n;
            if (filled == chunkSize)
            {
                filled = 0;
                if (!emit(chunk.get(), chunkSize))
                    return false;
            }
        }
        return true;
    }

    bool keepErrorBody(const char* data, size_t bytes)
    {
        if (errorBody.size() + bytes > maxErrorBody)
        {
            errorBodyTooLarge = true;
            return false;
        }
        errorBody.append(data, bytes);
        return true;
    }

    // The end of the data: the last partial chunk, then everything onto the disk.
    Result finish()
    {
        if (file == nullptr && !openFile())
            return *failure;
        if (filled > 0 && !emit(chunk.get(), filled))
            return *failure;
        if (!file->finish())
            return Result::fail(text::diskFull);
        return Result::ok();
    }
};

size_t receive(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const auto bytes = size * count;
    if (!transfer.answered)
    {
        transfer.answered = true;
        transfer.status = statusOf(transfer.handle);
        if (transfer.status == 200 && !transfer.openFile())
            return 0;
    }
    if (transfer.status != 200)
        return transfer.keepErrorBody(data, bytes) ? bytes : 0;
    return transfer.take(data, bytes) ? bytes : 0;
}
} // namespace

Result download(const String& url, const File& destination, const Api::DownloadProgress& progress,
                const Limits& limits)
{
    if (!Api::isSecureUrl(url))
        return Result::fail(text::insecureDownload);

    auto easy = newTransfer(limits);
    if (easy == nullptr)
        return Result::fail(text::unreachable);
    auto* h = easy.get();

    Transfer transfer;
    transfer.handle = h;
    transfer.destination = destination;
    transfer.progress = &progress;
    transfer.maxErrorBody = (size_t)limits.maxAnswerBytes;

    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    // Redirects are followed here rather than by libcurl, so that every address passes the rule.
    auto address = url;
    for (int hop = 0;; ++hop)
    {
        transfer.startHop();
        setAddress(h, address);
        const auto outcome = curl_easy_perform(h);
        const auto status = statusOf(h);

        if (transfer.failure)
            return *transfer.failure;
        if (outcome != CURLE_OK && !transfer.errorBodyTooLarge)
            return Result::fail(text::unreachable);

        if (status == 200)
            return transfer.finish();

        char* next = nullptr;
        if (status >= 300 && status <= 399 && hop < maxRedirects &&
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr)
        {
            address = String::fromUTF8(next);
            if (!Api::isSecureUrl(address))
                return Result::fail(text::insecureDownload);
            continue;
        }

        const auto message = transfer.errorBodyTooLarge ? String() : messageOf(parseBody(transfer.errorBody));
        return Result::fail(message.isNotEmpty() ? message : text::downloadFailed(status));
    }
}
} // namespace lumaret::apitransport
