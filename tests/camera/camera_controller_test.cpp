/*
 * Drives CameraController through the scripted FakeCameraBackend. It covers camera discovery and
 * the diagnosis written to the log, the choice of camera by preferred position, set-up and
 * start/stop, remembered resolutions, switching, hot-plugging, backend errors, and photo capture
 * with its completion callback. The fixture gives the backend to the controller but keeps a raw
 * pointer to it, so tests can script cameras and errors and read the calls the backend recorded.
 * LogCapture collects the controller's log lines for exact comparison, often only from a mark
 * taken partway through. Parameterized suites repeat single scenarios over tables of cameras,
 * formats, resolutions and targets.
 */
#include "camera/camera_controller.h"

#include "fake_camera_backend.h"
#include "main_thread_beacon.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

// QString lives in Qt's namespace, so placing PrintTo there lets GoogleTest find it by
// argument-dependent lookup when it prints a failing comparison.
QT_BEGIN_NAMESPACE
// Readable failure messages for string comparisons.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace dayloom {
namespace {

using test::fakeCamera;
using test::MainThreadBeacon;

// The exact lines written whenever discovery finds no device at all; several tests compare against
// this list line for line.
const QStringList kNoDevicesDiagnosis = {
    QStringLiteral("Selected camera: none"),
    QStringLiteral("Warning: No cameras discovered."),
    QStringLiteral("Total devices found: 0"),
    QStringLiteral("No devices found at all. This may indicate:"),
    QStringLiteral("  - Camera permission not granted"),
    QStringLiteral("  - No access to the video devices (check membership of the video group)"),
    QStringLiteral("  - No cameras connected to the system"),
};

// 1920 × 1080, the source of the 1920 / 1080 preview ratios expected below.
CameraDevice frontCamera()
{
    return fakeCamera(QStringLiteral("front-1"), QStringLiteral("Built-in Camera"), CameraPosition::Front,
                      QSize(1920, 1080));
}

// 1280 × 960, which yields the 4 / 3 ratio expected whenever the rear camera runs.
CameraDevice backCamera()
{
    return fakeCamera(QStringLiteral("back-1"), QStringLiteral("Rear Camera"), CameraPosition::Back, QSize(1280, 960));
}

// Case tables print as their row names.
template <typename Row>
    requires requires(const Row& row) { row.name; }
// The constraint limits this overload to table rows that have a `name`, so parameterized failures
// print the row's name.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

bool onMainThread()
{
    // True only when the caller runs on the thread the application object lives on.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A 4 × 2 image whose left half is red and right half blue, to tell a mirrored copy apart.
QImage asymmetricImage()
{
    // Mirroring left to right turns pixel (0, 0) blue and pixel (3, 1) red, which is how the
    // capture test spots the flip.
    QImage image(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, x < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    }
    return image;
}

// Records what capture completions receive, and where.
struct CompletionRecorder {
    QList<QImage> images;
    bool allOnMainThread = true;

    // The returned completion captures `this`, so the recorder must outlive every call the
    // controller makes to it.
    CameraController::CaptureCompletion completion()
    {
        return [this](const QImage& image) {
            // Becomes and stays false once any call runs off the main thread.
            allOnMainThread = allOnMainThread && onMainThread();
            images << image;
        };
    }
};

class CameraControllerTest : public test::TempHomeTest {
protected:
    // A controller over the scripted backend (which it takes over) listing `devices`, after its
    // first discovery.
    void create(const CameraDeviceList& devices, CameraPosition preferred = CameraPosition::Front)
    {
        // The cameras are scripted before the controller exists, so its first discovery already
        // sees them.
        backend->setCameras(devices);
        // Ownership moves to the controller; the raw `backend` pointer stays usable only as long
        // as the controller keeps the backend alive.
        controller = std::make_unique<CameraController>(std::move(ownedBackend));
        // As the camera screen does: after construction, before the cameras are listed.
        controller->setPreferredPosition(preferred);
        // The first discovery has not finished when the constructor returns. Its log lines and
        // camera list are read only after this wait.
        ASSERT_TRUE(test::waitForMainThread());
    }

    // The same, with the camera started.
    void createRunning(const CameraDeviceList& devices, CameraPosition preferred = CameraPosition::Front)
    {
        create(devices, preferred);
        // Starting also performs the set-up, so afterwards the controller reports being set up and
        // the backend is running.
        controller->startSession();
        ASSERT_TRUE(controller->isSetup());
        ASSERT_TRUE(backend->isRunning());
    }

    // The controller is declared last and so destroyed first. The backend it owns goes with it
    // while `log` still exists to collect anything written during teardown.
    std::unique_ptr<test::FakeCameraBackend> ownedBackend = std::make_unique<test::FakeCameraBackend>();
    test::FakeCameraBackend* backend = ownedBackend.get();
    test::LogCapture log;
    std::unique_ptr<CameraController> controller;
};

TEST_F(CameraControllerTest, NoCameraAtAllWritesTheDiagnosisAndStartsNothing)
{
    // With no device at all, creation writes the full diagnosis, offers no camera and selects
    // none.
    create({});
    EXPECT_EQ(log.lines(), kNoDevicesDiagnosis);
    EXPECT_TRUE(controller->availableCameras().isEmpty());
    EXPECT_EQ(controller->currentCamera(), std::nullopt);

    log.clear();
    // With nothing selected, starting writes nothing and never reaches the backend.
    controller->startSession();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(backend->calls().isEmpty());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->isSetup());
}

TEST_F(CameraControllerTest, SetUpWithNoCameraToTakeSaysSoAndDiscoversAgain)
{
    create({});
    // A list whose only entry is no device leaves the set-up nothing to take.
    controller->setAvailableCameras({CameraDevice()});
    // Only lines written after this mark are compared, which leaves out the diagnosis from
    // creation.
    const qsizetype mark = log.size();
    controller->setupCamera();

    // The failed set-up reports the error and then discovers again, so the diagnosis is written a
    // second time. The backend is never called.
    EXPECT_EQ(log.lines(mark), QStringList{"Error: No camera available."} + kNoDevicesDiagnosis);
    EXPECT_TRUE(backend->calls().isEmpty());
    EXPECT_FALSE(controller->isSetup());
}

TEST_F(CameraControllerTest, InaccessibleCameraIsNotOfferedButListedInTheDiagnosis)
{
    // A device the user cannot open is counted in the diagnosis and listed under the filtered
    // devices with its ID and video flag, but it is never offered.
    CameraDevice locked = fakeCamera(QStringLiteral("/dev/video0"), QStringLiteral("Locked Cam"));
    locked.accessible = false;
    create({locked});
    controller->startSession();

    EXPECT_EQ(log.lines(), (QStringList{"Selected camera: none", "Warning: No cameras discovered.",
                                        "Total devices found: 1", "Devices found but filtered out:", "  - Locked Cam",
                                        "    ID: /dev/video0", "    Has Video: true"}));
    EXPECT_TRUE(controller->availableCameras().isEmpty());
    EXPECT_FALSE(backend->isRunning());
}

TEST_F(CameraControllerTest, InaccessibleCameraIsSkippedBesideAUsableOne)
{
    CameraDevice locked = frontCamera();
    locked.accessible = false;
    const CameraDevice free = backCamera();
    // The front position is preferred by default, but the locked front camera is skipped, so the
    // rear camera becomes current.
    create({locked, free});

    EXPECT_EQ(controller->availableCameras(), CameraDeviceList{free});
    EXPECT_EQ(controller->currentCamera(), free);
    EXPECT_EQ(log.lines(),
              (QStringList{"Selected camera: Rear Camera", "Discovered 1 camera(s):", "  - Rear Camera (ID: back-1)"}));
}

struct SelectionCase {
    const char* name;
    QList<CameraPosition> positions;  // the discovered cameras, named cam0, cam1, … in order
    CameraPosition preferred;
    // The index in `positions` of the camera that should be chosen.
    int expected;
};

class CameraSelectionTest : public CameraControllerTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(CameraSelectionTest, PicksTheFirstCameraAtThePreferredPositionElseTheFirst)
{
    CameraDeviceList cameras;
    // Camera i gets the ID "id<i>" and the description "cam<i>".
    for (qsizetype i = 0; i < GetParam().positions.size(); ++i)
        cameras << fakeCamera(QStringLiteral("id%1").arg(i), QStringLiteral("cam%1").arg(i), GetParam().positions[i]);
    createRunning(cameras, GetParam().preferred);

