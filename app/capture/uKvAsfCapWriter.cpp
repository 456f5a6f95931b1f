// The capture object's side of the media writer: creating and configuring the ASF writer, the
// recording files (names, limits, stamping) and the live network stream.
#include <unistd.h>

#include <QString>
#include <cstring>

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaType.h"
#include "platform/media/VideoInterfaces.h"
#include "platform/sys/Folders.h"
#include "platform/wm/AsfRepair.h"
#include "platform/wm/AsfWriter.h"
#include "platform/wm/WMProfile.h"
#include "platform/wm/WriterFileSink.h"
#include "platform/wm/WriterNetworkSink.h"
#include "uKvAsfCap.h"
#include "uKvExceptions.h"
#include "uKvRecordingName.h"
#include "uKvRecordingStamp.h"
#include "uKvTagName.h"

namespace {

// Longest wait for the next file's first key frame before the previous file is closed anyway.
constexpr DWORD kHandOverWaitMs = 2000;

void setStringAttribute(IWMHeaderInfo3* header, const char* name, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    dsCheck(header->SetAttribute(0, name, WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(utf8.constData()),
                                 static_cast<WORD>(utf8.size())));
}

}  // namespace

void TKvAsfCap::CreateWriter() {
    CheckOwnerThread("CreateWriter");
    dsCheck(createInstance(CLSID_WMAsfWriter, asfWriter_));
    dsCheck(Graph()->AddFilter(asfWriter_.get(), TagName(CLSID_WMAsfWriter).c_str()));
    ComPtr<IFileSinkFilter> fileSink;
    dsCheck(asfWriter_.as(fileSink));
    const std::string placeholder =
        folders::joinPath(folders::tempFolder(), QString("KavroCCTV_Cam_%1.tmp").arg(CameraNo).toStdString());
    dsCheck(fileSink->SetFileName(placeholder.c_str(), nullptr));
    ComPtr<IServiceProvider> services;
    dsCheck(asfWriter_.as(services));
    dsCheck(services->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2, writerAdvanced_.putVoid()));
    dsCheck(writerAdvanced_->SetLiveSource(true));
    // The writer never writes the placeholder: the program attaches its own sinks.
    ComPtr<IWMWriterSink> own;
    dsCheck(writerAdvanced_->GetSink(0, own.put()));
    dsCheck(writerAdvanced_->RemoveSink(own.get()));
    dsCheck(Graph()->RemoveFilter(asfWriter_.get()));
}

void TKvAsfCap::SetWriterInGraph(bool wanted) {
    CheckOwnerThread("SetWriterInGraph");
    ComPtr<IBaseFilter> present;
    const bool inGraph = SUCCEEDED(FindTaggedFilter(CLSID_WMAsfWriter, present));
    if (wanted && !inGraph) dsCheck(Graph()->AddFilter(asfWriter_.get(), TagName(CLSID_WMAsfWriter).c_str()));
    if (!wanted && inGraph) dsCheck(Graph()->RemoveFilter(present.get()));
}

void TKvAsfCap::ApplyProfile() {
    CheckOwnerThread("ApplyProfile");
    if (profileText_.empty()) throw EKvASF("Brak określonego profilu.");
    ComPtr<IWMProfileManager> manager;
    dsCheck(WMCreateProfileManager(manager.put()));
    ComPtr<IWMProfile> profile;
    dsCheck(manager->LoadProfileByData(profileText_.c_str(), profile.put()));
    if (audioDevice_.empty()) dsCheck(profile->RemoveStreamByNumber(1));
    if (videoDevice_.empty()) dsCheck(profile->RemoveStreamByNumber(2));
    if (!videoDevice_.empty() && (profileText_.find("biwidth=\"0\"") != std::string::npos ||
                                  profileText_.find("biheight=\"0\"") != std::string::npos)) {
        const BITMAPINFOHEADER capture = GetVideoInfo();
        ComPtr<IWMStreamConfig> stream;
        dsCheck(profile->GetStream(audioDevice_.empty() ? 0 : 1, stream.put()));
        ComPtr<IWMVideoMediaProps> props;
        dsCheck(stream.as(props));
        CMediaType type;
        dsCheck(props->GetMediaType(&type));
        VIDEOINFOHEADER* vih = type.videoInfo();
        if (!vih) throw EDirectShowException(VFW_E_INVALIDMEDIATYPE);
        const long w = capture.biWidth, h = std::abs(capture.biHeight);
        vih->rcSource = {0, 0, int32_t(w), int32_t(h)};
        vih->rcTarget = {0, 0, int32_t(w), int32_t(h)};
        vih->bmiHeader.biWidth = int32_t(w);
        vih->bmiHeader.biHeight = int32_t(h);
        dsCheck(props->SetMediaType(&type));
        dsCheck(profile->ReconfigStream(stream.get()));
    }
    ComPtr<IConfigAsfWriter> config;
    dsCheck(asfWriter_.as(config));
    dsCheck(config->ConfigureFilterUsingProfile(profile.get()));
}

