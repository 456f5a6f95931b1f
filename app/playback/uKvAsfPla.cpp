/*
 * Lays a camera's recordings from a time range on one timeline, fills the times between them with
 * a stock clip, and plays the result as one film. BuildRange reads and orders the files, and
 * AddFile and FillGap append segments to the play list; ShowTimeline must follow on the owner
 * thread, and until then playing and seeking do nothing. Timeline positions count 100-ns units
 * from the start of the range. SetPosition turns one into a segment and a place in its file; a
 * change of segment loads the new file through OnCurrentChanged, and the end of a file leads to
 * the next segment through HandleGraphEvent.
 */
#include "uKvAsfPla.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/capture/uKvExceptions.h"

namespace {

QString rangeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz")); }

std::string baseName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// 100-ns units to milliseconds, rounded.
int64_t unitsToMs(int64_t units) { return int64_t(std::llround(double(units) / 10000.0)); }

struct GraphEventText {
    long code;
    const char* text;
};
constexpr GraphEventText kWarnedEvents[] = {
    {EC_USERABORT, "EC_USERABORT - The user has terminated playback."},
    {EC_ERRORABORT, "EC_ERRORABORT - An operation was aborted because of an error."},
    {EC_STREAM_ERROR_STOPPED, "EC_STREAM_ERROR_STOPPED - A stream has stopped because of an error."},
    {EC_STREAM_ERROR_STILLPLAYING,
     "EC_STREAM_ERROR_STILLPLAYING - A stream error occurred, the stream is still playing."},
    {EC_ERROR_STILLPLAYING, "EC_ERROR_STILLPLAYING - A command could not be carried out, the graph is still playing."},
    {EC_VMR_RECONNECTION_FAILED, "EC_VMR_RECONNECTION_FAILED - The video renderer could not reconnect to the decoder."},
    {EC_SNDDEV_OUT_ERROR, "EC_SNDDEV_OUT_ERROR - An audio output device error occurred."},
};

}  // namespace

std::string RecordingFileMask(int cameraNo) {
    const std::string any2(2, '?');
    return std::string(4, '?') + "-" + any2 + "-" + any2 + "-[Kamera_" + std::to_string(cameraNo) + "]-" + any2 + "-" +
           any2 + "-" + any2 + ".wmv";
}

