// TKvAsfCap: the capture object of one camera slot. Its graph takes one video and one audio
// source, passes them through the detector filters and tees, shows the picture in the camera's
// panel, plays the sound and feeds the ASF writer that records files and serves the live stream.
//
// Implementation by concern: uKvAsfCap.cpp (creation, sources, previews, events, snapshot),
// uKvAsfCapGraph.cpp (the topology: ConnectAll, FindPin, ConnectPins), uKvAsfCapWriter.cpp
// (writer, profile, sinks, files, stream), uKvAsfCapFormats.cpp (formats, frame rate, standard,
// settings pages, camera control keys).
//
// Threads: configuration, sources, previews, state changes and snapshots come from the owner's
// thread (the camera's channel, or the test's thread) and take no locks; so do the getters and
// setters, which check it like the operations. EC_WRITER_STATUS arrives on the writer's threads
// (client counter, log calls, stamping of the closed file); Notify runs on the writer's streaming
// thread. Of this class's data, other threads may read only the atomic counters (ClientCount,
// VideoBuffersPassed, NewFilePending).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    // Sets (or, with nullptr, clears) the writer's video input's buffer callback.
    void SetBufferCallback(IAMWMBufferPassCallback* callback);
    // True when the current file reached its size or time limit. The time also counts by this
    // object's own clock, so a file whose sink stopped receiving data is still split (a little
    // after its limit).
    bool IsLimitReached();
    // The once-a-second check of the recording: a failed write closes the file at once (logged
    // once per episode) and a new file is tried every kWriteRetrySeconds until one can be
    // written; then the limits.
    void CheckRecording();
    // RestartSinks while running: a file that cannot be opened stops file writing until the next
    // retry of CheckRecording (logged once per episode) instead of for good.
    void RestartSinksOrStall();
    static constexpr int kWriteRetrySeconds = 5;
    static constexpr int kStallGraceSeconds = 5;
    // Stamps the closed file (runs on the thread that reports the close; never raises). A file whose
    // end could not be written (the disk was full) is first completed in place; when even that
    // fails it waits in cutFiles_ for FinishCutFiles.
    void FinishFile(const WM_SINK_CLOSED_INFO* closed);
    // Completes and stamps the files cut by a write failure, once writing works again (owner's thread).
    void FinishCutFiles();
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

    // --- configuration (owner's thread) --------------------------------------------------------
    bool RecordToFile() const;
    void SetRecordToFile(bool on);
    // Records only while a detector reports detection.
    bool RecordOnDetection() const;
    void SetRecordOnDetection(bool on);
    const std::string& OutputFolder() const;
    void SetOutputFolder(const std::string& folder);
    int32_t TimeLimit() const;  // seconds per file, 0 = none
    void SetTimeLimit(int32_t seconds);
    int64_t SizeLimit() const;  // bytes per file, 0 = none
    void SetSizeLimit(int64_t bytes);
    const std::string& ProfileText() const;  // the writer's profile (XML)
    void SetProfileText(const std::string& text);
    // The live stream's port, 0 = no stream; once the stream is open, the port it got.
    uint32_t StreamPort() const;
    void SetStreamPort(uint32_t port);
    int32_t MaxClients() const;  // viewers the live stream admits
    void SetMaxClients(int32_t clients);
    bool CameraPTZ() const;  // PtzKey moves the camera
    void SetCameraPTZ(bool on);
    bool DigitalZoomFallback() const;  // PtzKey zooms the picture where the camera does not move
    void SetDigitalZoomFallback(bool on);

    // --- devices and previews held (owner's thread; changed by the operations above) -----------
    const std::string& VideoDevice() const;  // empty = none
    const std::string& AudioDevice() const;  // empty = none
    bool VideoPreview() const;
    bool AudioPreview() const;
    // The source is one channel of a shared multi-input card (set by AddSource from the device
    // found); the recording switch handles such channels one at a time.
    bool IsBridgeChannel() const;
    void SetIsBridgeChannel(bool bridge);
    // The video source's camera controls; null when it has none.
    TCameraControl* CameraControl() const;
    // Replaces the controls SetVideoDevice found (the next SetVideoDevice replaces them again).
    void SetCameraControl(std::unique_ptr<TCameraControl> control);
    // The last ListVideoFormats answer, until the device or its format changes; empty = none.
    const std::string& FormatListCache() const;

    // --- run state (owner's thread) ------------------------------------------------------------
    // A detector reports detection (EC_DETECTION_CHANGED); cleared when the graph is built.
    bool DetectionActive() const;
    // The file being written, or the last one written; its start time (local).
    const std::string& CurrentFileName() const;
    const QDateTime& FileStartTime() const;

    // --- writer interfaces (owner's thread; null until made) -----------------------------------
    const ComPtr<IBaseFilter>& AsfWriter() const;
    const ComPtr<IWMWriterAdvanced2>& WriterAdvanced() const;
    const ComPtr<IWMWriterFileSink3>& FileSink() const;       // null while no file is written
    const ComPtr<IWMWriterNetworkSink>& NetworkSink() const;  // null without a stream

    // --- atomic counters (any thread) ----------------------------------------------------------
    // Viewers of the live stream now; changed on the network sink's thread.
    int32_t ClientCount() const;
    // The same counter, for an owner that reads it from other threads while this object lives.
    const std::atomic<int32_t>& ClientCounter() const;
    // Video buffers the writer handed to Notify since creation (diagnostics); counted on the
    // writer's streaming thread.
    uint64_t VideoBuffersPassed() const;
    // Set by RestartSinks, cleared by Notify at the first frame the new file takes.
    bool NewFilePending() const;

private:
    // Recording is on and, in detection mode, detection is active: a file should be open.
    bool WantsFile() const;

    std::unique_ptr<TCameraControl> cameraControl_;
    std::string formatListCache_;
    bool isBridgeChannel_ = false;
    uint32_t streamPort_ = 0;
    bool audioPreview_ = false;
    bool recordToFile_ = false;
    std::string outputFolder_;
    int32_t timeLimit_ = 0;
    int64_t sizeLimit_ = 0;
    ComPtr<IBaseFilter> asfWriter_;
    ComPtr<IWMWriterAdvanced2> writerAdvanced_;
    ComPtr<IWMWriterFileSink3> fileSink_;
    ComPtr<IWMWriterNetworkSink> networkSink_;
    bool videoPreview_ = true;
    bool detectionActive_ = false;
    std::atomic<bool> newFilePending_{false};
    std::string currentFileName_;
    QDateTime fileStartTime_;
    bool recordOnDetection_ = false;
    int32_t maxClients_ = 50;
    std::atomic<int32_t> clientCount_{0};
    std::atomic<uint64_t> videoBuffersPassed_{0};
    bool cameraPTZ_ = false;
    bool digitalZoomFallback_ = false;
    std::string profileText_;
    std::string videoDevice_;
    std::string audioDevice_;
    QElapsedTimer fileClock_;  // since the current file was opened
    // Write failures: set on the writer's thread from the sink's report, taken on the owner's.
    std::atomic<int32_t> writeError_{0};
    bool fileStalled_ = false;    // no file is written after a failure, until the retry
    QElapsedTimer stallClock_;    // since the last failure or failed retry
    bool failureLogged_ = false;  // this episode is logged; cleared when a file takes data
    std::mutex startTimesLock_;
    std::map<std::string, QDateTime> startTimes_;              // guarded by startTimesLock_: open files' start times
    std::vector<std::pair<std::string, QDateTime>> cutFiles_;  // guarded by startTimesLock_: name, start
};
