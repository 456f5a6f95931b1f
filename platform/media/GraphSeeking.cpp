// IMediaSeeking of the graph. Seeking requests go to the filters that answer IMediaSeeking:
// every such renderer, or when no renderer does, the first other filter (downstream first, so a
// converter passing positions upstream is asked before the source behind it). The current
// position comes from a renderer that can tell it, else from the graph's stream time: the
// position of the last seek plus the stream time since, times the rate. Without any seekable
// filter the graph keeps the positions itself, so a live graph still reports how long it ran.
#include <algorithm>
#include <limits>

#include "FilterGraph.h"
#include "GraphPins.h"

// Returns every filter that answers, renderers ahead of the rest, with both groups keeping their
// downstream-first order. If source, converter and renderer all answer, the list is renderer,
// converter, source.
std::vector<ComPtr<IMediaSeeking>> CFilterGraph::seekers() const {
    std::vector<ComPtr<IMediaSeeking>> renderers, others;
    for (auto& f : downstreamFirst()) {
        ComPtr<IMediaSeeking> s;
        if (FAILED(f->QueryInterface(IMediaSeeking::iid, s.putVoid())) || !s) continue;
        (graphpins::isRenderer(f.get()) ? renderers : others).push_back(s);
    }
    renderers.insert(renderers.end(), others.begin(), others.end());
    return renderers;
}

// Calls f on one seeker after another until one succeeds; S_FALSE counts as success. If all
// refuse, the last error is returned, and with no seekers E_NOTIMPL. f may run several times on
// the same output, so callers with a fallback overwrite that output after a failure.
template <class F>
HRESULT CFilterGraph::firstSeeker(F&& f) const {
    HRESULT last = E_NOTIMPL;
    for (auto& s : seekers()) {
        const HRESULT h = f(s.get());
        if (SUCCEEDED(h)) return h;
        last = h;
    }
    return last;
}

HRESULT CFilterGraph::GetCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    const HRESULT h = firstSeeker([&](IMediaSeeking* s) { return s->GetCapabilities(caps); });
    // Reading the positions is what the graph can do by itself, so these two bits are reported
    // even when no filter answers.
    if (FAILED(h)) *caps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos;
    return S_OK;
}

// caps is both request and answer. Asking for two bits when one is available leaves that bit and
// returns S_FALSE; none left gives E_FAIL. A request of 0 returns S_OK, because equality is tested
// first.
HRESULT CFilterGraph::CheckCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    DWORD have = 0;
    GetCapabilities(&have);
    const DWORD asked = *caps;
    *caps &= have;
    if (*caps == asked) return S_OK;
    return *caps ? S_FALSE : E_FAIL;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

HRESULT CFilterGraph::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

// Nothing is stored, since media time is the one format accepted; that is why GetTimeFormat can
// answer with a constant.
HRESULT CFilterGraph::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : VFW_E_NO_TIME_FORMAT;
}

HRESULT CFilterGraph::ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                                        const GUID* sourceFormat) {
    if (!target) return E_POINTER;
    // A null format stands for the current one, which is media time here, so a permitted
    // conversion is a plain copy.
    auto media = [](const GUID* g) { return !g || *g == TIME_FORMAT_MEDIA_TIME; };
    if (!media(targetFormat) || !media(sourceFormat)) return VFW_E_NO_TIME_FORMAT;
    *target = source;
    return S_OK;
}

// Has no fallback of its own: with no seeker the caller gets E_NOTIMPL.
HRESULT CFilterGraph::GetDuration(int64_t* duration) {
    if (!duration) return E_POINTER;
    return firstSeeker([&](IMediaSeeking* s) { return s->GetDuration(duration); });
}

HRESULT CFilterGraph::GetStopPosition(int64_t* stop) {
    if (!stop) return E_POINTER;
    if (SUCCEEDED(firstSeeker([&](IMediaSeeking* s) { return s->GetStopPosition(stop); }))) return S_OK;
    // lock_ is taken only after the filters have been asked, so it is not held across calls into
    // them.
    std::lock_guard lk(lock_);
    *stop = ownStop_;
    return S_OK;
}

