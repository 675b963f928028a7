/*
 * Reads a written video back for tests in two passes. boxesOf walks the raw MP4 box headers by
 * hand. probeVideo then opens the file with libavformat and takes the first video stream. It
 * copies that stream's codec, profile, tag, size, pixel format and time base into a VideoProbe,
 * and reads every one of its packets to collect presentation times. When asked, it also feeds the
 * packets to a decoder and turns each decoded frame into an RGB32 QImage through toImage. Every
 * early return still hands back the probe as filled so far, and opened turns true only once a
 * video stream is found.
 */
#include "video_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace dayloom::test {
namespace {

// Lists the four-character types of the top-level boxes by hopping from header to header. Each
// header is a 32-bit big-endian size followed by the type, and the size covers the whole box, so
// offset + size is the next header. A file that cannot be opened gives an empty list.
QStringList boxesOf(const QString& path)
{
    QStringList boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    qint64 offset = 0;
    while (offset + 8 <= file.size()) {
        file.seek(offset);
        // Sixteen bytes are read so that a 64-bit size after the type is at hand; a plain header
        // needs only eight.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        boxes << QString::fromLatin1(header.mid(4, 4));
        // A size of 1 means the real size is the 64-bit field after the type. A size of 0 means
        // the box runs to the end of the file, so no box follows it.
        if (size == 1 && header.size() >= 16)
            size = qFromBigEndian<quint64>(header.constData() + 8);
        else if (size == 0)
            break;
        // A size below the 8-byte header cannot be advanced over. Size 1 with a truncated header
        // is one such case, and it would move the offset by a single byte into the middle of the
        // box, so the walk stops.
        if (size < 8)
            break;
        offset += qint64(size);
    }
    return boxes;
}

// Returns a QImage of the frame's size in RGB32, converted from any pixel format swscale knows, or
// a null image when the converter or the padded buffer cannot be made.
QImage toImage(const AVFrame* frame)
{
    // swscale may write whole vector blocks past the end of a row, so it writes into a padded
    // FFmpeg frame and the rows are copied out.
    AVFrame* rgb = av_frame_alloc();
    rgb->format = AV_PIX_FMT_0RGB32;
    rgb->width = frame->width;
    rgb->height = frame->height;
    SwsContext* converter = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_0RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    QImage image;
    if (converter && av_frame_get_buffer(rgb, 0) >= 0) {
        // Reads the source as BT.709 with limited range (0) and writes full-range RGB (1).
        // Brightness 0 and contrast and saturation of 1 << 16, which is one in 16.16 fixed point,
        // leave the picture unchanged.
        sws_setColorspaceDetails(converter, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                 1, 0, 1 << 16, 1 << 16);
        sws_scale(converter, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
        // Only width * 4 bytes of each row are copied, so the padding that rgb->linesize may add
        // after the visible pixels stays behind.
        image = QImage(frame->width, frame->height, QImage::Format_RGB32);
        for (int y = 0; y < frame->height; ++y)
            memcpy(image.scanLine(y), rgb->data[0] + y * rgb->linesize[0], size_t(frame->width) * 4);
    }
    // Both release calls accept a null pointer, so the path where conversion could not start needs
    // no separate cleanup.
    sws_freeContext(converter);
    av_frame_free(&rgb);
    return image;
}

}  // namespace

VideoProbe probeVideo(const QString& path, bool decodeFrames)
{
    VideoProbe probe;
    // The box list comes from the raw bytes, so it is filled even when FFmpeg cannot open or parse
    // the file.
    probe.topLevelBoxes = boxesOf(path);
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0)
        return probe;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return probe;
    }
    int videoIndex = -1;
    // Only the first video stream is probed; a later video stream is neither read nor counted,
    // while every audio stream adds to audioStreams.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0)
            videoIndex = int(i);
        else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO)
            ++probe.audioStreams;
    }
    if (videoIndex < 0) {
        avformat_close_input(&format);
        return probe;
    }
    probe.opened = true;
    const AVStream* stream = format->streams[videoIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    probe.codecName = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
    probe.profile = parameters->profile;
    const uint32_t tag = parameters->codec_tag;
    // The codec tag keeps its first character in the lowest byte, so the bytes are taken low to
    // high; a tag whose bytes are 'a','v','c','1' from the bottom reads back as "avc1".
    const char tagText[4] = {char(tag & 0xff), char((tag >> 8) & 0xff), char((tag >> 16) & 0xff),
                             char((tag >> 24) & 0xff)};
    probe.codecTag = QString::fromLatin1(tagText, 4);
    probe.width = parameters->width;
    probe.height = parameters->height;
    // A pixel format FFmpeg has no name for leaves pixelFormat empty.
    if (const char* name = av_get_pix_fmt_name(AVPixelFormat(parameters->format)))
        probe.pixelFormat = QString::fromUtf8(name);
    probe.timeBaseNum = stream->time_base.num;
    probe.timeBaseDen = stream->time_base.den;

    AVCodecContext* decoder = nullptr;
    // If no decoder exists or it fails to open, decoder stays null. The loop below then only
    // collects presentation times, so frames stays empty and no error is reported.
    if (decodeFrames) {
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (decoder && (avcodec_parameters_to_context(decoder, parameters) < 0 || avcodec_open2(decoder, codec, nullptr) < 0))
            avcodec_free_context(&decoder);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame the decoder has ready. One packet may yield none or several, because the
    // decoder holds frames back for reordering.
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            probe.frames.push_back(toImage(frame));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == videoIndex) {
            // Times are taken from packets in file order, which for reordered streams is decode
            // order; the sort below puts them in display order.
            probe.presentationTimes.push_back(packet->pts);
            if (decoder && avcodec_send_packet(decoder, packet) >= 0)
                receive();
        }
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining, which releases the frames it still holds.
    // Without it, the last frames of a short or reordered stream would be missing from frames.
    if (decoder && avcodec_send_packet(decoder, nullptr) >= 0)
        receive();
    std::sort(probe.presentationTimes.begin(), probe.presentationTimes.end());
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return probe;
}

}  // namespace dayloom::test