void TKvAsfCap::SetHeaderAttributes() {
    CheckOwnerThread("SetHeaderAttributes");
    ComPtr<IWMHeaderInfo3> header;
    dsCheck(writerAdvanced_.as(header));
    const QDateTime now = QDateTime::currentDateTime();
    // SetAttribute replaces an attribute of the same name, so repeated builds keep one of each.
    setStringAttribute(header.get(), "Title", recordingTitle(CameraNo, now));
    setStringAttribute(header.get(), "Description", recordingDescription(CameraNo, now));
    setStringAttribute(header.get(), "WM/Producer", "Kavro Software");
    setStringAttribute(header.get(), "WM/Publisher", "Kavro Software");
    setStringAttribute(header.get(), "WM/ToolName", "Kavro CCTV");
    setStringAttribute(header.get(), "Author", "Kavro CCTV");
    setStringAttribute(header.get(), "WM/ToolVersion", "3");
}

void TKvAsfCap::SetBufferCallback(IAMWMBufferPassCallback* callback) {
    if (!asfWriter_) return;
    try {
        ComPtr<IPin> videoIn = FindPin(asfWriter_.get(), PINDIR_INPUT, MEDIATYPE_Video);
        if (auto pass = videoIn.as<IAMWMBufferPass>()) pass->SetNotify(callback);
    } catch (const std::exception&) {
        // An audio-only profile has no video input: no clean-point marking, and no callback.
    }
}

