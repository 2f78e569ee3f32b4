/*
 * Wraps nettle's running SHA-256 context as a TDigest, so a single buffer and pieces fed one after
 * another go through the same code and yield the same text.
 */
#include "Sha256.h"

#include <nettle/sha2.h>

namespace kelvandor {

namespace {

class TSha256 : public TDigest {
public:
    TSha256() { sha256_init(&FContext); }
    void Update(const uint8_t* Data, size_t Size) override { sha256_update(&FContext, Size, Data); }
    std::string Hex() override
    {
        static constexpr char Digits[] = "0123456789abcdef";
        uint8_t digest[SHA256_DIGEST_SIZE];
        // Taking the digest also restarts nettle's context, so a second Hex without a new Update
        // gives the hash of no bytes.
        sha256_digest(&FContext, sizeof digest, digest);
        std::string text;
        for (const uint8_t b : digest) {
            text += Digits[b >> 4];
            text += Digits[b & 15];
        }
        return text;
    }

private:
    sha256_ctx FContext;
};

} // namespace

std::string Sha256Hex(std::span<const uint8_t> Bytes)
{
    TSha256 digest;
    digest.Update(Bytes.data(), Bytes.size());
    return digest.Hex();
}

std::unique_ptr<TDigest> MakeSha256()
{
    return std::make_unique<TSha256>();
}

} // namespace kelvandor
