/*
 * Runs the capture graph of one camera: it picks the sources, records to file or streams through
 * one writer, reacts to detection and device events, and takes JPEG snapshots. Plain setters only
 * store a value on the owner's thread; BuildGraph, called when SetState leaves the stopped state,
 * reads the recording flag and the port, prepares the writer and connects the filters. After that
 * HandleGraphEvent drives the object, restarting the sinks or the whole graph and checking the
 * recording on timer ticks. Writer status can come in on another thread, so what that path shares
 * is atomic or locked.
 */
#include "uKvAsfCap.h"

#include <QBuffer>
#include <QImage>
#include <turbojpeg.h>
#include <utility>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "uKvBridgeList.h"
#include "uKvDib.h"
#include "uKvExceptions.h"
#include "uKvTagName.h"
#include "uNetcamEvents.h"

namespace {

constexpr int kLimitTimerId = 1;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string kindText(long kind) { return std::string(detectionKindText(kind)); }

// A JPEG comment segment (COM marker) after the SOI marker and any APPn segments that follow it.
QByteArray withJpegComment(const unsigned char* jpeg, unsigned long size, const QByteArray& comment) {
    QByteArray out(reinterpret_cast<const char*>(jpeg), static_cast<qsizetype>(size));
    // Data that does not start with an SOI marker is returned unchanged, without the comment.
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return out;
    unsigned long at = 2;
    // A segment's length counts its own two bytes but not the marker: an APP0 at 2 with length 16
    // moves `at` to 2 + 2 + 16 = 20, where the comment goes if no further APPn follows.
    while (at + 4 <= size && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF)
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    // The text is cut so that the length, which includes its own two bytes, fits the 16-bit field.
    const QByteArray text = comment.left(65533 - 2);
    const int length = static_cast<int>(text.size()) + 2;
    QByteArray segment;
    // High byte first: 300 bytes of text give length 302, written as 0x01 0x2E.
    segment.append(char(0xFF)).append(char(0xFE)).append(char(length >> 8)).append(char(length & 0xFF)).append(text);
    out.insert(static_cast<qsizetype>(at), segment);
    return out;
}

}  // namespace

TKvAsfCap::TKvAsfCap(int cameraNo, bool restrictFilters, bool preferVMR9)
    : TKvAsfBase(cameraNo, restrictFilters, preferVMR9) {
    // The base constructor has already made the notify object. Its ticks come back as
    // EC_TIMER_TICK and lead to CheckRecording about once a second while recording.
    NotifyWindow()->SetTimer(kLimitTimerId, 1000);
}

TKvAsfCap::~TKvAsfCap() = default;

HRESULT TKvAsfCap::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMWMBufferPassCallback) return getInterface(static_cast<IAMWMBufferPassCallback*>(this), ppv);
    return TKvAsfBase::nonDelegatingQueryInterface(riid, ppv);
}

// Both outputs are switched off before RestartSinks, so it runs with nothing left to record or
// stream. An error there is only logged, because the remaining steps must still run to release the
// buffer callback and the base's links.
void TKvAsfCap::Destroy() {
    CheckOwnerThread("Destroy");
    recordToFile_ = false;
    streamPort_ = 0;
    try {
        RestartSinks();
    } catch (const std::exception& e) {
        DoLog(3000, e.what());
    }
    if (NotifyWindow()) NotifyWindow()->KillTimer(kLimitTimerId);
    cameraControl_.reset();
    // The writer's video input holds this object as its buffer callback: without letting go of it
    // here, this object, its graph and every filter in it (a network camera's connection too) would
    // keep each other alive after the owner's release.
    SetBufferCallback(nullptr);
    TKvAsfBase::Destroy();
}

// --- accessors ---------------------------------------------------------------------------------

bool TKvAsfCap::RecordToFile() const {
    CheckOwnerThread("RecordToFile");
    return recordToFile_;
}

void TKvAsfCap::SetRecordToFile(bool on) {
    CheckOwnerThread("SetRecordToFile");
    // Takes no action on a running graph: BuildGraph reads the flag at the next start, and the
    // event handler reads it with each event that concerns recording.
    recordToFile_ = on;
}

bool TKvAsfCap::RecordOnDetection() const {
    CheckOwnerThread("RecordOnDetection");
    return recordOnDetection_;
}

void TKvAsfCap::SetRecordOnDetection(bool on) {
    CheckOwnerThread("SetRecordOnDetection");
    recordOnDetection_ = on;
}

const std::string& TKvAsfCap::OutputFolder() const {
    CheckOwnerThread("OutputFolder");
    return outputFolder_;
}

