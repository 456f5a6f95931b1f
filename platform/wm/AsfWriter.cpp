/*
 * Encodes each connected input once and passes every packet to all attached sinks, which can be
 * added, removed or replaced while writing goes on. Leaving the stopped state starts the encoders,
 * opens the writer's own file and sends the headers; after that the pins push packets through
 * deliver() until Stop or the end of the last input calls endWriting(). The filter lock covers
 * configuration and state changes, while sinkLock_ covers the sink list, the hand-overs and
 * writing_, so a sink sees its header before its first packet. Where both are needed, the filter
 * lock is taken first.
 */
#include "AsfWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>

#include "MediaFileSource.h"
#include "WriterFileSink.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/FilterGraph.h"

// A flag shared by the sinks, which get this object in their header, and by the encoding side,
// which polls it through takeKeyFrameRequest().
class CKeyFrameRequest : public CUnknown, public IWMWriterKeyFrameRequest {
public:
    CKeyFrameRequest() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IWMWriterKeyFrameRequest)
            return getInterface(static_cast<IWMWriterKeyFrameRequest*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT RequestKeyFrame() override {
        pending_ = true;
        return S_OK;
    }
    // Reads and clears in one step, so a request is answered once, and several requests made
    // before the next poll result in a single key frame.
    bool take() { return pending_.exchange(false); }

private:
    std::atomic<bool> pending_{false};
};

CWMAsfWriter::CWMAsfWriter(IUnknown* outer)
    : CBaseFilter("WM ASF Writer", outer, CLSID_WMAsfWriter), keyRequest_(new CKeyFrameRequest()) {}

CWMAsfWriter::~CWMAsfWriter() {
    std::lock_guard g(filterLock_);
    for (auto& p : pins_) p->stopEncoding();
}

CUnknown* CWMAsfWriter::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CWMAsfWriter(outer);
}

HRESULT CWMAsfWriter::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMFilterMiscFlags) return getInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (riid == IID_IConfigAsfWriter) return getInterface(static_cast<IConfigAsfWriter*>(this), ppv);
    if (riid == IID_IFileSinkFilter) return getInterface(static_cast<IFileSinkFilter*>(this), ppv);
    if (riid == IID_IServiceProvider) return getInterface(static_cast<IServiceProvider*>(this), ppv);
    if (riid == IID_IWMWriterAdvanced) return getInterface(static_cast<IWMWriterAdvanced*>(this), ppv);
    if (riid == IID_IWMWriterAdvanced2) return getInterface(static_cast<IWMWriterAdvanced2*>(this), ppv);
    if (riid == IID_IWMWriterSinkHandOver) return getInterface(static_cast<IWMWriterSinkHandOver*>(this), ppv);
    if (riid == IID_IWMHeaderInfo) return getInterface(static_cast<IWMHeaderInfo*>(this), ppv);
    if (riid == IID_IWMHeaderInfo3) return getInterface(static_cast<IWMHeaderInfo3*>(this), ppv);
    return CBaseFilter::nonDelegatingQueryInterface(riid, ppv);
}

int CWMAsfWriter::GetPinCount() {
    std::lock_guard g(filterLock_);
    return int(pins_.size());
}

// The pin stays owned by the filter; the returned pointer carries no reference and goes stale once
// a new profile replaces the pins.
CBasePin* CWMAsfWriter::GetPin(int n) {
    std::lock_guard g(filterLock_);
    return n >= 0 && n < int(pins_.size()) ? pins_[size_t(n)].get() : nullptr;
}

ULONG CWMAsfWriter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

// --- configuration --------------------------------------------------------------------------------

