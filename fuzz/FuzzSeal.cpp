// A bundle's seal (Contents/_CodeSignature/CodeResources) as the codesign stand-in checks it.

#include "tools/seal/Seal.h"

#include <cstdlib>
#include <string>

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string reason;
    const auto document = seal::parse(text, &reason);
    std::vector<seal::Entry> actual;
    std::string identifier = "com.example.fuzz";
    if (document)
    {
        // Only the canonical spelling is accepted, so writing it again gives the same bytes.
        if (seal::serialise(*document) != text)
            std::abort();
        actual = document->entries;
        identifier = document->identifier;

        std::vector<std::pair<std::string, std::string>> links;
        for (const auto& entry : actual)
            if (entry.kind == seal::Entry::Kind::link)
                links.emplace_back(entry.path, entry.target);
        const seal::LinkTree tree(links);
        for (const auto& [path, target] : links)
            (void)tree.whyOutside(path, target);
        (void)seal::teamIdentifier(document->publicKey);
    }
    else if (reason.empty())
        std::abort();

    // Against the items it lists itself, and against a bundle holding one other file.
    const auto verdict = seal::verifySeal(text, actual, identifier);
    if (verdict.status == seal::Verdict::Status::valid && (!document || !seal::signatureValid(*document)))
        std::abort();
    seal::Entry other;
    other.path = "Contents/MacOS/Other";
    other.sha256 = std::string(64, '0');
    (void)seal::verifySeal(text, {other}, "");
    return 0;
}
