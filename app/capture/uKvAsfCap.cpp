#include "uKvAsfCap.h"

#include <QBuffer>
#include <QImage>
#include <turbojpeg.h>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "uKvBridgeList.h"
#include "uKvDib.h"
#include "uKvExceptions.h"
#include "uKvTagName.h"

namespace {

constexpr int kLimitTimerId = 1;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string kindText(long kind) { return std::string(detectionKindText(kind)); }

// A JPEG comment segment (COM marker) after the SOI marker and any APPn segments that follow it.
QByteArray withJpegComment(const unsigned char* jpeg, unsigned long size, const QByteArray& comment) {
    QByteArray out(reinterpret_cast<const char*>(jpeg), static_cast<qsizetype>(size));
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return out;
    unsigned long at = 2;
    while (at + 4 <= size && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF)
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    const QByteArray text = comment.left(65533 - 2);
    const int length = static_cast<int>(text.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xFE)).append(char(length >> 8)).append(char(length & 0xFF)).append(text);
    out.insert(static_cast<qsizetype>(at), segment);
    return out;
}

}  // namespace

TKvAsfCap::TKvAsfCap(int cameraNo, bool restrictFilters, bool preferVMR9)
    : TKvAsfBase(cameraNo, restrictFilters, preferVMR9) {
    VideoPreview = true;
    NotifyWindow->SetTimer(kLimitTimerId, 1000);
}

TKvAsfCap::~TKvAsfCap() = default;

HRESULT TKvAsfCap::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMWMBufferPassCallback) return getInterface(static_cast<IAMWMBufferPassCallback*>(this), ppv);
    return TKvAsfBase::nonDelegatingQueryInterface(riid, ppv);
}

void TKvAsfCap::Destroy() {
    CheckOwnerThread("Destroy");
    RecordToFile = false;
    StreamPort = 0;
    try {
        RestartSinks();
    } catch (const std::exception& e) {
        DoLog(3000, e.what());
    }
    if (NotifyWindow) NotifyWindow->KillTimer(kLimitTimerId);
    CameraControl.reset();
    TKvAsfBase::Destroy();
}

// --- sources -----------------------------------------------------------------------------------

TKvDevice TKvAsfCap::FindDevice(const CLSID& category, const std::string& name) {
    CheckOwnerThread("FindDevice");
    const QString wanted = qs(name);
    for (const auto& bridge : bridgeList()) {
        const QString device = qs(bridge->DeviceName());
        if (!wanted.contains(device, Qt::CaseInsensitive)) continue;
        for (int i = 0; i < bridge->ChannelCount(); ++i)
            if (wanted.compare(device + " #Ch." + QString::number(i), Qt::CaseInsensitive) == 0)
                return TKvDevice{name, "KvBridge", bridge->ChannelSource(i)};
    }
    TKvDeviceEnumerator devices(category);
    TKvDevice device;
    devices.FindDevice(name, device);
    return device;
}

void TKvAsfCap::AddSource(const CLSID& category, const std::string& name) {
    CheckOwnerThread("AddSource");
    TKvDevice device = FindDevice(category, name);
    IsBridgeChannel = device.Path == "KvBridge";
    if (!device.Filter) throw EDirectShowException(E_POINTER);
    dsCheck(Graph->AddFilter(device.Filter.get(), TagName(category).c_str()));
}

void TKvAsfCap::SetVideoDevice(const std::string& name) {
    CheckOwnerThread("SetVideoDevice");
    if (name == VideoDevice) return;
    CameraControl.reset();
    ClearGraph({CLSID_VideoInputDeviceCategory});
    if (!name.empty()) {
        AddSource(CLSID_VideoInputDeviceCategory, name);
        ComPtr<IBaseFilter> source;
        if (SUCCEEDED(FindTaggedFilter(CLSID_VideoInputDeviceCategory, source)) && source.as<IAMCameraControl>())
            CameraControl = std::make_unique<TCameraControl>(source.get());
    }
    VideoDevice = name;
    FormatListCache.clear();
}

