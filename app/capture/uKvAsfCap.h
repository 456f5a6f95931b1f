// TKvAsfCap: the capture object of one camera slot. Its graph takes one video and one audio
// source, passes them through the detector filters and tees, shows the picture in the camera's
// panel, plays the sound and feeds the ASF writer that records files and serves the live stream.
//
// Implementation by concern: uKvAsfCap.cpp (creation, sources, previews, events, snapshot),
// uKvAsfCapGraph.cpp (the topology: ConnectAll, FindPin, ConnectPins), uKvAsfCapWriter.cpp
// (writer, profile, sinks, files, stream), uKvAsfCapFormats.cpp (formats, frame rate, standard,
// settings pages, camera control keys).
//
// Threads: configuration, sources, previews and state changes come from the owner's thread (main
// thread or a per-panel worker) and take no locks. EC_WRITER_STATUS arrives on the writer's
// threads (client counter, log calls, stamping of the closed file); Notify runs on the writer's
// streaming thread; TakeSnapshotJPEG runs on the e-mail and FTP threads and touches only the video
// detector's interface.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "TCameraControl.h"
#include "common/KavroCCTVConsts.h"
#include "uKvAsfBase.h"
#include "uKvDevices.h"
#include "uSystemSuspend.h"

class TKvAsfCap : public TKvAsfBase, public IAMWMBufferPassCallback {
public:
    TKvAsfCap(int cameraNo, bool restrictFilters, bool preferVMR9);
    ~TKvAsfCap() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    void Destroy() override;
    void HandleGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) override;
    void BuildGraph() override;

    // --- sources and previews (object stopped) --------------------------------------------------
    void SetVideoDevice(const std::string& name);
    void SetAudioDevice(const std::string& name);
    void AddSource(const CLSID& category, const std::string& name);
    TKvDevice FindDevice(const CLSID& category, const std::string& name);
    void SetVideoPreview(bool on);
    void SetAudioPreview(bool on);

    // --- detectors and snapshot ----------------------------------------------------------------
    ComPtr<IKavroCCTVVF> GetVideoDetector();
    ComPtr<IKavroCCTVAF> GetAudioDetector();
    // Replaces `stream` by a JPEG of the video detector's last kept frame (quality 90, baseline,
    // with a comment). EKvASFSnapshot "Brak obrazu." when no new frame was kept since the last one.
    void TakeSnapshotJPEG(QByteArray& stream);

    // --- graph helpers -------------------------------------------------------------------------
    ComPtr<IBaseFilter> FindOrAddTagged(const GUID& id, bool create);
    static ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID& selector);
    void ConnectPins(IPin* outPin, IPin* inPin);
    void ConnectAll();

    // --- writer, files and stream --------------------------------------------------------------
    void CreateWriter();
    void SetWriterInGraph(bool wanted);
    void ApplyProfile();
    void SetHeaderAttributes();
    void RestartSinks();
    bool IsLimitReached();
    // Stamps the closed file (runs on the thread that reports the close; never raises).
    void FinishFile(const WM_SINK_CLOSED_INFO* closed);
    // IAMWMBufferPassCallback (writer's streaming thread).
    HRESULT Notify(INSSBuffer3* buffer, IPin* pin, REFERENCE_TIME* start, REFERENCE_TIME* end) override;

    // --- formats and camera control ------------------------------------------------------------
    std::string ListVideoFormats(const GUID& category, bool detailed, const std::string& subtypeFilter);
    void SetVideoFormat(const GUID& category, const std::string& formatText, const std::string& subtypeFilter);
    BITMAPINFOHEADER GetVideoInfo();
    double GetFrameRate();
    void SetFrameRate(double fps);
    void SetVideoStandard(long standard);
    // Settings pages are not offered by this build's device filters: false unless the filter is
    // a bridge source with its own settings dialog.
    bool ShowFilterSettings(const GUID& id, OAHWND parentWnd);
    TCameraControl* GetCameraControl();
    HRESULT SetCameraProperty(int prop, int32_t value, bool automatic);
    void PtzKey(int key);

    // --- fields (configuration fields are written by the main window before starting) -----------
    std::unique_ptr<TCameraControl> CameraControl;
    std::string FormatListCache;
    bool IsBridgeChannel = false;
    uint32_t StreamPort = 0;  // configuration; 0 = no stream
    bool AudioPreview = false;
    bool RecordToFile = false;  // configuration
    std::string OutputFolder;   // configuration
    int32_t TimeLimit = 0;      // configuration: seconds per file, 0 = none
    int64_t SizeLimit = 0;      // configuration: bytes per file, 0 = none
    ComPtr<IBaseFilter> AsfWriter;
    ComPtr<IWMWriterAdvanced2> WriterAdvanced;
    ComPtr<IWMWriterFileSink3> FileSink;
    ComPtr<IWMWriterNetworkSink> NetworkSink;
    bool VideoPreview = true;
    bool DetectionActive = false;
    std::atomic<bool> NewFilePending{false};  // atomic: set by RestartSinks, cleared by Notify
    std::string CurrentFileName;              // owner's thread
    QDateTime FileStartTime;                  // owner's thread
    bool RecordOnDetection = false;           // configuration
    int32_t MaxClients = 50;                  // configuration
    std::atomic<int32_t> ClientCount{0};      // atomic: changed on the network sink's thread
    // Video buffers the writer handed to Notify since creation (diagnostics); atomic, counted on
    // the writer's streaming thread.
    std::atomic<uint64_t> VideoBuffersPassed{0};
    bool CameraPTZ = false;            // configuration
    bool DigitalZoomFallback = false;  // configuration
    std::string ProfileText;           // configuration
    std::string VideoDevice;
    std::string AudioDevice;

private:
    std::mutex startTimesLock_;
    std::map<std::string, QDateTime> startTimes_;  // guarded by startTimesLock_: open files' start times
};
