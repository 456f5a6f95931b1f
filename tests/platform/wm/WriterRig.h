// A writer under test: the ASF writer created by class id, fed by two test push sources (YUYV
// video from the test pattern, a PCM tone) that the test drives frame by frame with chosen times.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/filters/TestPattern.h"
#include "platform/wm/WMInterfaces.h"
#include "platform/wm/WMProfile.h"
#include "platform/wm/WriterFileSink.h"
#include "tests/support/FilterHarness.h"

// Records what sinks report.
class StatusRecorder : public CUnknown, public IWMStatusCallback {
public:
    StatusRecorder() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value, void* context) override;

    struct Closed {
        std::string file;
        int64_t openTime;
        int64_t duration;
        uint64_t size;
        bool fileCompleteWhenReported;  // the editor could read the file inside the report
    };
    struct Client {
        WMT_STATUS status;
        std::string address;
    };
    std::vector<Closed> closed();
    std::vector<Client> clients();
    bool waitForClients(size_t count, long timeoutMs = 10000);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Closed> closed_;   // guarded by lock_
    std::vector<Client> clients_;  // guarded by lock_
};

class WriterRig {
public:
    // `quality`: index into the stored recording profiles; `width`/`height`: the video input;
    // `withAudio`: also connect the tone.
    WriterRig(int quality, int width, int height, bool withAudio = true);
    ~WriterRig();

    ComPtr<IBaseFilter> writer;
    ComPtr<IWMWriterAdvanced2> advanced;
    ComPtr<TestEventGraph> graph;

    HRESULT run();  // pauses and runs writer and sources
    HRESULT stop();
    // Pushes video frame `index` at index * interval, and the audio that belongs up to its end.
    HRESULT pushFrame(int64_t index, REFERENCE_TIME interval = 666666);
    void endOfStream();

    // A new file sink added to the writer, with `recorder` advised, opened on `path`.
    ComPtr<IWMWriterFileSink3> openFileSink(const std::string& path, StatusRecorder* recorder,
                                            HRESULT* openResult = nullptr);
    void closeAndRemove(IWMWriterFileSink3* sink);

    TestPushSource* videoSource() { return video_.get(); }
    IPin* writerPin(const GUID& major);

private:
    ComPtr<TestPushSource> video_, audio_;
    TestPatternGenerator pattern_;
    std::unique_ptr<ToneGenerator> tone_;
    int width_, height_;
    int64_t audioSamples_ = 0;
    bool withAudio_;
};

std::string profileText(int quality);

// Feeds a running writer in real time (frame i at i / fps seconds) from a thread of its own, for
// at most a minute, until destroyed.
class LiveFeed {
public:
    LiveFeed(WriterRig& rig, int fps);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