void TKvAsfCap::RestartSinks() {
    CheckOwnerThread("RestartSinks");
    auto* callback = static_cast<IWMStatusCallback*>(this);
    // Closes a file sink that gets no more data; Close reports WMT_CLOSED (and so stamps the file
    // with its own start time) before it returns. Leaving the writer first means a sink whose
    // hand-over did not finish is not written to while it closes.
    auto closeFileSink = [&](const ComPtr<IWMWriterFileSink3>& sink) {
        if (writerAdvanced_) writerAdvanced_->RemoveSink(sink.get());
        sink->Close();
        if (auto reg = sink.as<IWMRegisterCallback>()) reg->Unadvise(callback, nullptr);
    };
    // The file being written keeps receiving data until its successor has written its first key
    // frame, so that no frame falls between two files. This runs on the owner's thread while the
    // writer's streaming thread delivers: the switch itself happens inside the writer under its sink
    // lock (IWMWriterSinkHandOver); this thread only waits for it before closing the old file.
    ComPtr<IWMWriterFileSink3> previous = std::move(fileSink_);
    fileSink_ = nullptr;
    const bool wantFile = WantsFile() && !fileStalled_;
    bool handedOver = false;
    if (wantFile) {
        bool named = false;
        try {
            ComPtr<IWMWriterFileSink> sink;
            dsCheck(WMCreateWriterFileSink(sink.put()));
            ComPtr<IWMWriterFileSink3> sink3;
            dsCheck(sink.as(sink3));
            ComPtr<IWMRegisterCallback> reg;
            dsCheck(sink3.as(reg));
            dsCheck(reg->Advise(callback, nullptr));
            fileStartTime_ = QDateTime::currentDateTime();
            currentFileName_ = recordingFileName(outputFolder_, CameraNo, fileStartTime_);
            {
                std::lock_guard<std::mutex> guard(startTimesLock_);
                startTimes_[currentFileName_] = fileStartTime_;
                named = true;
            }
            // Opened before it joins the writer: it is ready for the first key frame it is handed.
            dsCheck(sink3->Open(currentFileName_.c_str()));
            fileClock_.start();
            // A previous sink the writer no longer holds has nothing to hand over: it is only closed.
            auto handOver = writerAdvanced_.as<IWMWriterSinkHandOver>();
            handedOver = previous && handOver && SUCCEEDED(handOver->HandOverSink(previous.get(), sink3.get()));
            if (!handedOver) dsCheck(writerAdvanced_->AddSink(sink3.get()));
            fileSink_ = sink3;
        } catch (...) {
            if (named) {
                std::lock_guard<std::mutex> guard(startTimesLock_);
                startTimes_.erase(currentFileName_);
            }
            if (previous) closeFileSink(previous);
            throw;
        }
        SetBufferCallback(this);
    }
    // Marks the first frame the new file can take (the writer asks for a key frame as well).
    newFilePending_ = true;
    if (previous) {
        // About one frame interval while the camera delivers; a source that stalls lets the wait run
        // out, and then nothing is in flight to lose.
        if (handedOver) writerAdvanced_.as<IWMWriterSinkHandOver>()->WaitForHandOver(previous.get(), kHandOverWaitMs);
        closeFileSink(previous);
    }
    if (networkSink_ && streamPort_ == 0) {
        networkSink_->Close();
        if (writerAdvanced_) writerAdvanced_->RemoveSink(networkSink_.get());
        if (auto reg = networkSink_.as<IWMRegisterCallback>()) reg->Unadvise(callback, nullptr);
        networkSink_ = nullptr;
        clientCount_ = 0;
    }
    if (streamPort_ != 0 && !networkSink_) {
        ComPtr<IWMWriterNetworkSink> sink;
        dsCheck(WMCreateWriterNetworkSink(sink.put()));
        dsCheck(writerAdvanced_->AddSink(sink.get()));
        networkSink_ = sink;
        ComPtr<IWMRegisterCallback> reg;
        dsCheck(networkSink_.as(reg));
        dsCheck(reg->Advise(callback, nullptr));
        dsCheck(networkSink_->SetMaximumClients(static_cast<DWORD>(maxClients_)));
        DWORD port = streamPort_;
        dsCheck(networkSink_->Open(&port));
        streamPort_ = port;
    }
}

bool TKvAsfCap::WantsFile() const { return recordToFile_ && (!recordOnDetection_ || detectionActive_); }

bool TKvAsfCap::IsLimitReached() {
    CheckOwnerThread("IsLimitReached");
    if (!fileSink_) return false;
    QWORD size = 0, duration = 0;
    if (sizeLimit_ > 0 && SUCCEEDED(fileSink_->GetFileSize(&size)) && size >= static_cast<QWORD>(sizeLimit_))
        return true;
    if (timeLimit_ != 0 && SUCCEEDED(fileSink_->GetFileDuration(&duration)) &&
        static_cast<int64_t>(duration / 10000000) >= timeLimit_)
        return true;
    // The content's duration stops growing when no data reaches the file (a stalled source or
    // writer); the wall clock does not, so such a file is still split, a little late.
    if (timeLimit_ != 0 && fileClock_.isValid() &&
        fileClock_.elapsed() / 1000 >= int64_t(timeLimit_) + kStallGraceSeconds)
        return true;
    return false;
}

void TKvAsfCap::RestartSinksOrStall() {
    CheckOwnerThread("RestartSinksOrStall");
    try {
        RestartSinks();
    } catch (const std::exception& e) {
        fileStalled_ = true;
        stallClock_.start();
        if (!failureLogged_) {
            failureLogged_ = true;
            DoLog(5000, std::string("Nie można utworzyć pliku nagrania: ") + e.what() + " Kolejna próba za " +
                            std::to_string(kWriteRetrySeconds) + " s.");
        }
    }
}

