#pragma once

#include <QByteArray>

#include <memory>

class QIODevice;

namespace dayloom {

// SHA-256 over OpenSSL, which uses the processor's SHA instructions where it has them: a 100 MB
// file hashes in about a tenth of a second, where Qt's own implementation takes over half a
// second. Not thread-safe; one per thread.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(const char* data, qsizetype size);
    // Reads the rest of `device` into the digest; false when reading failed.
    bool addData(QIODevice* device);
    // The 32-byte digest of everything added.
    QByteArray result();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace dayloom
