// Filter graph: state changes with streaming threads, clock choice, events and seeking.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "GraphTestFilters.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/GraphPins.h"
#include "tests/support/TestFolders.h"

using namespace graphtest;

namespace {

// Filters that write their state calls into a shared log (test thread only).
using Log = std::vector<std::string>;
// Runs graphs whose sources push frames from their own threads and checks state changes, clock
// choice, events and positions. The test thread drives the graph through its control, event and
// seeking interfaces, while frames and events come back from streaming threads. Tests therefore
// wait for a frame count, a notification or completion before they compare results. Logging
// wrappers record the order in which the graph calls its filters, and Chain bundles a graph with
// the interfaces needed to drive it. Objects the graph writes to, such as logs and notify targets,
// must outlive their use or be detached first.
template <class Base>
class Logged : public Base {
public:
    // The arguments after log and tag go to the wrapped filter's constructor unchanged, so any
    // test filter can be logged without a class of its own.
    template <class... A>
    Logged(Log* log, std::string tag, A&&... args) : Base(std::forward<A>(args)...), log_(log), tag_(std::move(tag)) {}
    HRESULT Stop() override {
        // Written before the base call, so the log shows the order in which the graph called the
        // filters, not the order in which they finished.
        log_->push_back(tag_ + ":stop");
        return Base::Stop();
    }
    HRESULT Pause() override {
        log_->push_back(tag_ + ":pause");
        return Base::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        log_->push_back(tag_ + ":run");
        return Base::Run(start);
    }

private:
    // Not owned and not locked: the log must outlive the filter, and only state calls made on the
    // test thread may write to it.
    Log* log_;
    std::string tag_;
};

// A graph with the interfaces the tests use on it. The graph member is initialised before the
// constructor body runs, which then queries the other three from it.
struct Chain {
    ComPtr<IGraphBuilder> graph = newGraph();
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaSeeking> seeking;
    Chain() {
        graph.as(control);
        graph.as(events);
        graph.as(seeking);
    }
    // Accepts any success code, so a name changed by the graph would not count as a failure.
    void add(IBaseFilter* f, const char* name) { EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f, name))); }
    // outIndex chooses among the outputs of a source with several; the receiving side is always
    // its first input pin.
    void connect(IBaseFilter* from, IBaseFilter* to, int outIndex = 0) {
        ASSERT_EQ(graph->Connect(pinOf(from, PINDIR_OUTPUT, outIndex).get(), pinOf(to, PINDIR_INPUT).get()), S_OK);
    }
    OAFilterState state() {
        // Starts from a value that is no state. State_Stopped is 0, so a zero start would let a
        // failed GetState pass for a stopped graph.
        OAFilterState s = -1;
        control->GetState(0, &s);
        return s;
    }
    // Events waiting now, in order.
    std::vector<long> drain() {
        // Reads with a timeout of 0 until the queue is empty. The events are removed, so a second
        // drain returns only what came in between.
        std::vector<long> codes;
        long code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) codes.push_back(code);
        return codes;
    }
};

class GraphRunTest : public ::testing::Test {
protected:
    TestFolders folders_;
};

}  // namespace