void TKvAsfCap::CheckRecording() {
    CheckOwnerThread("CheckRecording");
    // A file is wanted but none is open (a restart failed somewhere): retried like a failed write.
    if (WantsFile() && !fileSink_ && !fileStalled_) {
        fileStalled_ = true;
        stallClock_.start();
    }
    const HRESULT failed = static_cast<HRESULT>(writeError_.exchange(0));
    if (FAILED(failed) && fileSink_) {
        if (!failureLogged_) {
            failureLogged_ = true;
            DoLog(5000, "Błąd zapisu pliku " + currentFileName_ + ": " + hresultMessage(failed) +
                            " Nagrywanie zostanie wznowione, gdy zapis znów będzie możliwy.");
        }
        // Closed now, so what was written stays readable; no new file until the retry.
        fileStalled_ = true;
        stallClock_.start();
        RestartSinksOrStall();
        return;
    }
    if (fileStalled_) {
        if (stallClock_.elapsed() < kWriteRetrySeconds * 1000) return;
        fileStalled_ = false;
        RestartSinksOrStall();
        return;
    }
    if (failureLogged_ && fileSink_) {
        QWORD duration = 0;
        if (SUCCEEDED(fileSink_->GetFileDuration(&duration)) && duration > 0) {
            failureLogged_ = false;
            DoLog(1000, "Nagrywanie wznowione po błędzie zapisu.");
            FinishCutFiles();
        }
    }
    if (IsLimitReached()) {
        DoLog(1000, "Przełączenie nagrywania do nowego pliku po przekroczeniu limitu czasu lub rozmiaru pliku.");
        RestartSinksOrStall();
    }
}

void TKvAsfCap::FinishFile(const WM_SINK_CLOSED_INFO* closed) {
    // The report carries the closed file's name; its start time is the one RestartSinks recorded
    // (the sink's own opening time when the file was not opened here).
    if (!closed || !closed->pszFileName) return;
    const std::string fileName = closed->pszFileName;
    const bool removed = ::access(fileName.c_str(), F_OK) != 0;  // no frame reached it: nothing to stamp
    QDateTime start;
    {
        std::lock_guard<std::mutex> guard(startTimesLock_);
        if (auto it = startTimes_.find(fileName); it != startTimes_.end()) {
            start = it->second;
            startTimes_.erase(it);
        }
    }
    if (!start.isValid()) start = fromLocalFileTime(closed->qwOpenTime);
    if (removed) return;
    // Its end was never written (the disk refused it): completed in place now, or once there is
    // room again.
    if (isUnfinishedAsf(fileName) && FAILED(repairUnfinishedAsf(fileName))) {
        std::lock_guard<std::mutex> guard(startTimesLock_);
        cutFiles_.emplace_back(fileName, start);
        return;
    }
    try {
        stampRecording(fileName, CameraNo, start);
    } catch (const std::exception& e) {
        // The runtime's thread cannot take an error back: the file stays as written.
        DoLog(3000, e.what());
    }
}

void TKvAsfCap::FinishCutFiles() {
    CheckOwnerThread("FinishCutFiles");
    std::vector<std::pair<std::string, QDateTime>> files;
    {
        std::lock_guard<std::mutex> guard(startTimesLock_);
        files.swap(cutFiles_);
    }
    for (const auto& [fileName, start] : files) {
        const HRESULT h = isUnfinishedAsf(fileName) ? repairUnfinishedAsf(fileName) : S_FALSE;
        if (FAILED(h) && h != HRESULT_FILE_NOT_FOUND) {
            std::lock_guard<std::mutex> guard(startTimesLock_);
            cutFiles_.emplace_back(fileName, start);  // the next resumption tries again
            continue;
        }
        if (h == HRESULT_FILE_NOT_FOUND) continue;  // deleted meanwhile (clean-up)
        try {
            stampRecording(fileName, CameraNo, start);
        } catch (const std::exception& e) {
            DoLog(3000, e.what());
        }
    }
}

HRESULT TKvAsfCap::Notify(INSSBuffer3* buffer, IPin*, REFERENCE_TIME*, REFERENCE_TIME*) {
    if (buffer) ++videoBuffersPassed_;
    if (buffer && newFilePending_.exchange(false)) {
        const uint32_t cleanPoint = 0xFFFFFFFF;
        buffer->SetProperty(WM_SampleExtensionGUID_OutputCleanPoint, &cleanPoint, sizeof cleanPoint);
    }
    return S_OK;
}
