/*
 * Lays segments end to end on one timeline and finds the segment or marker for a position by a
 * linear scan. Add derives each span from the item before, so items must arrive in play order;
 * SelectByPosition goes through IndexOf to SetCurrent, which reports a change through
 * OnCurrentChanged.
 */
#include "uKvPlayList.h"

#include <utility>

void TKvPlayList::Add(TKvPlayListItem item) {
    // Both ends belong to an item: lengths 100 and 50 give the spans 0 to 100 and 101 to 151.
    item.TimelineStart = items_.empty() ? 0 : items_.back().TimelineEnd + 1;
    item.TimelineEnd = item.TimelineStart + item.Length;
    items_.push_back(std::move(item));
}

int TKvPlayList::IndexOf(int64_t pos) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].TimelineEnd >= pos && items_[i].TimelineStart <= pos) return int(i);
    return -1;
}

void TKvPlayList::SelectByPosition(int64_t pos) {
    const int index = IndexOf(pos);
    if (index >= 0) SetCurrent(index);
}

void TKvPlayList::SetCurrent(int index) {
    if (index == currentIndex_) return;
    currentIndex_ = index;
    if (OnCurrentChanged) OnCurrentChanged();
}

int64_t TKvPlayList::CurrentTimelineStart() const {
    const TKvPlayListItem* item = Current();
    return item ? item->TimelineStart : 0;
}

const TKvPlayListItem* TKvPlayList::Current() const {
    if (currentIndex_ < 0 || currentIndex_ >= int(items_.size())) return nullptr;
    return &items_[size_t(currentIndex_)];
}

// OnCurrentChanged is not called here; with the index at -1, choosing item 0 afterwards counts as
// a change.
void TKvPlayList::Clear() {
    items_.clear();
    currentIndex_ = -1;
}

void TSeekList::AddMarker(const std::string& fileName, int64_t position) {
    markers_.push_back(TSeekPosition{position, fileName});
}

const TSeekPosition* TSeekList::FirstAfter(int64_t value) const {
    for (const TSeekPosition& m : markers_)
        if (m.Position > value) return &m;
    return nullptr;
}

const TSeekPosition* TSeekList::LastBefore(int64_t value) const {
    for (auto it = markers_.rbegin(); it != markers_.rend(); ++it)
        if (it->Position < value) return &*it;
    return nullptr;
}
