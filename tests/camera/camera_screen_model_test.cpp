#include "camera/camera_screen_model.h"

#include "fake_camera_backend.h"
#include "main_thread_beacon.h"
#include "platform/atomic_file.h"
#include "store/store_fixture.h"

#include <QSignalSpy>
#include "support/qt_wait.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace dayloom {
namespace {


CameraDevice camera(const QString& id, CameraPosition position = CameraPosition::Front)
{
    return test::fakeCamera(id, QStringLiteral("Camera ") + id, position, QSize(1920, 1080));
}

// A landscape still whose left half is red and right half blue.
QImage still()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 200; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    }
    return image;
}

class CameraScreenModelTest : public test::StoreTest {
protected:
    CameraScreenModelTest() { startStore(); }

    CameraScreenModel& show(const CameraDeviceList& cameras, bool compact = false)
    {
        devices = cameras;
        model = std::make_unique<CameraScreenModel>(*store, factory(), !compact, compact);
        model->setOnDismiss([this] { ++dismissals; });
        // Listening starts before the screen appears: the overlay may load while settling.
        overlayLoads = std::make_unique<QSignalSpy>(model.get(), &CameraScreenModel::lastPhotoPreviewChanged);
        model->shown();
        settle();
        return *model;
    }
    // Lets the controller list its cameras, which it does at the main thread's next turn.
    void settle() { EXPECT_TRUE(test::waitForMainThread()); }
    void captureStill(const QImage& image)
    {
        QSignalSpy reviewing(model.get(), &CameraScreenModel::showCapturedImageChanged);
        model->capture();
        backend->deliverPhoto(image);
        ASSERT_EQ(reviewing.count(), 1);
    }
    // Waits until the overlay load started by show() has assigned its result.
    void waitForOverlay()
    {
        if (overlayLoads->isEmpty()) {
            ASSERT_TRUE(overlayLoads->wait(10000));
        }
    }

    // Makes the screen's camera: a scripted one listing `devices`, reachable as `backend`.
    CameraBackendFactory factory() { return test::scriptedCameras(devices, backend); }

    CameraDeviceList devices;
    test::FakeCameraBackend* backend = nullptr;
    test::LogCapture log;
    std::unique_ptr<CameraScreenModel> model;
    std::unique_ptr<QSignalSpy> overlayLoads;
    int dismissals = 0;
};

struct PositionCase {
    const char* name;
    QString setting;
    CameraPosition expected;
};

void PrintTo(const PositionCase& row, std::ostream* os)
{
    *os << row.name;
}

class PreferredPositionTest : public CameraScreenModelTest, public testing::WithParamInterface<PositionCase> {};

