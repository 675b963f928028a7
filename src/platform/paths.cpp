/*
 * Locates the user's standard folders, falling back to fixed names under home when Qt reports
 * none, and converts file names between system bytes and QString without loss. decodeFileName
 * walks the bytes with utf8SequenceLength, decoding valid runs as UTF-8 and turning each stray
 * byte into a lone surrogate; encodeFileName finds those surrogates with isEscapedByte and writes
 * their bytes back. canonicalFilePath sends a name through both, so realpath sees its real bytes.
 */
#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cstdlib>
#include <memory>

namespace dayloom {
namespace {

constexpr char16_t kEscapedBytes = 0xDC00;

// The length of the valid UTF-8 sequence that starts at `i`, or 0 when none does (Unicode's
// table of well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF).
qsizetype utf8SequenceLength(const QByteArray& bytes, qsizetype i)
{
    // Bytes past the end read as 0, below every continuation range, so a sequence cut short by the
    // end of the name gives 0.
    const auto at = [&](qsizetype k) { return i + k < bytes.size() ? uchar(bytes[i + k]) : 0; };
    const uchar lead = at(0);
    uchar low = 0x80, high = 0xBF;  // the range of the second byte
    qsizetype length = 0;
    if (lead < 0x80)
        return 1;
    // For example, lead 0xE0 accepts only a second byte of 0xA0..0xBF, and lead 0xED only
    // 0x80..0x9F; later bytes are checked against 0x80..0xBF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    if (at(1) < low || at(1) > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (at(k) < 0x80 || at(k) > 0xBF)
            return 0;
    }
    return length;
}

// Only U+DC80..U+DCFF count, the range decodeFileName makes from bytes 0x80..0xFF; such a unit
// right after a high surrogate is half of a valid pair and stays text.
bool isEscapedByte(const QString& name, qsizetype i)
{
    const char16_t c = name[i].unicode();
    return c >= kEscapedBytes + 0x80 && c <= kEscapedBytes + 0xFF && !(i > 0 && name[i - 1].isHighSurrogate());
}

}  // namespace

QString documentsDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral("Documents"));
    QDir().mkpath(path);
    return path;
}

QString picturesDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral("Pictures"));
    return path;
}

QString videosDirectory()
{
    // The session's variable first, as xdg-user-dir reads it; Qt reads only user-dirs.dirs.
    const QString fromSession = qEnvironmentVariable("XDG_VIDEOS_DIR");
    // An unset or relative value fails isAbsolutePath and falls through to Qt's answer.
    if (QDir::isAbsolutePath(fromSession))
        return QDir::cleanPath(fromSession);
    QString path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral("Videos"));
    return path;
}

QString dayloomVideosDirectory()
{
    return QDir(videosDirectory()).filePath(QStringLiteral("Dayloom"));
}

QString cacheDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(path).filePath(QStringLiteral("dayloom"));
}

QString temporaryDirectory()
{
    return QDir::tempPath();
}

bool isPlainFileName(const QString& name)
{
    // Backslash and NUL are refused as well as '/'.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

QString decodeFileName(const QByteArray& name)
{
    QString result;
    result.reserve(name.size());
    qsizetype run = 0;  // the start of the valid bytes not decoded yet
    const auto decodeRun = [&](qsizetype end) {
        // A decoder of its own for each run, which keeps a byte order mark as text.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        result += utf8.decode(QByteArrayView(name).sliced(run, end - run));
    };
    // For bytes 61 FF 62: 61 is a valid sequence, FF starts none, so "a" is decoded, U+DCFF
    // appended and run moves past FF; the final decodeRun adds "b".
    for (qsizetype i = 0; i < name.size();) {
        if (const qsizetype length = utf8SequenceLength(name, i)) {
            i += length;
            continue;
        }
        decodeRun(i);
        result += QChar(char16_t(kEscapedBytes + uchar(name[i])));
        run = ++i;
    }
    decodeRun(name.size());
    return result;
}

QByteArray encodeFileName(const QString& name)
{
    QByteArray result;
    result.reserve(name.size());
    qsizetype run = 0;  // the start of the text not encoded yet
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscapedByte(name, i))
            continue;
        result += QStringView(name).sliced(run, i - run).toUtf8();
        // Subtracting the offset restores the byte, so U+DCFF becomes 0xFF.
        result += char(name[i].unicode() - kEscapedBytes);
        run = i + 1;
    }
    result += QStringView(name).sliced(run).toUtf8();
    return result;
}

QString canonicalFilePath(const QString& path)
{
    // realpath with a null buffer allocates its result, which the unique_ptr releases with
    // std::free; a null result gives the empty string.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(encodeFileName(path).constData(), nullptr),
                                                               &std::free);
    return resolved ? decodeFileName(QByteArray(resolved.get())) : QString();
}

}  // namespace dayloom
