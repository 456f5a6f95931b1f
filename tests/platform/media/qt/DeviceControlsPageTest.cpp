// The settings page of capture devices, driven as the property frame drives it (site, objects,
// activate, the user's changes, apply or close) over a recorded UVC webcam and over a sound card's
// fake mixer. The camera editor's tests open the same page on a capturing camera.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include "platform/com/ComRuntime.h"
#include "platform/media/devices/AlsaCaptureFilter.h"
#include "platform/media/qt/DeviceControlsPage.h"
#include "tests/platform/media/devices/FakeCaptureMixer.h"
#include "tests/platform/media/devices/RecordedFilter.h"

namespace {

// Plays the property frame's part towards the page: it is handed over as the page's site and
// counts how often the page reports a change.
struct CountingSite : CUnknown, IPropertyPageSite {
    KAVRO_DECLARE_IUNKNOWN
    CountingSite() : CUnknown(nullptr) {}
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Only the site interface is added here; other requests go to the base class.
        if (riid == IID_IPropertyPageSite) return getInterface(static_cast<IPropertyPageSite*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT OnStatusChange(uint32_t flags) override {
        // The flags are a bit mask, so the dirty bit is tested on its own and other bits may be
        // set beside it.
        if (flags & PROPPAGESTATUS_DIRTY) ++dirty;
        return S_OK;
    }
    int dirty = 0;
};

// One page on an object, opened in a host widget as the frame opens it.
struct OpenPage {
    // Keeps the frame's order: site first, so the page has somewhere to report changes, then the
    // object, then the size, and Activate last. If the class can't be created, page stays empty
    // and the tests stop at their own check.
    OpenPage(REFCLSID clsid, IUnknown* object) {
        site = ComPtr<CountingSite>(new CountingSite);
        EXPECT_EQ(createInstance(clsid, page), S_OK);
        if (!page) return;
        page->SetPageSite(site.get());
        EXPECT_EQ(page->SetObjects(1, &object), S_OK);
        PROPPAGEINFO info{};
        page->GetPageInfo(&info);
        title = QString::fromUtf8(info.Title);
        host.resize(info.Width, info.Height);
        // The host widget's address travels in the window handle argument, so the page can build
        // its controls inside it.
        page->Activate(OAHWND(&host), 0, 0, info.Width, info.Height, 1);
        host.show();
    }
    // The frame closing: OK applies first, Cancel does not.
    void close(bool ok) {
        // IsPageDirty answers S_OK or S_FALSE, both success codes, so only a comparison with S_OK
        // tells a changed page from a clean one.
        if (ok && page->IsPageDirty() == S_OK) {
            EXPECT_EQ(page->Apply(), S_OK);
        }
        // On Cancel these two calls are all the page gets, so it must put the unapplied values
        // back during them, while the device can still be reached.
        page->Deactivate();
        page->SetObjects(0, nullptr);
    }
    // Controls are found by object name, "ctl" and the control's id. The result is null if there
    // is none or if it is of another widget type, which the tests use to check the kind of control
    // too.
    template <class T>
    T* control(uint32_t id) {
        return host.findChild<T*>(QStringLiteral("ctl%1").arg(id));
    }

