// The timeline of a player: TKvPlayList, the segments (TKvPlayListItem) in timeline order, and
// TSeekList, the markers where recording files begin. Positions and lengths are 100-ns units.
//
// Consecutive items are joined one unit apart: an item starts at the end of the one before + 1.
//
// Thread: whoever owns the player (a preparing worker while the owner waits, else the owner).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

struct TKvPlayListItem {
    std::string FileName;       // full path of the file the segment plays
    int64_t InPoint = 0;        // position inside the file where the segment begins
    int64_t Length = 0;         // length of the segment
    int64_t FileDuration = 0;   // duration of the whole file
    int64_t TimelineStart = 0;  // first timeline position of the segment
    int64_t TimelineEnd = 0;    // last timeline position (TimelineStart + Length)
};

class TKvPlayList {
public:
    // Places the item after the last one and appends it.
    void Add(TKvPlayListItem item);
    // The first item, in list order, whose span holds pos becomes current; when none does, the
    // current item stays.
    void SelectByPosition(int64_t pos);
    // The index SelectByPosition would choose; -1 when no item holds pos.
    int IndexOf(int64_t pos) const;
    // Stores index and, when it changed, calls OnCurrentChanged.
    void SetCurrent(int index);
    int64_t CurrentTimelineStart() const;
    void Clear();

    int CurrentIndex() const { return currentIndex_; }
    const TKvPlayListItem* Current() const;
    int Count() const { return int(items_.size()); }
    const TKvPlayListItem& operator[](int index) const { return items_[size_t(index)]; }
    const std::vector<TKvPlayListItem>& Items() const { return items_; }

    std::function<void()> OnCurrentChanged;

private:
    std::vector<TKvPlayListItem> items_;
    int currentIndex_ = -1;
};

struct TSeekPosition {
    int64_t Position = 0;  // timeline position
    std::string FileName;  // name of the recording file, without folder
};

class TSeekList {
public:
    void AddMarker(const std::string& fileName, int64_t position);
    // The first marker whose position is greater than value, scanning forward; null when none.
    const TSeekPosition* FirstAfter(int64_t value) const;
    // The last marker whose position is less than value, scanning backward; null when none.
    const TSeekPosition* LastBefore(int64_t value) const;
    void Clear() { markers_.clear(); }
    int Count() const { return int(markers_.size()); }
    const TSeekPosition& operator[](int index) const { return markers_[size_t(index)]; }

private:
    std::vector<TSeekPosition> markers_;  // ascending position
};
