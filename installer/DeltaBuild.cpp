/*
 * Builds a release's items in a staged folder from a delta and the installed copy. buildFromDelta
 * matches the manifest to the release and the installed version, then takes its entries in order,
 * leaving out those outside the release's components. Files are copied from the installed copy or
 * decoded from a blob of the payload, on its own or as a patch on an installed file. Both ways
 * write through OutputFile and succeed only once a SHA-256 digest matches. The verdict "differs"
 * concerns the installed copy, "damaged" the delta or writing to the work folder.
 */
#include "installer/DeltaBuild.h"

#include "core/DeltaFormat.h"
#include "core/Platform.h"
#include "core/Sha256.h"
#include "installer/PlanJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <memory>
#include <vector>

namespace lumaret::Installer
{
namespace
{
using Verdict = DeltaBuild::Verdict;
constexpr size_t chunk = 1 << 20;
// zstd's largest window on 64-bit systems (2 GiB).
constexpr int maxWindowLog = 31;

DeltaBuild verdict(Verdict v, const String& why = {})
{
    return {v, why};
}

// Brings a source to the form compared with package paths: "./Sample.vst3/" loses its final slash,
// then the leading "./", and becomes "Sample.vst3".
String itemOf(const Component& component)
{
    auto source = component.source.trimCharactersAtEnd("/");
    while (source.startsWith("./"))
        source = source.substring(2);
    return source;
}

// The component whose item holds a package path, or nothing.
const Component* componentHolding(const Release& release, const String& path)
{
    for (const auto& component : release.components)
        if (delta::isWithin(path, itemOf(component)))
            return &component;
    return nullptr;
}

// Where a path of the old package is installed: under its component's destination.
File installedFile(const Component& component, const String& path)
{
    const auto destination = platform::destinationFor(component);
    const auto item = itemOf(component);
    // The 1 skips the slash: with the item "Sample.vst3" (11 characters),
    // "Sample.vst3/Contents/Info.plist" is cut at 12 and leaves "Contents/Info.plist".
    return path == item ? destination : destination.getChildFile(path.substring(item.length() + 1));
}

// A new file that is hashed and counted as it is written. O_EXCL makes opening fail if anything is
// already at the path. A failed open isn't reported by the constructor: write() and finish()
// return false instead. The file stays at mode 0600 until finish().
class OutputFile
{
public:
    explicit OutputFile(const File& file)
        : fd(::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600))
    {
    }
    ~OutputFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Loops because ::write may take fewer bytes than asked. The digest and count are updated
    // first, so they describe the file only while each call has returned true.
    bool write(const void* data, size_t bytes)
    {
        digest.update(data, bytes);
        written += (int64)bytes;
        const auto* p = static_cast<const char*>(data);
        while (fd >= 0 && bytes > 0)
        {
            const auto n = ::write(fd, p, bytes);
            if (n <= 0)
                return false;
            p += n;
            bytes -= (size_t)n;
        }
        return fd >= 0;
    }
    // fchmod sets the exact mode, which the umask would have narrowed at open. The descriptor is
    // given up before closing, so the destructor can't close it again, and an error from close
    // counts as a failure.
    bool finish(int mode)
    {
        return fd >= 0 && ::fchmod(fd, (mode_t)mode) == 0 && ::close(std::exchange(fd, -1)) == 0;
    }

