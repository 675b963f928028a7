/*
 * Covers how the test camera is chosen from the command line and the environment. Each helper
 * follows the same sequence on a fresh QCommandLineParser: addTestCameraOption registers the
 * options, and withTestCameraValue rewrites the arguments before parse. Then requestedTestCamera
 * or requestedTestCameraFormat turns the result into a picture or a frame format, or fills in an
 * error text. Tests set the DAYLOOM_TEST_CAMERA and DAYLOOM_TEST_CAMERA_FORMAT variables, and the
 * fixture's destructor clears both. Some cases also launch the built app on the offscreen platform
 * to check its exit code, standard error and help output.
 */
#include "app/test_camera_option.h"

#include "platform/test_camera_backend.h"
#include "support/process_runner.h"
#include "support/temp_home.h"

#include <QImage>

#include <variant>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

class TestCameraOptionTest : public TempHomeTest {
protected:
    // The environment is shared by the whole test process, so a variable left set here would
    // change what the next test's parser reads.
    ~TestCameraOptionTest() override
    {
        qunsetenv("DAYLOOM_TEST_CAMERA");
        qunsetenv("DAYLOOM_TEST_CAMERA_FORMAT");
    }

    // The frame format asked for by `arguments`, or the error.
    std::variant<CameraFrameFormat, QString> requestedFormat(const QStringList& arguments)
    {
        QCommandLineParser parser;
        addTestCameraOption(parser);
        // QCommandLineParser::parse treats the first element as the program name, so one is
        // prepended. A failed parse prints the parser's own error text.
        EXPECT_TRUE(parser.parse(withTestCameraValue(QStringList{QStringLiteral("dayloom")} + arguments)))
            << parser.errorText().toStdString();
        QString error;
        // Only one of the two outcomes is returned: the format when one is given, otherwise the
        // error that was filled in.
        const std::optional<CameraFrameFormat> format = requestedTestCameraFormat(parser, &error);
        if (format)
            return *format;
        return error;
    }

    // The test camera asked for by `arguments` (after the program name), its picture's size.
    std::optional<QSize> requested(const QStringList& arguments, QString* error = nullptr)
    {
        QCommandLineParser parser;
        addTestCameraOption(parser);
        EXPECT_TRUE(parser.parse(withTestCameraValue(QStringList{QStringLiteral("dayloom")} + arguments)))
            << parser.errorText().toStdString();
        QString reason;
        // A null picture means either that no test camera was asked for or that the picture could
        // not be loaded; `reason` is what tells these apart.
        const TestCameraPicturePtr picture = requestedTestCamera(parser, &reason);
        if (error)
            *error = reason;
        // The still's size identifies which picture was chosen: the built-in pattern has
        // TestCameraBackend::kPatternSize, and a file keeps its own size.
        return picture ? std::optional<QSize>(picture->still.size()) : std::nullopt;
    }

