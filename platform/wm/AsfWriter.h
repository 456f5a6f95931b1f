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
// A sink can be handed over to its successor (IWMWriterSinkHandOver): both are served until the
// successor has written its first data unit, then the old one gets nothing more, so a recording
// split into files neither loses nor repeats a frame.
//
// Locks, in order: the filter lock; each pin's stream lock; sinkLock_ (sinks, hand-overs and what
// they were told); a sink's own lock. Status callbacks of sinks never run under sinkLock_.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "AsfWriterPin.h"
#include "WMAttributeStore.h"
#include "WMProfile.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/VideoInterfaces.h"

class CKeyFrameRequest;

// Our own writer service (found like IWMWriterAdvanced2): replaces one sink by another without a
// gap in the data. Neither call closes a sink: the caller closes the outgoing one once it was
// handed over (for a file sink: Close, which finishes the file and reports WMT_CLOSED).
KAVRO_WM_IID(IID_IWMWriterSinkHandOver, 0x6B1A0C02, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x07, 0x02);
struct IWMWriterSinkHandOver : IUnknown {
    KAVRO_IID(IID_IWMWriterSinkHandOver);
    // Adds `incoming` as AddSink does (header and a key-frame request while writing). `outgoing`,
    // a sink of the writer, keeps receiving every data unit until `incoming` answers one with S_OK
    // (it wrote it: for a file sink its first video key frame); that unit and all after it go to
    // `incoming` only, and `outgoing` leaves the sink list (it stays referenced until
    // RemoveSink(outgoing) or the end of writing, which it still gets). While the writer is not
    // writing, nothing is in flight and `outgoing` leaves at once. A RemoveSink of either side
    // cancels the hand-over. Errors: E_POINTER, E_INVALIDARG (`outgoing` not a sink, `incoming`
    // already one, the same sink twice, `outgoing` already being handed over).
    virtual HRESULT HandOverSink(IWMWriterSink* outgoing, IWMWriterSink* incoming) = 0;
    // Blocks until `outgoing` receives no more data units (handed over, removed or writing ended):
    // S_OK; S_FALSE after `timeoutMs` without that (no unit reached the writer in the meantime).
    virtual HRESULT WaitForHandOver(IWMWriterSink* outgoing, DWORD timeoutMs) = 0;

protected:
    ~IWMWriterSinkHandOver() = default;
};

class CWMAsfWriter : public CBaseFilter,
                     public IAMFilterMiscFlags,
                     public IConfigAsfWriter,
                     public IFileSinkFilter,
                     public IServiceProvider,
                     public IWMWriterAdvanced2,
                     public IWMWriterSinkHandOver,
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

    // IWMWriterSinkHandOver
    HRESULT HandOverSink(IWMWriterSink* outgoing, IWMWriterSink* incoming) override;
    HRESULT WaitForHandOver(IWMWriterSink* outgoing, DWORD timeoutMs) override;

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

    // One sink being replaced: `outgoing` stays in sinks_ until `incoming` wrote its first unit;
    // then it leaves sinks_, `done` is set and the entry keeps it until RemoveSink or endWriting.
    // After the incoming sink has written its first unit (done, at time `cut`), the outgoing one
    // still takes the units stamped before `cut` that arrive late (sound encoded behind the
    // picture), until every stream has delivered a unit at or after `cut` (drained).
    struct HandOver {
        ComPtr<IWMWriterSink> outgoing, incoming;
        bool done = false;
        bool drained = false;
        REFERENCE_TIME cut = 0;
        std::vector<WORD> caughtUp;  // streams that reached `cut`
    };
    bool handingOver(IWMWriterSink* outgoing) const;  // sinkLock_ held: true while outgoing still gets data
    void dropHandOvers(IWMWriterSink* sink);          // sinkLock_ held: forgets those `sink` is part of

    std::mutex sinkLock_;
    std::condition_variable handedOver_;        // signalled under sinkLock_ when a hand-over completes
    std::vector<ComPtr<IWMWriterSink>> sinks_;  // guarded by sinkLock_
    std::vector<HandOver> handOvers_;           // guarded by sinkLock_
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