// Checks the order of state calls over a full cycle, then runs the same graph again to see that
// the streaming threads can be started a second time.
TEST_F(GraphRunTest, RunPauseStopRunAgainWithAStreamingSource) {
    Log log;  // outlives the graph, whose filters write into it until they are released
    Chain c;
    ComPtr<IBaseFilter> src(new Logged<TestSource>(&log, "src", SUBTYPE_A));
    ComPtr<IBaseFilter> conv(new Logged<TestConverter>(&log, "conv", CLSID_TestConvAB, SUBTYPE_A, SUBTYPE_B));
    // The raw pointer is kept for the frame count; rend owns the object.
    auto* rendImpl = new Logged<TestRenderer>(&log, "rend", SUBTYPE_B);
    ComPtr<IBaseFilter> rend(rendImpl);
    // Added upstream first, so the order of calls cannot come from the order of adding.
    c.add(src.get(), "src");
    c.add(conv.get(), "conv");
    c.add(rend.get(), "rend");
    c.connect(src.get(), conv.get());
    c.connect(conv.get(), rend.get());

    ASSERT_TRUE(SUCCEEDED(c.control->Run()));
    EXPECT_EQ(c.state(), State_Running);
    // Going from stopped to running passes through pause for the whole chain first. Both rounds go
    // from the renderer up to the source, so that each filter is ready to receive before the one
    // feeding it starts.
    EXPECT_EQ(log, (Log{"rend:pause", "conv:pause", "src:pause", "rend:run", "conv:run", "src:run"}));
    ASSERT_TRUE(rendImpl->waitForFrames(5));

    // Keeps the two orders apart: what follows is only the pause and the stop. The stop comes from
    // the paused state, so each filter gets just one pause.
    log.clear();
    ASSERT_TRUE(SUCCEEDED(c.control->Pause()));
    EXPECT_EQ(c.state(), State_Paused);
    ASSERT_TRUE(SUCCEEDED(c.control->Stop()));
    EXPECT_EQ(c.state(), State_Stopped);
    EXPECT_EQ(log, (Log{"rend:pause", "conv:pause", "src:pause", "rend:stop", "conv:stop", "src:stop"}));

    ASSERT_TRUE(SUCCEEDED(c.control->Run()));
    EXPECT_TRUE(rendImpl->waitForFrames(5));  // counted afresh since streaming restarted
    EXPECT_EQ(c.control->Stop(), S_OK);
    EXPECT_EQ(c.control->Stop(), S_OK);  // stopping a stopped graph is fine
}

namespace {

// A renderer that is also a clock (as a sound renderer is), backed by the system clock.
class ClockRenderer : public TestRenderer, public IReferenceClock {
public:
    // The inner system clock does the real timekeeping; this class only makes the renderer look
    // like a clock to the graph.
    ClockRenderer() : TestRenderer(SUBTYPE_A) { createInstance(CLSID_SystemClock, inner_); }
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // This answer is what lets the graph find a clock among its filters.
        if (riid == IID_IReferenceClock) return getInterface(static_cast<IReferenceClock*>(this), ppv);
        return TestRenderer::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetTime(REFERENCE_TIME* t) override { return inner_->GetTime(t); }
    HRESULT AdviseTime(REFERENCE_TIME b, REFERENCE_TIME s, CAMEvent* e, uintptr_t* c) override {
        return inner_->AdviseTime(b, s, e, c);
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME b, REFERENCE_TIME p, CAMEvent* e, uintptr_t* c) override {
        return inner_->AdvisePeriodic(b, p, e, c);
    }
    HRESULT Unadvise(uintptr_t c) override { return inner_->Unadvise(c); }

private:
    ComPtr<IReferenceClock> inner_;
};

}  // namespace