    // Declared first and so destroyed last: the page is released while its host widget still
    // exists.
    QWidget host;
    ComPtr<CountingSite> site;
    ComPtr<IPropertyPage> page;
    QString title;
};

// A user's drag of a slider to a value: keys from its current position.
void slideTo(QSlider* slider, int value) {
    // Key presses go through the slider's own steps, so a target has to lie on a step to be hit
    // exactly. A page that set the slider back after each key would keep these loops running.
    slider->setFocus();
    while (slider->value() < value) QTest::keyClick(slider, Qt::Key_Right);
    while (slider->value() > value) QTest::keyClick(slider, Qt::Key_Left);
}

class VideoPageTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each starts with the values of the recording.
    RecordedFilter cam_{"usb-webcam.v4l2"};
};

TEST_F(VideoPageTest, ChangesReachTheDeviceAtOnceAndCancelRestoresTheOpeningValues) {
    OpenPage p(CLSID_KavroVideoDevicePage, cam_.filter.get());
    ASSERT_TRUE(p.page);
    EXPECT_EQ(p.title, QStringLiteral("Regulacja obrazu"));
    auto* brightness = p.control<QSlider>(V4L2_CID_BRIGHTNESS);
    auto* autoWb = p.control<QCheckBox>(V4L2_CID_AUTO_WHITE_BALANCE);
    auto* wb = p.control<QSlider>(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    auto* power = p.control<QComboBox>(V4L2_CID_POWER_LINE_FREQUENCY);
    ASSERT_TRUE(brightness && autoWb && wb && power);
    EXPECT_EQ(brightness->value(), 128);
    EXPECT_EQ(brightness->minimum(), 0);
    EXPECT_EQ(brightness->maximum(), 255);
    EXPECT_EQ(p.host.findChild<QLabel*>(QStringLiteral("ctl%1Value").arg(V4L2_CID_BRIGHTNESS))->text(),
              QStringLiteral("128"));
    EXPECT_EQ(power->currentText(), QStringLiteral("60 Hz"));
    EXPECT_EQ(power->count(), 3);
    // The camera chooses the colour temperature while automatic white balance is on.
    EXPECT_TRUE(autoWb->isChecked());
    EXPECT_FALSE(wb->isEnabled());
    EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);

    slideTo(brightness, 131);
    EXPECT_EQ(cam_.device->controlValue("brightness"), 131);  // live, before any Apply
    EXPECT_EQ(p.page->IsPageDirty(), S_OK);
    EXPECT_GT(p.site->dirty, 0);
    // The click lands near the left edge, on the box itself; the centre of a stretched check box
    // can lie outside the part that reacts.
    QTest::mouseClick(autoWb, Qt::LeftButton, {}, QPoint(4, autoWb->height() / 2));
    EXPECT_EQ(cam_.device->controlValue("white_balance_automatic"), 0);
    EXPECT_TRUE(wb->isEnabled());
    // Possible only now: the slider was disabled until automatic white balance went off.
    slideTo(wb, 4030);
    EXPECT_EQ(cam_.device->controlValue("white_balance_temperature"), 4030);
    power->setFocus();
    // One entry up from "60 Hz", so the device's value goes from 2 to 1.
    QTest::keyClick(power, Qt::Key_Up);  // "50 Hz"
    EXPECT_EQ(cam_.device->controlValue("power_line_frequency"), 1);

    p.close(false);
    EXPECT_EQ(cam_.device->controlValue("brightness"), 128);
    // The temperature returns to 4000 although automatic mode, which locks it, is restored as
    // well; the cancel has to cope with that dependence.
    EXPECT_EQ(cam_.device->controlValue("white_balance_temperature"), 4000);
    EXPECT_EQ(cam_.device->controlValue("white_balance_automatic"), 1);
    EXPECT_EQ(cam_.device->controlValue("power_line_frequency"), 2);
}

TEST_F(VideoPageTest, ApplyKeepsTheValuesAndDefaultsRestoreTheDrivers) {
    {
        // The first page lives in its own block, so it is closed and destroyed before the second
        // one opens.
        OpenPage p(CLSID_KavroVideoDevicePage, cam_.filter.get());
        auto* contrast = p.control<QSlider>(V4L2_CID_CONTRAST);
        ASSERT_NE(contrast, nullptr);
        slideTo(contrast, 40);
        p.close(true);
        EXPECT_EQ(cam_.device->controlValue("contrast"), 40);
    }
    OpenPage p(CLSID_KavroVideoDevicePage, cam_.filter.get());
    // The new page reads its position from the device, which shows that the applied value outlived
    // the first page.
    EXPECT_EQ(p.control<QSlider>(V4L2_CID_CONTRAST)->value(), 40);
    slideTo(p.control<QSlider>(V4L2_CID_SATURATION), 50);
    // After an Apply the page is clean; closing now keeps what was applied.
    ASSERT_EQ(p.page->Apply(), S_OK);
    EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);
    auto* defaults = p.host.findChild<QPushButton*>(QStringLiteral("bDefaults"));
    ASSERT_NE(defaults, nullptr);
    // The defaults act like the user's own changes: they reach the device and the sliders at once
    // but stay unapplied.
    QTest::mouseClick(defaults, Qt::LeftButton);
    EXPECT_EQ(cam_.device->controlValue("contrast"), 32);
    EXPECT_EQ(cam_.device->controlValue("saturation"), 32);
    EXPECT_EQ(p.control<QSlider>(V4L2_CID_SATURATION)->value(), 32);
    // Apply moved the point that Cancel returns to. Contrast goes from 32 to 40 and saturation
    // from 32 to 50, the value applied in this page and not the one it opened with.
    p.close(false);  // cancelled: back to the applied values
    EXPECT_EQ(cam_.device->controlValue("contrast"), 40);
    EXPECT_EQ(cam_.device->controlValue("saturation"), 50);
}

