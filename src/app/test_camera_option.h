#pragma once

#include "platform/test_camera_backend.h"

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace dayloom {

// `--test-camera[=IMAGE]` and the environment variable DAYLOOM_TEST_CAMERA=IMAGE: the built-in
// test camera joins the system's cameras, so the daily flow works without a webcam (see
// test_camera_backend.h). `--test-camera-format=yuyv|nv12|mjpeg|rgb` (or
// DAYLOOM_TEST_CAMERA_FORMAT) picks the pixel format its frames come in, as webcams differ.
void addTestCameraOption(QCommandLineParser& parser);

// The arguments with a bare `--test-camera` given its (empty) value, since a parser option
// either always or never takes one.
QStringList withTestCameraValue(QStringList arguments);

// The picture of the test camera the processed arguments or the environment ask for; null when
// none is asked for, or, with the reason in *error, when the picture cannot be read.
TestCameraPicturePtr requestedTestCamera(const QCommandLineParser& parser, QString* error);

// The pixel format the test camera is asked to deliver (RGB when none is asked for); none, with
// the reason in *error, for a name that is not a format. The option wins over the environment.
std::optional<CameraFrameFormat> requestedTestCameraFormat(const QCommandLineParser& parser, QString* error);

// Makes the application's cameras: the system's, with the test camera seeing `picture` added
// after them (it is a front camera, so it is the one picked first), delivering `format`.
CameraBackendFactory withSystemCameras(TestCameraPicturePtr picture, CameraFrameFormat format = CameraFrameFormat::Rgb);

}  // namespace dayloom