// Covers three cases with a graph each: no filter offers a clock, the renderer offers one, and the
// caller has set none on purpose.
TEST_F(GraphRunTest, ClockIsAFilterClockElseTheSystemClockAndNullRunsFreely) {
    {
        Chain c;
        ComPtr<IBaseFilter> src(new TestSource(SUBTYPE_A)), rend(new TestRenderer(SUBTYPE_A));
        c.add(src.get(), "src");
        c.add(rend.get(), "rend");
        c.connect(src.get(), rend.get());
        // Pausing is enough to make the graph choose its clock and pass it on; the test sets none
        // itself.
        ASSERT_TRUE(SUCCEEDED(c.control->Pause()));
        ComPtr<IMediaFilter> mf;
        ASSERT_EQ(c.graph.as(mf), S_OK);
        ComPtr<IReferenceClock> clock;
        ASSERT_EQ(mf->GetSyncSource(clock.put()), S_OK);
        EXPECT_FALSE(isSameObject(clock.get(), rend.get()));  // no filter is a clock: the system clock
        EXPECT_FALSE(isSameObject(clock.get(), src.get()));
        ComPtr<IReferenceClock> filterClock;
        rend->GetSyncSource(filterClock.put());
        EXPECT_EQ(filterClock.get(), clock.get());  // the filters were given the same clock
        // The clock can be changed only while the graph is stopped, and it is paused here.
        EXPECT_EQ(mf->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
        c.control->Stop();
    }
    {
        Chain c;
        ComPtr<IBaseFilter> src(new TestSource(SUBTYPE_A)), rend(new ClockRenderer);
        c.add(src.get(), "src");
        c.add(rend.get(), "rend");
        c.connect(src.get(), rend.get());
        ASSERT_TRUE(SUCCEEDED(c.control->Pause()));
        ComPtr<IMediaFilter> mf;
        c.graph.as(mf);
        ComPtr<IReferenceClock> clock;
        ASSERT_EQ(mf->GetSyncSource(clock.put()), S_OK);
        // The two pointers are different interfaces of one object and may differ in address, so
        // object identity is compared instead.
        EXPECT_TRUE(isSameObject(clock.get(), rend.get()));
        c.control->Stop();
    }
    {
        // Without a clock the renderer does not wait: 300 frames of 10 ms each finish at once.
        Chain c;
        ComPtr<IBaseFilter> src(new TestSource(SUBTYPE_A, 300));
        auto* rendImpl = new TestRenderer(SUBTYPE_A);
        ComPtr<IBaseFilter> rend(rendImpl);
        c.add(src.get(), "src");
        c.add(rend.get(), "rend");
        c.connect(src.get(), rend.get());
        ComPtr<IMediaFilter> mf;
        c.graph.as(mf);
        // Setting null is not the same as setting nothing: the graph must respect it and not
        // choose the system clock when it starts. It has to come before Run, while the graph is
        // still stopped.
        ASSERT_EQ(mf->SetSyncSource(nullptr), S_OK);
        ASSERT_TRUE(SUCCEEDED(c.control->Run()));
        long code = 0;
        // With a clock the frames would take 300 x 10 ms = 3 s. The limit of 20 s only keeps a
        // stuck graph from blocking the test run.
        ASSERT_EQ(c.events->WaitForCompletion(20000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(rendImpl->RenderedCount(), 300);
        ComPtr<IReferenceClock> clock;
        // S_FALSE with a null clock shows that running did not bring a clock in after all.
        EXPECT_EQ(mf->GetSyncSource(clock.put()), S_FALSE);
        EXPECT_FALSE(clock);
        c.control->Stop();
    }
}

TEST_F(GraphRunTest, EventsFromTheStreamingThreadReachTheTargetInOrderOnePerEvent) {
    constexpr long kFrames = 40;
    Chain c;
    // The last argument makes the source raise an event with every frame, numbered upwards from
    // EC_USER, as the expected list below shows.
    ComPtr<IBaseFilter> src(new TestSource(SUBTYPE_A, kFrames, true)), rend(new TestRenderer(SUBTYPE_A));
    c.add(src.get(), "src");
    c.add(rend.get(), "rend");
    c.connect(src.get(), rend.get());
    TestNotifyTarget target;
    // The address of the target stands in for a window handle. The message number and the instance
    // value must come back unchanged with each notification.
    ASSERT_EQ(c.events->SetNotifyWindow(reinterpret_cast<OAHWND>(&target), 0x7EF, 42), S_OK);
    ASSERT_TRUE(SUCCEEDED(c.control->Run()));

    // The test thread plays the window: one notification, one GetEvent.
    std::vector<long> codes;
    long msg;
    LONG_PTR instance;
    // The empty test comes first because back() on an empty vector is undefined. A missing
    // notification ends the test through the assertion in the loop.
    while (codes.empty() || codes.back() != EC_COMPLETE) {
        ASSERT_TRUE(target.take(&msg, &instance)) << "no notification; events so far: " << codes.size();
        EXPECT_EQ(msg, 0x7EF);
        EXPECT_EQ(instance, 42);
        long code;
        LONG_PTR p1, p2;
        // With a timeout of 0 the event must already be in the queue when its notification
        // arrives.
        ASSERT_EQ(c.events->GetEvent(&code, &p1, &p2, 0), S_OK);
        EXPECT_EQ(c.events->FreeEventParams(code, p1, p2), S_OK);
        codes.push_back(code);
    }
    std::vector<long> expected;
    // The 40 frames give EC_USER to EC_USER + 39 in order, and EC_COMPLETE must come last, so 41
    // codes in all.
    for (long k = 0; k < kFrames; ++k) expected.push_back(EC_USER + k);
    expected.push_back(EC_COMPLETE);
    EXPECT_EQ(codes, expected);
    c.control->Stop();
    long code;
    LONG_PTR p1, p2;
    // An empty queue gives E_ABORT once the 10 ms have passed. Together with the next check it
    // shows that events and notifications matched one to one.
    EXPECT_EQ(c.events->GetEvent(&code, &p1, &p2, 10), E_ABORT);
    EXPECT_EQ(target.queued(), 0u);
    // A zero window detaches the target, which is declared after the graph and so is destroyed
    // before it.
    ASSERT_EQ(c.events->SetNotifyWindow(0, 0x7EF, 0), S_OK);
    ComPtr<IMediaEventSink> sink;
    c.graph.as(sink);
    sink->Notify(EC_USER, 0, 0);
    EXPECT_EQ(target.queued(), 0u);  // detached targets hear nothing more
}

// Four threads raise 200 events each at the same time. Their mixture is left open, but the events
// of one thread must keep their order and none may be lost.
TEST_F(GraphRunTest, EventsFromManyThreadsKeepEachThreadsOrder) {
    Chain c;
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(c.graph.as(sink), S_OK);
    TestNotifyTarget target;
    c.events->SetNotifyWindow(reinterpret_cast<OAHWND>(&target), 1, 0);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The event parameters carry the thread number and a running count, which is what the
            // check below relies on.
            for (int i = 0; i < kEach; ++i) sink->Notify(EC_USER + 1, t, i);
        });
    // After the joins all 4 x 200 = 800 events have been raised, so the reading loop can count on
    // that number.
    for (auto& th : threads) th.join();
    std::map<LONG_PTR, LONG_PTR> next;
    for (int n = 0; n < kThreads * kEach; ++n) {
        long msg;
        LONG_PTR inst;
        ASSERT_TRUE(target.take(&msg, &inst));
        long code;
        LONG_PTR thread, seq;
        ASSERT_EQ(c.events->GetEvent(&code, &thread, &seq, 0), S_OK);
        // A new map entry starts at 0, so each thread must deliver 0, 1, 2 and so on, whatever
        // comes from other threads in between. A lost, doubled or swapped event breaks the
        // sequence.
        EXPECT_EQ(seq, next[thread]++);
    }
    EXPECT_EQ(target.queued(), 0u);
    // Must happen before the target goes out of scope, as the graph is destroyed after it.
    c.events->SetNotifyWindow(0, 0, 0);
}

TEST_F(GraphRunTest, OneCompleteAfterEveryRendererUnlessDefaultHandlingIsCancelled) {
    Chain c;
    // The last argument gives the source two output pins, one for each renderer.
    ComPtr<IBaseFilter> src(new TestSource(SUBTYPE_A, -1, false, 2));
    ComPtr<IBaseFilter> r1(new TestRenderer(SUBTYPE_A)), r2(new TestRenderer(SUBTYPE_A));
    c.add(src.get(), "src");
    c.add(r1.get(), "r1");
    c.add(r2.get(), "r2");
    c.connect(src.get(), r1.get(), 0);
    c.connect(src.get(), r2.get(), 1);
    ComPtr<IMediaEventSink> sink;
    c.graph.as(sink);
    ASSERT_TRUE(SUCCEEDED(c.control->Pause()));  // the source makes nothing while paused
    // The second parameter names the renderer that has finished. The graph holds the event back
    // until each renderer has reported, and a repeat from the same one must not count twice.
    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(r1.get()));
    EXPECT_TRUE(c.drain().empty());
    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(r1.get()));  // the same renderer again
    EXPECT_TRUE(c.drain().empty());
    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(r2.get()));
    // The report of the second renderer completes the set, and the three notifications come out as
    // a single event.
    EXPECT_EQ(c.drain(), std::vector<long>{EC_COMPLETE});
    c.control->Stop();

    ASSERT_EQ(c.events->CancelDefaultHandling(EC_COMPLETE), S_OK);
    // EC_USER has no default handling, so there is nothing to cancel and the call is refused.
    EXPECT_EQ(c.events->CancelDefaultHandling(EC_USER), E_INVALIDARG);
    c.control->Pause();
    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(r1.get()));
    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(r2.get()));
    // With default handling cancelled, each report goes to the application as it arrives, so two
    // renderers give two events.
    EXPECT_EQ(c.drain(), (std::vector<long>{EC_COMPLETE, EC_COMPLETE}));
    c.control->Stop();
    ASSERT_EQ(c.events->RestoreDefaultHandling(EC_COMPLETE), S_OK);
}