// A "?" stands for exactly one byte and the rest must match with its case. Because "]" follows the
// number, the mask of camera 1 does not accept files of camera 12.
bool MatchesFileMask(const std::string& name, const std::string& mask) {
    if (name.size() != mask.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (mask[i] != '?' && mask[i] != name[i]) return false;
    return true;
}

TKvAsfPla::TKvAsfPla(int cameraNo, bool restrictFilters, bool preferVMR9)
    : TKvAsfSimplePla(cameraNo, restrictFilters, preferVMR9) {
    playList_.OnCurrentChanged = [this] { OnCurrentChanged(); };
}

// --- building ------------------------------------------------------------------------------------

void TKvAsfPla::OpenRange(const std::string& folder, const std::string& mask, const QDateTime& rangeStart,
                          const QDateTime& rangeEnd) {
    CheckOwnerThread("OpenRange");
    BuildRange(folder, mask, rangeStart, rangeEnd);
    ShowTimeline();
}

void TKvAsfPla::clearTimeline() {
    seekList_.Clear();
    // The list's notification must not reach the graph from this thread: the current item is
    // forgotten without it, and ShowTimeline chooses the first one.
    auto notify = std::move(playList_.OnCurrentChanged);
    playList_.Clear();
    playList_.OnCurrentChanged = std::move(notify);
}

void TKvAsfPla::BuildRange(const std::string& folder, const std::string& mask, const QDateTime& rangeStart,
                           const QDateTime& rangeEnd, const std::function<bool()>& cancelled) {
    // Cleared first, so that Play, Pause and the seeks do nothing while the list is rebuilt, and
    // stay so if this throws.
    opened_ = false;
    GetDebugText(true);
    clearTimeline();

    rangeStart_ = rangeStart;
    rangeEnd_ = rangeEnd;
    rangeStartMs_ = rangeStart.toMSecsSinceEpoch();
    rangeEndMs_ = rangeEnd.toMSecsSinceEpoch();
    // Nothing is laid yet, so the first file's gap is measured from the start of the range.
    wallEndMs_ = rangeStartMs_;
    fileTimelineStart_ = 0;
    lastSegmentLength_ = 0;
    // Milliseconds to 100-ns units: one hour is 3,600,000 ms or 36,000,000,000 units. An empty or
    // reversed range gives zero or less and is refused.
    const int64_t total = (rangeEndMs_ - rangeStartMs_) * 10000;
    if (!rangeStart.isValid() || !rangeEnd.isValid() || total <= 0) throw EKvAsfPla("Nieporawny zakres czasu");

    std::vector<std::string> files;
    std::error_code ec;
    // The error code replaces exceptions: a folder that cannot be opened yields no files, and the
    // whole range becomes filler. An error midway ends the listing with the files found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (MatchesFileMask(name, mask)) files.push_back(it->path().string());
    }
    AddDebugLine(QStringLiteral("Render START. Zakres: %1 - %2. Plików: %3")
                     .arg(rangeText(rangeStart), rangeText(rangeEnd))
                     .arg(files.size())
                     .toStdString());

    // Names sort in recording order except within an hour that the clock repeats; the files are
    // offered by their start instants (names break ties).
    std::sort(files.begin(), files.end());
    struct Entry {
        std::string path;
        TRecordingTimes times;
    };
    std::vector<Entry> entries;
    auto warn = [&](const std::string& path, const std::string& message) {
        DoLog(3000, QStringLiteral("Nie można zrenderować pliku %1. %2.")
                        .arg(QString::fromStdString(path), QString::fromStdString(message))
                        .toStdString());
    };
    auto stopIfCancelled = [&] {
        if (!cancelled || !cancelled()) return;
        // Leaves an empty list, by which ShowTimeline knows that there is nothing to open.
        clearTimeline();
        throw EKvAsfPlaCancelled();
    };
    for (const std::string& path : files) {
        stopIfCancelled();
        try {
            entries.push_back({path, ReadFileTimes(path)});
        } catch (const EKvFileOpen&) {
            // gone or unreadable: skipped quietly
        } catch (const std::exception& e) {
            warn(path, e.what());
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.times.StartMs < b.times.StartMs; });
    for (const Entry& e : entries) {
        // Outside the try block, since the handler below would otherwise log the cancellation as a
        // bad file and go on.
        stopIfCancelled();
        try {
            // A file that throws is left out with a warning. AddFile throws before it changes the
            // timeline fields, so the next file is measured against the last good one.
            AddFile(e.path, e.times);
        } catch (const std::exception& ex) {
            warn(e.path, ex.what());
        }
    }
    // Fills from the end of the last segment to the end of the range. In one hour with a last file
    // covering minutes 50 to 55, that is 5 minutes; without files it is the whole hour.
    FillGap(total - fileTimelineStart_ - lastSegmentLength_);
}

void TKvAsfPla::ShowTimeline() {
    CheckOwnerThread("ShowTimeline");
    if (playList_.Count() == 0) return;  // BuildRange failed
    opened_ = true;
    // Needs opened_ to be set already. Choosing the first segment loads its file and leaves it
    // paused.
    SetPosition(0);
    AddDebugLine("Render STOP");
}

bool TKvAsfPla::AddFile(const std::string& path) { return AddFile(path, ReadFileTimes(path)); }

// Files must come in order of start, because each is measured against the end of the one before.
// False means the file adds nothing: it lies outside the range, is too short, or is already
// covered.
bool TKvAsfPla::AddFile(const std::string& path, const TRecordingTimes& times) {
    const int64_t start = times.StartMs;
    const int64_t duration = times.Duration;
    if (start >= rangeEndMs_) return false;
    const int64_t fileEnd = start + unitsToMs(duration);
    // A file that ends exactly at the start of the range has nothing to show.
    if (fileEnd <= rangeStartMs_) return false;

    int64_t inPoint = 0;
    int64_t gap = (start - wallEndMs_) * 10000;
    // No file is laid yet, so a negative gap is the part before the range. For a range from 10:00
    // and a file from 09:58, the gap is -120 s and play begins 120 s into the file.
    if (lastSegmentLength_ == 0 && gap <= kTolerance) {
        inPoint = std::llabs(gap);
        gap = 0;
    }
    int64_t outPoint = duration;
    const int64_t overrun = (fileEnd - rangeEndMs_) * 10000;
    // A ten-minute file from 10:55 in a range to 11:00 overruns by 5 minutes and is cut to its
    // first 5.
    if (overrun > 0) outPoint = duration - overrun;
    if (outPoint - inPoint <= kTolerance) {
        AddDebugLine("Pomijam śmieciowe nagranie: " + path);
        return false;
    }
    // The first file cannot collide: its part before the range was turned into the in point above.
    if (lastSegmentLength_ > 0 && gap <= -kTolerance) throw EKvAsfPla("Kolizja czasów nagrań.");
    if (gap < 0) {
        // A small overlap: the part already covered by the previous file is left out, so that
        // the timeline stays on the wall clock.
        inPoint = -gap;
        gap = 0;
        // The in point has moved since the length test, so little or nothing may be left.
        if (outPoint - inPoint <= 0) return false;
    }
    // After a segment at 0 s lasting 300 s and a gap of 30 s, this one starts at 330 s.
    fileTimelineStart_ = fileTimelineStart_ + lastSegmentLength_ + gap;
    seekList_.AddMarker(baseName(path), fileTimelineStart_);
    lastSegmentLength_ = outPoint - inPoint;
    // Counted from the out point and not the file's end, so the next gap starts where the shown
    // part stops.
    wallEndMs_ = start + unitsToMs(outPoint);
    // The filler goes in before the file because the list's order is the order of play.
    if (gap > 0) FillGap(gap);
    playList_.Add(TKvPlayListItem{path, inPoint, outPoint - inPoint, duration, 0, 0});
    return true;
}