HRESULT CFilterGraph::GetCurrentPosition(int64_t* current) {
    if (!current) return E_POINTER;
    for (auto& f : downstreamFirst()) {
        if (!graphpins::isRenderer(f.get())) continue;
        ComPtr<IMediaSeeking> s;
        if (SUCCEEDED(f->QueryInterface(IMediaSeeking::iid, s.putVoid())) && s &&
            SUCCEEDED(s->GetCurrentPosition(current)))
            return S_OK;
    }
    int64_t stop = std::numeric_limits<int64_t>::max();
    const bool seekable = !seekers().empty();
    // A failed attempt may have written to stop, so it is put back to the maximum, meaning no
    // limit.
    if (seekable && FAILED(firstSeeker([&](IMediaSeeking* s) { return s->GetStopPosition(&stop); })))
        stop = std::numeric_limits<int64_t>::max();
    double rate = 1.0;
    // GetRate takes lock_ itself, so it has to run before the guard below.
    GetRate(&rate);
    std::lock_guard lk(lock_);
    // An ownStop_ of 0 means no stop was set and leaves the position uncapped.
    if (!seekable && ownStop_ > 0) stop = ownStop_;
    *current = segmentStart_ + static_cast<int64_t>(static_cast<double>(streamTimeNow()) * rate);
    // With a segment start of 5 s, 2 s of stream time and rate 2.0 the position is 9 s; a stop at
    // 8 s caps it to 8 s.
    if (stop > 0 && *current > stop) *current = stop;
    return S_OK;
}

HRESULT CFilterGraph::SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) {
    const DWORD curMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((curMode != AM_SEEKING_NoPositioning && !current) || (stopMode != AM_SEEKING_NoPositioning && !stop))
        return E_POINTER;
    // Held for the whole seek so that the pause, the move and the restart act as one step. lock_
    // is taken inside it, the same order as in SetRate.
    std::lock_guard sl(stateLock_);
    FILTER_STATE was;
    {
        std::lock_guard lk(lock_);
        was = state_;
    }
    int64_t now = 0;
    // Read before the pause and the seek, because relative moves start from here: at 30 s, a move
    // of -10 s gives 20 s.
    GetCurrentPosition(&now);
    int64_t newCurrent = now;
    if (curMode == AM_SEEKING_AbsolutePositioning) newCurrent = *current;
    if (curMode == AM_SEEKING_RelativePositioning || curMode == AM_SEEKING_IncrementalPositioning)
        newCurrent = now + *current;

    // A running graph is paused while its sources seek and restarts with stream time 0 at the
    // new position.
    if (was == State_Running) {
        const HRESULT h = changeState(State_Paused, 0);
        if (FAILED(h)) return h;
    }

    std::vector<ComPtr<IMediaSeeking>> targets;
    auto all = seekers();
    for (auto& f : downstreamFirst()) {
        ComPtr<IMediaSeeking> s;
        if (graphpins::isRenderer(f.get()) && SUCCEEDED(f->QueryInterface(IMediaSeeking::iid, s.putVoid())) && s)
            targets.push_back(s);
    }
    // Without a seekable renderer only the first seeker is moved; the filters behind it are left
    // to it.
    if (targets.empty() && !all.empty()) targets.push_back(all.front());

    HRESULT result = S_OK;
    for (auto& s : targets) {
        // Each target gets fresh copies, so a value written back by one cannot alter what the next
        // receives or what the caller passed.
        int64_t c = current ? *current : 0, e = stop ? *stop : 0;
        const HRESULT h = s->SetPositions(current ? &c : nullptr, currentFlags & ~AM_SEEKING_ReturnTime,
                                          stop ? &e : nullptr, stopFlags & ~AM_SEEKING_ReturnTime);
        // The remaining targets are still asked after a failure, and the last failure is the one
        // reported.
        if (FAILED(h)) result = h;
    }

    // With no targets result is still S_OK, so the graph records the position itself. Zeroing the
    // paused stream time makes GetCurrentPosition start exactly at newCurrent.
    if (SUCCEEDED(result)) {
        std::lock_guard lk(lock_);
        if (curMode != AM_SEEKING_NoPositioning) {
            segmentStart_ = newCurrent;
            pausedStreamTime_ = 0;
        }
        if (stopMode == AM_SEEKING_AbsolutePositioning) ownStop_ = *stop;
        if (stopMode == AM_SEEKING_RelativePositioning || stopMode == AM_SEEKING_IncrementalPositioning)
            ownStop_ += *stop;
    }
    if (curMode != AM_SEEKING_NoPositioning && was != State_Stopped) events_.resetCompletion(connectedRenderers());

    // The graph restarts even if the seek failed; an error from the restart does not replace an
    // earlier seek error.
    if (was == State_Running) {
        const HRESULT h = changeState(State_Running, 0);
        if (FAILED(h) && SUCCEEDED(result)) result = h;
    }
    if (SUCCEEDED(result)) {
        if (current && (currentFlags & AM_SEEKING_ReturnTime)) *current = newCurrent;
        // Read back through GetStopPosition so that the caller receives an absolute position even
        // after a relative change.
        if (stop && (stopFlags & AM_SEEKING_ReturnTime)) {
            int64_t s = 0;
            GetStopPosition(&s);
            *stop = s;
        }
    }
    return result;
}

