// SHA-256 through the system's crypto library, which uses the processor's
// SHA instructions where it has them: about ten times the speed of Qt's own
// digest, so that hashing keeps up with a drive's read and write rates.
#pragma once

#include <QByteArray>

#include <cstddef>

namespace corvana::app {

class Sha256Hash {
public:
    Sha256Hash();
    ~Sha256Hash();
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;

    void Add(const void* data, std::size_t bytes);
    // The digest of everything added since the last result; starts again.
    QByteArray Result();

private:
    void* context_;  // EVP_MD_CTX
};

}  // namespace corvana::app