// The same rule as above, but with completion raised by the renderers themselves when a stream of
// 5 frames ends on both pins.
TEST_F(GraphRunTest, RealEndOfStreamOfTwoRenderersGivesOneComplete) {
    Chain c;
    ComPtr<IBaseFilter> src(new TestSource(SUBTYPE_A, 5, false, 2));
    auto *i1 = new TestRenderer(SUBTYPE_A), *i2 = new TestRenderer(SUBTYPE_A);
    ComPtr<IBaseFilter> r1(i1), r2(i2);
    c.add(src.get(), "src");
    c.add(r1.get(), "r1");
    c.add(r2.get(), "r2");
    c.connect(src.get(), r1.get(), 0);
    c.connect(src.get(), r2.get(), 1);
    ASSERT_TRUE(SUCCEEDED(c.control->Run()));
    long code = 0;
    ASSERT_EQ(c.events->WaitForCompletion(20000, &code), S_OK);
    // Completion may be reported only after both streams have ended, so neither renderer can still
    // be waiting at this point.
    EXPECT_TRUE(i1->endOfStreamSeen());
    EXPECT_TRUE(i2->endOfStreamSeen());
    // Stopped before the events are read, so that no streaming thread adds one during the count.
    c.control->Stop();
    const auto codes = c.drain();
    // Counts only EC_COMPLETE, so other events in the queue do not matter.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
}