void TKvAsfCap::SetOutputFolder(const std::string& folder) {
    CheckOwnerThread("SetOutputFolder");
    outputFolder_ = folder;
}

int32_t TKvAsfCap::TimeLimit() const {
    CheckOwnerThread("TimeLimit");
    return timeLimit_;
}

void TKvAsfCap::SetTimeLimit(int32_t seconds) {
    CheckOwnerThread("SetTimeLimit");
    timeLimit_ = seconds;
}

int64_t TKvAsfCap::SizeLimit() const {
    CheckOwnerThread("SizeLimit");
    return sizeLimit_;
}

void TKvAsfCap::SetSizeLimit(int64_t bytes) {
    CheckOwnerThread("SetSizeLimit");
    sizeLimit_ = bytes;
}

const std::string& TKvAsfCap::ProfileText() const {
    CheckOwnerThread("ProfileText");
    return profileText_;
}

void TKvAsfCap::SetProfileText(const std::string& text) {
    CheckOwnerThread("SetProfileText");
    profileText_ = text;
}

uint32_t TKvAsfCap::StreamPort() const {
    CheckOwnerThread("StreamPort");
    return streamPort_;
}

void TKvAsfCap::SetStreamPort(uint32_t port) {
    CheckOwnerThread("SetStreamPort");
    streamPort_ = port;
}

int32_t TKvAsfCap::MaxClients() const {
    CheckOwnerThread("MaxClients");
    return maxClients_;
}

void TKvAsfCap::SetMaxClients(int32_t clients) {
    CheckOwnerThread("SetMaxClients");
    maxClients_ = clients;
}

bool TKvAsfCap::CameraPTZ() const {
    CheckOwnerThread("CameraPTZ");
    return cameraPTZ_;
}

void TKvAsfCap::SetCameraPTZ(bool on) {
    CheckOwnerThread("SetCameraPTZ");
    cameraPTZ_ = on;
}

bool TKvAsfCap::DigitalZoomFallback() const {
    CheckOwnerThread("DigitalZoomFallback");
    return digitalZoomFallback_;
}

void TKvAsfCap::SetDigitalZoomFallback(bool on) {
    CheckOwnerThread("SetDigitalZoomFallback");
    digitalZoomFallback_ = on;
}

const std::string& TKvAsfCap::VideoDevice() const {
    CheckOwnerThread("VideoDevice");
    return videoDevice_;
}

const std::string& TKvAsfCap::AudioDevice() const {
    CheckOwnerThread("AudioDevice");
    return audioDevice_;
}

bool TKvAsfCap::VideoPreview() const {
    CheckOwnerThread("VideoPreview");
    return videoPreview_;
}

bool TKvAsfCap::AudioPreview() const {
    CheckOwnerThread("AudioPreview");
    return audioPreview_;
}

bool TKvAsfCap::IsBridgeChannel() const {
    CheckOwnerThread("IsBridgeChannel");
    return isBridgeChannel_;
}

void TKvAsfCap::SetIsBridgeChannel(bool bridge) {
    CheckOwnerThread("SetIsBridgeChannel");
    isBridgeChannel_ = bridge;
}

TCameraControl* TKvAsfCap::CameraControl() const {
    CheckOwnerThread("CameraControl");
    return cameraControl_.get();
}

void TKvAsfCap::SetCameraControl(std::unique_ptr<TCameraControl> control) {
    CheckOwnerThread("SetCameraControl");
    // The previous control is deleted, so a pointer obtained from CameraControl() must not be kept
    // across this call or a change of the video device.
    cameraControl_ = std::move(control);
}

const std::string& TKvAsfCap::FormatListCache() const {
    CheckOwnerThread("FormatListCache");
    return formatListCache_;
}

bool TKvAsfCap::DetectionActive() const {
    CheckOwnerThread("DetectionActive");
    return detectionActive_;
}

const std::string& TKvAsfCap::CurrentFileName() const {
    CheckOwnerThread("CurrentFileName");
    return currentFileName_;
}

const QDateTime& TKvAsfCap::FileStartTime() const {
    CheckOwnerThread("FileStartTime");
    return fileStartTime_;
}

const ComPtr<IBaseFilter>& TKvAsfCap::AsfWriter() const {
    CheckOwnerThread("AsfWriter");
    return asfWriter_;
}

const ComPtr<IWMWriterAdvanced2>& TKvAsfCap::WriterAdvanced() const {
    CheckOwnerThread("WriterAdvanced");
    return writerAdvanced_;
}

const ComPtr<IWMWriterFileSink3>& TKvAsfCap::FileSink() const {
    CheckOwnerThread("FileSink");
    return fileSink_;
}

