/*
 * Serves a catalogue over HTTP or HTTPS: a JSON list of products for one kind of computer, the
 * details for downloading one of them, and the package, manager and delta files themselves. A
 * request first passes a check of its method and announced body size, then a route hands it to a
 * method of the implementation, which asks the catalogue and answers with JSON or streams a file.
 * Handlers share the catalogue, the delta cache and a small map of finished library answers under
 * its own mutex. Starting checks the catalogue, sets up the routes, binds, and then listens on one
 * thread; stopping joins that thread before the server object is destroyed.
 */
#include "server/CatalogueServer.h"

#include "server/Catalogue.h"
#include "server/DeltaCache.h"
#include "server/GuardedHttpServer.h"

#include "core/Json.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lumaret::server
{
namespace
{
// The same cap is applied three times: to the announced length before routing, to the library's
// own payload limit, and to the bytes that readBody() really receives.
constexpr size_t maxRequestBytes = 64 * 1024;
// Each streamed response allocates one buffer of this size, so memory use grows with the number of
// downloads under way and not with the size of the files.
constexpr size_t streamChunk = 256 * 1024;

void answer(httplib::Response& res, int status, const var& body)
{
    res.status = status;
    res.set_content(juce::JSON::toString(body, true).toStdString(), "application/json");
}

void refuse(httplib::Response& res, int status, const String& message)
{
    // The var made from this raw pointer takes a counted reference, which frees the object once
    // the answer is written.
    auto* body = new juce::DynamicObject();
    body->setProperty("message", message);
    answer(res, status, var(body));
}

String defaultMessage(int status)
{
    switch (status)
    {
    case 400:
        return "The request was not understood.";
    case 404:
        return "There is nothing at this address.";
    case 405:
        return "This address doesn't accept that kind of request.";
    case 413:
        return "The request is too large.";
    case 416:
        return "The requested part of the file doesn't exist.";
    default:
        break;
    }
    // Statuses without a sentence of their own fall back by class: 503 gives the server sentence,
    // 403 the refusal.
    return status >= 500 ? "The server couldn't answer. Try again shortly." : "The request was refused.";
}

// Only characters a host name, an IPv4 or a bracketed IPv6 address and a port can hold.
bool plausibleHost(const std::string& host)
{
    if (host.empty() || host.size() > 255)
        return false;
    // The host is copied into the addresses sent back, so a character such as "/" or "@", which
    // would change what an address means, refuses the whole value. The cast is needed because
    // isalnum() is undefined for negative char values.
    for (const char c : host)
        if (!(std::isalnum((unsigned char)c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

String percentEncodedPath(const String& path)
{
    String encoded;
    // Works on UTF-8 bytes, not characters, and leaves "/" alone so that the folders of the path
    // stay visible to the route: "a b/é.zip" becomes "a%20b/%C3%A9.zip".
    for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char)*p;
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            encoded << (char)c;
        else
            encoded << "%" << String::toHexString((int)c).paddedLeft('0', 2).toUpperCase();
    }
    return encoded;
}

// An open package file shared by the content provider until the response is done.
struct OpenFile
{
    int fd = -1;
    std::vector<char> buffer;
    // Closing here covers every way out of streamFile() and the end of the response alike. A copy
    // of this struct would close the descriptor twice, so it is shared by pointer.
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// What a "Range" header asks of a file of `size` bytes. Only one range is served; several, or a
// header that isn't one, are ignored and the whole file sent, as HTTP allows.
struct ByteRange
{
    // While this is false the other fields don't matter and the whole file is sent. Asked but not
    // satisfiable means a 416 answer.
    bool asked = false;
    bool satisfiable = true;
    uint64_t first = 0, length = 0;
};

// For a file of 1000 bytes, "bytes=200-299" gives first 200 and length 100, "bytes=-300" gives
// first 700 and length 300, "bytes=900-5000" is cut to first 900 and length 100, and "bytes=1000-"
// can't be satisfied.
ByteRange byteRange(const std::string& header, uint64_t size)
{
    ByteRange range;
    const auto text = String(header).trim();
    if (!text.startsWithIgnoreCase("bytes=") || text.containsChar(','))
        return range;
    const auto bounds = text.substring(6).trim();
    const auto from = bounds.upToFirstOccurrenceOf("-", false, false).trim();
    const auto to = bounds.fromFirstOccurrenceOf("-", false, false).trim();
    // At most 18 digits are taken, which fit a signed 64-bit integer, so the conversions below
    // can't overflow. A second dash, as in "1-2-3", leaves "2-3" as the end and fails here.
    const auto number = [](const String& t)
    { return t.isNotEmpty() && t.length() < 19 && t.containsOnly("0123456789"); };
    if (!bounds.containsChar('-') || (from.isEmpty() && !number(to)) ||
        (from.isNotEmpty() && !number(from)) || (to.isNotEmpty() && !number(to)))
        return range;
    range.asked = true;
    // The guard keeps size - 1 from wrapping round for an empty file; any range asked of such a
    // file ends up unsatisfiable.
    uint64_t first = 0, last = size == 0 ? 0 : size - 1;
    if (from.isEmpty()) // the last n bytes
    {
        const auto suffix = (uint64_t)to.getLargeIntValue();
        // A suffix longer than the file means all of it, and the test keeps the unsigned
        // subtraction from wrapping.
        first = suffix >= size ? 0 : size - suffix;
        range.satisfiable = suffix > 0 && size > 0;
    }
    else
    {
        first = (uint64_t)from.getLargeIntValue();
        if (to.isNotEmpty())
        {
            const auto end = (uint64_t)to.getLargeIntValue();
            if (end < first)
                return {}; // not a valid range: ignored
            last = std::min(last, end);
        }
        range.satisfiable = first < size;
    }
    range.first = first;
    // The length is counted only when first lies inside the file; otherwise last - first could
    // wrap round.
    range.length = range.satisfiable ? last - first + 1 : 0;
    return range;
}

// Streams a file from disk in chunks, or the one part of it that a "Range" header asks for;
// nothing but one buffer is held in memory.
bool streamFile(const httplib::Request& req, httplib::Response& res, const File& file)
{
    // False is returned only before the response has been touched, so the caller can still answer
    // with its own 404.
    auto open = std::make_shared<OpenFile>();
    open->fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    // Size and type are read from the open descriptor and not from the path, so they belong to the
    // very file that is sent, even if the path is replaced meanwhile. The type check turns away
    // folders, which can be opened for reading too.
    if (open->fd < 0 || ::fstat(open->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    open->buffer.resize(streamChunk);

    const auto size = (uint64_t)info.st_size;
    const auto range = req.has_header("Range") ? byteRange(req.get_header_value("Range"), size) : ByteRange{};
    res.set_header("Accept-Ranges", "bytes");
    if (range.asked && !range.satisfiable)
    {
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        refuse(res, 416, defaultMessage(416));
        return true;
    }
    const auto first = range.asked ? range.first : 0;
    if (range.asked)
    {
        res.status = 206;
        // The end is inclusive: first 200 and length 100 of 1000 bytes is written "bytes
        // 200-299/1000". A satisfiable range is at least one byte long, so the subtraction can't
        // wrap.
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(first + range.length - 1) + "/" +
                                            std::to_string(size));
    }

    // Quotes, backslashes and line breaks are dropped from the name, because they could end the
    // quoted value early or begin another header line.
    res.set_header(
        "Content-Disposition",
        ("attachment; filename=\"" + file.getFileName().removeCharacters("\"\\\r\n") + "\"").toStdString());
    // The length given is that of the part, not of the file. The lambda holds a reference to the
    // open file, which keeps descriptor and buffer alive after this function has returned.
    res.set_content_provider((size_t)(range.asked ? range.length : size), "application/zip",
                             [open, first](size_t offset, size_t length, httplib::DataSink& sink)
                             {
                                 const auto wanted = std::min(length, open->buffer.size());
                                 // The offset counts from the start of the part, so first is added
                                 // to find the place in the file. A read may be shorter than
                                 // asked; only the bytes really read are passed on, and the
                                 // provider is called again for the rest.
                                 const auto count =
                                     ::pread(open->fd, open->buffer.data(), wanted, (off_t)(first + offset));
                                 // A file that shrank meanwhile ends the connection: the client sees it cut
                                 // short.
                                 if (count <= 0)
                                     return false;
                                 return sink.write(open->buffer.data(), (size_t)count);
                             });
    return true;
}

/** A server's TLS context for a PEM certificate (chain) and key; null when they can't be used. */
SSL_CTX* tlsContext(const File& certificate, const File& key)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Lets a write that had to wait be repeated from another buffer address and report progress
    // after part of the data.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Loading the two files isn't enough: the last check confirms that the private key belongs to
    // the certificate. If any step fails, the context is freed here, so the caller gets either a
    // usable one or null.
    if (SSL_CTX_use_certificate_chain_file(context, certificate.getFullPathName().toRawUTF8()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.getFullPathName().toRawUTF8(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1)
    {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}
} // namespace

struct CatalogueServer::Impl
{
    // Must stay above the catalogue and the delta cache: members are initialised in the order of
    // declaration, and both are built from these options.
    Options options;
    Catalogue catalogue;
    DeltaCache deltas;
    std::unique_ptr<GuardedHttpServer> http;
    std::thread thread;
    int boundPort = 0;
    bool secure = false;

    explicit Impl(Options o)
        : options(std::move(o)), catalogue(options.catalogue),
          deltas(options.deltaCache != File() ? options.deltaCache
                                              : options.catalogue.getChildFile(".deltas"))
    {
    }

    String listenHost() const
    {
        // An IPv6 address needs brackets, or its colons would run into the port: "::1" with port
        // 8080 becomes "[::1]:8080".
        return options.host.containsChar(':') ? "[" + options.host + "]" : options.host;
    }

    String base() const
    {
        return String(secure ? "https" : "http") + "://" + listenHost() + ":" + String(boundPort);
    }

    // Scheme and host as the client reached us, so that the address works from where it asked.
    String baseFor(const httplib::Request& req) const
    {
        // A missing header reads as an empty string, which plausibleHost() refuses, so the address
        // then falls back to the configured host and the bound port. The scheme comes from this
        // server's own setting and never from the request.
        const auto host = req.get_header_value("Host");
        if (!plausibleHost(host))
            return base();
        return String(secure ? "https" : "http") + "://" + String(host);
    }

    /** The body, read no further than the cap whatever the peer announces or sends (chunked too);
        false once a refusal is answered. */
    static bool readBody(const httplib::ContentReader& reader, httplib::Response& res, std::string& body)
    {
        bool tooLarge = false;
        const bool read = reader(
            [&](const char* data, size_t length)
            {
                // Checked before appending, so the body never grows past the cap: with 65000 bytes
                // held, a piece of 1000 would make 66000, more than 65536, and is dropped.
                // Returning false stops the reader.
                tooLarge = body.size() + length > maxRequestBytes;
                if (!tooLarge)
                    body.append(data, length);
                return !tooLarge;
            });
        if (read)
            return true;
        // The rest of the body is still on its way: the connection can't carry another request.
        GuardedHttpServer::closeAfterAnswer();
        // The reader fails both for a body over the cap and for one that breaks off or is
        // malformed. The first is known from the flag or from a 413 the library has already set;
        // the rest become 400.
        const int status = tooLarge || res.status == 413 ? 413 : 400;
        refuse(res, status, defaultMessage(status));
        return false;
    }

    // Returns false only after a refusal has been written, so callers just return. The body and
    // the release key are set only on success.
    bool readRequest(const httplib::ContentReader& reader, httplib::Response& res, var& body, String& key)
    {
        std::string text;
        if (!readBody(reader, res, text))
            return false;
        var parsed;
        if (json::parse(String::fromUTF8(text.data(), (int)text.size()), parsed).failed() ||
            !parsed.isObject())
        {
            refuse(res, 400, "The request was not understood: it must be a JSON object.");
            return false;
        }
        const auto platform = parsed["platform"], arch = parsed["arch"];
        if (!platform.isString() || !arch.isString() || platform.toString().isEmpty() ||
            arch.toString().isEmpty())
        {
            refuse(res, 400, "The request must name the computer's \"platform\" and \"arch\".");
            return false;
        }
        body = parsed;
        key = releaseKey(platform.toString(), arch.toString());
        return true;
    }

    bool loadDocument(httplib::Response& res, var& document)
    {
        const auto loaded = catalogue.document(document);
        if (loaded.failed())
            refuse(res, 500, loaded.getErrorMessage());
        return loaded.wasOk();
    }

    // The last library answer for each computer, with what it was built from.
    struct LibraryAnswer
    {
        std::string basis, body;
    };
    std::mutex answersLock;
    std::map<String, std::shared_ptr<const LibraryAnswer>> answers;

    void library(httplib::Response& res, const httplib::ContentReader& reader)
    {
        var body, document;
        String key;
        std::string version;
        if (!readRequest(reader, res, body, key))
            return;
        if (const auto loaded = catalogue.document(document, &version); loaded.failed())
            return refuse(res, 500, loaded.getErrorMessage());

        // Each package is looked at once, as it is now: the answer is made anew only when the
        // catalogue or one of its packages changed since it was last made.
        const juce::Identifier releaseName(key);
        const auto* list = document["products"].getArray();
        const auto appRelease = document["app"][releaseName];
        Catalogue::DigestMemo memo;
        const auto lookUp = [&](const var& release)
        {
            // A product without a release for this computer adds nothing to the memo, so it costs
            // no file access.
            if (!release.isObject())
                return;
            const auto package = release["package"].toString();
            // The memo filled here is handed to wireRelease() below, so the answer is built from
            // the same digests as its basis and the two can't disagree when a package changes in
            // between.
            if (memo.find(package) == memo.end())
                memo[package] = catalogue.packageDigest(package);
        };
        if (list != nullptr)
            for (const auto& entry : *list)
                if (entry.isObject())
                    lookUp(entry["releases"][releaseName]);
        lookUp(appRelease);

        // The basis is the document version followed by one line per package. The memo is a sorted
        // map, so the same packages give the same text whatever their order in the catalogue.
        auto basis = version;
        for (const auto& [package, digest] : memo)
        {
            basis.append("\n").append(package.toStdString()).append("\t");
            // A missing package leaves only its name and a tab, so the basis changes as soon as
            // the file appears, and again when it goes away.
            if (digest)
                basis.append(std::to_string(digest->size)).append(" ").append(digest->sha256.toStdString());
        }
        {
            std::lock_guard<std::mutex> held(answersLock);
            const auto found = answers.find(key);
            if (found != answers.end() && found->second->basis == basis)
            {
                res.status = 200;
                res.set_content(found->second->body, "application/json");
                return;
            }
        }

        // Made once for all requests, because building an Identifier from text means a search in a
        // shared string pool, which would be repeated for each product.
        static const juce::Identifier idName("id"), nameName("name"), productName("product"),
            latestName("latest");
        juce::Array<var> products;
        if (list != nullptr)
        {
            products.ensureStorageAllocated(list->size());
            for (const auto& entry : *list)
            {
                if (!entry.isObject())
                    continue;
                auto* product = new juce::DynamicObject();
                product->setProperty(idName, entry[idName].toString());
                product->setProperty(nameName, entry[nameName].toString());
                auto latest = catalogue.wireRelease(entry["releases"][releaseName], &memo);
                auto* item = new juce::DynamicObject();
                item->setProperty(productName, var(product));
                // A product that has no release for this computer, or whose package is missing,
                // stays in the list with an empty object as its "latest".
                item->setProperty(latestName, latest.isObject() ? latest : var(new juce::DynamicObject()));
                products.add(var(item));
            }
        }

        auto* app = new juce::DynamicObject();
        const auto wire = catalogue.wireRelease(appRelease, &memo);
        // Without a usable manager release "app" stays an empty object, so the key is there in
        // each answer.
        if (wire.isObject())
        {
            app->setProperty("version", wire["version"]);
            app->setProperty("sha256", wire["sha256"]);
            app->setProperty("size", wire["size"]);
        }

        auto* result = new juce::DynamicObject();
        result->setProperty("products", products);
        result->setProperty("app", var(app));
        auto made = std::make_shared<LibraryAnswer>();
        made->basis = std::move(basis);
        made->body = juce::JSON::toString(var(result), true).toStdString();
        res.status = 200;
        // Must come before the answer is moved into the map below, which leaves the pointer empty.
        res.set_content(made->body, "application/json");
        // The lock is not held while an answer is built, so two requests for the same computer may
        // both build one; the later to finish replaces the other's entry. When a ninth computer
        // comes, the map is emptied and holds just the new answer.
        std::lock_guard<std::mutex> held(answersLock);
        // Any client can name any computer: only a few answers are kept.
        if (answers.size() >= 8 && answers.find(key) == answers.end())
            answers.clear();
        answers[key] = std::move(made);
    }

    void download(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        var body, document;
        String key;
        if (!readRequest(reader, res, body, key))
            return;
        const auto id = body["product"];
        if (!id.isString() || id.toString().isEmpty())
            return refuse(res, 400, "The request must name the \"product\" to download.");
        if (!loadDocument(res, document))
            return;

        // The loop runs to the end, so when several entries carry the same id the last one is
        // used.
        var product;
        if (auto* list = document["products"].getArray())
            for (const auto& entry : *list)
                if (entry["id"].isString() && entry["id"].toString() == id.toString())
                    product = entry;
        if (!product.isObject())
            return refuse(res, 404, "This product isn't in the catalogue.");

        const auto release = product["releases"][juce::Identifier(key)];
        if (!release.isObject())
            return refuse(res, 404, "This product has no release for this computer.");
        auto wire = catalogue.wireRelease(release);
        if (!wire.isObject())
            return refuse(res, 404, "The package of this release is missing on the server.");

        // Adding to this object leaves the cached catalogue alone, since wireRelease() builds a
        // new one for each call.
        wire.getDynamicObject()->setProperty("url", baseFor(req) + "/files/" +
                                                        percentEncodedPath(release["package"].toString()));
        // "installed" is optional, and a delta is an extra: without one the answer still describes
        // the whole package.
        if (const auto installed = body["installed"]; installed.isString())
            if (auto delta = deltaFrom(installed.toString(), release, wire); delta.isObject())
            {
                // Up to here "url" holds only the delta's file name; it is replaced by the full
                // address, which the "/deltas/" route serves.
                delta.getDynamicObject()->setProperty("url",
                                                      baseFor(req) + "/deltas/" + delta["url"].toString());
                wire.getDynamicObject()->setProperty("delta", delta);
            }
        answer(res, 200, wire);
    }

    // The offer of a delta from an earlier release the catalogue still holds ("earlier"), with the
    // delta's file name as its "url"; void when there is none worth offering.
    var deltaFrom(const String& installed, const var& release, const var& wire)
    {
        const auto* earlier = release["earlier"].getArray();
        // Nothing is offered to a client that names no version or already has the newest one.
        if (installed.isEmpty() || installed == wire["version"].toString() || earlier == nullptr)
            return {};
        for (const auto& old : *earlier)
        {
            if (!old["version"].isString() || old["version"].toString() != installed)
                continue;
            const auto oldPackage = catalogue.packageFile(old["package"].toString());
            const auto oldDigest = catalogue.packageDigest(old["package"].toString());
            const auto newPackage = catalogue.packageFile(release["package"].toString());
            // The first entry with the installed version decides. If one of its files can't be
            // used, the search ends without an offer and later entries aren't tried.
            if (!oldPackage || !oldDigest || !newPackage)
                return {};
            // The digest of the new package comes from the wire object, so the delta is asked for
            // against the same sha256 that the client is told to expect.
            const auto offer = deltas.offer(*oldPackage, oldDigest->sha256, installed, *newPackage,
                                            wire["sha256"].toString(), wire["version"].toString());
            if (!offer)
                return {};
            return json::object({{"from", installed},
                                 {"url", offer->name},
                                 {"size", offer->size},
                                 {"sha256", offer->sha256}});
        }
        return {};
    }

    void file(const httplib::Request& req, httplib::Response& res)
    {
        var document;
        if (!loadDocument(res, document))
            return;
        const auto path = String::fromUTF8(req.matches[1].str().c_str());
        // Lying inside the folder isn't enough: the path must also equal a package text in the
        // current document. Other files there, such as the catalogue itself, get a 404 unless the
        // catalogue names them.
        const auto file =
            Catalogue::namesPackage(document, path) ? catalogue.packageFile(path) : std::nullopt;
        if (!file || !streamFile(req, res, *file))
            refuse(res, 404, "There is no such package on this server.");
    }

    void app(const httplib::Request& req, httplib::Response& res)
    {
        var document;
        if (!loadDocument(res, document))
            return;
        const auto platform = String::fromUTF8(req.matches[1].str().c_str());
        const auto arch = String::fromUTF8(req.get_param_value("arch").c_str());

        var release;
        if (auto* apps = document["app"].getDynamicObject())
        {
            for (const auto& entry : apps->getProperties())
            {
                const auto name = entry.name.toString();
                // With an "arch" the key must match exactly; without one the first entry of the
                // platform is taken. The slash in the prefix matters: "mac/" matches "mac/arm64"
                // but not "macos/arm64".
                if (arch.isNotEmpty() ? name == releaseKey(platform, arch) : name.startsWith(platform + "/"))
                {
                    release = entry.value;
                    break;
                }
            }
        }
        // When no entry matched, the release is void and its package reads as an empty string,
        // which packageFile() refuses, so this case ends in the same 404 as a missing file.
        const auto file = catalogue.packageFile(release["package"].toString());
        if (!file || !streamFile(req, res, *file))
            refuse(res, 404, "There is no manager download for this computer.");
    }

    void routes()
    {
        auto& s = *http;
        s.set_payload_max_length(maxRequestBytes);

        using Reader = const httplib::ContentReader&;
        // Taking a reader makes the handler read the body itself, through readBody(), instead of
        // finding it already loaded in the request.
        s.Post("/v1/library", [this](const httplib::Request&, httplib::Response& res, Reader reader)
               { library(res, reader); });
        s.Post("/v1/download", [this](const httplib::Request& req, httplib::Response& res, Reader reader)
               { download(req, res, reader); });
        // Package paths may contain folders, so this pattern accepts slashes; the two patterns
        // below take a single path segment.
        s.Get("/files/(.+)", [this](const auto& req, auto& res) { file(req, res); });
        s.Get("/v1/app/([^/]+)", [this](const auto& req, auto& res) { app(req, res); });
        s.Get("/deltas/([^/]+)",
              [this](const auto& req, auto& res)
              {
                  const auto file = deltas.fileNamed(String::fromUTF8(req.matches[1].str().c_str()));
                  if (!file || !streamFile(req, res, *file))
                      refuse(res, 404, "There is no such delta on this server.");
              });

        // Only the two POST addresses read a body, through a capped reader: every other request that
        // comes with one is answered before a byte of it is read, however long it would take to send.
        s.set_pre_routing_handler(
            [](const httplib::Request& req, httplib::Response& res)
            {
                const bool postOnly = req.path == "/v1/library" || req.path == "/v1/download";
                const bool getOnly = req.path.rfind("/files/", 0) == 0 ||
                                     req.path.rfind("/v1/app/", 0) == 0 || req.path.rfind("/deltas/", 0) == 0;
                const bool isGet = req.method == "GET" || req.method == "HEAD";
                // A missing or non-numeric length reads as 0. A number too big for the type gives
                // its largest value, which is still over the cap and so refused.
                const auto announced =
                    std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
                // A chunked body announces no length, so the header alone counts as a body. On the
                // POST addresses its size is found out only while readBody() reads it.
                const bool hasBody = announced > 0 || req.has_header("Transfer-Encoding");

                int status = 0;
                // The order decides which status wins: a POST to "/files/a.zip" is 405 with or
                // without a body, a GET there with a body is 404, and a POST to "/v1/library"
                // announcing 70000 bytes is 413. Zero lets the request go on to its route.
                if ((postOnly && req.method != "POST") || (getOnly && !isGet))
                {
                    res.set_header("Allow", postOnly ? "POST" : "GET, HEAD");
                    status = 405;
                }
                else if (hasBody && !postOnly)
                    status = 404;
                else if (announced > maxRequestBytes)
                    status = 413;
                if (status == 0)
                    return httplib::Server::HandlerResponse::Unhandled;
                // The unread body would otherwise be taken for the start of the next request on
                // this connection.
                if (hasBody)
                    GuardedHttpServer::closeAfterAnswer();
                refuse(res, status, defaultMessage(status));
                return httplib::Server::HandlerResponse::Handled;
            });
        // Every refusal carries a sentence, also those that the library makes itself.
        s.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request&, httplib::Response& res)
            {
                // Answers written by refuse() already have a body and must not be replaced by the
                // general sentence; a 416 is left as it is in either case.
                if (!res.body.empty() || res.status == 416)
                    return httplib::Server::HandlerResponse::Unhandled;
                refuse(res, res.status, defaultMessage(res.status));
                return httplib::Server::HandlerResponse::Handled;
            }));
        // The client gets only the general sentence; the text of the exception is not passed on.
        s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr)
                                { refuse(res, 500, defaultMessage(500)); });
        if (options.logRequests)
            s.set_logger(
                [](const httplib::Request& req, const httplib::Response& res)
                { std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status); });
    }
};

CatalogueServer::CatalogueServer(Options options) : impl(std::make_unique<Impl>(std::move(options))) {}

CatalogueServer::~CatalogueServer()
{
    // The thread must be joined before it is destroyed: destroying a std::thread that is still
    // joinable ends the whole program.
    stop();
}

Result CatalogueServer::start()
{
    // A server object that exists is the mark of a running server, so every failure below must
    // leave this pointer null for start() to be tried again.
    if (impl->http != nullptr)
        return Result::fail("The server is already running.");

    var document;
    // A missing or unreadable catalogue is reported here, before any port is taken; later requests
    // load it through the same call and pick up changes.
    if (const auto loaded = impl->catalogue.document(document); loaded.failed())
        return loaded;

    const auto& o = impl->options;
    // Naming just one of the two files already counts as asking for HTTPS, so a half-filled
    // setting fails here instead of falling back to plain HTTP.
    if (o.certificate != File() || o.key != File())
    {
        if (!o.certificate.existsAsFile() || !o.key.existsAsFile())
            return Result::fail("HTTPS needs both a certificate and a key file.");
        auto* tls = tlsContext(o.certificate, o.key);
        if (tls == nullptr)
            return Result::fail("The certificate or the key could not be loaded.");
        impl->http = std::make_unique<GuardedHttpServer>(GuardedHttpServer::Limits{}, tls);
        impl->secure = true;
    }
    else
    {
        impl->http = std::make_unique<GuardedHttpServer>(GuardedHttpServer::Limits{});
        impl->secure = false;
    }
    // The handlers are registered on the server object, so this has to follow its creation and
    // come before it listens.
    impl->routes();

    const auto host = o.host.toStdString();
    impl->boundPort = impl->http->bindTo(host, o.port);
    if (impl->boundPort <= 0)
    {
        impl->http.reset();
        return Result::fail("Couldn't listen on " + o.host + " port " + String(o.port) + ".");
    }

    // The thread gets a plain pointer and doesn't own the server, which stays valid because stop()
    // joins the thread before resetting it. The port is bound by now, so a port in use has already
    // been reported to the caller.
    impl->thread = std::thread([server = impl->http.get()] { server->listen_after_bind(); });
    // Wait until it runs, so that an early stop() can't be lost.
    for (int i = 0; i < 500 && !impl->http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The wait is bounded at 500 steps of 2 ms, about one second, after which this is reached as
    // well.
    return Result::ok();
}

void CatalogueServer::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (impl->http == nullptr)
        return;
    // The order matters: stopping makes the listening call return, the join waits for that, and
    // only then may the object the thread was using be destroyed.
    impl->http->stop();
    if (impl->thread.joinable())
        impl->thread.join();
    impl->http->shutdown();
    impl->http.reset();
}

String CatalogueServer::baseUrl() const
{
    return impl->base();
}

int CatalogueServer::port() const
{
    // Zero before the first start. stop() doesn't reset it, so the last port, and the address
    // built from it, can still be read afterwards.
    return impl->boundPort;
}
} // namespace lumaret::server
