#include "core/ApiCurl.h"
#include "core/Reasons.h"
#include "core/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumaret::apitransport
{
namespace
{
constexpr size_t chunkSize = 65536;
constexpr size_t fileBufferSize = 16384;
constexpr int maxRedirects = 3;
constexpr double progressIntervalMs = 100.0;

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

    /** The file cut to its first `kept` bytes (a new, empty file for 0), written on from there;
        on failure the operating system's reason. */
    Result create(const File& file, int64 kept)
    {
        fd = ::open(file.getFullPathName().toRawUTF8(),
                    O_WRONLY | O_CREAT | O_CLOEXEC | (kept > 0 ? 0 : O_TRUNC), 0644);
        if (fd < 0 ||
            (kept > 0 && (::ftruncate(fd, (off_t)kept) != 0 || ::lseek(fd, 0, SEEK_END) != (off_t)kept)))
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

// The download's SHA-256, taken on a thread of its own while the next bytes arrive, so that it
// costs the transfer next to nothing: the receiving thread copies each chunk into one of a few
// slots and waits only when all are still being digested.
class BackgroundDigest
{
public:
    BackgroundDigest() : slots(slotCount), sizes(slotCount, 0)
    {
        for (auto& slot : slots)
            slot.resize(chunkSize);
        worker = std::thread([this] { run(); });
    }

    ~BackgroundDigest() { stop(); }

    /** Everything before `bytes` of the file goes in first, read from the disk. */
    void addFromFile(const File& file, int64 bytes, const CancelToken& cancel)
    {
        if (!digest.updateFromFile(file, bytes, cancel))
            failed = true;
    }

    void add(const char* data, size_t bytes)
    {
        while (bytes > 0)
        {
            const auto n = std::min(bytes, chunkSize);
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [this] { return queued < slotCount; });
            const auto slot = (first + queued) % slotCount;
            held.unlock();
            std::memcpy(slots[slot].data(), data, n);
            sizes[slot] = n;
            held.lock();
            ++queued;
            changed.notify_all();
            data += n;
            bytes -= n;
        }
    }

    /** The digest of everything added, once it has all been digested. */
    String finish()
    {
        stop();
        return failed ? String() : digest.finish();
    }

private:
    static constexpr size_t slotCount = 16;

    void run()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;)
        {
            changed.wait(held, [this] { return queued > 0 || ending; });
            if (queued == 0)
                return;
            const auto slot = first;
            held.unlock();
            digest.update(slots[slot].data(), sizes[slot]);
            held.lock();
            first = (first + 1) % slotCount;
            --queued;
            changed.notify_all();
        }
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> held(lock);
            ending = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }

    Sha256 digest;
    bool failed = false;
    std::vector<std::vector<char>> slots;
    std::vector<size_t> sizes;
    size_t first = 0, queued = 0;
    bool ending = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};

// The first byte a 206 answer's "Content-Range: bytes first-last/size" starts at; -1 when unreadable.
int64 rangeStart(const std::string& contentRange)
{
    const auto text = String(contentRange).trim();
    if (!text.startsWithIgnoreCase("bytes ") || !text.containsChar('-'))
        return -1;
    const auto first = text.substring(6).upToFirstOccurrenceOf("-", false, false).trim();
    return first.isNotEmpty() && first.containsOnly("0123456789") ? first.getLargeIntValue() : -1;
}

// One download: what arrives is gathered into 64 KiB chunks; each full chunk goes to the file, into
// the digest, and is reported to the progress callback.
struct Transfer
{
    CURL* handle = nullptr;
    File destination;
    const Api::DownloadProgress* progress = nullptr;
    const CancelToken* cancel = nullptr;
    size_t maxErrorBody = 0;
    // The bytes of the destination to continue; 0 once the download starts afresh.
    int64 kept = 0;

    // The answer of the current hop.
    bool answered = false;
    int status = 0;
    std::string contentRange;
    std::string errorBody;
    bool errorBodyTooLarge = false;
    // A continuation that the server can't give as asked: ask again for the whole file.
    bool startAfresh = false;