HRESULT CFilterGraph::GetPositions(int64_t* current, int64_t* stop) {
    if (current) {
        const HRESULT h = GetCurrentPosition(current);
        if (FAILED(h)) return h;
    }
    if (stop) return GetStopPosition(stop);
    return S_OK;
}

HRESULT CFilterGraph::GetAvailable(int64_t* earliest, int64_t* latest) {
    if (SUCCEEDED(firstSeeker([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); }))) return S_OK;
    // The fallback range runs from 0 to the current position; either pointer may be null here.
    if (earliest) *earliest = 0;
    if (latest) GetCurrentPosition(latest);
    return S_OK;
}

HRESULT CFilterGraph::SetRate(double rate) {
    if (rate == 0.0) return E_INVALIDARG;
    auto all = seekers();
    // With no seekers the graph carries the rate alone. If seekers exist and all refuse, the
    // method returns before ownRate_ changes.
    bool taken = all.empty();
    HRESULT result = E_NOTIMPL;
    for (auto& s : all) {
        result = s->SetRate(rate);
        if (SUCCEEDED(result)) {  // the first that takes it carries the rate upstream
            taken = true;
            break;
        }
    }
    if (!taken) return result;
    std::lock_guard sl(stateLock_);
    std::lock_guard lk(lock_);
    // Stream time keeps running; the position so far is folded into the segment start.
    const REFERENCE_TIME t = streamTimeNow();
    // Keeps the position from jumping. At t = 10 s, going from rate 1 to 2 shifts the start by 10
    // - 20 = -10 s; adding 10 s * 2 then gives the same position as before.
    segmentStart_ +=
        static_cast<int64_t>(static_cast<double>(t) * ownRate_) - static_cast<int64_t>(static_cast<double>(t) * rate);
    ownRate_ = rate;
    return S_OK;
}

HRESULT CFilterGraph::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    std::lock_guard lk(lock_);
    *rate = ownRate_;
    return S_OK;
}

HRESULT CFilterGraph::GetPreroll(int64_t* preroll) {
    if (!preroll) return E_POINTER;
    if (SUCCEEDED(firstSeeker([&](IMediaSeeking* s) { return s->GetPreroll(preroll); }))) return S_OK;
    *preroll = 0;
    return S_OK;
}