    const CameraDevice& expected = cameras[GetParam().expected];
    EXPECT_EQ(controller->currentCamera(), expected);
    // The first log line names the selection, and exactly one set-up line follows for the same
    // camera, which is also what the backend received.
    EXPECT_EQ(log.lines().value(0), QStringLiteral("Selected camera: ") + expected.description);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Setting up camera: ")),
              QStringList{QStringLiteral("Setting up camera: ") + expected.description});
    EXPECT_EQ(backend->cameraID(), expected.id);
}

using P = CameraPosition;
// Back among back and front picks index 0, and front picks 1. Back with only a front camera falls
// back to the first. With two front cameras the earlier one, index 1, wins. Unspecified matches no
// camera here and takes the first.
INSTANTIATE_TEST_SUITE_P(
    Positions, CameraSelectionTest,
    ::testing::Values(SelectionCase{"BackPreferred", {P::Back, P::Front}, P::Back, 0},
                      SelectionCase{"FrontPreferred", {P::Back, P::Front}, P::Front, 1},
                      SelectionCase{"BackPreferredOnlyFront", {P::Front}, P::Back, 0},
                      SelectionCase{"FirstOfTwoAtThePosition", {P::Back, P::Front, P::Front}, P::Front, 1},
                      SelectionCase{"UnspecifiedMatchesNoneTakesFirst", {P::Front, P::Back}, P::Unspecified, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, StartingSetsUpTheSelectedCameraAndRunsIt)
{
    backend->setCameras({frontCamera()});
    // Built without create so the initial ratio can be read and the spy attached before the first
    // discovery finishes.
    controller = std::make_unique<CameraController>(std::move(ownedBackend));
    // Before any camera is set up, the ratio defaults to 4:3.
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);
    QSignalSpy currentChanges(controller.get(), &CameraController::currentCameraChanged);
    ASSERT_TRUE(test::waitForMainThread());

    // Listing the cameras picks one but leaves the camera off until the screen starts it.
    EXPECT_EQ(log.lines(), (QStringList{"Selected camera: Built-in Camera", "Discovered 1 camera(s):",
                                        "  - Built-in Camera (ID: front-1)"}));
    EXPECT_TRUE(backend->calls().isEmpty());
    EXPECT_FALSE(controller->isSetup());

    controller->startSession();
    // mid(3) skips the three discovery lines, leaving only what starting wrote.
    EXPECT_EQ(log.lines().mid(3), QStringList{"Setting up camera: Built-in Camera"});
    // The backend records the camera it is given as "camera <id>" and then "start".
    EXPECT_EQ(backend->calls(), (QStringList{"camera front-1", "start"}));
    EXPECT_TRUE(controller->isSetup());
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->installedCamera(), frontCamera());
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 1920.0 / 1080.0);
    // Exactly one change is announced, for the selection that discovery made.
    EXPECT_EQ(currentChanges.count(), 1);
}