// Splits the gap into clips of at most kFillerLength: 150 s becomes 60, 60 and 30. A negative
// length adds nothing.
void TKvAsfPla::FillGap(int64_t length) {
    if (length < 0) return;
    for (int64_t i = 0; i < length / kFillerLength; ++i)
        playList_.Add(TKvPlayListItem{NoRecordFile, 0, kFillerLength, kFillerLength, 0, 0});
    // Added even when the remainder is 0, so a gap of 120 s ends with a zero-length item, which
    // SetPosition steps over. It also means that a range built without files still has an item.
    playList_.Add(TKvPlayListItem{NoRecordFile, 0, length % kFillerLength, kFillerLength, 0, 0});
}

// --- playing -------------------------------------------------------------------------------------

void TKvAsfPla::Play() {
    if (opened_) SetState(2);
}

void TKvAsfPla::PlayAt(int64_t runAt) {
    if (!opened_) return;
    // 0 means run at once; other values are times of the reference clock.
    if (runAt == 0)
        SetState(2);
    else
        RunAt(runAt);
}

void TKvAsfPla::Pause() {
    if (opened_) SetState(1);
}

int64_t TKvAsfPla::GetPosition() {
    CheckOwnerThread("GetPosition");
    if (!opened_) return 0;
    const TKvPlayListItem* item = playList_.Current();
    if (!item) return 0;
    // For a segment at 330 s with an in point of 120 s, a file position of 130 s is 340 s on the
    // timeline.
    return GetCurrentPosition() - item->InPoint + item->TimelineStart;
}

void TKvAsfPla::SetPosition(int64_t pos) {
    CheckOwnerThread("SetPosition");
    if (!opened_) return;
    int index = playList_.IndexOf(pos);
    // A zero-length segment has nothing to show: the one after it begins a unit later.
    while (index >= 0 && index + 1 < playList_.Count() && playList_[index].Length == 0) ++index;
    // A new segment loads its file here, before the seek below, which then applies to the new
    // graph.
    if (index >= 0) playList_.SetCurrent(index);
    const TKvPlayListItem* item = playList_.Current();
    if (!item) return;
    // After a zero-length item is stepped over, pos may lie before the new segment; the maximum
    // keeps the offset from going negative.
    SetCurrentPosition(std::max(pos, item->TimelineStart) - item->TimelineStart + item->InPoint);
    // An end-of-file event still queued from before the seek would make HandleGraphEvent jump to
    // the next segment.
    dropStaleCompletion();
}

void TKvAsfPla::dropStaleCompletion() {
    ComPtr<IMediaEvent> events;
    if (!Graph() || FAILED(Graph().as(events))) return;
    struct Event {
        long code;
        LONG_PTR param1, param2;
    };
    std::vector<Event> others;
    Event e{};
    // The time-out of 0 empties the queue without waiting.
    while (SUCCEEDED(events->GetEvent(&e.code, &e.param1, &e.param2, 0))) {
        events->FreeEventParams(e.code, e.param1, e.param2);
        if (e.code != EC_COMPLETE) others.push_back(e);
    }
    // Handled once the queue is empty, in their old order. Their parameters are already freed, so
    // the handler may use them as numbers but not as pointers.
    for (const Event& o : others) HandleGraphEvent(o.code, o.param1, o.param2);
}

int64_t TKvAsfPla::GetTimelineLength() const {
    return playList_.Count() ? playList_[playList_.Count() - 1].TimelineEnd : 0;
}

QDateTime TKvAsfPla::PositionToTime(int64_t pos) const {
    return QDateTime::fromMSecsSinceEpoch(rangeStartMs_ + unitsToMs(pos));
}