HRESULT CWMAsfWriter::ConfigureFilterUsingProfile(IWMProfile* profile) {
    if (!profile) return E_POINTER;
    // The profile is read completely before the filter lock is taken, so the calls into the
    // caller's object run without it.
    ComPtr<IWMProfileContent> content;
    if (FAILED(profile->QueryInterface(IID_IWMProfileContent, content.putVoid()))) return E_INVALIDARG;
    WMProfileData data;
    HRESULT h = content->GetContent(&data);
    if (FAILED(h)) return h;
    if (data.streams.empty()) return NS_E_INVALID_PROFILE;

    std::lock_guard g(filterLock_);
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    // The new pins are built aside, so a failure in any of them returns with the old pins and
    // profile still in place.
    std::vector<std::unique_ptr<CWMWriterInputPin>> pins;
    int videoCount = 0, audioCount = 0;
    for (const WMStreamData& s : data.streams) {
        char name[32];
        // Video and audio are numbered separately: one video and two audio streams give "Video
        // Input 01", "Audio Input 01" and "Audio Input 02".
        std::snprintf(name, sizeof name, "%s Input %02d", s.isVideo() ? "Video" : "Audio",
                      s.isVideo() ? ++videoCount : ++audioCount);
        HRESULT r = S_OK;
        pins.push_back(std::make_unique<CWMWriterInputPin>(this, &r, name, s));
        if (FAILED(r)) return r;
    }
    // The old pins go: their connections are broken on both sides first.
    for (auto& p : pins_) {
        if (IPin* peer = p->GetConnected()) peer->Disconnect();
        p->Disconnect();
    }
    pins_ = std::move(pins);
    profile_ = std::move(data);
    configured_ = true;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CWMAsfWriter::GetCurrentProfile(IWMProfile** profile) {
    if (!profile) return E_POINTER;
    std::lock_guard g(filterLock_);
    *profile = nullptr;
    if (!configured_) return E_UNEXPECTED;
    return CWMProfile::Create(profile_, profile);
}

// The value is read in beginWriting() just before the own file is opened, so a change made while
// writing counts from the next start.
HRESULT CWMAsfWriter::SetIndexMode(bool indexFile) {
    std::lock_guard g(filterLock_);
    indexing_ = indexFile;
    return S_OK;
}

HRESULT CWMAsfWriter::GetIndexMode(bool* indexFile) {
    if (!indexFile) return E_POINTER;
    std::lock_guard g(filterLock_);
    *indexFile = indexing_;
    return S_OK;
}

HRESULT CWMAsfWriter::SetFileName(const char* fileName, const AM_MEDIA_TYPE*) {
    if (!fileName || !*fileName) return E_INVALIDARG;
    std::lock_guard g(filterLock_);
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    fileName_ = fileName;
    // The sink is created once and kept; a later call only changes the name used at the next
    // start. After RemoveSink() took it away, the next call creates a new one.
    if (!ownSink_) {
        ComPtr<IWMWriterFileSink> sink;
        HRESULT h = WMCreateWriterFileSink(sink.put());
        if (FAILED(h)) return h;
        ownSink_ = ComPtr<IWMWriterSink>(sink.get());
        std::lock_guard s(sinkLock_);
        // Placed in front of sinks added earlier, so that the own sink has index 0.
        sinks_.insert(sinks_.begin(), ownSink_);
    }
    return S_OK;
}

HRESULT CWMAsfWriter::GetCurFile(std::string* fileName, AM_MEDIA_TYPE* type) {
    if (!fileName) return E_POINTER;
    std::lock_guard g(filterLock_);
    if (fileName_.empty()) return E_FAIL;
    *fileName = fileName_;
    if (type) *type = AM_MEDIA_TYPE{};
    return S_OK;
}

HRESULT CWMAsfWriter::QueryService(REFGUID service, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The service only has to be one of these known ids; which interface comes back is decided by
    // `riid` alone.
    if (service == IID_IWMWriterAdvanced || service == IID_IWMWriterAdvanced2 || service == IID_IWMHeaderInfo ||
        service == IID_IWMHeaderInfo3 || service == IID_IWMWriterSinkHandOver)
        return QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

// --- sinks ------------------------------------------------------------------------------------------

HRESULT CWMAsfWriter::GetSinkCount(DWORD* count) {
    if (!count) return E_POINTER;
    std::lock_guard g(sinkLock_);
    *count = DWORD(sinks_.size());
    return S_OK;
}

HRESULT CWMAsfWriter::GetSink(DWORD index, IWMWriterSink** sink) {
    if (!sink) return E_POINTER;
    std::lock_guard g(sinkLock_);
    *sink = nullptr;
    if (index >= sinks_.size()) return E_INVALIDARG;
    *sink = sinks_[index].get();
    (*sink)->AddRef();
    return S_OK;
}

HRESULT CWMAsfWriter::AddSink(IWMWriterSink* sink) {
    if (!sink) return E_POINTER;
    std::lock_guard g(sinkLock_);
    for (auto& s : sinks_)
        if (s.get() == sink) return E_INVALIDARG;
    // A sink handed over earlier and added again without RemoveSink is a plain sink from now on.
    std::erase_if(handOvers_, [sink](const HandOver& h) { return h.done && h.outgoing.get() == sink; });
    sinks_.push_back(ComPtr<IWMWriterSink>(sink));
    // A sink that joins late needs the header before any packet, which holding sinkLock_ ensures,
    // and a key frame soon, as it cannot decode from the middle of a group of pictures.
    if (writing_) {
        sendHeader(sink);
        keyRequest_->RequestKeyFrame();
    }
    return S_OK;
}

HRESULT CWMAsfWriter::RemoveSink(IWMWriterSink* sink) {
    if (!sink) return E_POINTER;
    // Declared outside the locks so that the last reference, if this is it, is released after both
    // were given up.
    ComPtr<IWMWriterSink> removed;
    {
        // sinkLock_ is confined to this block because the filter lock is needed below and must
        // never be requested while sinkLock_ is held.
        std::lock_guard g(sinkLock_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
            if (it->get() == sink) {
                removed = *it;
                sinks_.erase(it);
                break;
            }
        // A sink already handed over is no longer in sinks_, only in its hand-over.
        for (const HandOver& h : handOvers_)
            if (h.done && h.outgoing.get() == sink) removed = h.outgoing;
        // Cancels a running hand-over from either side. If the incoming sink goes before it wrote
        // anything, the outgoing one is still in sinks_ and simply carries on.
        dropHandOvers(sink);
        // Waiters check their condition again, since the hand-over they wait for may just have
        // vanished.
        handedOver_.notify_all();
    }
    if (!removed) return E_INVALIDARG;
    std::lock_guard g(filterLock_);
    if (removed == ownSink_) ownSink_ = nullptr;
    return S_OK;
}

HRESULT CWMAsfWriter::IsRealTime(bool* realTime) {
    if (!realTime) return E_POINTER;
    *realTime = live_.load();
    return S_OK;
}

// The latest start time among the packets delivered since writing began, in units of 100 ns.
HRESULT CWMAsfWriter::GetWriterTime(QWORD* time) {
    if (!time) return E_POINTER;
    *time = QWORD(writerTime_.load());
    return S_OK;
}

HRESULT CWMAsfWriter::SetLiveSource(bool isLiveSource) {
    live_ = isLiveSource;
    return S_OK;
}

HRESULT CWMAsfWriter::IsLiveSource(bool* isLiveSource) {
    if (!isLiveSource) return E_POINTER;
    *isLiveSource = live_.load();
    return S_OK;
}

HRESULT CWMAsfWriter::SetSyncTolerance(DWORD windowMs) {
    syncToleranceMs_ = windowMs;
    return S_OK;
}

HRESULT CWMAsfWriter::GetSyncTolerance(DWORD* windowMs) {
    if (!windowMs) return E_POINTER;
    *windowMs = syncToleranceMs_.load();
    return S_OK;
}

HRESULT CWMAsfWriter::GetInputSetting(DWORD, const char*, WMT_ATTR_DATATYPE*, BYTE*, WORD*) {
    return NS_E_ATTRIBUTE_NOT_FOUND;
}

HRESULT CWMAsfWriter::SetInputSetting(DWORD, const char*, WMT_ATTR_DATATYPE, const BYTE*, WORD) {
    return NS_E_ATTRIBUTE_NOT_FOUND;
}

// --- hand-over ----------------------------------------------------------------------------------

bool CWMAsfWriter::handingOver(IWMWriterSink* outgoing) const {
    // The test is `drained` and not `done`, because a replaced sink still receives late units
    // between the two.
    for (const HandOver& h : handOvers_)
        if (!h.drained && h.outgoing.get() == outgoing) return true;
    return false;
}

void CWMAsfWriter::dropHandOvers(IWMWriterSink* sink) {
    std::erase_if(handOvers_,
                  [sink](const HandOver& h) { return h.outgoing.get() == sink || h.incoming.get() == sink; });
}

HRESULT CWMAsfWriter::HandOverSink(IWMWriterSink* outgoing, IWMWriterSink* incoming) {
    if (!outgoing || !incoming) return E_POINTER;
    if (outgoing == incoming) return E_INVALIDARG;
    std::lock_guard g(sinkLock_);
    bool found = false;
    for (auto& s : sinks_) {
        if (s.get() == incoming) return E_INVALIDARG;
        found |= s.get() == outgoing;
    }
    if (!found) return E_INVALIDARG;
    // Entries stay here after completion, so a chain needs cleaning up in between: after A was
    // handed to B, handing B to C is refused until RemoveSink(A) drops the first entry.
    for (const HandOver& h : handOvers_)
        if (h.outgoing.get() == outgoing || h.incoming.get() == outgoing || h.outgoing.get() == incoming)
            return E_INVALIDARG;
    sinks_.push_back(ComPtr<IWMWriterSink>(incoming));
    if (writing_) {
        sendHeader(incoming);
        keyRequest_->RequestKeyFrame();
        handOvers_.push_back(
            HandOver{ComPtr<IWMWriterSink>(outgoing), ComPtr<IWMWriterSink>(incoming), false, false, 0, {}});
    } else {
        // Nothing is delivered while the writer is stopped: the outgoing sink has had all it gets.
        std::erase_if(sinks_, [outgoing](const ComPtr<IWMWriterSink>& s) { return s.get() == outgoing; });
        handOvers_.push_back(
            HandOver{ComPtr<IWMWriterSink>(outgoing), ComPtr<IWMWriterSink>(incoming), true, true, 0, {}});
    }
    return S_OK;
}

HRESULT CWMAsfWriter::WaitForHandOver(IWMWriterSink* outgoing, DWORD timeoutMs) {
    if (!outgoing) return E_POINTER;
    // The wait releases sinkLock_, so deliver() can go on and complete the hand-over. A sink
    // without an open hand-over, even an unknown one, returns S_OK at once.
    std::unique_lock g(sinkLock_);
    const bool done = handedOver_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                           [&] { return !writing_ || !handingOver(outgoing); });
    return done ? S_OK : S_FALSE;
}

void CWMAsfWriter::sendHeader(IWMWriterSink* sink) {
    // This copy has to live until OnHeader returns, as the attribute array below holds bare
    // pointers to its names and values.
    const std::vector<WMAttributeStore::Entry> entries = attributes_.entries();
    std::vector<WM_WRITER_ATTRIBUTE> attrs;
    for (const auto& e : entries)
        attrs.push_back({e.attr.name.c_str(), e.attr.type, e.attr.value.data(), DWORD(e.attr.value.size())});
    WM_WRITER_HEADER header{DWORD(streams_.size()), streams_.data(), DWORD(attrs.size()), attrs.data(),
                            keyRequest_.get()};
    sink->OnHeader(&header);
}

// --- writing --------------------------------------------------------------------------------------

HRESULT CWMAsfWriter::Pause() {
    std::lock_guard g(filterLock_);
    // Only the step out of the stopped state begins writing; going from running to paused leaves
    // the recording open. If beginning fails, the base class is not called and the filter stays
    // stopped.
    if (IsStopped()) {
        HRESULT h = beginWriting();
        if (FAILED(h)) return h;
    }
    return CBaseFilter::Pause();
}

HRESULT CWMAsfWriter::Stop() {
    std::lock_guard g(filterLock_);
    // Read before the base class changes the state, as afterwards the filter always looks stopped.
    const bool wasActive = !IsStopped();
    HRESULT h = CBaseFilter::Stop();
    if (wasActive) endWriting();
    return h;
}

HRESULT CWMAsfWriter::beginWriting() {
    if (!configured_) return E_UNEXPECTED;
    std::vector<WM_WRITER_STREAM> streams;
    for (auto& p : pins_) {
        // Unconnected inputs are left out, so the header describes only streams that can deliver
        // data.
        if (!p->IsConnected()) continue;
        WM_WRITER_STREAM s{};
        HRESULT h = p->startEncoding(&s);
        // A failure here or at opening the file stops all encoders again, those not yet started
        // included, so that a later attempt starts afresh.
        if (FAILED(h)) {
            for (auto& q : pins_) q->stopEncoding();
            return h;
        }
        streams.push_back(s);
    }
    if (streams.empty()) return VFW_E_NOT_CONNECTED;
    if (ownSink_ && !fileName_.empty()) {
        ComPtr<IWMWriterFileSink> file;
        bool closed = true;
        ComPtr<IWMWriterFileSink2> file2;
        // The own sink is opened only if it reports itself closed; a file the application has
        // already opened on it is left alone.
        if (SUCCEEDED(ownSink_->QueryInterface(IID_IWMWriterFileSink2, file2.putVoid())) &&
            SUCCEEDED(file2->IsClosed(&closed)) && closed) {
            ComPtr<IWMWriterFileSink3> file3 = file2.as<IWMWriterFileSink3>();
            // Set before Open, so that the mode is in place when the file starts.
            if (file3) file3->SetAutoIndexing(indexing_);
            HRESULT h = file2->Open(fileName_.c_str());
            if (FAILED(h)) {
                for (auto& q : pins_) q->stopEncoding();
                return h;
            }
        }
    }
    // Must be cleared for each run, or the endWriting() of this run would return at once and leave
    // the sinks open.
    ended_ = false;
    writerTime_ = 0;
    std::vector<ComPtr<IWMWriterSink>> sinks;
    {
        std::lock_guard s(sinkLock_);
        // sendHeader() reads streams_, so it is filled first. Streams, writing_ and the headers
        // change under one hold of sinkLock_, so no packet can slip in ahead of a header.
        streams_ = std::move(streams);
        writing_ = true;
        for (auto& sink : sinks_) sendHeader(sink.get());
    }
    return S_OK;
}

void CWMAsfWriter::endWriting() {
    // The last ending input and Stop() can both get here; the exchange lets only the first one do
    // the work.
    if (ended_.exchange(true)) return;
    // Done while writing_ is still true, so packets delivered up to this point are accepted, and
    // without sinkLock_, which deliver() needs.
    for (auto& p : pins_) p->stopEncoding();
    std::vector<ComPtr<IWMWriterSink>> sinks;
    {
        std::lock_guard g(sinkLock_);
        if (!writing_) return;
        writing_ = false;
        streams_.clear();
        // The list is copied and the sinks are told after the lock is released, because ending a
        // file can trigger status callbacks, which must not run under sinkLock_.
        sinks = sinks_;
        // Sinks handed over but not yet removed by their owner end too: nothing may stay open.
        for (const HandOver& h : handOvers_)
            if (h.done) sinks.push_back(h.outgoing);
        handOvers_.clear();
        handedOver_.notify_all();
    }
    for (auto& s : sinks) s->OnEndWriting();
}

void CWMAsfWriter::deliver(const WMStreamData& stream, AVPacket* packet, int timeBaseNum, int timeBaseDen) {
    WM_WRITER_PACKET unit{};
    unit.wStreamNum = stream.number;
    unit.packet = packet;
    const AVRational tb{timeBaseNum, timeBaseDen};
    // Times go to sinks in 100 ns units: a pts of 3 in a 1/25 time base becomes 1200000. The
    // decoding time stands in when there is no presentation time.
    unit.tStart = av_rescale_q(packet->pts == AV_NOPTS_VALUE ? packet->dts : packet->pts, tb, AVRational{1, 10000000});
    unit.tDuration = packet->duration > 0 ? av_rescale_q(packet->duration, tb, AVRational{1, 10000000}) : 0;
    unit.bKeyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    REFERENCE_TIME t = writerTime_.load();
    // Raises the writer time but never lowers it, although pins deliver from several threads. A
    // failed exchange reloads `t`, so the loop also ends when another thread has stored a later
    // time.
    while (unit.tStart > t && !writerTime_.compare_exchange_weak(t, unit.tStart)) {
    }
    std::lock_guard g(sinkLock_);
    if (!writing_) return;
    // Drained entries only keep their outgoing sink referenced, so they need no special routing.
    if (handOvers_.empty() || std::all_of(handOvers_.begin(), handOvers_.end(), [](auto& h) { return h.drained; })) {
        for (auto& s : sinks_) s->OnDataUnit(&unit);
        return;
    }
    bool signal = false;
    // Outgoing sinks already replaced: late units of their time still belong to them.
    for (HandOver& o : handOvers_) {
        if (!o.done || o.drained) continue;
        // Say the new sink took a video unit at 5.00 s, which became the cut. A sound unit stamped
        // 4.96 s that arrives afterwards still goes to the old sink; one at 5.02 s does not and
        // marks the sound stream as caught up.
        if (unit.tStart < o.cut) {
            o.outgoing->OnDataUnit(&unit);
            continue;
        }
        // Each stream is entered once, so the size can be compared with the number of streams.
        if (std::find(o.caughtUp.begin(), o.caughtUp.end(), unit.wStreamNum) == o.caughtUp.end())
            o.caughtUp.push_back(unit.wStreamNum);
        if (o.caughtUp.size() >= streams_.size()) {
            o.drained = true;
            signal = true;
        }
    }
    // The sinks being handed over get the unit last, and only when their successor did not write it.
    // Completions are marked after the loop, so that it sees every hand-over as it was before the unit.
    std::vector<HandOver*> completed;
    for (auto& s : sinks_) {
        if (std::any_of(handOvers_.begin(), handOvers_.end(),
                        [&](const HandOver& o) { return !o.done && o.outgoing == s; }))
            continue;
        // Only S_OK means the unit was written; any other result, success codes included, leaves
        // the hand-over pending.
        if (s->OnDataUnit(&unit) != S_OK) continue;
        for (HandOver& o : handOvers_)
            if (!o.done && o.incoming == s) completed.push_back(&o);
    }
    // The accepted unit sets the cut, and its own stream has thereby reached it. With a single
    // stream nothing can arrive late, so the hand-over is drained at once.
    for (HandOver* o : completed) {
        o->done = true;
        o->cut = unit.tStart;
        o->caughtUp = {unit.wStreamNum};
        o->drained = streams_.size() <= 1;
    }
    // Completed entries are already marked done, so the old sink gets this unit only if its
    // successor did not take it.
    for (HandOver& o : handOvers_)
        if (!o.done) o.outgoing->OnDataUnit(&unit);
    if (!completed.empty()) {
        // From here the old sink is reachable only through its entry, which holds the reference
        // until RemoveSink() or endWriting().
        std::erase_if(sinks_, [this](const ComPtr<IWMWriterSink>& s) {
            for (const HandOver& o : handOvers_)
                if (o.done && o.outgoing == s) return true;
            return false;
        });
        signal = true;
    }
    if (signal) handedOver_.notify_all();
}

bool CWMAsfWriter::takeKeyFrameRequest() { return keyRequest_->take(); }

void CWMAsfWriter::requestKeyFrame() { keyRequest_->RequestKeyFrame(); }

// Called for each input that ends; unconnected pins are skipped, as they would never report an
// end.
void CWMAsfWriter::inputEnded() {
    std::lock_guard g(filterLock_);
    for (auto& p : pins_)
        if (p->IsConnected() && !p->ended()) return;
    // Comes before the event, so the sinks have been told to finish when the application hears of
    // completion.
    endWriting();
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

namespace {

BuiltinFilterInfo asfWriterInfo() {
    BuiltinFilterInfo info;
    info.clsid = CLSID_WMAsfWriter;
    info.name = "WM ASF Writer";
    info.category = CLSID_LegacyAmFilterCategory;
    // This merit keeps automatic graph building from choosing the writer; it has to be added
    // explicitly.
    info.merit = MERIT_DO_NOT_USE;
    BuiltinFilterInfo::Pin video;
    video.output = false;
    video.types = {{MEDIATYPE_Video, GUID_NULL}};
    video.rendered = true;
    BuiltinFilterInfo::Pin audio = video;
    // Sound is accepted as PCM only, whereas the empty subtype above admits any video format.
    audio.types = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    info.pins = {video, audio};
    return info;
}

bool registerAll() {
    registerBuiltinFilter(asfWriterInfo(), &CWMAsfWriter::CreateInstance);
    // Recordings and snapshots are rendered through the media file source.
    setFileSourceFactory(&createMediaFileSource);
    return true;
}

// The initializer runs the registration once, during static initialization of the library.
const bool registered = registerAll();

}  // namespace

void registerWindowsMediaClasses() { (void)registered; }
