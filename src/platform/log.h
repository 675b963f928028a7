#pragma once

#include <QString>

#include <functional>

namespace dayloom {

// Writes one diagnostic line to standard output and flushes it. Safe from any thread.
void logLine(const QString& line);

// Redirects log lines to `sink` while the object lives (tests capture the lines this way).
// Only one redirection is active at a time; the previous one comes back on destruction.
class LogRedirect {
public:
    explicit LogRedirect(std::function<void(const QString&)> sink);
    ~LogRedirect();
    LogRedirect(const LogRedirect&) = delete;
    LogRedirect& operator=(const LogRedirect&) = delete;

private:
    std::function<void(const QString&)> previous_;
};

}  // namespace dayloom
