#include "camera/camera_controller.h"

#include "fake_camera_backend.h"
#include "main_thread_beacon.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable failure messages for string comparisons.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace dayloom {
namespace {

using test::FakeCameraDevice;
using test::FakeCameraDevicePtr;
using test::MainThreadBeacon;

const QStringList kNoDevicesDiagnosis = {
    QStringLiteral("Discovery session found no devices, trying alternative methods..."),
    QStringLiteral("Fallback discovery found: 0 devices"),
    QStringLiteral("Attempting to enumerate all devices without type filter..."),
    QStringLiteral("Basic discovery found: 0 devices"),
    QStringLiteral("Selected camera: none"),
    QStringLiteral("Warning: No cameras discovered."),
    QStringLiteral("Total devices found: 0"),
    QStringLiteral("No devices found at all. This may indicate:"),
    QStringLiteral("  - Camera permission not granted"),
    QStringLiteral("  - No access to the video devices (check membership of the video group)"),
    QStringLiteral("  - No cameras connected to the system"),
};

FakeCameraDevicePtr frontCamera()
{
    return FakeCameraDevice::make(QStringLiteral("front-1"), QStringLiteral("Built-in Camera"),
                                  CameraPosition::Front, QSize(1920, 1080));
}

FakeCameraDevicePtr backCamera()
{
    return FakeCameraDevice::make(QStringLiteral("back-1"), QStringLiteral("Rear Camera"), CameraPosition::Back,
                                  QSize(1280, 960));
}

// Case tables print as their row names.
template <typename Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A 4 × 2 image whose left half is red and right half blue, to tell a mirrored copy apart.
QImage asymmetricImage()
{
    QImage image(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, x < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    }
    return image;
}

// Records what capture completions receive, and where; fires a beacon per call.
struct CompletionRecorder {
    MainThreadBeacon beacon;
    QList<QImage> images;
    bool allOnMainThread = true;

    CameraController::CaptureCompletion completion()
    {
        return [this](const QImage& image) {
            allOnMainThread = allOnMainThread && onMainThread();
            images << image;
            emit beacon.fired();
        };
    }
};

class CameraControllerTest : public test::TempHomeTest {
protected:
    void create(const CameraDeviceList& devices, CameraPosition preferred = CameraPosition::Front)
    {
        backend->setDevices(devices);
        controller = std::make_unique<CameraController>(backend);
        // As the camera screen does: after construction, before the discovery result lands.
        controller->setPreferredPosition(preferred);
    }

    // Lets the hops between the main thread and the configuration queue run out.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(test::waitForMainThread());
            ASSERT_TRUE(test::waitForQueue(controller->configQueue()));
        }
    }

    // A controller with `devices` whose session has been set up and started.
    void createRunning(const CameraDeviceList& devices, CameraPosition preferred = CameraPosition::Front)
    {
        create(devices, preferred);
        settle();
        ASSERT_TRUE(controller->isSetup());
        ASSERT_TRUE(backend->session()->isRunning());
    }

    std::shared_ptr<test::FakeCameraBackend> backend = std::make_shared<test::FakeCameraBackend>();
    test::LogCapture log;
    std::unique_ptr<CameraController> controller;
};

struct PermissionCase {
    const char* name;
    CameraAuthorizationStatus status;
    bool accessAnswer;
    QStringList expectedLines;  // the lines the permission check writes; empty: it discovers
};

class CameraPermissionTest : public CameraControllerTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(CameraPermissionTest, DiscoversOnlyWhenAuthorizedAndChecksAgainOnEveryStart)
{
    const PermissionCase& row = GetParam();
    backend->setAuthorizationStatus(row.status);
    const FakeCameraDevicePtr camera = frontCamera();
    create({camera});
    backend->answerAccessRequests(row.accessAnswer);
    settle();

    const bool discovers = row.expectedLines.isEmpty();
    EXPECT_EQ(backend->accessRequestCount(), row.status == CameraAuthorizationStatus::NotDetermined ? 1 : 0);
    EXPECT_EQ(!backend->discoveryCalls().isEmpty(), discovers);
    if (discovers) {
        EXPECT_EQ(log.mainLines().value(0), QStringLiteral("Selected camera: Built-in Camera"));
        EXPECT_EQ(controller->availableCameras(), CameraDeviceList{camera});
        EXPECT_EQ(controller->currentCamera(), camera);
        EXPECT_TRUE(backend->session()->isRunning());
        return;
    }
    EXPECT_EQ(log.lines(), row.expectedLines);
    EXPECT_TRUE(controller->availableCameras().isEmpty());
    EXPECT_EQ(controller->currentCamera(), nullptr);

