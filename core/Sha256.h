#pragma once

#include "core/CancelToken.h"
#include "core/Juce.h"

#include <memory>

namespace lumaret
{
/** The SHA-256 of a file's content as 64 lower-case hexadecimal digits, read in 1 MiB blocks so
    that large packages never sit in memory; empty when the file cannot be read or cancel is
    cancelled meanwhile (looked at between blocks). */
juce::String sha256Of(const juce::File& file, const CancelToken& cancel = {});

/** A SHA-256 taken piece by piece, so that a download is digested as it arrives. */
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    /** Adds bytes; false once anything failed (the digest is then empty). */
    bool update(const void* data, size_t bytes);

    /** Adds the first `bytes` bytes of a file; false when it holds fewer, can't be read or cancel
        is cancelled meanwhile (looked at between blocks). */
    bool updateFromFile(const juce::File& file, juce::int64 bytes, const CancelToken& cancel = {});

    /** The digest of everything added, as 64 lower-case hexadecimal digits; empty after a failure.
        Ends the digest: call once. */
    juce::String finish();

private:
    struct Context;
    std::unique_ptr<Context> context;
    bool failed = false;
};
} // namespace lumaret
