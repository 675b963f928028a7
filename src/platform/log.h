#pragma once

#include <QString>

#include <functional>

namespace dayloom {

// Where log lines go: the application keeps its console log on standard output; dayloom-cli
// sends them to standard error, because its standard output carries only the command's result.
enum class LogStream { StandardOutput, StandardError };

// Chooses the stream for every later line; standard output until set. Call it once, at start.
void setLogStream(LogStream stream);

// Writes one diagnostic line to the log stream and flushes it. Safe from any thread.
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