    std::unique_ptr<FileSink> file;
    std::unique_ptr<BackgroundDigest> digest;
    juce::HeapBlock<char> chunk;
    size_t filled = 0;
    int64 total = 0;
    int64 reported = -1;
    double lastReportMs = 0;
    bool resumed = false;
    std::optional<Result> failure;

    void startHop()
    {
        answered = false;
        status = 0;
        contentRange.clear();
        errorBody.clear();
        errorBodyTooLarge = false;
        startAfresh = false;
    }

    bool isFile() const { return status == 200 || (status == 206 && kept > 0); }

    // Only once the answer is known to be the file may the old file go; only once it is known to
    // continue the kept part is that part kept.
    bool openFile()
    {
        resumed = status == 206;
        if (!resumed)
        {
            kept = 0;
            destination.deleteFile();
        }
        digest = std::make_unique<BackgroundDigest>();
        if (resumed)
            digest->addFromFile(destination, kept, *cancel);
        file = std::make_unique<FileSink>();
        const auto created = file->create(destination, kept);
        if (created.failed())
        {
            failure = Result::fail(say(reasons::downloadNotWritten, {created.getErrorMessage()}));
            file.reset();
            return false;
        }
        total = kept;
        chunk.malloc(chunkSize);
        return true;
    }

    bool emit(const char* data, size_t bytes)
    {
        digest->add(data, bytes);
        if (!file->write(data, bytes))
        {
            failure = Result::fail(text::diskFull);
            return false;
        }
        total += (int64)bytes;
        return true;
    }

    int64 received() const { return total + (int64)filled; }

    // Tells progress what has arrived; a cancel (from there or elsewhere) stops the transfer.
    bool report()
    {
        lastReportMs = juce::Time::getMillisecondCounterHiRes();
        if (*progress && received() != reported)
        {
            reported = received();
            (*progress)(reported);
        }
        if (!cancel->isCancelled())
            return true;
        failure = Result::fail(text::cancelled);
        return false;
    }

    // Called by the transfer loop at least every pollMs: bytes that trickle in are reported every
    // 100 ms, however far they are from filling a chunk.
    bool tick()
    {
        if (file == nullptr || failure)
            return failure == std::nullopt;
        return juce::Time::getMillisecondCounterHiRes() - lastReportMs < progressIntervalMs || report();
    }

