#include "platform/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/atomic_file.h"
#include "platform/log.h"

#include <QFile>

#include <cstdarg>
#include <mutex>

namespace dayloom {

namespace {

// The last error message FFmpeg wrote on this thread: it often says what an error code cannot
// ("pts (0) < dts (1) in stream 0" behind "Invalid argument").
thread_local QString lastLibraryMessage;

void keepLibraryErrors(void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    lastLibraryMessage = QString::fromUtf8(line).trimmed();
}

// FFmpeg's description of `code`, with the message it wrote about it when there is one.
QString ffmpegError(int code)
{
    // A failed write of the video file is said the way every other failed write is.
    if (code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EROFS) || code == AVERROR(EIO)) {
        lastLibraryMessage.clear();
        return fileErrorText(AVUNERROR(code));
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    QString description = QString::fromUtf8(text);
    if (!lastLibraryMessage.isEmpty())
        description += QStringLiteral(" (%1)").arg(lastLibraryMessage);
    lastLibraryMessage.clear();
    return description;
}

// FFmpeg's errors go into our own log lines with the failure they explain, not loose to stderr;
// its chatter below errors is dropped.
void routeLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(&keepLibraryErrors);
    });
}

// Every failure is written to the log with its full description, then returned to the caller.
bool fail(QString* error, const QString& description)
{
    *error = description;
    logLine(QStringLiteral("Error writing video: ") + description);
    return false;
}

// Seconds between forced key frames: a long montage stays quick to scrub.
constexpr int kKeyFrameSeconds = 2;
constexpr const char* kPreset = kVideoEncoderPreset;
// libx265 reports no reordering depth to FFmpeg; the B-frame pyramid that its presets use (and
// that is set explicitly below, so it holds whatever the preset) delays decoding by two frames.
const QByteArray kHevcParameters = QByteArray("log-level=error:") + kHevcEncoderParameters;
constexpr int kHevcReorderDelay = 2;
// The rows of each frame that go through a padded copy on their way to swscale (see appendFrame).
constexpr int kStagedRows = 2;

}  // namespace

struct VideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    SwsContext* converter = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* staging = nullptr;  // the last 32-bit rows of a frame, in a buffer padded as swscale needs
    AVPacket* packet = nullptr;
    VideoWriterSettings settings;
    bool headerWritten = false;
    bool finished = false;
    int framesAppended = 0;
    // Frames by which decoding runs ahead of presentation; decode times are counted here.
    int reorderDelay = 0;
    int64_t packetsWritten = 0;

    ~State()
    {
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&encoder);
        sws_freeContext(converter);
        av_frame_free(&frame);
        av_frame_free(&staging);
        av_packet_free(&packet);
    }

    // The muxer reports a failed write of the file with a code of its own; the file's own error,
    // when it has one, says what happened (a full disk, a read-only device).
    int fileError(int result) const
    {
        return format && format->pb && format->pb->error < 0 ? format->pb->error : result;
    }

    // Writes every packet the encoder has ready; AVERROR(EAGAIN) and AVERROR_EOF end the drain.
    int drain()
    {
        for (;;) {
            int result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return 0;
            if (result < 0)
                return result;
            if (packet->duration == 0)
                packet->duration = 1;
            // Frame times are 0, 1, 2, … so the k-th packet in decode order decodes at k minus
            // the reordering delay. libx265 leaves its own decode time unset in a video shorter
            // than that delay, which the muxer then refuses; this is the value it gives otherwise.
            packet->dts = packetsWritten++ - reorderDelay;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            result = av_interleaved_write_frame(format, packet);  // takes the packet's data
            if (result < 0)
                return fileError(result);
        }
    }
};

VideoWriter::VideoWriter() : d(std::make_unique<State>()) {}
VideoWriter::~VideoWriter() = default;

