/*
 * Log lines pass under one mutex to either a sink installed by LogRedirect or a chosen C stream.
 * Function-local statics hold the mutex, the sink and the stream, so each exists before its first
 * use from any thread.
 */
#include "platform/log.h"

#include <cstdio>
#include <mutex>

namespace dayloom {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(const QString&)>& currentSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

std::FILE*& logStream()
{
    static std::FILE* stream = stdout;
    return stream;
}

}  // namespace

void setLogStream(LogStream stream)
{
    std::lock_guard lock(sinkMutex());
    logStream() = stream == LogStream::StandardError ? stderr : stdout;
}

void logLine(const QString& line)
{
    std::lock_guard lock(sinkMutex());
    // While a sink is set it takes every line in place of the stream; the mutex stays held while
    // it runs, so a sink must not call logLine itself.
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::FILE* stream = logStream();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

LogRedirect::LogRedirect(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(sinkMutex());
    // Redirects nest like a stack: each keeps the sink it replaced and restores it on destruction,
    // so they must be destroyed in reverse order of creation.
    previous_ = std::exchange(currentSink(), std::move(sink));
}

LogRedirect::~LogRedirect()
{
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(previous_);
}

}  // namespace dayloom