    // Not authorized: each start checks again, writes its line again and starts nothing.
    log.clear();
    controller->startSession();
    backend->answerAccessRequests(row.accessAnswer);
    settle();
    EXPECT_EQ(log.lines(), row.expectedLines);
    EXPECT_TRUE(backend->session()->calls().isEmpty());
    EXPECT_FALSE(backend->session()->isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CameraPermissionTest,
    ::testing::Values(
        PermissionCase{"Authorized", CameraAuthorizationStatus::Authorized, true, {}},
        PermissionCase{"Denied", CameraAuthorizationStatus::Denied, true, {"Camera permission denied or restricted"}},
        PermissionCase{"Restricted", CameraAuthorizationStatus::Restricted, true,
                       {"Camera permission denied or restricted"}},
        PermissionCase{"AskedAndGranted", CameraAuthorizationStatus::NotDetermined, true, {}},
        PermissionCase{"AskedAndRefused", CameraAuthorizationStatus::NotDetermined, false, {"Camera permission denied"}},
        PermissionCase{"Unknown", CameraAuthorizationStatus(42), true, {"Unknown camera permission status"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DiscoveryCase {
    const char* name;
    int answeringCall;       // which discovery call finds the camera (0-based); -1: the default device
    QStringList chainLines;  // the lines before "Selected camera: "
    QList<CameraDiscoveryTypes> expectedCalls;
};

class CameraDiscoveryChainTest : public CameraControllerTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(CameraDiscoveryChainTest, FallsBackStepByStepUntilACameraIsFound)
{
    const DiscoveryCase& row = GetParam();
    const FakeCameraDevicePtr camera = frontCamera();
    QList<CameraDeviceList> answers;
    for (int call = 0; call < 3; ++call)
        answers << (call == row.answeringCall ? CameraDeviceList{camera} : CameraDeviceList{});
    backend->scriptDiscoveries(answers);
    if (row.answeringCall < 0)
        backend->setDefaultDevice(camera);
    create({});
    settle();

    QStringList expected = row.chainLines;
    expected << QStringLiteral("Selected camera: Built-in Camera") << QStringLiteral("Discovered 1 camera(s):")
             << QStringLiteral("  - Built-in Camera (ID: front-1)");
    EXPECT_EQ(log.mainLines(), expected);
    EXPECT_EQ(backend->discoveryCalls(), row.expectedCalls);
    EXPECT_EQ(controller->currentCamera(), camera);
}

const auto kWideAndExternal = CameraDiscoveryTypes::WideAngleAndExternal;

INSTANTIATE_TEST_SUITE_P(
    Chain, CameraDiscoveryChainTest,
    ::testing::Values(
        DiscoveryCase{"FirstDiscovery", 0, {}, {kWideAndExternal}},
        DiscoveryCase{"DefaultDevice",
                      -1,
                      {"Discovery session found no devices, trying alternative methods...",
                       "Found default camera: Built-in Camera"},
                      {kWideAndExternal}},
        DiscoveryCase{"SecondDiscovery",
                      1,
                      {"Discovery session found no devices, trying alternative methods...",
                       "Fallback discovery found: 1 devices"},
                      {kWideAndExternal, kWideAndExternal}},
        DiscoveryCase{"WideAngleOnly",
                      2,
                      {"Discovery session found no devices, trying alternative methods...",
                       "Fallback discovery found: 0 devices",
                       "Attempting to enumerate all devices without type filter...",
                       "Basic discovery found: 1 devices"},
                      {kWideAndExternal, kWideAndExternal, CameraDiscoveryTypes::WideAngleOnly}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, NoCameraAtAllWritesTheDiagnosisAndStartsNothing)
{
    create({});
    settle();

    EXPECT_EQ(log.lines(), kNoDevicesDiagnosis);
    EXPECT_TRUE(controller->availableCameras().isEmpty());
    EXPECT_EQ(controller->currentCamera(), nullptr);

    log.clear();
    controller->startSession();
    settle();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(backend->session()->calls().isEmpty());
    EXPECT_FALSE(backend->session()->isRunning());
    EXPECT_FALSE(controller->isSetup());
}

TEST_F(CameraControllerTest, SetUpWithNoCameraToTakeSaysSoAndDiscoversAgain)
{
    create({});
    settle();
    // A list whose only entry is no device leaves the set-up nothing to take.
    controller->setAvailableCameras({CameraDevicePtr()});
    const qsizetype mark = log.size();
    controller->configQueue().async([c = controller.get()] { c->setupCamera(); });
    settle();

    EXPECT_EQ(log.lines(mark), QStringList{"Error: No camera available."} + kNoDevicesDiagnosis);
    EXPECT_TRUE(backend->session()->calls().isEmpty());
    EXPECT_FALSE(controller->isSetup());
}

struct FilterCase {
    const char* name;
    std::function<void(FakeCameraDevice&)> spoil;
    const char* hasVideo;
};

class CameraFilterTest : public CameraControllerTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(CameraFilterTest, UnusableDeviceIsNotOfferedButListedInTheDiagnosis)
{
    const FakeCameraDevicePtr busy =
        FakeCameraDevice::make(QStringLiteral("busy-1"), QStringLiteral("Busy Cam"), CameraPosition::Front);
    GetParam().spoil(*busy);
    create({busy});
    settle();

    EXPECT_EQ(log.lines(), (QStringList{"Selected camera: none", "Warning: No cameras discovered.",
                                        "Total devices found: 1", "Devices found but filtered out:", "  - Busy Cam",
                                        "    ID: busy-1", QStringLiteral("    Has Video: ") + GetParam().hasVideo}));
    EXPECT_TRUE(controller->availableCameras().isEmpty());
    EXPECT_FALSE(backend->session()->isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CameraFilterTest,
    ::testing::Values(FilterCase{"InUseByAnotherApplication", [](FakeCameraDevice& d) { d.setInUse(true); }, "true"},
                      FilterCase{"Suspended", [](FakeCameraDevice& d) { d.setSuspended(true); }, "true"},
                      FilterCase{"Disconnected", [](FakeCameraDevice& d) { d.setConnected(false); }, "true"},
                      FilterCase{"NoVideo", [](FakeCameraDevice& d) { d.setHasVideo(false); }, "false"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, CameraInUseIsSkippedBesideAUsableOne)
{
    const FakeCameraDevicePtr busy = frontCamera();
    busy->setInUse(true);
    const FakeCameraDevicePtr free = backCamera();
    create({busy, free});
    settle();

    EXPECT_EQ(controller->availableCameras(), CameraDeviceList{free});
    EXPECT_EQ(controller->currentCamera(), free);
    EXPECT_EQ(log.mainLines(), (QStringList{"Selected camera: Rear Camera", "Discovered 1 camera(s):",
                                                   "  - Rear Camera (ID: back-1)"}));
}

struct SelectionCase {
    const char* name;
    QList<CameraPosition> positions;  // the discovered cameras, named cam0, cam1, … in order
    CameraPosition preferred;
    int expected;
};

class CameraSelectionTest : public CameraControllerTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(CameraSelectionTest, PicksTheFirstCameraAtThePreferredPositionElseTheFirst)
{
    CameraDeviceList cameras;
    for (qsizetype i = 0; i < GetParam().positions.size(); ++i)
        cameras << FakeCameraDevice::make(QStringLiteral("id%1").arg(i), QStringLiteral("cam%1").arg(i),
                                          GetParam().positions[i]);
    create(cameras, GetParam().preferred);
    settle();

    const CameraDevicePtr expected = cameras[GetParam().expected];
    EXPECT_EQ(controller->currentCamera(), expected);
    EXPECT_EQ(log.mainLines().value(0), QStringLiteral("Selected camera: ") + expected->localizedName());
    EXPECT_EQ(log.workerLines().filter(QStringLiteral("Setting up camera: ")),
              QStringList{QStringLiteral("Setting up camera: ") + expected->localizedName()});
}

using P = CameraPosition;
INSTANTIATE_TEST_SUITE_P(
    Positions, CameraSelectionTest,
    ::testing::Values(SelectionCase{"BackPreferred", {P::Back, P::Front}, P::Back, 0},
                      SelectionCase{"FrontPreferred", {P::Back, P::Front}, P::Front, 1},
                      SelectionCase{"BackPreferredOnlyFront", {P::Front}, P::Back, 0},
                      SelectionCase{"FirstOfTwoAtThePosition", {P::Back, P::Front, P::Front}, P::Front, 1},
                      SelectionCase{"UnspecifiedMatchesNoneTakesFirst", {P::Front, P::Back}, P::Unspecified, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, FirstDiscoveryConfiguresAMirroredPhotoSessionAndStartsIt)
{
    const FakeCameraDevicePtr camera = frontCamera();
    backend->setDevices({camera});
    controller = std::make_unique<CameraController>(backend);
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);
    int offMainThread = 0;
    int currentChanges = 0;
    for (auto signal : {&CameraController::availableCamerasChanged, &CameraController::currentCameraChanged,
                        &CameraController::previewAspectRatioChanged}) {
        QObject::connect(controller.get(), signal, controller.get(), [&] { offMainThread += onMainThread() ? 0 : 1; },
                Qt::DirectConnection);
    }
    QObject::connect(controller.get(), &CameraController::currentCameraChanged, controller.get(), [&] { ++currentChanges; });
    settle();

    EXPECT_EQ(log.mainLines(), (QStringList{"Selected camera: Built-in Camera", "Discovered 1 camera(s):",
                                            "  - Built-in Camera (ID: front-1)"}));
    EXPECT_EQ(log.workerLines(), QStringList{"Setting up camera: Built-in Camera"});
    const auto session = backend->session();
    EXPECT_EQ(session->calls(), (QStringList{"begin", QStringLiteral("preset %1").arg(int(CameraSessionPreset::Photo)),
                                             "add input front-1", "add output", "commit", "start"}));
    EXPECT_EQ(session->configurationDepth(), 0);
    EXPECT_TRUE(controller->isSetup());
    EXPECT_FALSE(controller->isConfiguring());
    ASSERT_TRUE(controller->deviceInput());
    EXPECT_EQ(controller->deviceInput()->device(), camera);
    EXPECT_EQ(camera->lockCount(), 1);
    EXPECT_EQ(camera->unlockCount(), 1);
    EXPECT_EQ(camera->autoModesSet(),
              (QList<CameraAutoMode>{CameraAutoMode::Focus, CameraAutoMode::Exposure, CameraAutoMode::WhiteBalance}));
    const auto output = backend->photoOutput();
    EXPECT_TRUE(output->isMirrored());
    EXPECT_FALSE(output->adjustsMirroringAutomatically());
    EXPECT_EQ(output->maxPhotoQualityPrioritization(), PhotoQualityPrioritization::Quality);
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 1920.0 / 1080.0);
    EXPECT_EQ(currentChanges, 1);
    EXPECT_EQ(offMainThread, 0);
}

TEST_F(CameraControllerTest, SettersAnnounceEveryAssignment)
{
    create({});
    settle();
    QSignalSpy cameras(controller.get(), &CameraController::availableCamerasChanged);
    QSignalSpy current(controller.get(), &CameraController::currentCameraChanged);
    QSignalSpy ratio(controller.get(), &CameraController::previewAspectRatioChanged);
    for (int i = 0; i < 2; ++i) {
        controller->setAvailableCameras({});
        controller->setCurrentCamera(nullptr);
        controller->setPreviewAspectRatio(4.0 / 3.0);
    }
    EXPECT_EQ(cameras.count(), 2);
    EXPECT_EQ(current.count(), 2);
    EXPECT_EQ(ratio.count(), 2);
}

struct PresetCase {
    const char* name;
    QList<CameraSessionPreset> accepted;
    std::optional<CameraSessionPreset> expected;
};

class CameraPresetTest : public CameraControllerTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(CameraPresetTest, TakesTheFirstPresetTheSessionAccepts)
{
    backend->setDevices({frontCamera()});
    controller = std::make_unique<CameraController>(backend);
    backend->session()->setAcceptedPresets(GetParam().accepted);
    settle();
    EXPECT_EQ(backend->session()->preset(), GetParam().expected);
    EXPECT_TRUE(controller->isSetup());
}

using Preset = CameraSessionPreset;
INSTANTIATE_TEST_SUITE_P(Fallbacks, CameraPresetTest,
                         ::testing::Values(PresetCase{"Photo", {Preset::Photo, Preset::High}, Preset::Photo},
                                           PresetCase{"FullHd", {Preset::Preset1920x1080, Preset::High},
                                                      Preset::Preset1920x1080},
                                           PresetCase{"High", {Preset::High}, Preset::High},
                                           PresetCase{"NoneLeavesItUnchanged", {}, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AspectCase {
    const char* name;
    QSize format;
    double expected;
};

class CameraAspectRatioTest : public CameraControllerTest, public ::testing::WithParamInterface<AspectCase> {};

TEST_P(CameraAspectRatioTest, PublishesLongSideOverShortSide)
{
    const FakeCameraDevicePtr camera = frontCamera();
    camera->setFormat(GetParam().format);
    createRunning({camera});
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraAspectRatioTest,
                         ::testing::Values(AspectCase{"Landscape1920x1080", QSize(1920, 1080), 1920.0 / 1080.0},
                                           AspectCase{"Portrait1080x1920", QSize(1080, 1920), 1920.0 / 1080.0},
                                           AspectCase{"FourThirds", QSize(1280, 960), 4.0 / 3.0},
                                           AspectCase{"ShortSideOne", QSize(640, 1), 640.0},
                                           AspectCase{"ShortSideZero", QSize(0, 640), 640.0},
                                           AspectCase{"NoSizeAtAll", QSize(0, 0), 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SetupFailureCase {
    const char* name;
    QString lockError;
    QString inputError;
    int expectedUnlocks;
};

class CameraSetupFailureTest : public CameraControllerTest, public ::testing::WithParamInterface<SetupFailureCase> {};

TEST_P(CameraSetupFailureTest, LeavesTheSessionUnconfiguredAndClosesTheBlock)
{
    const SetupFailureCase& row = GetParam();
    const FakeCameraDevicePtr camera = frontCamera();
    camera->setLockError(row.lockError);
    camera->setInputError(row.inputError);
    create({camera});
    settle();

    const QString error = row.lockError.isEmpty() ? row.inputError : row.lockError;
    EXPECT_EQ(log.workerLines(), (QStringList{"Setting up camera: Built-in Camera",
                                               QStringLiteral("Error setting up camera: ") + error}));
    EXPECT_EQ(backend->session()->calls(),
              (QStringList{"begin", QStringLiteral("preset %1").arg(int(CameraSessionPreset::Photo)), "commit"}));
    EXPECT_EQ(camera->unlockCount(), row.expectedUnlocks);
    EXPECT_FALSE(controller->isSetup());
    EXPECT_FALSE(controller->isConfiguring());
    EXPECT_EQ(controller->deviceInput(), nullptr);
    EXPECT_FALSE(backend->session()->isRunning());
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);
}

INSTANTIATE_TEST_SUITE_P(Failures, CameraSetupFailureTest,
                         ::testing::Values(SetupFailureCase{"LockFails", "locked by another client", {}, 0},
                                           SetupFailureCase{"InputFails", {}, "device vanished", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, StopAndStartResumeWithoutANewSetup)
{
    createRunning({frontCamera()});
    const QStringList callsBefore = backend->session()->calls();

    controller->stopSession();
    settle();
    EXPECT_FALSE(backend->session()->isRunning());
    EXPECT_TRUE(controller->isSetup());

    controller->startSession();
    settle();
    EXPECT_TRUE(backend->session()->isRunning());
    EXPECT_EQ(backend->session()->calls(), (callsBefore + QStringList{"stop", "start"}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Setting up camera")).size(), 1);

    // A start while running does nothing.
    controller->startSession();
    settle();
    EXPECT_EQ(backend->session()->calls(), (callsBefore + QStringList{"stop", "start"}));
}

TEST_F(CameraControllerTest, RediscoveryThatStillHasTheCurrentCameraKeepsIt)
{
    const FakeCameraDevicePtr front = frontCamera();
    createRunning({front});
    const QStringList callsBefore = backend->session()->calls();
    QSignalSpy currentChanges(controller.get(), &CameraController::currentCameraChanged);

    // The platform reports the same camera as a new object, behind a newly plugged-in one.
    const FakeCameraDevicePtr sameFront = frontCamera();
    const FakeCameraDevicePtr back = backCamera();
    backend->setDevices({back, sameFront});
    const qsizetype mark = log.size();
    backend->emitConnected(back);
    settle();

    EXPECT_EQ(controller->currentCamera(), front);
    EXPECT_EQ(currentChanges.count(), 0);
    EXPECT_EQ(log.lines(mark), (QStringList{"Discovered 2 camera(s):", "  - Rear Camera (ID: back-1)",
                                             "  - Built-in Camera (ID: front-1)"}));
    EXPECT_EQ(backend->session()->calls(), callsBefore);

    // The kept camera is still the installed one, so capturing works.
    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());
    EXPECT_EQ(backend->photoOutput()->pendingCaptures(), 1);
}

TEST_F(CameraControllerTest, FirstCameraPluggedInConfiguresAndStartsTheSession)
{
    create({});
    settle();
    const FakeCameraDevicePtr camera = frontCamera();
    backend->setDevices({camera});
    const qsizetype mark = log.size();
    backend->emitConnected(camera);
    settle();

    EXPECT_EQ(log.mainLines(mark), (QStringList{"Selected camera: Built-in Camera", "Discovered 1 camera(s):",
                                                "  - Built-in Camera (ID: front-1)"}));
    EXPECT_EQ(log.workerLines(mark), QStringList{"Setting up camera: Built-in Camera"});
    EXPECT_TRUE(backend->session()->isRunning());
}

TEST_F(CameraControllerTest, PluggedInCameraWithoutPermissionChecksThePermission)
{
    backend->setAuthorizationStatus(CameraAuthorizationStatus::Denied);
    create({frontCamera()});
    settle();
    log.clear();
    backend->emitConnected(backCamera());
    settle();
    EXPECT_EQ(log.lines(), QStringList{"Camera permission denied or restricted"});
    EXPECT_TRUE(backend->discoveryCalls().isEmpty());
}

TEST_F(CameraControllerTest, UnpluggingTheLastCameraLeavesNoCurrentCamera)
{
    const FakeCameraDevicePtr camera = frontCamera();
    createRunning({camera});
    backend->setDevices({});
    const qsizetype mark = log.size();
    backend->emitDisconnected(camera);
    settle();

    EXPECT_EQ(controller->currentCamera(), nullptr);
    EXPECT_TRUE(controller->availableCameras().isEmpty());
    EXPECT_EQ(log.lines(mark), kNoDevicesDiagnosis);
}

TEST_F(CameraControllerTest, UnpluggingTheCurrentCameraSelectsAnotherAndTheNextSetupSwitchesToIt)
{
    const FakeCameraDevicePtr front = frontCamera();
    const FakeCameraDevicePtr back = backCamera();
    createRunning({front, back});
    backend->setDevices({back});
    qsizetype mark = log.size();
    backend->emitDisconnected(front);
    settle();

    // Discovery alone changes the current camera but leaves the session as it was.
    EXPECT_EQ(controller->currentCamera(), back);
    EXPECT_EQ(log.lines(mark), (QStringList{"Selected camera: Rear Camera", "Discovered 1 camera(s):",
                                             "  - Rear Camera (ID: back-1)"}));
    EXPECT_EQ(controller->deviceInput()->device(), front);

    mark = log.size();
    controller->configQueue().async([c = controller.get()] { c->setupCamera(); });
    settle();
    EXPECT_EQ(log.lines(mark), (QStringList{"Switching from Built-in Camera to Rear Camera",
                                             "Setting up camera: Rear Camera"}));
    EXPECT_EQ(controller->deviceInput()->device(), back);
    EXPECT_EQ(backend->session()->inputs().size(), 1);
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);

    mark = log.size();
    controller->configQueue().async([c = controller.get()] { c->setupCamera(); });
    settle();
    EXPECT_EQ(log.lines(mark), QStringList{"Camera already set up with: Rear Camera"});
}

struct NoSwitchCase {
    const char* name;
    std::function<CameraDevicePtr()> target;
};

class CameraNoSwitchTest : public CameraControllerTest, public ::testing::WithParamInterface<NoSwitchCase> {};

TEST_P(CameraNoSwitchTest, DoesNothingAndNeverCallsTheCompletion)
{
    const FakeCameraDevicePtr front = frontCamera();
    createRunning({front, backCamera()});
    const QStringList callsBefore = backend->session()->calls();
    const QStringList linesBefore = log.lines();
    QSignalSpy currentChanges(controller.get(), &CameraController::currentCameraChanged);

    bool called = false;
    controller->switchCamera(GetParam().target ? GetParam().target() : front, [&] { called = true; });
    settle();

    EXPECT_FALSE(called);
    EXPECT_EQ(currentChanges.count(), 0);
    EXPECT_EQ(controller->currentCamera(), front);
    EXPECT_EQ(backend->session()->calls(), callsBefore);
    EXPECT_EQ(log.lines(), linesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CameraNoSwitchTest,
    ::testing::Values(NoSwitchCase{"TheCurrentCamera", nullptr},
                      NoSwitchCase{"SameIdAsTheCurrentCamera", [] { return CameraDevicePtr(frontCamera()); }},
                      NoSwitchCase{"UnknownCamera",
                                   [] {
                                       return CameraDevicePtr(FakeCameraDevice::make(
                                           QStringLiteral("usb-9"), QStringLiteral("Stray"), CameraPosition::Front));
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, SwitchReconfiguresTheRunningSessionAndThenCallsTheCompletion)
{
    const FakeCameraDevicePtr front = frontCamera();
    const FakeCameraDevicePtr back = backCamera();
    createRunning({front, back});
    const QStringList callsBefore = backend->session()->calls();

    MainThreadBeacon switched;
    QSignalSpy spy(&switched, &MainThreadBeacon::fired);
    bool completionOnMainThread = false;
    CameraDevicePtr currentAtCompletion;
    controller->switchCamera(back, [&] {
        completionOnMainThread = onMainThread();
        currentAtCompletion = controller->currentCamera();
        emit switched.fired();
    });
    ASSERT_TRUE(spy.wait(10000));
    settle();

    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(completionOnMainThread);
    EXPECT_EQ(currentAtCompletion, back);
    EXPECT_EQ(backend->session()->calls(),
              (callsBefore + QStringList{"begin", "remove input front-1", "add input back-1", "commit"}));
    EXPECT_TRUE(backend->session()->isRunning());
    EXPECT_TRUE(controller->isSetup());
    EXPECT_EQ(controller->deviceInput()->device(), back);
    EXPECT_EQ(back->lockCount(), 1);
    EXPECT_EQ(back->unlockCount(), 1);
    EXPECT_EQ(back->autoModesSet().size(), 3);
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 4.0 / 3.0);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Error")).isEmpty());
}

struct SwitchFailureCase {
    const char* name;
    QString lockError;
    QString inputError;
    int expectedUnlocks;
};

class CameraSwitchFailureTest : public CameraControllerTest,
                                public ::testing::WithParamInterface<SwitchFailureCase> {};

TEST_P(CameraSwitchFailureTest, LeavesNoInputYetMakesTheTargetCurrentSoCapturesFail)
{
    const SwitchFailureCase& row = GetParam();
    const FakeCameraDevicePtr back = backCamera();
    createRunning({frontCamera(), back});
    back->setLockError(row.lockError);
    back->setInputError(row.inputError);
    const qsizetype mark = log.size();

    bool called = false;
    controller->switchCamera(back, [&] { called = true; });
    settle();

    EXPECT_TRUE(called);
    EXPECT_EQ(controller->currentCamera(), back);
    EXPECT_TRUE(backend->session()->inputs().isEmpty());
    EXPECT_EQ(backend->session()->configurationDepth(), 0);
    EXPECT_EQ(back->unlockCount(), row.expectedUnlocks);
    const QString error = row.lockError.isEmpty() ? row.inputError : row.lockError;
    EXPECT_EQ(log.lines(mark), QStringList{QStringLiteral("Error switching camera: ") + error});

    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());
    EXPECT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.images.value(0).isNull());
    EXPECT_EQ(log.lines().last(), QStringLiteral("Capture photo called, but no current camera or not setup"));
}

INSTANTIATE_TEST_SUITE_P(Failures, CameraSwitchFailureTest,
                         ::testing::Values(SwitchFailureCase{"LockFails", "busy", {}, 0},
                                           SwitchFailureCase{"InputFails", {}, "gone", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, CaptureWithoutACameraAnswersAtOnceWithNothing)
{
    create({});
    settle();
    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());

    // Called before capturePhoto returned, without waiting for the main thread.
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.images[0].isNull());
    EXPECT_EQ(log.lines().last(), QStringLiteral("Capture photo called, but no current camera or not setup"));
    EXPECT_EQ(backend->photoOutput()->pendingCaptures(), 0);
}

TEST_F(CameraControllerTest, CaptureWithoutThePhotoOutputAnswersWithNothing)
{
    backend->setDevices({frontCamera()});
    controller = std::make_unique<CameraController>(backend);
    backend->session()->setAcceptsOutputs(false);
    settle();
    ASSERT_TRUE(controller->isSetup());

    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.images[0].isNull());
    EXPECT_EQ(log.lines().last(), QStringLiteral("Capture photo called, but session has no input/output"));
}

TEST_F(CameraControllerTest, CaptureDeliversTheMirroredStillOnTheMainThread)
{
    createRunning({frontCamera()});
    CompletionRecorder recorder;
    QSignalSpy delivered(&recorder.beacon, &MainThreadBeacon::fired);
    controller->capturePhoto(recorder.completion());

    const QList<CameraPhotoSettings> settings = backend->photoOutput()->captureSettings();
    ASSERT_EQ(settings.size(), 1);
    EXPECT_TRUE(settings[0].jpegCodec);
    EXPECT_TRUE(settings[0].flashOff);
    EXPECT_EQ(settings[0].qualityPrioritization, PhotoQualityPrioritization::Quality);
    EXPECT_TRUE(recorder.images.isEmpty());

    backend->photoOutput()->deliverPhoto(asymmetricImage());
    ASSERT_TRUE(delivered.wait(10000));
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.allOnMainThread);
    const QImage& image = recorder.images[0];
    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(3, 1), qRgb(255, 0, 0));
}

TEST_F(CameraControllerTest, SecondCaptureReplacesTheFirstCompletion)
{
    createRunning({frontCamera()});
    CompletionRecorder first;
    CompletionRecorder second;
    QSignalSpy secondCalled(&second.beacon, &MainThreadBeacon::fired);
    controller->capturePhoto(first.completion());
    controller->capturePhoto(second.completion());

    backend->photoOutput()->deliverPhoto(asymmetricImage());
    ASSERT_TRUE(secondCalled.wait(10000));
    backend->photoOutput()->deliverPhoto(asymmetricImage());
    ASSERT_TRUE(test::waitForMainThread());

    EXPECT_TRUE(first.images.isEmpty());
    ASSERT_EQ(second.images.size(), 1);
    EXPECT_FALSE(second.images[0].isNull());
}

TEST_F(CameraControllerTest, FailedCaptureAnswersWithNothing)
{
    createRunning({frontCamera()});
    CompletionRecorder recorder;
    QSignalSpy called(&recorder.beacon, &MainThreadBeacon::fired);
    controller->capturePhoto(recorder.completion());
    backend->photoOutput()->failCapture(QStringLiteral("sensor error"));
    ASSERT_TRUE(called.wait(10000));
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_TRUE(recorder.images[0].isNull());
}

TEST_F(CameraControllerTest, ReleasingStopsTheSessionAndStopsListeningForDevices)
{
    createRunning({frontCamera()});
    EXPECT_EQ(backend->observerCount(), 1);
    controller.reset();

    EXPECT_FALSE(backend->session()->isRunning());
    EXPECT_EQ(backend->observerCount(), 0);
    const qsizetype mark = log.size();
    backend->emitConnected(backCamera());
    ASSERT_TRUE(test::waitForMainThread());
    EXPECT_EQ(log.size(), mark);
}

TEST_F(CameraControllerTest, ReleasingWithQueuedWorkDropsItWithoutHanging)
{
    const FakeCameraDevicePtr back = backCamera();
    createRunning({frontCamera(), back});
    const QStringList callsBefore = backend->session()->calls();

    // Hold the queue with a block that only ends when the controller's teardown drops the
    // blocks queued behind it.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    controller->configQueue().async([&started, gate] {
        started.set_value();
        gate.wait();
    });
    started.get_future().wait();
    bool switched = false;
    controller->stopSession();
    controller->switchCamera(back, [&] { switched = true; });
    struct Releaser {
        std::promise<void>* promise = nullptr;
        ~Releaser() { promise->set_value(); }
    };
    auto releaser = std::make_shared<Releaser>();
    releaser->promise = &release;
    controller->configQueue().async([releaser] {});
    releaser.reset();

    controller.reset();
    ASSERT_TRUE(test::waitForMainThread());

    EXPECT_FALSE(switched);
    EXPECT_EQ(back->lockCount(), 0);
    // Only the teardown's own stop reached the session.
    EXPECT_EQ(backend->session()->calls(), (callsBefore + QStringList{"stop"}));
    EXPECT_FALSE(backend->session()->isRunning());
}

TEST_F(CameraControllerTest, AnswersArrivingAfterReleaseAreIgnored)
{
    // A photo in flight.
    createRunning({frontCamera()});
    CompletionRecorder recorder;
    controller->capturePhoto(recorder.completion());
    controller.reset();
    backend->photoOutput()->deliverPhoto(asymmetricImage());
    ASSERT_TRUE(test::waitForMainThread());
    EXPECT_TRUE(recorder.images.isEmpty());

    // A permission answer in flight.
    auto asking = std::make_shared<test::FakeCameraBackend>();
    asking->setAuthorizationStatus(CameraAuthorizationStatus::NotDetermined);
    asking->setDevices({frontCamera()});
    auto released = std::make_unique<CameraController>(asking);
    EXPECT_EQ(asking->accessRequestCount(), 1);
    released.reset();
    log.clear();
    asking->answerAccessRequests(false);
    ASSERT_TRUE(test::waitForMainThread());
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(asking->discoveryCalls().isEmpty());
}

}  // namespace
}  // namespace dayloom
