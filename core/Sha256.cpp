#include "core/Sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace lumaret
{
juce::String sha256Of(const juce::File& file)
{
    juce::FileInputStream input(file);
    if (!input.openedOk())
        return {};

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    std::vector<char> block(1 << 20);
    for (;;)
    {
        const int count = input.read(block.data(), (int)block.size());
        if (count < 0 || input.getStatus().failed())
            return {};
        if (count == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.data(), (size_t)count) != 1)
            return {};
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    return juce::String::toHexString(digest, (int)length, 0).toLowerCase();
}
} // namespace lumaret
