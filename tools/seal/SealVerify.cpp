/*
 * Judges a seal against the files found and reports the result as a Verdict. Given text,
 * verifySeal has signedSeal parse it and check its signature, then hands the Document to the other
 * overload. That one compares the identifier, then the entries, then the links' targets, and
 * returns at the first stage that finds a difference. LinkTree serves the last stage by walking
 * targets over the list of links alone, without touching the disk.
 */
#include "tools/seal/Seal.h"

namespace lumaret::seal
{
namespace
{
// Counts the links followed for one target, nested ones included: the 40th still passes and the
// 41st is called a loop. This also bounds how deep resolve can recurse.
constexpr int maxLinkHops = 40;
constexpr std::size_t maxTargetLength = 1024; // the longest path macOS accepts

// Changes A to Z only. The bytes of a UTF-8 letter such as É stay as they are, so names with such
// letters still differ by case.
std::string lowerAscii(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

// where holds the lower-cased path of every folder from the top down to the current one, so that
// the current path is where.back() and leaving a folder is pop_back().
void enter(std::vector<std::string>& where, const std::string& part)
{
    where.push_back(where.empty() ? lowerAscii(part) : where.back() + "/" + lowerAscii(part));
}
} // namespace

LinkTree::LinkTree(const std::vector<std::pair<std::string, std::string>>& list)
{
    // The keys are lower-cased because resolve looks them up by the paths that enter builds, which
    // are lower-cased too. Targets keep their case until they are walked.
    for (const auto& [path, target] : list)
        links.emplace(lowerAscii(path), target);
}

bool LinkTree::isLink(const std::string& path) const
{
    return links.count(lowerAscii(path)) > 0;
}

// Walks target from the folder `where`, replacing every link of the tree met on the way by its
// own target, as the kernel would. False (with why) as soon as the walk leaves the tree.
bool LinkTree::resolve(std::vector<std::string>& where, const std::string& target, int& hops,
                       std::string& why) const
{
    if (target.empty())
    {
        why = "is empty";
        return false;
    }
    if (target.front() == '/')
    {
        why = "is absolute";
        return false;
    }
    if (target.size() > maxTargetLength)
    {
        why = "is too long";
        return false;
    }
    // From the folder "a", the target "../b/./c" empties where, enters "b", skips the dot and ends
    // at "b/c". Doubled and trailing slashes give empty parts, which are skipped.
    std::size_t start = 0;
    while (start <= target.size())
    {
        auto end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        const auto part = target.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            // Already at the top, so one more step up is refused even if later parts would lead
            // back inside.
            if (where.empty())
            {
                why = "leaves the tree";
                return false;
            }
            where.pop_back();
            continue;
        }
        enter(where, part);
        // A name that is not a link is taken as an ordinary folder or file; whether it exists is
        // not asked.
        const auto link = links.find(where.back());
        // The link's name comes off again because its target starts from the folder holding it.
        // The nested walk leaves where at the destination, and this loop carries on from there
        // with the remaining parts.
        if (link != links.end())
        {
            if (++hops > maxLinkHops)
            {
                why = "loops";
                return false;
            }
            where.pop_back();
            if (!resolve(where, link->second, hops, why))
                return false;
        }
    }
    return true;
}

std::string LinkTree::whyOutside(const std::string& linkPath, const std::string& target) const
{
    // For "lib/x/link" this builds "lib", "lib/x" and "lib/x/link", and then drops the last. These
    // folders are taken as written, not looked up as links.
    std::vector<std::string> where;
    std::size_t start = 0;
    while (start < linkPath.size())
    {
        auto end = linkPath.find('/', start);
        if (end == std::string::npos)
            end = linkPath.size();
        if (end > start)
            enter(where, linkPath.substr(start, end - start));
        start = end + 1;
    }
    if (!where.empty())
        where.pop_back(); // the link's own name: its target is read from the folder holding it

    int hops = 0;
    std::string why;
    // An empty answer can stand for "inside" because resolve sets a non-empty reason whenever it
    // fails.
    return resolve(where, target, hops, why) ? std::string() : why;
}

namespace
{
Verdict signedBy(const Document& seal)
{
    Verdict verdict;
    verdict.status = Verdict::Status::valid;
    verdict.identifier = seal.identifier;
    verdict.team = teamIdentifier(seal.publicKey);
    return verdict;
}
} // namespace

std::optional<Document> signedSeal(const std::optional<std::string>& sealText, Verdict& verdict)
{
    // Clears what an earlier use may have left, above all in details, to which the code below
    // appends.
    verdict = {};
    // No seal at all has a status of its own; text that is present but does not parse counts as an
    // invalid signature.
    if (!sealText)
    {
        verdict.status = Verdict::Status::notSigned;
        verdict.reason = "code object is not signed at all";
        return std::nullopt;
    }

    std::string why;
    auto document = parse(*sealText, &why);
    if (!document || !signatureValid(*document))
    {
        verdict.status = Verdict::Status::invalidSignature;
        verdict.reason = "invalid signature (code or signature have been modified)";
        // parse explains itself in why; if it succeeded, the signature check is what failed.
        verdict.details.push_back(document ? "the seal was not signed by the key it names" : why);
        return std::nullopt;
    }
    verdict = signedBy(*document);
    return document;
}

Verdict verifySeal(const std::optional<std::string>& sealText, const std::vector<Entry>& actual,
                   std::string_view plistIdentifier)
{
    Verdict verdict;
    const auto document = signedSeal(sealText, verdict);
    return document ? verifySeal(*document, actual, plistIdentifier) : verdict;
}

// Does not check the signature: the overload above has signedSeal do so before it calls this one,
// and any other caller must see to it first.
Verdict verifySeal(const Document& seal, const std::vector<Entry>& actual, std::string_view plistIdentifier)
{
    // Starts out valid, and keeps the identifier and team in the failing verdicts too.
    auto verdict = signedBy(seal);
    // An empty plistIdentifier skips this comparison.
    if (!plistIdentifier.empty() && plistIdentifier != seal.identifier)
    {
        verdict.status = Verdict::Status::invalidSignature;
        verdict.reason = "invalid Info.plist (plist or signature have been modified)";
        verdict.details.push_back("the seal names " + seal.identifier);
        return verdict;
    }

    // Both lists are sorted by path: one merge finds every difference.
    const auto& sealed = seal.entries;
    // With a, b, d sealed and b, c, d found, this reports a as missing and c as added, and
    // compares b and d. actual must be in the same byte order as sign's sort, or one file could be
    // reported both missing and added.
    std::size_t s = 0, a = 0;
    while (s < sealed.size() || a < actual.size())
    {
        // The end of actual is tested before it is indexed; once it is used up, the loop's
        // condition guarantees that a sealed entry is left.
        if (a == actual.size() || (s < sealed.size() && sealed[s].path < actual[a].path))
            verdict.details.push_back("file missing: " + sealed[s++].path);
        else if (s == sealed.size() || actual[a].path < sealed[s].path)
            verdict.details.push_back("file added: " + actual[a++].path);
        else
        {
            if (sealed[s] != actual[a])
                verdict.details.push_back("file modified: " + actual[a].path);
            ++s;
            ++a;
        }
    }
    if (!verdict.details.empty())
    {
        verdict.status = Verdict::Status::resourcesChanged;
        verdict.reason = "a sealed resource is missing or invalid";
        return verdict;
    }

    std::vector<std::pair<std::string, std::string>> links;
    for (const auto& entry : actual)
        if (entry.kind == Entry::Kind::link)
            links.emplace_back(entry.path, entry.target);
    // Holds all the links before the first is judged, since one may lead through another: with a
    // to "b/x" and b to "../out", a leaves the tree by way of b.
    const LinkTree tree(links);
    for (const auto& [path, target] : links)
        if (!tree.whyOutside(path, target).empty())
            verdict.details.push_back("invalid destination for symbolic link: " + path);
    if (!verdict.details.empty())
    {
        verdict.status = Verdict::Status::resourcesChanged;
        verdict.reason = "invalid destination for symbolic link in bundle";
        return verdict;
    }

    verdict.status = Verdict::Status::valid;
    return verdict;
}
} // namespace lumaret::seal
