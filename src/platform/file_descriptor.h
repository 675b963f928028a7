#pragma once

#include <unistd.h>

namespace dayloom {

// A file descriptor owned for its lifetime: closed when it goes. -1 stands for none.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace dayloom