const ComPtr<IWMWriterNetworkSink>& TKvAsfCap::NetworkSink() const {
    CheckOwnerThread("NetworkSink");
    return networkSink_;
}

// The counters are atomic: these read them from any thread, without the owner's check.

int32_t TKvAsfCap::ClientCount() const { return clientCount_.load(); }

// The reference points into this object and is valid only as long as the object lives.
const std::atomic<int32_t>& TKvAsfCap::ClientCounter() const { return clientCount_; }

uint64_t TKvAsfCap::VideoBuffersPassed() const { return videoBuffersPassed_.load(); }

bool TKvAsfCap::NewFilePending() const { return newFilePending_.load(); }

// --- sources -----------------------------------------------------------------------------------

TKvDevice TKvAsfCap::FindDevice(const CLSID& category, const std::string& name) {
    CheckOwnerThread("FindDevice");
    const QString wanted = qs(name);
    for (const auto& bridge : bridgeList()) {
        const QString device = qs(bridge->DeviceName());
        // A cheap test ahead of the exact comparison: with a bridge named "Card" and four
        // channels, "card #Ch.2" passes here and matches at i = 2, while "Card" alone falls
        // through to the enumerator.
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
    isBridgeChannel_ = device.Path == "KvBridge";
    // Raised when the search brought no filter, before the graph is touched.
    if (!device.Filter) throw EDirectShowException(E_POINTER);
    // The tag name made from the category is what FindTaggedFilter and ClearGraph later go by.
    dsCheck(Graph()->AddFilter(device.Filter.get(), TagName(category).c_str()));
}

void TKvAsfCap::SetVideoDevice(const std::string& name) {
    CheckOwnerThread("SetVideoDevice");
    if (name == videoDevice_) return;
    // The camera control goes first, since it belongs to the source that ClearGraph removes.
    // ClearGraph also disconnects the remaining tagged filters, and an empty name just leaves the
    // graph without a video source.
    cameraControl_.reset();
    ClearGraph({CLSID_VideoInputDeviceCategory});
    if (!name.empty()) {
        AddSource(CLSID_VideoInputDeviceCategory, name);
        ComPtr<IBaseFilter> source;
        // The interface is asked for first because TCameraControl throws without it; a camera
        // lacking it simply has no control object.
        if (SUCCEEDED(FindTaggedFilter(CLSID_VideoInputDeviceCategory, source)) && source.as<IAMCameraControl>())
            cameraControl_ = std::make_unique<TCameraControl>(source.get());
    }
    // Stored last: if AddSource throws, the old name stays and the same call can be tried again.
    videoDevice_ = name;
    formatListCache_.clear();
}

void TKvAsfCap::SetAudioDevice(const std::string& name) {
    CheckOwnerThread("SetAudioDevice");
    if (name == audioDevice_) return;
    ClearGraph({CLSID_AudioInputDeviceCategory});
    if (!name.empty()) AddSource(CLSID_AudioInputDeviceCategory, name);
    audioDevice_ = name;
}

void TKvAsfCap::SetVideoPreview(bool on) {
    CheckOwnerThread("SetVideoPreview");
    if (on == videoPreview_) return;
    if (on) {
        dsCheck(Graph()->AddFilter(Renderer().get(), TagName(CLSID_VideoRendererDefault).c_str()));
    } else if (State() == 0) {
        // The GUI thread hides the video window itself (it owns the window's placement).
        ClearGraph({CLSID_VideoRendererDefault});
    }
    // Switching off while the graph is paused or running changes only this flag; the renderer is
    // taken out only in the stopped state.
    videoPreview_ = on;
}

void TKvAsfCap::SetAudioPreview(bool on) {
    CheckOwnerThread("SetAudioPreview");
    if (on == audioPreview_) return;
    if (on)
        FindOrAddTagged(CLSID_AudioRender, true);
    else
        ClearGraph({CLSID_AudioRender});
    audioPreview_ = on;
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
    // Size first, then the picture. E_FAIL stands for having no picture and becomes its own
    // exception, so a caller can tell it from other errors.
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
    // Left null so that TurboJPEG allocates the output, which must then be freed with tjFree on
    // success and on failure.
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
        if (recordToFile_) {
            // Both numbers are hexadecimal; the cast to 32 bits keeps a negative HRESULT at eight
            // digits, as in 3-80004005.
            DoLog(3000, QString("Nagrywanie przerwane. Kod błędu: %1-%2")
                            .arg(QString::number(code, 16).toUpper(),
                                 QString::number(static_cast<uint32_t>(param1), 16).toUpper())
                            .toStdString());
            if (static_cast<HRESULT>(param1) == NS_E_VIDEO_DEVICE_RESET) {
                DoLog(1000, "Przełączanie nagrywania do nowego pliku po zresetowaniu urządzenia wideo...");
                // SetState ignores a request for the current state, so the stop is needed to make
                // BuildGraph run again.
                SetState(0);
                SetState(2);
            }
        }
        break;
    case EC_VMR_RENDERDEVICE_SET:
        // Unlike the reset above, the graph keeps running here and only the sinks are restarted;
        // nothing is done while systemSuspending() holds.
        if (recordToFile_ && State() == 2 && !systemSuspending()) {
            DoLog(1000, "Przełączenie nagrywania do nowego pliku po zresetowaniu urządzenia wideo przez system.");
            RestartSinksOrStall();
        }
        break;
    case EC_WRITER_STATUS:
        if (param1 == WMT_ERROR) {
            writeError_.store(static_cast<int32_t>(param2));  // handled by the next CheckRecording
        } else if (param1 == WMT_CLOSED) {
            FinishFile(reinterpret_cast<const WM_SINK_CLOSED_INFO*>(param2));
        } else if (param1 == WMT_CLIENT_CONNECT_EX || param1 == WMT_CLIENT_DISCONNECT_EX) {
            const auto* client = reinterpret_cast<const WM_CLIENT_PROPERTIES_EX*>(param2);
            // A missing client record or address gives an empty string; the client is still
            // counted.
            const QString address = client && client->pwszIPAddress ? QString(client->pwszIPAddress) : QString();
            if (param1 == WMT_CLIENT_CONNECT_EX) {
                ++clientCount_;
                DoLog(1000, QString("Podłączenie komputera %1 do strumienia podglądu zdalnego").arg(address).toStdString());
            } else {
                --clientCount_;
                DoLog(1000, QString("Rozłączenie komputera %1 od strumienia podglądu zdalnego").arg(address).toStdString());
            }
        }
        break;
    case EC_NETCAM_LOST:
        DoLog(3000, netcamLostText(int(param1), long(param2)));
        break;
    case EC_NETCAM_RESTORED:
        DoLog(1000, "Przywrócono połączenie z kamerą sieciową.");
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
        // param1 and param2 are width and height, so 704 and 576 become "704x576". The format is
        // set while stopped, and the start that follows builds the graph again.
        SetState(0);
        SetVideoFormat(PIN_CATEGORY_CAPTURE, QString("%1x%2").arg(param1).arg(param2).toStdString(), "");
        SetState(2);
        break;
    }
    case EC_DETECTION_CHANGED: {
        const bool active = param2 != 0;
        // Repeated reports of the same state are dropped, so they do not restart the sinks again.
        if (active == detectionActive_) break;
        detectionActive_ = active;
        if (active) {
            DoLog(1000, "Detekcja " + kindText(param1) + ".");
            if (recordToFile_) {
                // detectionActive_ already has its new value when the sinks restart. Both
                // directions make the same call and differ only in the log text.
                RestartSinksOrStall();
                DoLog(1000, "Nagrywanie wznowione.");
            }
        } else {
            DoLog(1000, "Brak " + kindText(param1) + " od 5 sek.");
            if (recordToFile_) {
                RestartSinksOrStall();
                DoLog(1000, "Nagrywanie wstrzymane.");
            }
        }
        break;
    }
    case EC_TIMER_TICK:
        // A write error stored from the writer's thread is picked up here, on the owner's thread,
        // at the next tick.
        if (recordToFile_ && State() == 2) CheckRecording();
        break;
    default: break;
    }
}

// The order matters: a needed writer gets its profile and header attributes before ConnectAll
// connects the filters, and the sinks are restarted only once the graph is connected.
void TKvAsfCap::BuildGraph() {
    CheckOwnerThread("BuildGraph");
    // Called for its clearing: each start begins with empty diagnostics.
    GetDebugText(true);
    // With the flag cleared, the first active detection after a start counts as a change.
    detectionActive_ = false;
    // A new start writes at once; an old failure is not carried over.
    fileStalled_ = false;
    failureLogged_ = false;
    writeError_.store(0);
    // Either output is enough: with recording off and a port of 8080 the writer is still needed.
    const bool needWriter = recordToFile_ || streamPort_ != 0;
    if (needWriter && !asfWriter_) CreateWriter();
    if (asfWriter_) SetWriterInGraph(needWriter);
    if (needWriter) {
        ApplyProfile();
        SetHeaderAttributes();
    }
    ConnectAll();
    // Runs even when this start needs no writer, so an existing writer's sinks also follow
    // settings that were switched off.
    if (asfWriter_) RestartSinks();
}