QDateTime TKvAsfPla::GetCurrentTime() { return PositionToTime(GetPosition()); }

void TKvAsfPla::SeekToTime(const QDateTime& t) {
    const int64_t ms = t.toMSecsSinceEpoch();
    if (ms < rangeStartMs_ || ms > rangeEndMs_) return;
    SetPosition((ms - rangeStartMs_) * 10000);
}

int64_t TKvAsfPla::NextMarker(int64_t pos) const {
    // Keeps the sum below from passing kNoMarker.
    if (pos > kNoMarker - kMarkerMargin) return kNoMarker;
    // The margin steps over a marker at or just after pos, so that repeated jumps move on.
    const TSeekPosition* m = seekList_.FirstAfter(pos + kMarkerMargin);
    return m ? m->Position : kNoMarker;
}

int64_t TKvAsfPla::PrevMarker(int64_t pos) const {
    // Just after a marker, this finds the one before it; with none left, the jump goes to the
    // start of the timeline.
    const TSeekPosition* m = seekList_.LastBefore(pos - kMarkerMargin);
    return m ? m->Position : 0;
}

void TKvAsfPla::OnCurrentChanged() {
    const TKvPlayListItem* item = playList_.Current();
    if (!item) return;
    const int was = State();
    // The old graph is stopped before the file changes. stopPosition_ has to be set before the new
    // one is built, because BuildGraph reads it.
    SetState(0);
    SetFileName(item->FileName);
    if (IsFiller(*item)) {
        // The stock clip may last longer than the 60 s it stands for.
        stopPosition_ = item->InPoint + item->Length;
    } else {
        // 0 means play to the file's own end. With an in point of 120 s and a file of 300 s, a
        // length of 180 s gives 0 and a length of 100 s gives a stop at 220 s.
        stopPosition_ = item->InPoint + item->Length < item->FileDuration ? item->InPoint + item->Length : 0;
        // A segment at 330 s lasting 180 s is logged as [000330+180].
        DoLog(1000, QStringLiteral("Odtwarzanie nowego pliku [%1+%2] %3")
                        .arg(item->TimelineStart / kSecond, 6, 10, QLatin1Char('0'))
                        .arg(item->Length / kSecond, 3, 10, QLatin1Char('0'))
                        .arg(QString::fromStdString(baseName(item->FileName)))
                        .toStdString());
    }
    // A running player goes on running; a stopped or paused one ends up paused, showing the new
    // file.
    SetState(was == 2 ? 2 : 1);
}

void TKvAsfPla::BuildGraph() {
    TKvAsfSimplePla::BuildGraph();
    if (stopPosition_ > 0) {
        int64_t stop = stopPosition_;
        // Sets only the stop; NoPositioning leaves the current position alone.
        dsCheck(MediaSeeking()->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning));
    }
}

void TKvAsfPla::HandleGraphEvent(long code, LONG_PTR param1, LONG_PTR) {
    if (code == EC_COMPLETE) {
        const int index = playList_.CurrentIndex();
        // The last segment has no successor, and a completion while paused or stopped must not
        // move the timeline.
        if (!opened_ || index < 0 || index + 1 >= playList_.Count() || State() != 2) return;
        // On to the first position of the next segment (even when the file ended a little
        // before the length its header gave), running from the moment of the reference clock at
        // which the timeline reaches it: the time the change of file takes is not lost, so the
        // player stays in step with the others.
        const int64_t position = GetPosition();
        // The clock time at which position 0 would have played. At clock 1000 s and position 340 s
        // it is 660 s, so a target of 345 s runs at 1005 s.
        const int64_t timelineZero = ReferenceTime() - position;
        // At least one unit forward, so the same position is not chosen again when the file ran
        // past its segment.
        const int64_t target = std::max(position + 1, playList_[index + 1].TimelineStart);
        // Paused first, so that OnCurrentChanged brings the next file up paused and RunAt alone
        // decides when it starts.
        SetState(1);
        SetPosition(target);
        RunAt(timelineZero + target);
        return;
    }
    // Events that are not in the table are ignored.
    for (const GraphEventText& e : kWarnedEvents) {
        if (e.code != code) continue;
        const TKvPlayListItem* item = playList_.Current();
        DoLog(3000, QStringLiteral("%1 (0x%2). Plik: %3")
                        .arg(QString::fromLatin1(e.text))
                        .arg(QString::number(qulonglong(param1), 16).toUpper())
                        .arg(item ? QString::fromStdString(item->FileName) : QString())
                        .toStdString());
        return;
    }
}
