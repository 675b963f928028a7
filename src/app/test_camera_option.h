#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <memory>

namespace dayloom {

class CameraBackend;

// `--test-camera[=IMAGE]` and the environment variable DAYLOOM_TEST_CAMERA=IMAGE: the daily flow
// with the built-in test camera instead of the system's cameras (see test_camera_backend.h).
void addTestCameraOption(QCommandLineParser& parser);

// The arguments with a bare `--test-camera` given its (empty) value, since a parser option
// either always or never takes one.
QStringList withTestCameraValue(QStringList arguments);

// The test camera the processed arguments or the environment ask for; null when none is asked
// for, or, with the reason in *error, when its picture cannot be read.
std::shared_ptr<CameraBackend> requestedTestCamera(const QCommandLineParser& parser, QString* error);

}  // namespace dayloom