void TKvAsfCap::SetAudioDevice(const std::string& name) {
    CheckOwnerThread("SetAudioDevice");
    if (name == AudioDevice) return;
    ClearGraph({CLSID_AudioInputDeviceCategory});
    if (!name.empty()) AddSource(CLSID_AudioInputDeviceCategory, name);
    AudioDevice = name;
}

void TKvAsfCap::SetVideoPreview(bool on) {
    CheckOwnerThread("SetVideoPreview");
    if (on == VideoPreview) return;
    if (on) {
        dsCheck(Graph->AddFilter(Renderer.get(), TagName(CLSID_VideoRendererDefault).c_str()));
    } else if (State == 0) {
        // The GUI thread hides the video window itself (it owns the window's placement).
        ClearGraph({CLSID_VideoRendererDefault});
    }
    VideoPreview = on;
}

void TKvAsfCap::SetAudioPreview(bool on) {
    CheckOwnerThread("SetAudioPreview");
    if (on == AudioPreview) return;
    if (on)
        FindOrAddTagged(CLSID_AudioRender, true);
    else
        ClearGraph({CLSID_AudioRender});
    AudioPreview = on;
}

// --- detectors and snapshot --------------------------------------------------------------------

ComPtr<IKavroCCTVVF> TKvAsfCap::GetVideoDetector() {
    CheckOwnerThread("GetVideoDetector");
    ComPtr<IBaseFilter> filter;
    dsCheck(FindTaggedFilter(CLSID_KavroCCTVVF, filter));
    ComPtr<IKavroCCTVVF> detector;
    dsCheck(filter.as(detector));
    return detector;
}

ComPtr<IKavroCCTVAF> TKvAsfCap::GetAudioDetector() {
    CheckOwnerThread("GetAudioDetector");
    ComPtr<IBaseFilter> filter;
    dsCheck(FindTaggedFilter(CLSID_KavroCCTVAF, filter));
    ComPtr<IKavroCCTVAF> detector;
    dsCheck(filter.as(detector));
    return detector;
}

void TKvAsfCap::TakeSnapshotJPEG(QByteArray& stream) {
    CheckOwnerThread("TakeSnapshotJPEG");
    ComPtr<IKavroCCTVVF> detector = GetVideoDetector();
    int32_t size = 0;
    HRESULT r = detector->GetCurrentImage(&size, nullptr);
    if (r == E_FAIL) throw EKvASFSnapshot("Brak obrazu.");
    dsCheck(r);
    std::vector<uint8_t> dib;
    try {
        dib.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EKvOutOfMemory();
    }
    r = detector->GetCurrentImage(&size, dib.data());
    if (r == E_FAIL) throw EKvASFSnapshot("Brak obrazu.");
    dsCheck(r);
    const QImage image = dibTo24BitImage(dib.data(), static_cast<size_t>(size));
    if (image.isNull()) throw EDirectShowException(E_FAIL);

    tjhandle encoder = tjInitCompress();
    if (!encoder) throw EDirectShowException(E_OUTOFMEMORY);
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    // Baseline (no progressive flag), 4:2:0, quality 90.
    const int failed = tjCompress2(encoder, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                                   image.height(), TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 90, TJFLAG_ACCURATEDCT);
    tjDestroy(encoder);
    if (failed) {
        tjFree(jpeg);
        throw EDirectShowException(E_FAIL);
    }
    const QString comment = QString("%1 %2 Kamera %3, Sekwencja %4")
                                .arg("Kavro CCTV", "3")
                                .arg(CameraNo)
                                .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmsszzz"));
    stream = withJpegComment(jpeg, jpegSize, comment.toUtf8());
    tjFree(jpeg);
}

// --- events ------------------------------------------------------------------------------------