TEST_F(CameraControllerTest, SettersAnnounceEveryAssignment)
{
    create({});
    QSignalSpy cameras(controller.get(), &CameraController::availableCamerasChanged);
    QSignalSpy current(controller.get(), &CameraController::currentCameraChanged);
    QSignalSpy ratio(controller.get(), &CameraController::previewAspectRatioChanged);
    // Each setter is called twice with the same value, and each call emits its signal even when
    // nothing changes.
    for (int i = 0; i < 2; ++i) {
        controller->setAvailableCameras({});
        controller->setCurrentCamera(std::nullopt);
        controller->setPreviewAspectRatio(4.0 / 3.0);
    }
    EXPECT_EQ(cameras.count(), 2);
    EXPECT_EQ(current.count(), 2);
    EXPECT_EQ(ratio.count(), 2);
}

struct AspectCase {
    const char* name;
    QSize format;
    double expected;
};

class CameraAspectRatioTest : public CameraControllerTest, public ::testing::WithParamInterface<AspectCase> {};

TEST_P(CameraAspectRatioTest, PublishesLongSideOverShortSide)
{
    CameraDevice camera = frontCamera();
    // Replaces only the format size, so each row's ratio comes from `format` alone.
    camera.formatSize = GetParam().format;
    createRunning({camera});
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), GetParam().expected);
}

