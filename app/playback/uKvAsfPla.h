// TKvAsfPla: the timeline player of a camera slot. It turns the camera's recording files that fall
// into a time range into one timeline from the range start to the range end: every file is a
// segment at the place it was recorded, every stretch without a recording is filled with the
// stock clip (NoRecordFile, taken as exactly 60 s), so that a timeline position always means the
// same time (range start + position) on every camera's player. The start of every placed file is
// a marker, for jumping from recording to recording.
//
// Times: files are placed by their true instants (see uRecordingTimes), so the timeline has the
// real length of the range also across a change of summer time; positions and lengths are 100-ns
// units, wall-clock times local date-times.
//
// Threads: like every graph object, the player belongs to the thread that made it (the main
// thread). BuildRange alone may run on another thread (the preparing worker of its panel) while the
// owner waits for it: it touches only the play list, the markers and the range, never the graph.
// ShowTimeline then loads the first segment on the owner's thread. OpenRange does both.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "uKvAsfSimplePla.h"
#include "uKvPlayList.h"
#include "uRecordingTimes.h"

class EKvAsfPla : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Building was stopped on request; the timeline is left empty.
class EKvAsfPlaCancelled : public EKvAsfPla {
public:
    EKvAsfPlaCancelled() : EKvAsfPla("Przygotowywanie odtwarzania przerwane.") {}
};

class TKvAsfPla : public TKvAsfSimplePla {
public:
    static constexpr int64_t kSecond = 10000000;
    static constexpr int64_t kTolerance = kSecond;          // building tolerance, 1 s
    static constexpr int64_t kFillerLength = 60 * kSecond;  // one stock clip segment
    static constexpr int64_t kMarkerMargin = 1666665;       // just under 1/6 s
    static constexpr int64_t kNoMarker = std::numeric_limits<int64_t>::max();

    TKvAsfPla(int cameraNo, bool restrictFilters, bool preferVMR9);

    void HandleGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) override;
    void BuildGraph() override;

    // Full path of the stock clip for stretches without recording (set by the owner at creation).
    std::string NoRecordFile;

    // --- building -------------------------------------------------------------------------------
    // BuildRange, then ShowTimeline. EKvAsfPla "Nieporawny zakres czasu" for an empty or reversed
    // range.
    void OpenRange(const std::string& folder, const std::string& mask, const QDateTime& rangeStart,
                   const QDateTime& rangeEnd);
    // Builds the timeline from the files of `folder` (not its subfolders) whose names match `mask`
    // ("?" = any one character). Any thread while the owner waits; see the header comment.
    // `cancelled`, when given, is asked before each file: true stops the building with
    // EKvAsfPlaCancelled and leaves the timeline empty (not opened).
    void BuildRange(const std::string& folder, const std::string& mask, const QDateTime& rangeStart,
                    const QDateTime& rangeEnd, const std::function<bool()>& cancelled = {});
    // Owner's thread, after BuildRange: the timeline may be played; paused at position 0.
    void ShowTimeline();
    // Places one file (its times read from its header); false when it is not placed. Raises
    // EKvAsfPla "Kolizja czasów nagrań." for a file overlapping what is placed by 1 s or more.
    bool AddFile(const std::string& path);
    bool AddFile(const std::string& path, const TRecordingTimes& times);
    // Appends filler segments for `length` (60-s items, then the remainder, also when 0). A
    // negative length appends nothing.
    void FillGap(int64_t length);

    // --- playing (owner's thread) -----------------------------------------------------------------
    void Play();
    // Runs with stream time 0 at `runAt` on the reference clock (players given one moment run
    // in step); 0 runs at once.
    void PlayAt(int64_t runAt);
    void Pause();
    int64_t GetPosition();
    void SetPosition(int64_t pos);
    int64_t GetTimelineLength() const;
    QDateTime PositionToTime(int64_t pos) const;
    QDateTime GetCurrentTime();
    void SeekToTime(const QDateTime& t);
    // The first marker more than kMarkerMargin after pos; kNoMarker when there is none.
    int64_t NextMarker(int64_t pos) const;
    // The last marker more than kMarkerMargin before pos; 0 when there is none.
    int64_t PrevMarker(int64_t pos) const;

    bool Opened() const { return opened_; }
    const TKvPlayList& PlayList() const { return playList_; }
    const TSeekList& SeekList() const { return seekList_; }
    QDateTime RangeStart() const { return rangeStart_; }
    QDateTime RangeEnd() const { return rangeEnd_; }
    int64_t StopPosition() const { return stopPosition_; }

private:
    void OnCurrentChanged();
    // After a seek: a completion still queued belongs to where the graph stood before and is
    // dropped, so that it does not carry the player on past the segment it now plays; other
    // queued events are handled.
    void dropStaleCompletion();
    void clearTimeline();
    bool IsFiller(const TKvPlayListItem& item) const { return item.FileName == NoRecordFile; }

    TKvPlayList playList_;
    TSeekList seekList_;
    int64_t wallEndMs_ = 0;          // instant up to which the timeline is filled
    int64_t fileTimelineStart_ = 0;  // timeline position where the last placed file begins
    int64_t lastSegmentLength_ = 0;  // length of the last placed file segment, 0 before the first
    QDateTime rangeStart_, rangeEnd_;
    int64_t rangeStartMs_ = 0, rangeEndMs_ = 0;  // the range as instants
    bool opened_ = false;
    int64_t stopPosition_ = 0;  // inside the current file; 0 = play to its end
};

// The mask of a camera's recording files: "????-??-??-[Kamera_N]-??-??-??.wmv".
std::string RecordingFileMask(int cameraNo);
// Whether a file name matches a mask in which "?" stands for any one character.
bool MatchesFileMask(const std::string& name, const std::string& mask);