TEST_P(PreferredPositionTest, ComesFromTheDefaultCameraPositionSetting)
{
    store->setDefaultCameraPosition(GetParam().setting);
    // With a front and a back camera the setting decides which one is picked.
    show({camera(QStringLiteral("F"), CameraPosition::Front), camera(QStringLiteral("B"), CameraPosition::Back)});
    EXPECT_EQ(model->controller()->preferredPosition(), GetParam().expected);
    EXPECT_EQ(model->controller()->currentCamera()->position, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, PreferredPositionTest,
                         testing::Values(PositionCase{"Back", QStringLiteral("back"), CameraPosition::Back},
                                         PositionCase{"Front", QStringLiteral("front"), CameraPosition::Front},
                                         PositionCase{"Empty", QString(), CameraPosition::Front},
                                         PositionCase{"CapitalisedBack", QStringLiteral("Back"), CameraPosition::Front},
                                         PositionCase{"Other", QStringLiteral("rear"), CameraPosition::Front}),
                         [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST_F(CameraScreenModelTest, TheResolutionChosenInSettingsReachesTheCameraAlsoWhileItRuns)
{
    // The fake cameras offer 640 × 480 at 30 fps beside their own format.
    store->setCameraResolution(QStringLiteral("F"), QSize(640, 480));
    show({camera(QStringLiteral("F"), CameraPosition::Front)});
    ASSERT_TRUE(backend->isRunning());
    EXPECT_EQ(backend->resolution(), QSize(640, 480));

    store->setCameraResolution(QStringLiteral("F"), QSize());
    EXPECT_FALSE(backend->resolution().isValid());
    EXPECT_TRUE(backend->isRunning());

    // A size the camera does not offer is no choice.
    store->setCameraResolution(QStringLiteral("F"), QSize(4096, 2160));
    EXPECT_FALSE(backend->resolution().isValid());
}

TEST_F(CameraScreenModelTest, EachShowingReturnsToLiveWithTheOverlayOffAndStartsTheSession)
{
    ASSERT_TRUE(savePhoto(still()));
    show({camera(QStringLiteral("A"))});
    EXPECT_TRUE(backend->isRunning());
    captureStill(still());
    model->toggleOverlay();
    EXPECT_TRUE(model->showCapturedImage());

    model->removed();
    EXPECT_FALSE(backend->isRunning());

    const QUuid before = model->overlayLoadToken();
    model->shown();
    settle();
    EXPECT_TRUE(backend->isRunning());
    EXPECT_FALSE(model->showCapturedImage());
    EXPECT_TRUE(model->capturedImage().isNull());
    EXPECT_FALSE(model->showOverlay());
    EXPECT_FALSE(model->isSaving());
    EXPECT_NE(model->overlayLoadToken(), before);
}

TEST_F(CameraScreenModelTest, WithoutPhotosTheOverlayStaysEmptyAndDisabled)
{
    show({camera(QStringLiteral("A"))});
    EXPECT_FALSE(model->hasOverlayPhoto());
    model->toggleOverlay();
    EXPECT_TRUE(model->showOverlay());
    EXPECT_FALSE(model->showsOverlayLayer());
    EXPECT_FALSE(model->showsOverlayBadge());
}

TEST_F(CameraScreenModelTest, OverlayIsTheNewestPhotoAtFourHundredEightyPointsTimesTheScale)
{
    ASSERT_TRUE(savePhoto(test::gradientImage(1200, 900), QDateTime::currentDateTime().addDays(-2)));
    ASSERT_TRUE(savePhoto(still(), QDateTime::currentDateTime().addDays(-1)));
    devices = {camera(QStringLiteral("A"))};
    model = std::make_unique<CameraScreenModel>(*store, factory(), true, false);
    model->setBackingScaleFactor(1.5);
    QSignalSpy loaded(model.get(), &CameraScreenModel::lastPhotoPreviewChanged);
    model->shown();
    if (model->lastPhotoPreview().isNull()) {
        ASSERT_TRUE(loaded.wait(10000));
    }
    // The newest photo is the 400 × 300 one (never scaled up); red on its left.
    const QImage overlay = model->lastPhotoPreview();
    ASSERT_LE(std::max(overlay.width(), overlay.height()), PhotoStore::thumbnailPixelDimension(480, 1.5));
    EXPECT_EQ(overlay.width() * 3, overlay.height() * 4);
    EXPECT_GT(qRed(overlay.pixel(5, overlay.height() / 2)), 200);
    EXPECT_GT(qBlue(overlay.pixel(overlay.width() - 5, overlay.height() / 2)), 200);
    EXPECT_TRUE(model->hasOverlayPhoto());
    model->toggleOverlay();
    EXPECT_TRUE(model->showsOverlayLayer());
    EXPECT_TRUE(model->showsOverlayBadge());
    EXPECT_DOUBLE_EQ(model->overlayOpacity(), 0.4);
}

TEST_F(CameraScreenModelTest, SavingTheFirstPhotoLoadsItAsTheOverlay)
{
    show({camera(QStringLiteral("A"))});
    ASSERT_FALSE(model->hasOverlayPhoto());
    captureStill(still());
    QSignalSpy loaded(model.get(), &CameraScreenModel::lastPhotoPreviewChanged);
    model->save();
    QTRY_VERIFY_WITH_TIMEOUT(model->hasOverlayPhoto(), 10000);
    EXPECT_EQ(store->photos().size(), 1u);
}

TEST_F(CameraScreenModelTest, OnlyTheNewestOverlayLoadAssigns)
{
    ASSERT_TRUE(savePhoto(still()));
    show({camera(QStringLiteral("A"))});
    // Two loads in a row: the first one's answer is stale when it lands.
    QSignalSpy loaded(model.get(), &CameraScreenModel::lastPhotoPreviewChanged);
    store->clearThumbnailCache();
    model->setOverlayLoadToken(QUuid::createUuid());
    model->setOverlayLoadToken(QUuid::createUuid());
    ASSERT_TRUE(loaded.wait(10000));
    store->waitForImageReads();
    ASSERT_TRUE(test::waitForMainThread());
    EXPECT_EQ(loaded.size(), 1);
}

TEST_F(CameraScreenModelTest, CaptureReviewsTheStillAndRetakeReturnsToLive)
{
    ASSERT_TRUE(savePhoto(still()));
    show({camera(QStringLiteral("A"))});
    waitForOverlay();
    model->toggleOverlay();
    ASSERT_TRUE(model->showsOverlayBadge());
    ASSERT_TRUE(model->showsToolbarActions());

    captureStill(still());
    EXPECT_TRUE(model->showCapturedImage());
    EXPECT_TRUE(model->showsReviewedStill());
    EXPECT_EQ(model->capturedImage().size(), QSize(400, 300));
    EXPECT_EQ(QColor(model->capturedImage().pixel(5, 5)), QColor(Qt::blue));  // mirrored
    EXPECT_FALSE(model->showsOverlayBadge());
    EXPECT_FALSE(model->showsToolbarActions());

    model->retake();
    EXPECT_FALSE(model->showCapturedImage());
    EXPECT_TRUE(model->capturedImage().isNull());
    EXPECT_TRUE(model->showsOverlayBadge());
    EXPECT_TRUE(model->showsToolbarActions());
}

TEST_F(CameraScreenModelTest, ACaptureWithoutImageStillReviewsAndCannotBeSaved)
{
    show({camera(QStringLiteral("A"))});
    QSignalSpy reviewing(model.get(), &CameraScreenModel::showCapturedImageChanged);
    model->capture();
    backend->failCapture(QStringLiteral("sensor unplugged"));
    ASSERT_EQ(reviewing.count(), 1);
    EXPECT_TRUE(model->showCapturedImage());
    EXPECT_FALSE(model->showsReviewedStill());

    model->save();
    EXPECT_EQ(log.lines().last(), QStringLiteral("Error: No captured image to save"));
    EXPECT_FALSE(model->isSaving());
    EXPECT_EQ(dismissals, 0);
}

TEST_F(CameraScreenModelTest, SavingTwiceQuicklySavesOnceAndLeaves)
{
    show({camera(QStringLiteral("A"))});
    captureStill(still());
    QSignalSpy saving(model.get(), &CameraScreenModel::isSavingChanged);
    model->save();
    model->save();
    EXPECT_TRUE(model->isSaving());
    // While it saves, the still stays: Retake (or Escape) and the shutter wait for the save, so a
    // failed save can be tried again and a new still is never closed over by this one's success.
    model->retake();
    model->pressShutter();
    EXPECT_TRUE(model->showCapturedImage());
    EXPECT_FALSE(model->capturedImage().isNull());
    EXPECT_EQ(backend->pendingCaptures(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dismissals, 1, 10000);
    EXPECT_FALSE(model->isSaving());
    ASSERT_EQ(store->photos().size(), 1u);
    const QImage saved = QImage(*store->localFilePath(store->photos().front()));
    EXPECT_EQ(saved.size(), QSize(400, 300));
}

TEST_F(CameraScreenModelTest, AFailedSaveSaysWhyAndStaysInReviewForAnotherTry)
{
    const QString folder = home.documents() + QStringLiteral("/DayloomPhotos");
    std::optional<ScopedWriteFailure> fullDisk;
    const struct {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        const char* message;
    } cases[] = {
        {"full disk", [&] { fullDisk.emplace(ENOSPC); }, [&] { fullDisk.reset(); },
         "Could not save the photo: no space left on the device"},
        // The storage folder turns into a file: nothing can be written into it.
        {"folder replaced by a file",
         [&] {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             test::writeBytes(folder, "not a folder");
         },
         [&] {
             QFile::remove(folder);
             QDir().mkpath(folder);
         },
         "Could not save the photo: a file stands where a folder should be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        store.reset();
        startStore();
        dismissals = 0;
        show({camera(QStringLiteral("A"))});
        captureStill(still());
        c.breakIt();
        const size_t before = store->photos().size();
        model->save();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isSaving(), 10000);
        EXPECT_EQ(dismissals, 0);
        EXPECT_TRUE(model->showCapturedImage());
        EXPECT_FALSE(model->capturedImage().isNull());
        EXPECT_EQ(store->photos().size(), before);
        EXPECT_EQ(model->saveError(), std::optional<QString>(QLatin1String(c.message)));

        // Read and dismissed, then "Use Photo" again once the disk is mended.
        model->setSaveError(std::nullopt);
        c.mendIt();
        model->save();
        QTRY_COMPARE_WITH_TIMEOUT(dismissals, 1, 10000);
        EXPECT_EQ(model->saveError(), std::nullopt);
    }
}

TEST_F(CameraScreenModelTest, WithoutAHostActionDismissAsksTheHost)
{
    show({camera(QStringLiteral("A"))}, true);
    model->setOnDismiss({});
    QSignalSpy asked(model.get(), &CameraScreenModel::dismissRequested);
    model->dismiss();
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(CameraScreenModelTest, SwitchingCyclesTheCamerasInDiscoveryOrder)
{
    const CameraDeviceList cameras = {camera(QStringLiteral("A")), camera(QStringLiteral("B")), camera(QStringLiteral("C"))};
    show(cameras);
    ASSERT_TRUE(model->canSwitchCamera());
    QStringList visited;
    for (int step = 0; step < 3; ++step) {
        QSignalSpy switched(model.get(), &CameraScreenModel::camerasChanged);
        model->switchCamera();
        ASSERT_EQ(switched.count(), 1);
        visited << model->controller()->currentCamera()->id;
    }
    EXPECT_EQ(visited, (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));

    // A current camera missing from the list counts as the first: the switch goes to the second.
    model->controller()->setCurrentCamera(camera(QStringLiteral("gone")));
    QSignalSpy switched(model.get(), &CameraScreenModel::camerasChanged);
    model->switchCamera();
    ASSERT_EQ(switched.count(), 1);
    EXPECT_EQ(model->controller()->currentCamera()->id, QStringLiteral("B"));
}

TEST_F(CameraScreenModelTest, OneCameraCannotSwitch)
{
    show({camera(QStringLiteral("A"))});
    EXPECT_FALSE(model->canSwitchCamera());
    model->switchCamera();
    settle();
    EXPECT_EQ(model->controller()->currentCamera()->id, QStringLiteral("A"));
}

TEST_F(CameraScreenModelTest, ChromeFollowsTheHost)
{
    ASSERT_TRUE(savePhoto(still()));
    show({camera(QStringLiteral("A"))}, true);
    waitForOverlay();
    EXPECT_TRUE(model->isCompact());
    EXPECT_TRUE(model->showsCloseButton());
    EXPECT_FALSE(model->showsToolbarActions());
    model->toggleOverlay();
    EXPECT_TRUE(model->showsOverlayLayer());
    EXPECT_FALSE(model->showsOverlayBadge());

    CameraScreenModel regular(*store, factory(), true, false);
    EXPECT_FALSE(regular.isCompact());
    EXPECT_FALSE(regular.showsCloseButton());
    EXPECT_TRUE(regular.showsToolbarActions());
    EXPECT_EQ(regular.overlayActionText(), QStringLiteral("Show Overlay"));
    EXPECT_EQ(regular.overlayActionSymbol(), QStringLiteral("person.crop.rectangle.stack"));
    regular.toggleOverlay();
    EXPECT_EQ(regular.overlayActionText(), QStringLiteral("Hide Overlay"));
    EXPECT_EQ(regular.overlayActionSymbol(), QStringLiteral("person.crop.rectangle.stack.fill"));
}

TEST_F(CameraScreenModelTest, ReportsThePreviewAspectRatio)
{
    show({camera(QStringLiteral("A"))});
    EXPECT_DOUBLE_EQ(model->previewAspectRatio(), 1920.0 / 1080.0);
}

// A countdown clock the test steps by hand. What it knows outlives it (the model owns it).
struct ManualTickerState {
    std::function<void()> onTick;
    bool running = false;
    int starts = 0;
};

class ManualTicker final : public CountdownTicker {
public:
    explicit ManualTicker(std::shared_ptr<ManualTickerState> state) : state_(std::move(state)) {}
    void start(std::function<void()> onTick) override
    {
        state_->onTick = std::move(onTick);
        state_->running = true;
        ++state_->starts;
    }
    void stop() override
    {
        state_->running = false;
        state_->onTick = nullptr;
    }

private:
    std::shared_ptr<ManualTickerState> state_;
};

class CountdownTest : public CameraScreenModelTest {
protected:
    void showWithTimer(int seconds)
    {
        show({camera(QStringLiteral("A"))});
        model->setCountdownTicker(std::make_unique<ManualTicker>(ticker));
        model->setCaptureTimerSeconds(seconds);
        flashes = std::make_unique<QSignalSpy>(model.get(), &CameraScreenModel::shutterFired);
    }
    // One second passes (a tick of a stopped ticker never reaches the model).
    void tick()
    {
        if (const std::function<void()> onTick = ticker->running ? ticker->onTick : nullptr)
            onTick();
    }
    int captures() const { return int(backend->calls().count(QStringLiteral("capture"))); }

    std::shared_ptr<ManualTickerState> ticker = std::make_shared<ManualTickerState>();
    std::unique_ptr<QSignalSpy> flashes;
};

TEST_F(CountdownTest, TimerOffCapturesAtOnceWithAFlash)
{
    showWithTimer(0);
    model->pressShutter();
    EXPECT_EQ(captures(), 1);
    EXPECT_EQ(flashes->count(), 1);
    EXPECT_EQ(ticker->starts, 0);
    backend->deliverPhoto(still());
    ASSERT_TRUE(model->showCapturedImage());
    // In review the shutter does nothing.
    model->pressShutter();
    EXPECT_EQ(captures(), 1);
    EXPECT_FALSE(model->isCountingDown());
}

// Presses while a still is on its way (a double click, a key pressed again, the timer's own
// capture) take nothing more: the still that comes is reviewed, and no countdown starts over it.
TEST_F(CountdownTest, PressesWhileTheStillIsOnItsWayTakeNothingMore)
{
    for (const int seconds : {0, 3}) {
        SCOPED_TRACE(seconds);
        showWithTimer(seconds);
        model->pressShutter();
        for (int s = 0; s < seconds; ++s)
            tick();
        ASSERT_EQ(captures(), 1);
        model->pressShutter();
        model->capture();
        EXPECT_EQ(captures(), 1);
        EXPECT_FALSE(model->isCountingDown());
        backend->deliverPhoto(still());
        ASSERT_TRUE(model->showCapturedImage());
        EXPECT_FALSE(model->capturedImage().isNull());
        EXPECT_EQ(flashes->count(), 1);
    }
}

class CountdownCompletionTest : public CountdownTest, public testing::WithParamInterface<int> {};

TEST_P(CountdownCompletionTest, CountsEverySecondAndCapturesAtZero)
{
    const int seconds = GetParam();
    showWithTimer(seconds);
    QSignalSpy counted(model.get(), &CameraScreenModel::countdownRemainingChanged);
    model->pressShutter();
    QList<int> shown{model->countdownRemaining()};
    while (model->isCountingDown() && shown.size() <= seconds + 1) {
        EXPECT_EQ(captures(), 0);
        tick();
        shown << model->countdownRemaining();
    }
    QList<int> expected;
    for (int left = seconds; left >= 0; --left)
        expected << left;
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(counted.count(), seconds + 1);
    EXPECT_EQ(captures(), 1);
    EXPECT_EQ(flashes->count(), 1);
    EXPECT_FALSE(ticker->running);
    backend->deliverPhoto(still());
    EXPECT_TRUE(model->showCapturedImage());
}

INSTANTIATE_TEST_SUITE_P(Timer, CountdownCompletionTest, testing::ValuesIn(CameraScreenModel::captureTimerChoices().mid(1)));

struct CancelCase {
    const char* name;
    std::function<void(CameraScreenModel&)> cancel;
};

void PrintTo(const CancelCase& row, std::ostream* os)
{
    *os << row.name;
}

class CountdownCancelTest : public CountdownTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CountdownCancelTest, StopsTheCountAndNoStillFollows)
{
    showWithTimer(3);
    model->pressShutter();
    tick();
    ASSERT_EQ(model->countdownRemaining(), 2);
    const std::function<void()> staleTick = ticker->onTick;

    GetParam().cancel(*model);
    EXPECT_EQ(model->countdownRemaining(), 0);
    EXPECT_FALSE(ticker->running);
    // Even a tick already on its way when the countdown was cancelled takes no photo.
    for (int second = 0; second < 5; ++second) {
        tick();
        if (staleTick)
            staleTick();
    }
    EXPECT_EQ(captures(), 0);
    EXPECT_EQ(flashes->count(), 0);
    EXPECT_FALSE(model->showCapturedImage());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CountdownCancelTest,
    testing::Values(CancelCase{"ShutterAgain", [](CameraScreenModel& m) { m.pressShutter(); }},
                    CancelCase{"Escape", [](CameraScreenModel& m) { m.cancelCountdown(); }},
                    CancelCase{"ScreenRemoved", [](CameraScreenModel& m) { m.removed(); }},
                    CancelCase{"ScreenShownAgain", [](CameraScreenModel& m) { m.shown(); }}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST_F(CountdownTest, TimerChoicesAreNamedForTheControl)
{
    QStringList texts;
    for (const int seconds : CameraScreenModel::captureTimerChoices())
        texts << CameraScreenModel::captureTimerText(seconds);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Off"), QStringLiteral("3 Seconds"), QStringLiteral("10 Seconds")}));
}

// A face finder for the eye guide's tests: a mostly red picture (the reference photo) has its
// eyes at kRedEyes, a mostly blue one at kBlueEyes, as fractions of its size; a live picture (any
// other colour) has them wherever `liveEyes` says. Safe on any thread.
struct FakeFaces {
    static constexpr QPointF kRedEyes[2]{{0.40, 0.45}, {0.60, 0.45}};
    static constexpr QPointF kBlueEyes[2]{{0.30, 0.30}, {0.50, 0.30}};
    std::shared_ptr<std::optional<std::pair<QPointF, QPointF>>> liveEyes =
        std::make_shared<std::optional<std::pair<QPointF, QPointF>>>();

    EyeDetector detector() const
    {
        return [live = liveEyes](const QImage& image) -> EyeDetectionResult {
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            const QSizeF size = image.size();
            const auto at = [&](QPointF fraction) { return QPointF(fraction.x() * size.width(), fraction.y() * size.height()); };
            if (centre.red() > 200 && centre.blue() < 80)
                return EyeLocations{at(kRedEyes[0]), at(kRedEyes[1]), size};
            if (centre.blue() > 200 && centre.red() < 80)
                return EyeLocations{at(kBlueEyes[0]), at(kBlueEyes[1]), size};
            if (*live)
                return EyeLocations{at((*live)->first), at((*live)->second), size};
            return EyeDetectionFailure(EyeDetectionError::noFaceDetected);
        };
    }
};

QImage filled(QColor colour, QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class EyeGuideTest : public CameraScreenModelTest {
protected:
    // Shows the screen with the guide reading `liveFrame` and waits for the reference eyes.
    void showGuide()
    {
        show({camera(QStringLiteral("A"))});
        model->setEyeDetector(faces.detector());
        model->setLiveFrameSource([this] { return [frame = liveFrame] { return frame; }; });
        QSignalSpy changed(model.get(), &CameraScreenModel::eyeGuideChanged);
        model->toggleEyeGuide();
        ASSERT_TRUE(model->showEyeGuide());
        QTRY_VERIFY_WITH_TIMEOUT(model->referenceEyes().has_value(), 10000);
    }
    // Looks at the live picture and waits for the answer.
    void sample()
    {
        QSignalSpy changed(model.get(), &CameraScreenModel::eyeGuideChanged);
        model->sampleLiveFrame();
        ASSERT_TRUE(changed.wait(10000));
    }

    FakeFaces faces;
    QImage liveFrame = filled(Qt::gray, QSize(200, 150));
};

TEST_F(EyeGuideTest, MarksShowTheOldestPhotosEyesThroughTheOverlayGeometry)
{
    // The newest photo is blue, the oldest (saved second, dated earlier) red: the guide follows
    // the oldest, the photo an aligned montage lines up on.
    ASSERT_TRUE(savePhoto(filled(Qt::blue)));
    ASSERT_TRUE(savePhoto(filled(Qt::red), QDateTime(QDate(2025, 1, 1), QTime(9, 0))));
    showGuide();
    const EyeLocations& eyes = *model->referenceEyes();
    EXPECT_NEAR(eyes.leftEye.x() / eyes.imageSize.width(), FakeFaces::kRedEyes[0].x(), 0.01);

    const QSizeF area(200, 150);
    const std::optional<EyeGuidePoints> marks = model->eyeGuideMarks(area);
    ASSERT_TRUE(marks.has_value());
    // A 4:3 photo on a 4:3 area: the eyes at their fractions of the area.
    EXPECT_NEAR(marks->first.x(), 0.40 * 200, 0.5);
    EXPECT_NEAR(marks->first.y(), 0.45 * 150, 0.5);
    model->setMirrorPreview(false);
    EXPECT_NEAR(model->eyeGuideMarks(area)->first.x(), 200 - 0.40 * 200, 0.5);

    // No marks while the guide is off or a still is reviewed.
    model->toggleEyeGuide();
    EXPECT_FALSE(model->eyeGuideMarks(area).has_value());
    model->toggleEyeGuide();
    captureStill(still());
    EXPECT_FALSE(model->eyeGuideMarks(area).has_value());
}

// A first photo whose eyes fall outside the camera's picture (a photo of another shape) is said
// once each time the guide is turned on, rather than a guide that silently shows nothing.
TEST_F(EyeGuideTest, MarksOutsideThePictureAreSaidOncePerTurningOn)
{
    ASSERT_TRUE(savePhoto(filled(Qt::red)));
    showGuide();
    model->eyeGuideShownIn(QSizeF(200, 150));
    EXPECT_TRUE(model->cameraNotice().isEmpty());

    const QSizeF band(1000, 10);  // the 4:3 photo fills it with its eyes far above its edge
    model->eyeGuideShownIn(band);
    EXPECT_TRUE(model->cameraNotice().contains(QStringLiteral("outside"))) << model->cameraNotice().toStdString();
    EXPECT_TRUE(model->cameraNoticeIsTransient());
    model->setCameraNotice(QString());
    model->eyeGuideShownIn(band);
    EXPECT_TRUE(model->cameraNotice().isEmpty());

    model->toggleEyeGuide();
    model->toggleEyeGuide();
    QTRY_VERIFY_WITH_TIMEOUT(model->referenceEyes().has_value(), 10000);
    model->eyeGuideShownIn(band);
    EXPECT_FALSE(model->cameraNotice().isEmpty());
}

TEST_F(EyeGuideTest, MarksTurnAlignedWhenTheLiveEyesAreOnThem)
{
    ASSERT_TRUE(savePhoto(filled(Qt::red)));
    showGuide();
    const QSizeF area(200, 150);
    EXPECT_FALSE(model->eyeGuideAligned(area));

    // The live picture shows eyes where the marks are (as fractions of the shown picture).
    *faces.liveEyes = std::pair(FakeFaces::kRedEyes[0], FakeFaces::kRedEyes[1]);
    sample();
    ASSERT_TRUE(model->liveEyes().has_value());
    EXPECT_TRUE(model->eyeGuideAligned(area));

    // Moved away: no longer aligned; no face at all: no live eyes.
    *faces.liveEyes = std::pair(QPointF(0.2, 0.45), QPointF(0.4, 0.45));
    sample();
    EXPECT_FALSE(model->eyeGuideAligned(area));
    faces.liveEyes->reset();
    sample();
    EXPECT_FALSE(model->liveEyes().has_value());
    EXPECT_FALSE(model->eyeGuideAligned(area));
}

TEST(EyeGuideMarks, EyesWithinFivePercentOfTheEyeDistanceAreOnTheMarks)
{
    const EyeGuidePoints marks{{100, 100}, {200, 100}};  // 100 apart: tolerance 5
    struct Case {
        const char* name;
        EyeGuidePoints live;
        bool on;
    };
    const Case cases[] = {
        {"exact", marks, true},
        {"swapped labels", {{200, 100}, {100, 100}}, true},
        {"4 off", {{104, 100}, {200, 97}}, true},
        {"5 off diagonally", {{103, 104}, {200, 100}}, true},
        {"6 off", {{106, 100}, {200, 100}}, false},
        {"one eye far", {{100, 100}, {230, 100}}, false},
        {"both shifted", {{110, 100}, {210, 100}}, false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(CameraScreenModel::eyesOnMarks(row.live, marks), row.on) << row.name;
}

// The guide's picture is the part of the camera's frame that the preview shows, mirrored as
// shown and reduced.
TEST(EyeGuidePicture, IsThePreviewsCropMirroredAsShown)
{
    QImage frame(400, 200, QImage::Format_RGB32);  // red | green | blue | white quarters
    const QColor quarters[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 200; ++y)
            frame.setPixelColor(x, y, quarters[x / 100]);
    struct Case {
        QSizeF area;
        bool mirrored;
        QSize size;
        QColor left, right;
    };
    const Case cases[] = {
        {{100, 100}, false, {64, 64}, Qt::green, Qt::blue},
        {{100, 100}, true, {64, 64}, Qt::blue, Qt::green},
        {{400, 200}, true, {64, 32}, Qt::white, Qt::red},
        {{400, 200}, false, {64, 32}, Qt::red, Qt::white},
    };
    for (const Case& row : cases) {
        const QImage shown = CameraScreenModel::shownPicture(frame, row.area, row.mirrored, 64);
        EXPECT_EQ(shown.size(), row.size);
        EXPECT_EQ(shown.pixelColor(2, shown.height() / 2), row.left);
        EXPECT_EQ(shown.pixelColor(shown.width() - 3, shown.height() / 2), row.right);
    }
}

// The timer and the shutter sound are remembered in app_settings.json, each written only while
// it differs from its default (timer off, sound on).
TEST_F(CameraScreenModelTest, TheTimerAndTheShutterSoundAreRemembered)
{
    const QString path = QDir(home.documents()).filePath(QStringLiteral("app_settings.json"));
    const auto member = [&](const char* name) -> std::optional<QJsonValue> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        return object.contains(QLatin1String(name)) ? std::optional(object.value(QLatin1String(name))) : std::nullopt;
    };
    show({camera(QStringLiteral("A"))});
    EXPECT_EQ(model->captureTimerSeconds(), 0);
    EXPECT_TRUE(model->shutterSoundEnabled());

    struct Step {
        int timer;
        bool sound;
        std::optional<QJsonValue> timerMember, soundMember;
    };
    const Step steps[] = {
        {10, true, QJsonValue(10), std::nullopt},
        {3, false, QJsonValue(3), QJsonValue(false)},
        {0, true, std::nullopt, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.timer);
        store->setShutterSoundEnabled(step.sound);
        model->chooseCaptureTimer(step.timer);
        EXPECT_EQ(member("captureTimerSeconds"), step.timerMember);
        EXPECT_EQ(member("shutterSoundEnabled"), step.soundMember);
        // A new start reads them back, and a new camera screen starts with the timer.
        model.reset();
        store = std::make_unique<PhotoStore>(albums);
        waitForPhotoList();
        EXPECT_EQ(store->shutterSoundEnabled(), step.sound);
        show({camera(QStringLiteral("A"))});
        EXPECT_EQ(model->captureTimerSeconds(), step.timer);
    }
}

}  // namespace
}  // namespace dayloom