// The ratio is the long side over the short one, so portrait 1080 × 1920 gives the same value as
// landscape. A short side of 0 is treated like 1, so 0 × 640 gives 640, and 0 × 0 gives 1.0.
INSTANTIATE_TEST_SUITE_P(Formats, CameraAspectRatioTest,
                         ::testing::Values(AspectCase{"Landscape1920x1080", QSize(1920, 1080), 1920.0 / 1080.0},
                                           AspectCase{"Portrait1080x1920", QSize(1080, 1920), 1920.0 / 1080.0},
                                           AspectCase{"FourThirds", QSize(1280, 960), 4.0 / 3.0},
                                           AspectCase{"ShortSideOne", QSize(640, 1), 640.0},
                                           AspectCase{"ShortSideZero", QSize(0, 640), 640.0},
                                           AspectCase{"NoSizeAtAll", QSize(0, 0), 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChosenResolutionCase {
    const char* name;
    // The resolutions remembered for the cameras, by id.
    QMap<QString, QSize> remembered;
    // What the backend is asked for the front camera (invalid: automatic) and the ratio shown.
    QSize expected;
    double ratio;
};

class CameraChosenResolutionTest : public CameraControllerTest,
                                   public ::testing::WithParamInterface<ChosenResolutionCase> {};

// The front camera offers 1920 × 1080 and 640 × 480 at 30 fps, and 2592 × 1944 at 5 fps.
TEST_P(CameraChosenResolutionTest, ReachesTheBackendWhileTheCameraOffersIt)
{
    create({frontCamera()});
    controller->setCameraResolutions(GetParam().remembered);
    controller->startSession();
    ASSERT_TRUE(controller->isSetup());
    // The requested size reaches the backend only when the camera offers it at a preview rate;
    // otherwise the backend gets an invalid size, meaning automatic.
    EXPECT_EQ(backend->resolution(), GetParam().expected);
    // resolutionFor reports the size actually in effect, not the remembered one.
    EXPECT_EQ(controller->resolutionFor(frontCamera()), GetParam().expected);
    // The ratio follows the format in use: 640 × 480 gives 4 / 3, and automatic uses the camera's
    // 1920 × 1080.
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), GetParam().ratio);
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, CameraChosenResolutionTest,
    ::testing::Values(
        ChosenResolutionCase{"NoneRememberedIsAutomatic", {}, QSize(), 1920.0 / 1080.0},
        ChosenResolutionCase{"OfferedSizeIsAsked", {{QStringLiteral("front-1"), QSize(640, 480)}}, QSize(640, 480), 4.0 / 3.0},
        ChosenResolutionCase{"AnotherCamerasChoiceDoesNotApply", {{QStringLiteral("back-1"), QSize(640, 480)}}, QSize(),
                             1920.0 / 1080.0},
        ChosenResolutionCase{"VanishedSizeFallsBackToAutomatic", {{QStringLiteral("front-1"), QSize(1280, 720)}},
                             QSize(), 1920.0 / 1080.0},
        ChosenResolutionCase{"SizeTooSlowToPreviewIsAutomatic", {{QStringLiteral("front-1"), QSize(2592, 1944)}},
                             QSize(), 1920.0 / 1080.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, AVanishedResolutionIsLoggedAsSetUpFallsBack)
{
    create({frontCamera()});
    controller->setCameraResolutions({{QStringLiteral("front-1"), QSize(1280, 720)}});
    log.clear();
    controller->startSession();
    // A remembered size the camera no longer offers is named in the log before the fallback to
    // automatic.
    EXPECT_EQ(log.lines(), (QStringList{"Setting up camera: Built-in Camera",
                                        "Resolution 1280x720 is not offered by Built-in Camera; using the automatic "
                                        "format"}));
}

TEST_F(CameraControllerTest, ANewResolutionPutsTheRunningCameraIntoTheSessionAgain)
{
    createRunning({frontCamera(), backCamera()});
    const QStringList callsBefore = backend->calls();

    // Another camera's choice leaves the running one alone.
    controller->setCameraResolutions({{QStringLiteral("back-1"), QSize(640, 480)}});
    EXPECT_EQ(backend->calls(), callsBefore);

    // The running camera is handed to the backend again with the new size. There is no stop or
    // start, so it keeps running, and the ratio becomes 4:3.
    controller->setCameraResolutions({{QStringLiteral("front-1"), QSize(640, 480)}});
    EXPECT_EQ(backend->calls(), callsBefore + QStringList{"camera front-1"});
    EXPECT_EQ(backend->resolution(), QSize(640, 480));
    EXPECT_TRUE(backend->isRunning());
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);

    // Back to automatic.
    controller->setCameraResolutions({});
    // Clearing the choices installs the camera once more with an invalid size, and the ratio
    // returns to 1920 / 1080.
    EXPECT_EQ(backend->calls(), (callsBefore + QStringList{"camera front-1", "camera front-1"}));
    EXPECT_FALSE(backend->resolution().isValid());
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 1920.0 / 1080.0);
}

TEST_F(CameraControllerTest, ASwitchRunsTheTargetAtItsChosenResolution)
{
    createRunning({frontCamera(), backCamera()});
    // The rear camera's choice is stored while the front camera runs and is applied when the
    // switch installs the rear one.
    controller->setCameraResolutions({{QStringLiteral("back-1"), QSize(640, 480)}});
    controller->switchCamera(backCamera());
    EXPECT_EQ(backend->cameraID(), QStringLiteral("back-1"));
    EXPECT_EQ(backend->resolution(), QSize(640, 480));
}

TEST_F(CameraControllerTest, FailedSetUpLeavesTheCameraOffAndTriesAgainOnTheNextStart)
{
    // The scripted error makes every set-up of front-1 fail with this text until it is cleared.
    backend->setCameraError(QStringLiteral("front-1"), QStringLiteral("Cannot open /dev/video0: Device or resource busy"));
    create({frontCamera()});
    log.clear();
    controller->startSession();

    EXPECT_EQ(log.lines(), (QStringList{"Setting up camera: Built-in Camera",
                                        "Error setting up camera: Cannot open /dev/video0: Device or resource busy"}));
    // A failed set-up records no backend call and leaves the default 4:3 ratio.
    EXPECT_TRUE(backend->calls().isEmpty());
    EXPECT_FALSE(controller->isSetup());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);

    // An empty error clears the failure; the next start then sets the camera up in full.
    backend->setCameraError(QStringLiteral("front-1"), QString());
    controller->startSession();
    EXPECT_EQ(backend->calls(), (QStringList{"camera front-1", "start"}));
}

