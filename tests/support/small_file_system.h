#pragma once

#include <QString>
#include <QTemporaryDir>

namespace dayloom::test {

// A small tmpfs mounted on a temporary folder while it lives: a real file system that can be
// filled to the last byte. Mounting needs root (as in CI) and a kernel that allows it here;
// isMounted() says whether it worked, so tests fall back to an injected failure otherwise.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes = 256 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // Takes every byte still free with a filler file (which fill() removes first when called again).
    void fill();
    // Frees the filler's space.
    void makeRoom();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

}  // namespace dayloom::test