    bool take(const char* data, size_t bytes)
    {
        while (bytes > 0)
        {
            if (filled == 0 && bytes >= chunkSize)
            {
                if (!emit(data, chunkSize) || !report())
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
                if (!emit(chunk.get(), chunkSize) || !report())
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

    // A transfer that breaks off keeps every byte that arrived, so that it can be continued.
    void keepWhatArrived()
    {
        if (file == nullptr)
            return;
        if (filled > 0)
            file->write(chunk.get(), filled);
        filled = 0;
        file->finish();
    }

    // The end of the data: the last partial chunk, then everything onto the disk.
    Result finish()
    {
        if (file == nullptr && !openFile())
            return *failure;
        if (filled > 0)
        {
            const auto last = filled;
            filled = 0;
            if (!emit(chunk.get(), last) || !report())
                return *failure;
        }
        if (!file->finish())
            return Result::fail(text::diskFull);
        return Result::ok();
    }
};

size_t header(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string line(data, size * count);
    const std::string name = "content-range:";
    if (line.size() > name.size() && String(line.substr(0, name.size())).equalsIgnoreCase(name.c_str()))
        transfer.contentRange = line.substr(name.size());
    return size * count;
}

size_t receive(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const auto bytes = size * count;
    if (!transfer.answered)
    {
        transfer.answered = true;
        transfer.status = statusOf(transfer.handle);
        // A continuation must start exactly where the kept part ends; an answer that can't be
        // trusted to is dropped, and the whole file asked for.
        if (transfer.kept > 0 &&
            (transfer.status == 416 ||
             (transfer.status == 206 && rangeStart(transfer.contentRange) != transfer.kept)))
        {
            transfer.startAfresh = true;
            return 0;
        }
        if (transfer.isFile() && !transfer.openFile())
            return 0;
    }
    if (!transfer.isFile())
        return transfer.keepErrorBody(data, bytes) ? bytes : 0;
    return transfer.take(data, bytes) ? bytes : 0;
}
// Why a transfer broke off, in the user's words: silence past the stall limit once connected, an
// answer that broke off, or no server reached at all.
const char* failureText(CURL* handle, CURLcode performed, bool answered)
{
    if (performed == CURLE_OPERATION_TIMEDOUT && connected(handle))
        return text::stalled;
    return answered ? text::cut : text::unreachable;
}
} // namespace

Api::Download download(const String& url, const File& destination, int64 keptBytes,
                       const Api::DownloadProgress& progress, const Limits& limits, const CancelToken& cancel)
{
    Api::Download outcome;
    const auto fail = [&outcome](const Result& failure)
    {
        outcome.result = failure;
        return outcome;
    };
    if (!Api::isSecureUrl(url))
        return fail(Result::fail(text::insecureDownload));

    auto easy = newTransfer(limits);
    if (easy == nullptr)
        return fail(Result::fail(text::unreachable));
    auto* h = easy.get();

    Transfer transfer;
    transfer.handle = h;
    transfer.destination = destination;
    transfer.progress = &progress;
    transfer.cancel = &cancel;
    transfer.maxErrorBody = (size_t)limits.maxAnswerBytes;
    transfer.kept =
        keptBytes > 0 && destination.existsAsFile() && destination.getSize() >= keptBytes ? keptBytes : 0;
    // A continuation that then fails still continued: what is on disk is the kept part and more.
    const auto stopped = [&](const Result& failure)
    {
        outcome.resumed = transfer.resumed;
        return fail(failure);
    };

    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    // Redirects are followed here rather than by libcurl, so that every address passes the rule.
    auto address = url;
    for (int hop = 0;; ++hop)
    {
        transfer.startHop();
        setAddress(h, address);
        const auto range = String(transfer.kept) + "-";
        curl_easy_setopt(h, CURLOPT_RANGE, transfer.kept > 0 ? range.toRawUTF8() : nullptr);
        const auto performed = perform(h, cancel, [&transfer] { return transfer.tick(); });
        const auto status = statusOf(h);
        if (!transfer.answered)
            transfer.status = status; // an answer without a body
        if (transfer.kept > 0 && status == 416)
            transfer.startAfresh = true;

        if (cancel.isCancelled() && performed != CURLE_OK)
        {
            transfer.keepWhatArrived();
            return stopped(Result::fail(text::cancelled));
        }
        if (transfer.startAfresh)
        {
            transfer.kept = 0;
            --hop;
            continue;
        }
        if (transfer.failure || (performed != CURLE_OK && !transfer.errorBodyTooLarge))
            transfer.keepWhatArrived();
        if (transfer.failure)
            return stopped(*transfer.failure);
        if (performed != CURLE_OK && !transfer.errorBodyTooLarge)
            return stopped(Result::fail(failureText(h, performed, transfer.answered)));

        if (transfer.isFile())
        {
            outcome.result = transfer.finish();
            outcome.resumed = transfer.resumed;
            if (outcome.result.wasOk())
                outcome.sha256 = transfer.digest->finish();
            return outcome;
        }

        char* next = nullptr;
        if (status >= 300 && status <= 399 && hop < maxRedirects &&
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr)
        {
            address = String::fromUTF8(next);
            if (!Api::isSecureUrl(address))
                return fail(Result::fail(text::insecureDownload));
            continue;
        }

        const auto message = transfer.errorBodyTooLarge ? String() : messageOf(parseBody(transfer.errorBody));
        return fail(Result::fail(message.isNotEmpty() ? message : text::downloadFailed(status)));
    }
}
} // namespace lumaret::apitransport
