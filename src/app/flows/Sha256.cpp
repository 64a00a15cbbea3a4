/*
 * Wraps an OpenSSL EVP digest context for SHA-256. The constructor creates the context and starts
 * it, Add feeds bytes into it, and Result finishes the digest and starts the context again, so one
 * object can hash stream after stream.
 */
#include "app/flows/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace corvana::app {

namespace {

EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

void Start(void* context) {
    if (EVP_DigestInit_ex(Context(context), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

}  // namespace

Sha256Hash::Sha256Hash() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    Start(context_);
}

Sha256Hash::~Sha256Hash() { EVP_MD_CTX_free(Context(context_)); }

void Sha256Hash::Add(const void* data, std::size_t bytes) {
    if (bytes > 0) EVP_DigestUpdate(Context(context_), data, bytes);
}

QByteArray Sha256Hash::Result() {
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned length = 0;
    EVP_DigestFinal_ex(Context(context_), reinterpret_cast<unsigned char*>(digest.data()), &length);
    digest.resize(qsizetype(length));
    // Started again here so that the next Add begins a new digest instead of feeding a finalised
    // context.
    Start(context_);
    return digest;
}

}  // namespace corvana::app
