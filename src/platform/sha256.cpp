/*
 * Computes SHA-256 through OpenSSL's EVP digest interface: the constructor creates and initialises
 * the context, both addData() overloads feed it, and result() finalises it. Context holds the EVP
 * handle behind a pointer, so sha256.h needs no OpenSSL header.
 */
#include "platform/sha256.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <stdexcept>

namespace dayloom {

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>())
{
    context_->md = EVP_MD_CTX_new();
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(context_->md);
}

void Sha256::addData(const char* data, qsizetype size)
{
    EVP_DigestUpdate(context_->md, data, size_t(size));
}

bool Sha256::addData(QIODevice* device)
{
    // One 1 MiB buffer per call; reading stops at 0 bytes (done) or a negative count (failed), and
    // bytes already added stay in the digest.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = device->read(buffer.data(), buffer.size());
        if (read < 0)
            return false;
        if (read == 0)
            return true;
        addData(buffer.constData(), read);
    }
}

QByteArray Sha256::result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

}  // namespace dayloom