    int fd;
    Sha256 digest;
    int64 written = 0;
};

// Copies an installed file unchanged, checking it is the one the delta was made from.
DeltaBuild copySame(const File& base, const delta::Entry& entry, const File& out, const CancelToken& cancel)
{
    juce::FileInputStream in(base);
    if (!in.openedOk() || base.isSymbolicLink())
        return verdict(Verdict::differs, "the installed copy lacks " + entry.base);
    OutputFile output(out);
    std::vector<char> buffer(chunk);
    for (;;)
    {
        if (cancel.isCancelled())
            return verdict(Verdict::cancelled);
        const auto n = in.read(buffer.data(), (int)buffer.size());
        if (n < 0)
            return verdict(Verdict::differs, "the installed " + entry.base + " can't be read");
        if (n == 0)
            break;
        if (!output.write(buffer.data(), (size_t)n))
            return verdict(Verdict::damaged, "couldn't write " + entry.path + " in the work folder");
    }
    // The digest is of the very bytes copied, so a file that changes during the copy is caught
    // too.
    if (output.digest.finish() != entry.baseSha256)
        return verdict(Verdict::differs,
                       "the installed " + entry.base + " is not the one the delta was made from");
    if (!output.finish(entry.mode))
        return verdict(Verdict::damaged, "couldn't write " + entry.path + " in the work folder");
    return verdict(Verdict::built);
}

int windowLogLimit(int64 bytes)
{
    // As much as the patch's reference and result need, at least zstd's usual limit, at most its own.
    int log = 27;
    // For example, 200 MiB is more than 2^27 (128 MiB) but fits in 2^28 (256 MiB), so the result
    // is 28; anything up to 128 MiB keeps 27.
    while (log < maxWindowLog && ((int64)1 << log) < bytes)
        ++log;
    return log;
}

// Decodes one blob of the payload into out, with the installed file's bytes as its prefix.
DeltaBuild decode(juce::FileInputStream& in, int64 payloadStart, const delta::Entry& entry,
                  const void* prefix, size_t prefixSize, const File& out, const CancelToken& cancel)
{
    const auto damaged = [&entry](const String& why)
    { return verdict(Verdict::damaged, entry.path + ": " + why); };
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context)
        return damaged("out of memory");
    // zstd refuses a frame whose window is above this limit, and a patch's window has to reach
    // back over the whole installed file.
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax,
                           windowLogLimit(juce::jmax<int64>((int64)prefixSize, entry.size)));
    // zstd keeps a reference to the prefix, not a copy, so the caller's mapping must outlive the
    // decoding.
    if (prefix != nullptr && ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), prefix, prefixSize)))
        return damaged("its patch can't be used");
    if (!in.setPosition(payloadStart + entry.offset))
        return damaged("the delta is cut short");

    OutputFile output(out);
    std::vector<char> input(chunk), buffer(chunk);
    int64 left = entry.length;
    // Starting at 1 sends a blob of length 0 into the draining loop below, where it is refused as
    // cut short.
    size_t pending = 1; // what zstd still expects; 0 once the frame is complete
    while (left > 0)
    {
        if (cancel.isCancelled())
            return verdict(Verdict::cancelled);
        // Never reads past this entry's blob, since other entries' bytes may follow.
        const auto want = (int)juce::jmin<int64>(left, (int64)input.size());
        if (in.read(input.data(), want) != want)
            return damaged("the delta is cut short");
        left -= want;
        ZSTD_inBuffer from{input.data(), (size_t)want, 0};
        while (from.pos < from.size)
        {
            // Without this check zstd would take the remaining bytes as the start of another
            // frame.
            if (pending == 0)
                return damaged("its patch goes on past its end");
            ZSTD_outBuffer to{buffer.data(), buffer.size(), 0};
            pending = ZSTD_decompressStream(context.get(), &to, &from);
            if (ZSTD_isError(pending))
                return damaged(String("its patch doesn't apply (") + ZSTD_getErrorName(pending) + ")");
            // Checked before writing, so the file never grows past its promised size: with 8 of 10
            // bytes written, 3 more make 11 and are refused.
            if (output.written + (int64)to.pos > entry.size)
                return damaged("its patch makes more than the file's size");
            if (!output.write(buffer.data(), to.pos))
                return verdict(Verdict::damaged, "couldn't write " + entry.path + " in the work folder");
        }
    }
    // Output zstd holds back until its input ends.
    while (pending != 0)
    {
        // With the input used up, a full output buffer may have left data inside zstd. A call that
        // yields nothing is taken as missing input, which also keeps this loop from running
        // forever.
        ZSTD_inBuffer from{nullptr, 0, 0};
        ZSTD_outBuffer to{buffer.data(), buffer.size(), 0};
        pending = ZSTD_decompressStream(context.get(), &to, &from);
        if (ZSTD_isError(pending) || to.pos == 0)
            return damaged("its patch is cut short");
        if (output.written + (int64)to.pos > entry.size || !output.write(buffer.data(), to.pos))
            return damaged("its patch makes more than the file's size");
    }
    if (output.written != entry.size || output.digest.finish() != entry.sha256)
        return damaged("the result is not the file the delta promises");
    if (!output.finish(entry.mode))
        return verdict(Verdict::damaged, "couldn't write " + entry.path + " in the work folder");
    return verdict(Verdict::built);
}