TEST_F(CameraControllerTest, StopAndStartResumeWithoutANewSetup)
{
    createRunning({frontCamera()});
    const QStringList callsBefore = backend->calls();

    // Stopping keeps the set-up. The restart only sends "start", and only one set-up line appears
    // in the log.
    controller->stopSession();
    EXPECT_FALSE(backend->isRunning());
    EXPECT_TRUE(controller->isSetup());

    controller->startSession();
    EXPECT_TRUE(backend->isRunning());
    EXPECT_EQ(backend->calls(), (callsBefore + QStringList{"stop", "start"}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Setting up camera")).size(), 1);

    // A start while running does nothing.
    controller->startSession();
    EXPECT_EQ(backend->calls(), (callsBefore + QStringList{"stop", "start"}));
}

TEST_F(CameraControllerTest, CameraChangesReachTheBackendInTheOrderAsked)
{
    // Expected order of calls: set-up and start, then a switch that installs the rear camera
    // without a restart. Then stop, and a switch while stopped that installs the front camera
    // without starting it. Then start and stop.
    createRunning({frontCamera(), backCamera()});
    controller->switchCamera(backCamera());
    controller->stopSession();
    controller->switchCamera(frontCamera());
    controller->startSession();
    controller->stopSession();
    EXPECT_EQ(backend->calls(), (QStringList{"camera front-1", "start", "camera back-1", "stop", "camera front-1",
                                             "start", "stop"}));
    EXPECT_EQ(backend->cameraID(), QStringLiteral("front-1"));
    EXPECT_FALSE(backend->isRunning());
}

TEST_F(CameraControllerTest, ACameraErrorIsLoggedAndTheNextStartRunsTheCameraAgain)
{
    createRunning({frontCamera()});
    const QStringList callsBefore = backend->calls();
    // A backend error is logged with a prefix, stops the backend and marks the controller as not
    // running. The set-up is kept, so the next start only sends "start".
    emit backend->errorOccurred(QStringLiteral("The camera stopped streaming"));
    EXPECT_EQ(log.lines().last(), QStringLiteral("Camera error: The camera stopped streaming"));
    EXPECT_FALSE(controller->isRunning());

    EXPECT_EQ(backend->calls(), (callsBefore + QStringList{"stop"}));

    controller->startSession();
    EXPECT_EQ(backend->calls(), (callsBefore + QStringList{"stop", "start"}));
}

TEST_F(CameraControllerTest, ACameraThatFailedAsItWasUnpluggedIsReplacedAndTheSessionRunsAgain)
{
    createRunning({frontCamera(), backCamera()});
    // Unplugged while streaming, the camera fails before the device list changes.
    emit backend->errorOccurred(QStringLiteral("The camera stopped streaming"));
    backend->changeCameras({backCamera()});

    EXPECT_EQ(backend->calls(), (QStringList{"camera front-1", "start", "stop", "camera back-1", "start"}));
    EXPECT_TRUE(controller->isRunning());
    CompletionRecorder recorder;
    // A capture now reaches the backend, which shows that the replacement camera is fully
    // installed.
    controller->capturePhoto(recorder.completion());
    EXPECT_EQ(backend->pendingCaptures(), 1);
}

TEST_F(CameraControllerTest, RediscoveryThatStillHasTheCurrentCameraKeepsIt)
{
    const CameraDevice front = frontCamera();
    createRunning({front});
    const QStringList callsBefore = backend->calls();
    QSignalSpy currentChanges(controller.get(), &CameraController::currentCameraChanged);

    // A newly plugged-in camera comes first in the new list.
    const qsizetype mark = log.size();
    // The current camera's ID is still listed. The selection therefore stands: no "Selected
    // camera" line, no change signal and no backend call, only the new list in the log.
    backend->changeCameras({backCamera(), front});

    EXPECT_EQ(controller->currentCamera(), front);
    EXPECT_EQ(currentChanges.count(), 0);
    EXPECT_EQ(log.lines(mark), (QStringList{"Discovered 2 camera(s):", "  - Rear Camera (ID: back-1)",
                                            "  - Built-in Camera (ID: front-1)"}));
    EXPECT_EQ(backend->calls(), callsBefore);

    // The kept camera is still the installed one, so capturing works.
    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());
    // The capture is handed to the backend and waits there, so the installed camera still counts
    // as usable.
    EXPECT_EQ(backend->pendingCaptures(), 1);
}

struct PlugInCase {
    const char* name;
    bool started;  // the screen asked for the camera before any was there
    QStringList expectedCalls;
};

class FirstCameraPluggedInTest : public CameraControllerTest, public ::testing::WithParamInterface<PlugInCase> {};

TEST_P(FirstCameraPluggedInTest, RunsOnlyWhenTheScreenAskedForTheCamera)
{
    // With no camera, startSession cannot run anything, but the request decides what happens when
    // a camera appears.
    create({});
    if (GetParam().started)
        controller->startSession();
    const qsizetype mark = log.size();
    // Plugging in selects and logs the camera in either case. Set-up and start follow only when
    // the screen had asked for the camera.
    backend->changeCameras({frontCamera()});

    QStringList expected = {"Selected camera: Built-in Camera", "Discovered 1 camera(s):",
                            "  - Built-in Camera (ID: front-1)"};
    if (GetParam().started)
        expected << QStringLiteral("Setting up camera: Built-in Camera");
    EXPECT_EQ(log.lines(mark), expected);
    EXPECT_EQ(backend->calls(), GetParam().expectedCalls);
    EXPECT_EQ(controller->isRunning(), GetParam().started);
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstCameraPluggedInTest,
                         ::testing::Values(PlugInCase{"Started", true, {"camera front-1", "start"}},
                                           PlugInCase{"NotStarted", false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, UnpluggingTheLastCameraLeavesNoCurrentCameraAndStopsTheSession)
{
    createRunning({frontCamera()});
    const qsizetype mark = log.size();
    // Losing the last camera clears the selection and the list and writes the full diagnosis.
    // mid(2) skips the first set-up and start, leaving the backend told "camera none" and then
    // "stop".
    backend->changeCameras({});

    EXPECT_EQ(controller->currentCamera(), std::nullopt);
    EXPECT_TRUE(controller->availableCameras().isEmpty());
    EXPECT_EQ(log.lines(mark), kNoDevicesDiagnosis);
    EXPECT_EQ(backend->calls().mid(2), (QStringList{"camera none", "stop"}));
    EXPECT_FALSE(controller->isSetup());

    // Plugged in again while the screen still shows: the camera runs again.
    backend->changeCameras({frontCamera()});
    EXPECT_EQ(backend->calls().mid(4), (QStringList{"camera front-1", "start"}));
    EXPECT_TRUE(controller->isRunning());
}

TEST_F(CameraControllerTest, UnpluggingTheCurrentCameraSwitchesToTheNewlySelectedOne)
{
    createRunning({frontCamera(), backCamera()});
    qsizetype mark = log.size();
    // Unplugging the running front camera selects the rear one and logs the switch. The backend
    // only receives "camera back-1", with no stop or start, and keeps running at the rear camera's
    // 4:3.
    backend->changeCameras({backCamera()});

    EXPECT_EQ(controller->currentCamera(), backCamera());
    EXPECT_EQ(log.lines(mark),
              (QStringList{"Selected camera: Rear Camera", "Discovered 1 camera(s):", "  - Rear Camera (ID: back-1)",
                           "Switching from Built-in Camera to Rear Camera", "Setting up camera: Rear Camera"}));
    EXPECT_EQ(controller->installedCamera(), backCamera());
    EXPECT_EQ(backend->calls(), (QStringList{"camera front-1", "start", "camera back-1"}));
    EXPECT_TRUE(backend->isRunning());
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);

    mark = log.size();
    // Set-up for the camera already installed does nothing beyond saying so.
    controller->setupCamera();
    EXPECT_EQ(log.lines(mark), QStringList{"Camera already set up with: Rear Camera"});
}

TEST_F(CameraControllerTest, SetUpAfterTheCurrentCameraChangedSwitchesTheSession)
{
    createRunning({frontCamera(), backCamera()});
    // Changing the current camera does not touch the backend by itself; the next setupCamera
    // performs the switch.
    controller->setCurrentCamera(backCamera());
    const qsizetype mark = log.size();
    controller->setupCamera();
    EXPECT_EQ(log.lines(mark), (QStringList{"Switching from Built-in Camera to Rear Camera",
                                            "Setting up camera: Rear Camera"}));
    EXPECT_EQ(backend->cameraID(), QStringLiteral("back-1"));
}

struct NoSwitchCase {
    const char* name;
    CameraDevice target;
};

class CameraNoSwitchTest : public CameraControllerTest, public ::testing::WithParamInterface<NoSwitchCase> {};

TEST_P(CameraNoSwitchTest, DoesNothingAndNeverCallsTheCompletion)
{
    const CameraDevice front = frontCamera();
    createRunning({front, backCamera()});
    const QStringList callsBefore = backend->calls();
    const QStringList linesBefore = log.lines();
    QSignalSpy currentChanges(controller.get(), &CameraController::currentCameraChanged);

    bool called = false;
    // None of these targets changes anything, and the completion must not run.
    controller->switchCamera(GetParam().target, [&] { called = true; });

    EXPECT_FALSE(called);
    EXPECT_EQ(currentChanges.count(), 0);
    EXPECT_EQ(controller->currentCamera(), front);
    EXPECT_EQ(backend->calls(), callsBefore);
    EXPECT_EQ(log.lines(), linesBefore);
}

// The current camera, a device with the same ID under another name, and a camera that is not in
// the list are all refused.
INSTANTIATE_TEST_SUITE_P(
    Targets, CameraNoSwitchTest,
    ::testing::Values(NoSwitchCase{"TheCurrentCamera", frontCamera()},
                      NoSwitchCase{"SameIdAsTheCurrentCamera",
                                   fakeCamera(QStringLiteral("front-1"), QStringLiteral("Renamed"))},
                      NoSwitchCase{"UnknownCamera", fakeCamera(QStringLiteral("usb-9"), QStringLiteral("Stray"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, SwitchReplacesTheRunningCameraAndThenCallsTheCompletion)
{
    const CameraDevice back = backCamera();
    createRunning({frontCamera(), back});
    const QStringList callsBefore = backend->calls();

    int completions = 0;
    std::optional<CameraDevice> currentAtCompletion;
    // The completion runs once, after the switch, and already sees the rear camera as current.
    controller->switchCamera(back, [&] {
        ++completions;
        currentAtCompletion = controller->currentCamera();
    });

    EXPECT_EQ(completions, 1);
    EXPECT_EQ(currentAtCompletion, back);
    // The switch only installs the new camera: no stop or start, and the backend keeps running.
    EXPECT_EQ(backend->calls(), (callsBefore + QStringList{"camera back-1"}));
    EXPECT_TRUE(backend->isRunning());
    EXPECT_TRUE(controller->isSetup());
    EXPECT_EQ(controller->installedCamera(), back);
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Error")).isEmpty());
}

TEST_F(CameraControllerTest, FailedSwitchLeavesNoCameraYetMakesTheTargetCurrentSoCapturesFail)
{
    const CameraDevice back = backCamera();
    createRunning({frontCamera(), back});
    backend->setCameraError(back.id, QStringLiteral("Camera \"Rear Camera\" is not connected"));
    const qsizetype mark = log.size();

    bool called = false;
    // Even a failed switch calls the completion and makes the target current. The backend is left
    // with no camera and the controller is no longer set up.
    controller->switchCamera(back, [&] { called = true; });

    EXPECT_TRUE(called);
    EXPECT_EQ(controller->currentCamera(), back);
    EXPECT_TRUE(backend->cameraID().isEmpty());
    EXPECT_FALSE(controller->isSetup());
    EXPECT_EQ(log.lines(mark), QStringList{"Error switching camera: Camera \"Rear Camera\" is not connected"});

    CompletionRecorder recorder;
    // With nothing set up, a capture is answered at once with a null image and a log line.
    controller->capturePhoto(recorder.completion());
    EXPECT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.images.value(0).isNull());
    EXPECT_EQ(log.lines().last(), QStringLiteral("Capture photo called, but no current camera or not setup"));
}

struct RefusedCaptureCase {
    const char* name;
    CameraDeviceList cameras;
    bool stopped;
    QString line;
};

class RefusedCaptureTest : public CameraControllerTest, public ::testing::WithParamInterface<RefusedCaptureCase> {};

TEST_P(RefusedCaptureTest, AnswersAtOnceWithNothing)
{
    // An empty `cameras` row stands for a run in which every camera is then unplugged, so the
    // refusal comes from having no camera rather than from never starting.
    createRunning(GetParam().cameras.isEmpty() ? CameraDeviceList{frontCamera()} : GetParam().cameras);
    if (GetParam().cameras.isEmpty())
        backend->changeCameras({});
    if (GetParam().stopped)
        controller->stopSession();
    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());

    // Called before capturePhoto returned.
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.images[0].isNull());
    EXPECT_EQ(log.lines().last(), GetParam().line);
    // A refused capture never reaches the backend.
    EXPECT_EQ(backend->pendingCaptures(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedCaptureTest,
    ::testing::Values(RefusedCaptureCase{"NoCamera", {}, false, "Capture photo called, but no current camera or not setup"},
                      RefusedCaptureCase{"CameraStopped",
                                         {frontCamera()},
                                         true,
                                         "Capture photo called, but session has no input/output"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, CaptureDeliversTheMirroredStill)
{
    createRunning({frontCamera()});
    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());
    // The capture waits in the backend, and the completion is not called until the still is
    // delivered.
    EXPECT_EQ(backend->pendingCaptures(), 1);
    EXPECT_TRUE(recorder.images.isEmpty());

    backend->deliverPhoto(asymmetricImage());
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.allOnMainThread);
    const QImage& image = recorder.images[0];
    ASSERT_EQ(image.size(), QSize(4, 2));
    // The delivered red-left, blue-right image arrives flipped, on the main thread.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(3, 1), qRgb(255, 0, 0));
}

// A second press before the still came (a double click) asks nothing more of the camera, which
// takes one still at a time: the still on its way answers the second completion.
TEST_F(CameraControllerTest, SecondCaptureReplacesTheFirstCompletion)
{
    createRunning({frontCamera()});
    CompletionRecorder first;
    CompletionRecorder second;
    controller->capturePhoto(first.completion());
    // The second request replaces the first completion. The backend still has one capture pending,
    // and only the second completion receives the still.
    controller->capturePhoto(second.completion());
    EXPECT_EQ(backend->pendingCaptures(), 1);

    backend->deliverPhoto(asymmetricImage());

    EXPECT_TRUE(first.images.isEmpty());
    ASSERT_EQ(second.images.size(), 1);
    EXPECT_FALSE(second.images[0].isNull());
}

// A still that will not come (its camera stopped, failed or was switched) is answered with
// nothing, so the next capture asks the camera again rather than wait for it for ever.
TEST_F(CameraControllerTest, ACaptureWhoseCameraWentIsAnsweredWithNothing)
{
    createRunning({frontCamera()});
    // Each case loses a pending capture in a different way. Afterwards the camera is started again
    // to show that a new capture asks the backend once more.
    const struct {
        const char* name;
        std::function<void()> loseIt;
    } cases[] = {
        {"stopped", [&] { controller->stopSession(); }},
        {"failed", [&] { emit backend->errorOccurred(QStringLiteral("device busy")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionRecorder lost;
        controller->capturePhoto(lost.completion());
        c.loseIt();
        // The lost capture is answered at once with a null image, not left waiting.
        ASSERT_EQ(lost.images.size(), 1);
        EXPECT_TRUE(lost.images[0].isNull());

        controller->startSession();
        ASSERT_TRUE(controller->isRunning());
        // The number of "capture" calls before and after shows that the new request reached the
        // backend.
        const qsizetype asked = backend->calls().count(QStringLiteral("capture"));
        CompletionRecorder next;
        controller->capturePhoto(next.completion());
        EXPECT_EQ(backend->calls().count(QStringLiteral("capture")), asked + 1);
        backend->deliverPhoto(asymmetricImage());
        ASSERT_EQ(next.images.size(), 1);
        EXPECT_FALSE(next.images[0].isNull());
    }
}

TEST_F(CameraControllerTest, FailedCaptureAnswersWithNothing)
{
    createRunning({frontCamera()});
    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());
    // A capture that fails in the backend is answered with a null image.
    backend->failCapture(QStringLiteral("sensor error"));
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.images[0].isNull());
}

TEST_F(CameraControllerTest, ReleasingStopsTheCameraAndEndsItsBackend)
{
    createRunning({frontCamera()});
    // The journal is shared, so it outlives the backend. The QPointer turns null when the backend
    // is deleted.
    const std::shared_ptr<QStringList> journal = backend->journal();
    const QPointer<test::FakeCameraBackend> watched(backend);
    // Destroying the controller stops the camera and deletes the backend with it. The journal's
    // last entry is "stop".
    controller.reset();

    // The backend goes with its controller: no answer of it can reach a released controller.
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(*journal, (QStringList{"camera front-1", "start", "stop"}));
}

}  // namespace
}  // namespace dayloom