void TKvAsfCap::HandleGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    // Writer status comes from the writer runtime's threads too (OnStatus): that branch touches
    // only the atomic client counter, the log and the locked start-time map.
    if (code != EC_WRITER_STATUS) CheckOwnerThread("HandleGraphEvent");
    switch (code) {
    case EC_COMPLETE:
    case EC_USERABORT:
    case EC_ERRORABORT:
        if (RecordToFile) {
            DoLog(3000, QString("Nagrywanie przerwane. Kod błędu: %1-%2")
                            .arg(QString::number(code, 16).toUpper(),
                                 QString::number(static_cast<uint32_t>(param1), 16).toUpper())
                            .toStdString());
            if (static_cast<HRESULT>(param1) == NS_E_VIDEO_DEVICE_RESET) {
                DoLog(1000, "Przełączanie nagrywania do nowego pliku po zresetowaniu urządzenia wideo...");
                SetState(0);
                SetState(2);
            }
        }
        break;
    case EC_VMR_RENDERDEVICE_SET:
        if (RecordToFile && State == 2 && !systemSuspending()) {
            DoLog(1000, "Przełączenie nagrywania do nowego pliku po zresetowaniu urządzenia wideo przez system.");
            RestartSinks();
        }
        break;
    case EC_WRITER_STATUS:
        if (param1 == WMT_CLOSED) {
            FinishFile(reinterpret_cast<const WM_SINK_CLOSED_INFO*>(param2));
        } else if (param1 == WMT_CLIENT_CONNECT_EX || param1 == WMT_CLIENT_DISCONNECT_EX) {
            const auto* client = reinterpret_cast<const WM_CLIENT_PROPERTIES_EX*>(param2);
            const QString address = client && client->pwszIPAddress ? QString(client->pwszIPAddress) : QString();
            if (param1 == WMT_CLIENT_CONNECT_EX) {
                ++ClientCount;
                DoLog(1000, QString("Podłączenie komputera %1 do strumienia podglądu zdalnego").arg(address).toStdString());
            } else {
                --ClientCount;
                DoLog(1000, QString("Rozłączenie komputera %1 od strumienia podglądu zdalnego").arg(address).toStdString());
            }
        }
        break;
    case EC_FRAMES_LATE:
        DoLog(3000, "Nie wszystkie klatki są renderowane lub zapisywane z powodu małej wydajności systemu.");
        break;
    case EC_BRIDGE_FORMAT_MISMATCH: {
        DoLog(1000, QString("Dostosowanie formatu wideo do formatu %1x%2 ustawionego w innym kanale tej samej karty "
                            "DVR...")
                        .arg(param1)
                        .arg(param2)
                        .toStdString());
        SetState(0);
        SetVideoFormat(PIN_CATEGORY_CAPTURE, QString("%1x%2").arg(param1).arg(param2).toStdString(), "");
        SetState(2);
        break;
    }
    case EC_DETECTION_CHANGED: {
        const bool active = param2 != 0;
        if (active == DetectionActive) break;
        DetectionActive = active;
        if (active) {
            DoLog(1000, "Detekcja " + kindText(param1) + ".");
            if (RecordToFile) {
                RestartSinks();
                DoLog(1000, "Nagrywanie wznowione.");
            }
        } else {
            DoLog(1000, "Brak " + kindText(param1) + " od 5 sek.");
            if (RecordToFile) {
                RestartSinks();
                DoLog(1000, "Nagrywanie wstrzymane.");
            }
        }
        break;
    }
    case EC_TIMER_TICK:
        if (RecordToFile && State == 2 && IsLimitReached()) {
            DoLog(1000, "Przełączenie nagrywania do nowego pliku po przekroczeniu limitu czasu lub rozmiaru pliku.");
            RestartSinks();
        }
        break;
    default: break;
    }
}

void TKvAsfCap::BuildGraph() {
    CheckOwnerThread("BuildGraph");
    GetDebugText(true);
    DetectionActive = false;
    const bool needWriter = RecordToFile || StreamPort != 0;
    if (needWriter && !AsfWriter) CreateWriter();
    if (AsfWriter) SetWriterInGraph(needWriter);
    if (needWriter) {
        ApplyProfile();
        SetHeaderAttributes();
    }
    ConnectAll();
    if (AsfWriter) RestartSinks();
}