    QString picture()
    {
        const QString path = home.filePath(QStringLiteral("me.png"));
        // A 300 × 400 portrait picture, so a result of QSize(300, 400) can only have come from
        // this file.
        QImage image(300, 400, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

}  // namespace

TEST_F(TestCameraOptionTest, BareOptionGivesThePatternAndAValueGivesThePicture)
{
    // No option and no environment variable means no test camera at all. A bare option gives the
    // pattern, and a value gives that file's picture.
    EXPECT_EQ(requested({}), std::nullopt);
    EXPECT_EQ(requested({QStringLiteral("--test-camera")}), TestCameraBackend::kPatternSize);
    EXPECT_EQ(requested({QStringLiteral("--test-camera=") + picture()}), QSize(300, 400));
    // Only options are rewritten: a bare word after "--" stays an argument.
    EXPECT_EQ(withTestCameraValue({QStringLiteral("dayloom"), QStringLiteral("--"), QStringLiteral("--test-camera")}),
              (QStringList{QStringLiteral("dayloom"), QStringLiteral("--"), QStringLiteral("--test-camera")}));
}

TEST_F(TestCameraOptionTest, EnvironmentNamesThePictureAndTheOptionWins)
{
    // With only the environment variable set, its file is used. A bare --test-camera still gives
    // the pattern, so the option overrides the variable.
    qputenv("DAYLOOM_TEST_CAMERA", picture().toUtf8());
    EXPECT_EQ(requested({}), QSize(300, 400));
    EXPECT_EQ(requested({QStringLiteral("--test-camera")}), TestCameraBackend::kPatternSize);
}

TEST_F(TestCameraOptionTest, FormatComesFromTheOptionOrTheEnvironment)
{
    using Result = std::variant<CameraFrameFormat, QString>;
    struct Case {
        const char* environment;  // null: unset
        QStringList arguments;
        Result expected;
    };
    // The same message is expected whether the unknown name comes from the option or from the
    // environment.
    const QString unknown = QStringLiteral("Unknown test camera format \"bgr\" (yuyv, nv12, mjpeg or rgb)");
    // Rows in order: without a format, --test-camera gives Rgb. The value is read without regard
    // to case ("NV12" gives Nv12) and may be passed as a separate argument. An option value beats
    // the environment's "mjpeg". An unknown name is an error from either source.
    const QList<Case> cases{
        {nullptr, {QStringLiteral("--test-camera")}, CameraFrameFormat::Rgb},
        {nullptr, {QStringLiteral("--test-camera"), QStringLiteral("--test-camera-format=yuyv")}, CameraFrameFormat::Yuyv},
        {nullptr, {QStringLiteral("--test-camera-format=NV12")}, CameraFrameFormat::Nv12},
        {nullptr, {QStringLiteral("--test-camera-format"), QStringLiteral("mjpeg")}, CameraFrameFormat::Mjpeg},
        {nullptr, {QStringLiteral("--test-camera-format=rgb")}, CameraFrameFormat::Rgb},
        {"mjpeg", {}, CameraFrameFormat::Mjpeg},
        {"mjpeg", {QStringLiteral("--test-camera-format=nv12")}, CameraFrameFormat::Nv12},
        {nullptr, {QStringLiteral("--test-camera-format=bgr")}, unknown},
        {"bgr", {}, unknown},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString() + " env " + (row.environment ? row.environment : "-"));
        // Each row sets or clears the variable itself, so no row inherits the previous row's
        // value.
        if (row.environment)
            qputenv("DAYLOOM_TEST_CAMERA_FORMAT", row.environment);
        else
            qunsetenv("DAYLOOM_TEST_CAMERA_FORMAT");
        EXPECT_EQ(requestedFormat(row.arguments), row.expected);
    }

    // The real program must reject the unknown format: it exits with 1 and names the bad value on
    // standard error. The offscreen platform lets it run without a display, within a 20 000 ms
    // limit.
    const ProcessResult run = runProgram(QStringLiteral(DAYLOOM_APP_PATH),
                                         {QStringLiteral("--test-camera"), QStringLiteral("--test-camera-format=bgr")},
                                         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, 20000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("bgr"))) << run.err.toStdString();
}

TEST_F(TestCameraOptionTest, AnUnreadablePictureIsAnError)
{
    QString error;
    // A picture path that does not exist gives no camera, and the error text names the file.
    EXPECT_EQ(requested({QStringLiteral("--test-camera=") + home.filePath(QStringLiteral("none.jpg"))}, &error),
              std::nullopt);
    EXPECT_TRUE(error.contains(QStringLiteral("none.jpg"))) << error.toStdString();

    // The app refuses to start on the same missing picture, with exit code 1 and the file name on
    // standard error.
    const ProcessResult run = runProgram(QStringLiteral(DAYLOOM_APP_PATH),
                                         {QStringLiteral("--test-camera=") + home.filePath(QStringLiteral("none.jpg"))},
                                         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, 20000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("none.jpg"))) << run.err.toStdString();
}

TEST_F(TestCameraOptionTest, HelpMentionsTheTestCamera)
{
    const ProcessResult help = runProgram(QStringLiteral(DAYLOOM_APP_PATH), {QStringLiteral("--help")},
                                          {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, 20000);
    EXPECT_EQ(help.exitCode, 0);
    // filter matches substrings, so a line about --test-camera-format would also pass this check;
    // the format option gets its own check below.
    EXPECT_GE(help.out.filter(QStringLiteral("--test-camera")).size(), 1) << help.out.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(help.out.filter(QStringLiteral("Dayloom Test Camera")).size(), 1);
    EXPECT_GE(help.out.filter(QStringLiteral("--test-camera-format")).size(), 1);
}
