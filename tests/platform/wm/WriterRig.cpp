/*
 * Builds a live ASF writer with a video and an optional audio source, and lets a test push frames
 * with computed times through it. The constructor creates and configures the writer and connects
 * the pins; a test then opens sinks, calls run, pushes frames and ends with endOfStream or stop.
 * Each video frame pulls along the tone samples due by its end, counted in audioSamples_.
 * StatusRecorder collects the sinks' reports under one lock, and LiveFeed calls pushFrame from its
 * own thread at a steady rate.
 */
#include "WriterRig.h"

#include <gtest/gtest.h>

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaType.h"
#include "platform/wm/AsfWriter.h"
#include "platform/wm/MetadataEditor.h"
#include "tools/kavro-setup/RecordingProfiles.h"

namespace {
constexpr uint32_t kToneRate = 44100;
}

HRESULT StatusRecorder::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWMStatusCallback) return getInterface(static_cast<IWMStatusCallback*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT StatusRecorder::OnStatus(WMT_STATUS status, HRESULT, WMT_ATTR_DATATYPE, BYTE* value, void*) {
    std::lock_guard g(lock_);
    if (status == WMT_CLOSED && value) {
        auto* info = reinterpret_cast<WM_SINK_CLOSED_INFO*>(value);
        // The file is opened from inside the report, while the sink still waits for this call to
        // return, so readable shows its state at that very moment.
        ComPtr<IWMMetadataEditor> editor;
        WMCreateEditor(editor.put());
        const bool readable = SUCCEEDED(editor->Open(info->pszFileName));
        // The strings and numbers are copied into the record, so it does not depend on the sink's
        // structure after the call.
        closed_.push_back({info->pszFileName, info->qwOpenTime, info->qwDuration, info->qwFileSize, readable});
    } else if ((status == WMT_CLIENT_CONNECT_EX || status == WMT_CLIENT_DISCONNECT_EX) && value) {
        auto* props = reinterpret_cast<WM_CLIENT_PROPERTIES_EX*>(value);
        clients_.push_back({status, props->pwszIPAddress});
    }
    changed_.notify_all();
    return S_OK;
}

std::vector<StatusRecorder::Closed> StatusRecorder::closed() {
    std::lock_guard g(lock_);
    return closed_;
}

std::vector<StatusRecorder::Client> StatusRecorder::clients() {
    std::lock_guard g(lock_);
    return clients_;
}

bool StatusRecorder::waitForClients(size_t count, long timeoutMs) {
    std::unique_lock g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return clients_.size() >= count; });
}

// at() throws for an index out of range; a negative quality becomes a huge size_t and throws as
// well.
std::string profileText(int quality) { return installedRecordingProfiles().at(size_t(quality)).xml.toStdString(); }

WriterRig::WriterRig(int quality, int width, int height, bool withAudio)
    : graph(new TestEventGraph()),
      video_(new TestPushSource()),
      audio_(new TestPushSource()),
      pattern_(width, height, true),
      width_(width),
      height_(height),
      withAudio_(withAudio) {
    // The classes have to be registered before CoCreateInstance can find the writer by its id.
    registerWindowsMediaClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC, IID_IBaseFilter, writer.putVoid()), S_OK);
    ComPtr<IServiceProvider> services = writer.as<IServiceProvider>();
    EXPECT_EQ(services->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2, advanced.putVoid()), S_OK);
    advanced->SetLiveSource(true);

    ComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(manager.put());
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(manager->LoadProfileByData(profileText(quality).c_str(), profile.put()), S_OK);
    // Without audio, stream 1 leaves the profile before the filter is configured, so the writer is
    // not set up for an input that nothing feeds.
    if (!withAudio) {
        EXPECT_EQ(profile->RemoveStreamByNumber(1), S_OK);
    }
    EXPECT_EQ(writer.as<IConfigAsfWriter>()->ConfigureFilterUsingProfile(profile.get()), S_OK);

    graph->AddFilter(writer.get(), "-ManIns-WMVWriter");
    graph->AddFilter(video_.get(), "video");
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = 16;
    bih.biCompression = makeFourCC('Y', 'U', 'Y', '2');
    bih.biSizeImage = uint32_t(pattern_.yuyvSize());
    video_->pin()->offered = {makeVideoType(MEDIASUBTYPE_YUY2, bih, 400000)};
    EXPECT_EQ(video_->pin()->Connect(writerPin(MEDIATYPE_Video), &video_->pin()->offered[0]), S_OK);
    if (withAudio) {
        graph->AddFilter(audio_.get(), "audio");
        tone_ = std::make_unique<ToneGenerator>(kToneRate, 16, 1, 1000.0);
        audio_->pin()->offered = {makePcmAudioType(kToneRate, 1, 16)};
        // Four buffers of 44100 bytes, each half a second of 16-bit mono. The largest block
        // pushFrame sends is 11025 samples, or 22050 bytes, so it fits.
        audio_->pin()->bufferRequest = ALLOCATOR_PROPERTIES{4, kToneRate, 1, 0};
        EXPECT_EQ(audio_->pin()->Connect(writerPin(MEDIATYPE_Audio), &audio_->pin()->offered[0]), S_OK);
    }
}