TEST(AudioPageTest, TheCaptureVolumeIsSetLiveAndCancelRestoresIt) {
    // Shared by the test and the fake mixer, so the test sees what the page wrote and can change
    // the card behind the page's back.
    auto state = std::make_shared<FakeMixerState>();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CAlsaCaptureFilter::Create("plughw:CARD=USB,DEV=0", "Mikrofon", filter.put(), fakeMixerOpener(state)),
              S_OK);
    OpenPage p(CLSID_KavroAudioDevicePage, filter.get());
    ASSERT_TRUE(p.page);
    EXPECT_EQ(p.title, QStringLiteral("Poziom nagrywania"));
    auto* volume = p.control<QSlider>(AlsaCaptureControls::kVolume);
    auto* on = p.control<QCheckBox>(AlsaCaptureControls::kSwitch);
    ASSERT_TRUE(volume && on);
    EXPECT_EQ(volume->value(), 20);
    EXPECT_EQ(volume->maximum(), 31);
    slideTo(volume, 25);
    EXPECT_EQ(state->volume, 25);
    QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(4, on->height() / 2));
    EXPECT_FALSE(state->on);
    // A card that goes away: the refusal is shown on the page.
    state->unplugged = true;
    // The slider itself must move to 26 even though the card refuses, or slideTo would not return.
    slideTo(volume, 26);
    auto* status = p.host.findChild<QLabel*>(QStringLiteral("lStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Urządzenie nie przyjęło zmiany „Głośność nagrywania”")))
        << status->text().toStdString();
    // Plugged in again before closing, so that the cancel can write the opening values back to the
    // mixer.
    state->unplugged = false;
    p.close(false);
    // Back to the opening 20, past the intermediate 25, and the switch turned off above is on
    // again.
    EXPECT_EQ(state->volume, 20);
    EXPECT_TRUE(state->on);
}

TEST(AudioPageTest, ACardWithoutCaptureVolumeSaysSo) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CAlsaCaptureFilter::Create("null", "Cisza", filter.put()), S_OK);  // the real mixer: no card
    OpenPage p(CLSID_KavroAudioDevicePage, filter.get());
    ASSERT_TRUE(p.page);
    auto* none = p.host.findChild<QLabel*>(QStringLiteral("lNoControls"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QStringLiteral("Karta dźwiękowa tego urządzenia nie ma regulacji głośności nagrywania."));
    EXPECT_TRUE(p.host.findChildren<QSlider*>().isEmpty());
    // OK on a page without controls: Apply is called only if the page claims to be dirty.
    p.close(true);
}

}  // namespace