std::unique_ptr<VideoWriter> VideoWriter::create(const QString& path, QString* error)
{
    routeLibraryMessages();
    lastLibraryMessage.clear();
    std::unique_ptr<VideoWriter> writer(new VideoWriter);
    const QByteArray file = QFile::encodeName(path);
    int result = avformat_alloc_output_context2(&writer->d->format, nullptr, "mp4", file.constData());
    if (result < 0 || !writer->d->format) {
        fail(error, QStringLiteral("Cannot create a video file at %1: %2").arg(path, ffmpegError(result)));
        return nullptr;
    }
    result = avio_open(&writer->d->format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (result < 0) {
        fail(error, QStringLiteral("Cannot create a video file at %1: %2").arg(path, ffmpegError(result)));
        return nullptr;
    }
    writer->d->settings.path = path;
    return writer;
}

bool VideoWriter::addVideoInput(const VideoWriterSettings& settings, QString* error)
{
    lastLibraryMessage.clear();
    State& s = *d;
    if (s.encoder) {
        return fail(error, QStringLiteral("The video track was already added"));
    }
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.fps <= 0 || settings.averageBitRate <= 0) {
        return fail(error, QStringLiteral("Unusable video settings %1×%2 at %3 fps")
                     .arg(settings.width)
                     .arg(settings.height)
                     .arg(settings.fps));
    }
    const bool hevc = settings.codec == VideoCodec::HEVC;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!codec) {
        return fail(error, QStringLiteral("The %1 encoder is not available").arg(hevc ? "libx265" : "libx264"));
    }
    s.encoder = avcodec_alloc_context3(codec);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    s.staging = av_frame_alloc();
    if (!s.encoder || !s.packet || !s.frame || !s.staging) {
        return fail(error, ffmpegError(AVERROR(ENOMEM)));
    }
    AVCodecContext* c = s.encoder;
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, settings.fps};
    c->framerate = AVRational{settings.fps, 1};
    c->bit_rate = settings.averageBitRate;
    c->gop_size = settings.fps * kKeyFrameSeconds;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->thread_count = 0;  // the encoder's own choice for this machine
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (hevc) {
        av_dict_set(&options, "preset", kPreset, 0);
        av_dict_set(&options, "x265-params", kHevcParameters.constData(), 0);
        c->codec_tag = MKTAG('h', 'v', 'c', '1');
    } else {
        c->profile = FF_PROFILE_H264_HIGH;
        av_dict_set(&options, "profile", "high", 0);
        av_dict_set(&options, "preset", kPreset, 0);
    }
    int result = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        return fail(error, QStringLiteral("Cannot open the video encoder: %1").arg(ffmpegError(result)));
    }

    s.reorderDelay = hevc ? kHevcReorderDelay : c->has_b_frames;

    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.stream) {
        return fail(error, ffmpegError(AVERROR(ENOMEM)));
    }
    s.stream->time_base = c->time_base;
    s.stream->avg_frame_rate = c->framerate;
    result = avcodec_parameters_from_context(s.stream->codecpar, c);
    if (result < 0) {
        return fail(error, ffmpegError(result));
    }
    if (hevc)
        s.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    s.frame->format = c->pix_fmt;
    s.frame->width = c->width;
    s.frame->height = c->height;
    s.frame->color_range = c->color_range;
    s.frame->colorspace = c->colorspace;
    s.frame->color_primaries = c->color_primaries;
    s.frame->color_trc = c->color_trc;
    result = av_frame_get_buffer(s.frame, 0);
    if (result >= 0) {
        s.staging->format = AV_PIX_FMT_0RGB32;
        s.staging->width = c->width;
        s.staging->height = kStagedRows;
        result = av_frame_get_buffer(s.staging, 0);
    }
    if (result < 0) {
        return fail(error, ffmpegError(result));
    }
    // 32-bit frames are 0xAARRGGBB words in native byte order; the alpha byte is ignored.
    s.converter = sws_getContext(c->width, c->height, AV_PIX_FMT_0RGB32, c->width, c->height, AV_PIX_FMT_YUV420P,
                                 SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (!s.converter) {
        return fail(error, QStringLiteral("Cannot convert frames to yuv420p"));
    }
    sws_setColorspaceDetails(s.converter, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
    s.settings.width = settings.width;
    s.settings.height = settings.height;
    s.settings.fps = settings.fps;
    s.settings.codec = settings.codec;
    s.settings.averageBitRate = settings.averageBitRate;
    return true;
}

bool VideoWriter::startWriting(QString* error)
{
    lastLibraryMessage.clear();
    State& s = *d;
    if (!s.stream || s.headerWritten) {
        return fail(error, QStringLiteral("The video track is not ready"));
    }
    AVDictionary* options = nullptr;
    // The index goes to the front so players and browsers can start before the whole file is
    // read; the track's time scale is the frame rate itself, so frame k sits at exactly k/fps.
    av_dict_set(&options, "movflags", "+faststart", 0);
    av_dict_set_int(&options, "video_track_timescale", s.settings.fps, 0);
    const int result = s.fileError(avformat_write_header(s.format, &options));
    av_dict_free(&options);
    if (result < 0) {
        return fail(error, ffmpegError(result));
    }
    s.headerWritten = true;
    return true;
}

bool VideoWriter::appendFrame(const QImage& frame, QString* error)
{
    lastLibraryMessage.clear();
    State& s = *d;
    if (!s.headerWritten || s.finished) {
        return fail(error, QStringLiteral("The video writer is not writing"));
    }
    if (frame.size() != QSize(s.settings.width, s.settings.height) || frame.depth() != 32) {
        return fail(error, QStringLiteral("Frame of %1×%2 does not fit the %3×%4 video")
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(s.settings.width)
                     .arg(s.settings.height));
    }
    // The encoder may still hold the previous picture; give the frame fresh buffers if so.
    int result = av_frame_make_writable(s.frame);
    if (result < 0) {
        return fail(error, ffmpegError(result));
    }
    // swscale reads whole vector blocks, possibly past the end of a row. Inside the image that
    // only reaches into the next row, so all rows but the last pair (whole rows of chroma) are
    // read where they are; an image's own buffer has no room behind its end, so the last pair
    // goes through the padded staging rows. A copy of the whole frame cost more than converting it.
    const int direct = frame.height() - kStagedRows;
    const uint8_t* const planes[4] = {frame.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(frame.bytesPerLine()), 0, 0, 0};
    if (direct > 0)
        sws_scale(s.converter, planes, strides, 0, direct, s.frame->data, s.frame->linesize);
    av_image_copy_plane(s.staging->data[0], s.staging->linesize[0], frame.constScanLine(direct),
                        int(frame.bytesPerLine()), frame.width() * 4, kStagedRows);
    sws_scale(s.converter, s.staging->data, s.staging->linesize, direct, kStagedRows, s.frame->data,
              s.frame->linesize);
    s.frame->pts = s.framesAppended;
    result = avcodec_send_frame(s.encoder, s.frame);
    if (result >= 0)
        result = s.drain();
    if (result < 0) {
        return fail(error, ffmpegError(result));
    }
    ++s.framesAppended;
    return true;
}

int VideoWriter::framesAppended() const
{
    return d->framesAppended;
}

bool VideoWriter::finish(QString* error)
{
    lastLibraryMessage.clear();
    State& s = *d;
    if (!s.headerWritten || s.finished) {
        return fail(error, QStringLiteral("The video writer is not writing"));
    }
    s.finished = true;
    int result = avcodec_send_frame(s.encoder, nullptr);
    if (result >= 0)
        result = s.drain();
    if (result >= 0)
        result = av_write_trailer(s.format);
    result = s.fileError(result);
    const int closed = avio_closep(&s.format->pb);
    if (result >= 0)
        result = closed;
    if (result < 0) {
        return fail(error, ffmpegError(result));
    }
    return true;
}

}  // namespace dayloom
