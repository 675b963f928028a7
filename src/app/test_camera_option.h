#pragma once

#include "platform/test_camera_backend.h"

#include <QCommandLineParser>
#include <QStringList>

namespace dayloom {

// `--test-camera[=IMAGE]` and the environment variable DAYLOOM_TEST_CAMERA=IMAGE: the built-in
// test camera joins the system's cameras, so the daily flow works without a webcam (see
// test_camera_backend.h).
void addTestCameraOption(QCommandLineParser& parser);

// The arguments with a bare `--test-camera` given its (empty) value, since a parser option
// either always or never takes one.
QStringList withTestCameraValue(QStringList arguments);

// The picture of the test camera the processed arguments or the environment ask for; null when
// none is asked for, or, with the reason in *error, when the picture cannot be read.
TestCameraPicturePtr requestedTestCamera(const QCommandLineParser& parser, QString* error);

// Makes the application's cameras: the system's, with the test camera seeing `picture` added
// after them (it is a front camera, so it is the one picked first).
CameraBackendFactory withSystemCameras(TestCameraPicturePtr picture);

}  // namespace dayloom