// Picks the way by the entry's source: a whole file needs no installed copy, an unchanged one is
// copied, and the rest are patches on a mapped installed file.
DeltaBuild buildFile(juce::FileInputStream& in, int64 payloadStart, const delta::Entry& entry,
                     const Release& release, const File& out, const CancelToken& cancel)
{
    if (entry.source == delta::Source::whole)
        return decode(in, payloadStart, entry, nullptr, 0, out, cancel);

    const auto* holder = componentHolding(release, entry.base);
    if (holder == nullptr)
        return verdict(Verdict::differs, "the installed copy lacks " + entry.base);
    const auto base = installedFile(*holder, entry.base);
    if (entry.source == delta::Source::same)
        return copySame(base, entry, out, cancel);

    if (!base.existsAsFile() || base.isSymbolicLink())
        return verdict(Verdict::differs, "the installed copy lacks " + entry.base);
    juce::MemoryMappedFile mapped(base, juce::MemoryMappedFile::readOnly);
    const auto size = (size_t)mapped.getRange().getLength();
    // An empty file has no data to map, so a null pointer is an error only when the size isn't 0.
    if (size > 0 && mapped.getData() == nullptr)
        return verdict(Verdict::differs, "the installed " + entry.base + " can't be read");
    Sha256 digest;
    digest.update(mapped.getData(), size);
    // Checked before decoding: a wrong base would otherwise show up there as a damaged delta,
    // although the installed copy is at fault.
    if (digest.finish() != entry.baseSha256)
        return verdict(Verdict::differs,
                       "the installed " + entry.base + " is not the one the delta was made from");
    // Null tells decode() that there is no prefix, so an empty base is passed as a valid pointer
    // with size 0.
    static const char none = 0;
    return decode(in, payloadStart, entry, size > 0 ? mapped.getData() : &none, size, out, cancel);
}
} // namespace

// Adds the final size of each file within the release's components, keyed by package path. Entries
// already in the map stay unless the same path replaces them, and a delta that can't be read adds
// nothing.
Result deltaSizes(const File& deltaFile, const Release& release, std::map<String, int64>& sizes)
{
    delta::Manifest manifest;
    int64 payloadStart = 0;
    if (const auto read = delta::readFile(deltaFile, manifest, payloadStart); read.failed())
        return read;
    for (const auto& entry : manifest.entries)
        if (entry.type == delta::Entry::Type::file && componentHolding(release, entry.path) != nullptr)
            sizes[entry.path] = entry.size;
    return Result::ok();
}

// The staged folder must not yet hold any of the items, because files, folders and links are all
// created new and fail if present. Nothing is removed on failure or cancelling, so what was built
// so far stays for the caller to deal with.
DeltaBuild buildFromDelta(const File& deltaFile, const Release& release, const String& installedVersion,
                          const File& stagedFolder, const CancelToken& cancel)
{
    delta::Manifest manifest;
    int64 payloadStart = 0;
    if (const auto read = delta::readFile(deltaFile, manifest, payloadStart); read.failed())
        return verdict(Verdict::damaged, read.getErrorMessage());
    // Only the release's digest is lowered, so the manifest's has to be in lower case to match.
    if (manifest.toVersion != release.version || manifest.packageSha256 != release.sha256.toLowerCase())
        return verdict(Verdict::damaged, "it leads to another release than " + release.version);
    if (manifest.fromVersion != installedVersion)
        return verdict(Verdict::differs,
                       "it starts from " + manifest.fromVersion + ", " + installedVersion + " is installed");

    juce::FileInputStream in(deltaFile);
    if (!in.openedOk())
        return verdict(Verdict::damaged, "it can't be read");
    std::vector<std::pair<File, int>> folders;
    for (const auto& entry : manifest.entries)
    {
        if (cancel.isCancelled())
            return verdict(Verdict::cancelled);
        if (componentHolding(release, entry.path) == nullptr)
            continue;
        const auto out = stagedFolder.getChildFile(entry.path);
        // Folders above a component's item (a nested source) are plain ones, as unpacking makes them.
        if (!out.getParentDirectory().isDirectory() && !out.getParentDirectory().createDirectory())
            return verdict(Verdict::damaged, "couldn't write " + entry.path + " in the work folder");
        switch (entry.type)
        {
        // A folder has to be listed before its contents: otherwise the parent creation above would
        // already have made it, and mkdir would fail.
        case delta::Entry::Type::folder:
            // Writable while it fills; its own mode once everything is in.
            if (::mkdir(out.getFullPathName().toRawUTF8(), 0700) != 0)
                return verdict(Verdict::damaged, "couldn't write " + entry.path + " in the work folder");
            folders.emplace_back(out, entry.mode);
            break;
        case delta::Entry::Type::link:
            // The target is stored as it is written in the manifest, and needn't exist yet.
            if (::symlink(entry.target.toRawUTF8(), out.getFullPathName().toRawUTF8()) != 0)
                return verdict(Verdict::damaged, "couldn't write " + entry.path + " in the work folder");
            break;
        case delta::Entry::Type::file:
            if (const auto built = buildFile(in, payloadStart, entry, release, out, cancel);
                built.verdict != Verdict::built)
                return built;
            break;
        }
        // A file operation like a plan's, for the programs that interrupt one at an exact point.
        PlanJournal::operationDone();
    }
    // Backwards, so that inner folders get their modes before the ones holding them: an outer mode
    // without search permission would block the path to those inside.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        ::chmod(it->first.getFullPathName().toRawUTF8(), (mode_t)it->second);
    return verdict(Verdict::built);
}
} // namespace lumaret::Installer
