// The ASF writer filter (CLSID_WMAsfWriter, "WM ASF Writer"): configured with a profile
// (IConfigAsfWriter), it has one input pin per profile stream, encodes what arrives once and
// hands the same packets to every sink attached through its writer services (IWMWriterAdvanced2,
// found through IServiceProvider::QueryService or QueryInterface). Header attributes added
// through IWMHeaderInfo3 go into every file opened afterwards. IFileSinkFilter::SetFileName
// makes a file sink of the writer's own (sink 0), which is opened when writing begins unless it
// was removed.
//
// Writing begins when the filter leaves the stopped state and ends when it stops or when every
// connected input has ended (then EC_COMPLETE is sent, as renderers do); at the end every sink
// gets OnEndWriting (file sinks close their files).
//
// Locks, in order: the filter lock; each pin's stream lock; sinkLock_ (sinks and what they
// were told); a sink's own lock. Status callbacks of sinks never run under sinkLock_.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "AsfWriterPin.h"
#include "WMAttributeStore.h"
#include "WMProfile.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/VideoInterfaces.h"

class CKeyFrameRequest;

class CWMAsfWriter : public CBaseFilter,
                     public IAMFilterMiscFlags,
                     public IConfigAsfWriter,
                     public IFileSinkFilter,
                     public IServiceProvider,
                     public IWMWriterAdvanced2,
                     public CWMHeaderInfoImpl {
public:
    explicit CWMAsfWriter(IUnknown* outer);
    ~CWMAsfWriter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    ULONG GetMiscFlags() override;  // a renderer

    // IConfigAsfWriter
    HRESULT ConfigureFilterUsingProfile(IWMProfile* profile) override;
    HRESULT GetCurrentProfile(IWMProfile** profile) override;
    HRESULT SetIndexMode(bool indexFile) override;
    HRESULT GetIndexMode(bool* indexFile) override;

    // IFileSinkFilter
    HRESULT SetFileName(const char* fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(std::string* fileName, AM_MEDIA_TYPE* type) override;

    // IServiceProvider: IWMWriterAdvanced, IWMWriterAdvanced2 and IWMHeaderInfo(3) as services.
    HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;

    // IWMWriterAdvanced2
    HRESULT GetSinkCount(DWORD* count) override;
    HRESULT GetSink(DWORD index, IWMWriterSink** sink) override;
    HRESULT AddSink(IWMWriterSink* sink) override;
    HRESULT RemoveSink(IWMWriterSink* sink) override;
    HRESULT IsRealTime(bool* realTime) override;
    HRESULT GetWriterTime(QWORD* time) override;
    HRESULT SetLiveSource(bool isLiveSource) override;
    HRESULT IsLiveSource(bool* isLiveSource) override;
    HRESULT SetSyncTolerance(DWORD windowMs) override;
    HRESULT GetSyncTolerance(DWORD* windowMs) override;
    HRESULT GetInputSetting(DWORD inputNum, const char* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                            WORD* length) override;
    HRESULT SetInputSetting(DWORD inputNum, const char* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                            WORD length) override;

    // --- for the input pins (streaming threads) ------------------------------------------------
    // Hands one encoded packet to every sink.
    void deliver(const WMStreamData& stream, AVPacket* packet, int timeBaseNum, int timeBaseDen);
    // True once when a key frame was asked for (by a sink or because a sink was added).
    bool takeKeyFrameRequest();
    void requestKeyFrame();
    // A connected input ended; the last one ends writing.
    void inputEnded();

protected:
    WMAttributeStore* attributeStore() override { return &attributes_; }

private:
    HRESULT beginWriting();                // filter lock held
    void endWriting();                     // filter lock held or the last EndOfStream
    void sendHeader(IWMWriterSink* sink);  // sinkLock_ held

    WMProfileData profile_;                                 // filter lock; changed only while stopped
    bool configured_ = false;                               // filter lock
    std::vector<std::unique_ptr<CWMWriterInputPin>> pins_;  // filter lock; changed only while stopped
    std::string fileName_;                                  // filter lock
    bool indexing_ = true;                                  // filter lock
    ComPtr<IWMWriterSink> ownSink_;                         // filter lock: the sink of SetFileName

    WMAttributeStore attributes_;
    ComPtr<CKeyFrameRequest> keyRequest_;  // set once in the constructor

    std::mutex sinkLock_;
    std::vector<ComPtr<IWMWriterSink>> sinks_;  // guarded by sinkLock_
    std::vector<WM_WRITER_STREAM> streams_;     // guarded by sinkLock_: what sinks are told while writing
    bool writing_ = false;                      // guarded by sinkLock_

    std::atomic<bool> live_{false};
    std::atomic<DWORD> syncToleranceMs_{3000};
    std::atomic<REFERENCE_TIME> writerTime_{0};
    std::atomic<bool> ended_{false};  // writing already ended (by the inputs) before Stop
};

// Makes sure the Windows-Media classes are registered in this process (the ASF writer as a
// built-in filter). Registration also runs when the library loads; calling this keeps the
// library linked in.
void registerWindowsMediaClasses();