WriterRig::~WriterRig() {
    stop();
    graph->RemoveFilter(writer.get());
}

// Asks only whether the pin id starts with "Video": a major type other than video gets the first
// pin whose id does not. The pointer returned carries no reference of its own, so it relies on the
// writer keeping the pin.
IPin* WriterRig::writerPin(const GUID& major) {
    ComPtr<IEnumPins> pins;
    writer->EnumPins(pins.put());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        std::string id;
        pin->QueryId(&id);
        if ((major == MEDIATYPE_Video) == (id.rfind("Video", 0) == 0)) return pin.get();
    }
    return nullptr;
}

HRESULT WriterRig::run() {
    // The writer is paused and run before the sources, so the receiving end is ready first. Only
    // its Pause can make run fail.
    HRESULT h = writer->Pause();
    if (FAILED(h)) return h;
    video_->Pause();
    if (withAudio_) audio_->Pause();
    writer->Run(0);
    video_->Run(0);
    if (withAudio_) audio_->Run(0);
    return S_OK;
}

HRESULT WriterRig::stop() {
    HRESULT h = writer->Stop();
    video_->Stop();
    audio_->Stop();
    return h;
}

HRESULT WriterRig::pushFrame(int64_t index, REFERENCE_TIME interval) {
    std::vector<BYTE> frame(pattern_.yuyvSize());
    pattern_.renderYuyv(uint64_t(index), frame.data(), frame.size());
    HRESULT h = video_->pin()->push(std::move(frame), index * interval, (index + 1) * interval);
    if (FAILED(h) || !withAudio_) return h;
    // The due count comes from the total time, not from a per-frame share, so rounding does not
    // add up. At the default interval frame 0 makes 2939 samples due and frame 1 makes 5879, so
    // the second push carries 2940.
    const int64_t due = (index + 1) * interval * kToneRate / 10000000;
    while (audioSamples_ < due) {
        const int64_t n = std::min<int64_t>(due - audioSamples_, kToneRate / 4);
        std::vector<BYTE> pcm(size_t(n) * 2);
        tone_->render(pcm.data(), size_t(n));
        // Both times are derived from the running sample count, so one block starts exactly where
        // the last one stopped.
        const REFERENCE_TIME start = audioSamples_ * 10000000 / kToneRate;
        audioSamples_ += n;
        h = audio_->pin()->push(std::move(pcm), start, audioSamples_ * 10000000 / kToneRate);
        if (FAILED(h)) return h;
    }
    return S_OK;
}

void WriterRig::endOfStream() {
    video_->pin()->DeliverEndOfStream();
    if (withAudio_) audio_->pin()->DeliverEndOfStream();
}

ComPtr<IWMWriterFileSink3> WriterRig::openFileSink(const std::string& path, StatusRecorder* recorder,
                                                   HRESULT* openResult) {
    ComPtr<IWMWriterFileSink> sink;
    EXPECT_EQ(WMCreateWriterFileSink(sink.put()), S_OK);
    EXPECT_EQ(advanced->AddSink(sink.get()), S_OK);
    if (recorder) {
        // Advised before Open, so reports made from the opening onwards can reach the recorder.
        EXPECT_EQ(sink.as<IWMRegisterCallback>()->Advise(recorder, nullptr), S_OK);
    }
    HRESULT h = sink->Open(path.c_str());
    // A caller that passes openResult judges the result itself, which lets a test expect a failed
    // open.
    if (openResult)
        *openResult = h;
    else
        EXPECT_EQ(h, S_OK);
    return sink.as<IWMWriterFileSink3>();
}

void WriterRig::closeAndRemove(IWMWriterFileSink3* sink) {
    EXPECT_EQ(sink->Close(), S_OK);
    EXPECT_EQ(advanced->RemoveSink(sink), S_OK);
}

LiveFeed::LiveFeed(WriterRig& rig, int fps) {
    thread_ = std::thread([this, &rig, fps] {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; !stop_ && i < 60 * fps; ++i) {
            rig.pushFrame(i, 10000000 / fps);
            // The deadline is counted from start, so time spent in a push does not delay later
            // frames. At 15 fps the wait after frame 3 lasts until 200000 microseconds.
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / fps));
        }
    });
}

LiveFeed::~LiveFeed() {
    // The flag is read between frames, so join may wait for a push or sleep under way. The rig is
    // held by reference and must outlive this object.
    stop_ = true;
    thread_.join();
}
