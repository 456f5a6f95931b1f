// The settings page of a capture device (IPropertyPage) over the device's IKavroDeviceControls:
// one row per control, a slider with its value for a number, a check box for a switch, a list for
// a choice, and "Przywróć domyślne". Every change is written to the device at once, so it shows
// in the running picture (or the recorded level); a value the device sets itself while its
// automatic switch is on is shown greyed and follows the device.
//
// "OK" / "Zastosuj" keep the values (Apply); closing the frame otherwise ("Anuluj", the window's
// close button) writes back the values the device had when the page opened or was last applied.
//
// Two classes share the form: CLSID_KavroVideoDevicePage ("Regulacja obrazu", the V4L2 devices)
// and CLSID_KavroAudioDevicePage ("Poziom nagrywania", the ALSA devices); a device without any
// control shows a sentence saying so. Registered as built-in classes of this library.
//
// Thread: GUI thread (every IPropertyPage call comes from there).
#pragma once

#include <QPointer>
#include <QString>
#include <map>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/media/DeviceControlInterfaces.h"
#include "platform/media/PropertyPageInterfaces.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

class CDeviceControlsPage : public CUnknown, public IPropertyPage {
public:
    enum class Kind { Video, Audio };
    explicit CDeviceControlsPage(Kind kind);
    ~CDeviceControlsPage() override;

    static CUnknown* CreateVideoPage(IUnknown* outer, HRESULT* hr);
    static CUnknown* CreateAudioPage(IUnknown* outer, HRESULT* hr);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(OAHWND parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(uint32_t count, IUnknown** objects) override;
    HRESULT Show(uint32_t show) override;
    HRESULT Move(int32_t x, int32_t y, int32_t width, int32_t height) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

    // The texts of the two kinds of page.
    static QString title(Kind kind);
    static QString noControlsText(Kind kind);

private:
    struct Row {
        KvDeviceControl control{};
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        QCheckBox* check = nullptr;
        QComboBox* combo = nullptr;
        QLabel* caption = nullptr;
    };

    void buildForm(QWidget* parent);
    void addRow(int index, Row& row, QWidget* parent);
    // Writes a value the user chose; the device's answer is shown, the page becomes dirty.
    void write(const Row& row, long value);
    void restoreDefaults();
    // Writes back `saved_`: the switches that were off, then the values, then the switches that
    // were on (so a value the user made manual is restored before its switch goes back on).
    void restoreSaved();
    // Shows the device's values; greys the values whose automatic switch is on.
    void showValues();
    void showValue(const Row& row, long value);
    std::map<uint32_t, long> readAll();
    bool isSwitch(uint32_t id) const;
    void setDirty(bool dirty);

    const Kind kind_;
    ComPtr<IKavroDeviceControls> controls_;
    ComPtr<IPropertyPageSite> site_;
    std::vector<Row> rows_;
    std::map<uint32_t, long> saved_;  // the values at opening or at the last Apply
    bool dirty_ = false;
    QPointer<QWidget> form_;
    QLabel* status_ = nullptr;
};