namespace {

// A source that answers IMediaSeeking as a file source does (duration 10 s).
class SeekableSource : public TestSource, public IMediaSeeking {
public:
    SeekableSource() : TestSource(SUBTYPE_A) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Lets the graph discover that this filter can seek; the plain TestSource does not answer
        // this.
        if (riid == IID_IMediaSeeking) return getInterface(static_cast<IMediaSeeking*>(this), ppv);
        return TestSource::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetCapabilities(DWORD* caps) override {
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
        return S_OK;
    }
    HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const GUID*) override { return S_OK; }
    HRESULT QueryPreferredFormat(GUID* f) override { return GetTimeFormat(f); }
    HRESULT GetTimeFormat(GUID* f) override {
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT IsUsingTimeFormat(const GUID*) override { return S_OK; }
    HRESULT SetTimeFormat(const GUID*) override { return S_OK; }
    HRESULT GetDuration(int64_t* d) override {
        *d = 10 * UNITS;
        return S_OK;
    }
    HRESULT GetStopPosition(int64_t* s) override {
        *s = stop;
        return S_OK;
    }
    // The source does not know how far playback has come, so the graph has to work out the current
    // position itself.
    HRESULT GetCurrentPosition(int64_t*) override { return E_NOTIMPL; }
    HRESULT ConvertTimeFormat(int64_t*, const GUID*, int64_t, const GUID*) override { return E_NOTIMPL; }
    HRESULT SetPositions(int64_t* cur, DWORD cf, int64_t* st, DWORD sf) override {
        // The mask removes modifier flags: absolute positioning combined with
        // AM_SEEKING_ReturnTime still matches. With AM_SEEKING_NoPositioning the pointer is not
        // read, so it may be null.
        if ((cf & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) current = *cur;
        if ((sf & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) stop = *st;
        ++seeks;
        return S_OK;
    }
    HRESULT GetPositions(int64_t* c, int64_t* s) override {
        // Either pointer may be null when the caller wants only the other value.
        if (c) *c = current;
        if (s) *s = stop;
        return S_OK;
    }
    HRESULT GetAvailable(int64_t*, int64_t*) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return S_OK; }
    HRESULT GetRate(double* r) override {
        *r = 1.0;
        return S_OK;
    }
    HRESULT GetPreroll(int64_t*) override { return E_NOTIMPL; }

    int64_t current = 0, stop = 10 * UNITS;  // test thread only
    int seeks = 0;
};

}  // namespace

// First seeks while stopped and checks that the source received the values, then plays, pauses and
// seeks again to see how the graph combines the start position with elapsed stream time.
TEST_F(GraphRunTest, SeekingGoesToTheSeekableFilterAndPositionFollowsStreamTime) {
    Chain c;
    auto* srcImpl = new SeekableSource;
    // From here src owns the object; srcImpl is kept to read the positions that reached it.
    ComPtr<IBaseFilter> src(static_cast<CSource*>(srcImpl));
    auto* rendImpl = new TestRenderer(SUBTYPE_A);
    ComPtr<IBaseFilter> rend(rendImpl);
    c.add(src.get(), "src");
    c.add(rend.get(), "rend");
    c.connect(src.get(), rend.get());

    int64_t cur = 2 * UNITS, stop = 6 * UNITS;
    // Positions 2 s to 6 s are set through the graph and must arrive at the source unchanged.
    ASSERT_EQ(c.seeking->SetPositions(&cur, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                      AM_SEEKING_AbsolutePositioning),
              S_OK);
    EXPECT_EQ(srcImpl->current, 2 * UNITS);
    EXPECT_EQ(srcImpl->stop, 6 * UNITS);
    EXPECT_EQ(cur, 2 * UNITS);
    int64_t duration = 0, c1 = 0, s1 = 0;
    ASSERT_EQ(c.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10 * UNITS);
    ASSERT_EQ(c.seeking->GetPositions(&c1, &s1), S_OK);
    EXPECT_EQ(c1, 2 * UNITS);
    EXPECT_EQ(s1, 6 * UNITS);

    ASSERT_TRUE(SUCCEEDED(c.control->Run()));
    // Makes sure that some stream time has passed before the pause, or the position could still be
    // at 2 s.
    ASSERT_TRUE(rendImpl->waitForFrames(5));
    ASSERT_TRUE(SUCCEEDED(c.control->Pause()));
    int64_t p1 = 0, p2 = 0;
    c.seeking->GetCurrentPosition(&p1);
    c.seeking->GetCurrentPosition(&p2);
    EXPECT_GT(p1, 2 * UNITS);  // five frames of 10 ms were shown since 2 s
    EXPECT_LE(p1, 6 * UNITS);
    EXPECT_EQ(p1, p2);  // paused: the position stands still

    // A seek while paused restarts the stream time at the new place.
    cur = 4 * UNITS;
    // Moves only the current position. The null stop pointer is allowed because
    // AM_SEEKING_NoPositioning says it is not to be used.
    ASSERT_EQ(c.seeking->SetPositions(&cur, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    c.seeking->GetCurrentPosition(&p1);
    // Exactly 4 s: the time played before the pause must not be added to the new start, and no
    // time passes while paused.
    EXPECT_EQ(p1, 4 * UNITS);
    EXPECT_EQ(srcImpl->stop, 6 * UNITS);  // the stop position was left alone
    c.control->Stop();
}

// The plain source offers no seeking, so the graph must remember the positions and add stream time
// on its own.
TEST_F(GraphRunTest, WithoutSeekableFiltersTheGraphKeepsPositionsItself) {
    Chain c;
    ComPtr<IBaseFilter> src(new TestSource(SUBTYPE_A));
    auto* rendImpl = new TestRenderer(SUBTYPE_A);
    ComPtr<IBaseFilter> rend(rendImpl);
    c.add(src.get(), "src");
    c.add(rend.get(), "rend");
    c.connect(src.get(), rend.get());
    // The stop position of 100 s lies far beyond the few frames played here, so it cannot limit
    // the measured positions.
    int64_t cur = 3 * UNITS, stop = 100 * UNITS;
    ASSERT_EQ(c.seeking->SetPositions(&cur, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    int64_t p = 0, s = 0;
    ASSERT_EQ(c.seeking->GetPositions(&p, &s), S_OK);
    EXPECT_EQ(p, 3 * UNITS);
    EXPECT_EQ(s, 100 * UNITS);
    ASSERT_TRUE(SUCCEEDED(c.control->Run()));
    ASSERT_TRUE(rendImpl->waitForFrames(3));
    c.control->Pause();
    int64_t paused = 0;
    c.seeking->GetCurrentPosition(&paused);
    // The position starts from the 3 s set before and has grown by the time played.
    EXPECT_GT(paused, 3 * UNITS);
    c.control->Run();
    // Waits for three frames beyond those already counted; asking for just 3 could be met by
    // frames from before the pause.
    ASSERT_TRUE(rendImpl->waitForFrames(rendImpl->RenderedCount() + 3));
    c.control->Stop();
    int64_t stopped = 0;
    c.seeking->GetCurrentPosition(&stopped);
    // Reads the position only after Stop, so it also shows that stopping does not set it back to
    // the start.
    EXPECT_GT(stopped, paused);  // running on from the pause, and kept when stopped
}
