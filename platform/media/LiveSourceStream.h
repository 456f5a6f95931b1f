// CLiveSourceStream: the source pin of a live capture device (the synthetic test devices, V4L2,
// ALSA).
#pragma once

#include <mutex>

#include "MediaType.h"
#include "Source.h"

// A source pin of a live device. Samples carry stream times; with a reference clock on the
// filter each one is delivered when the stream time reaches its start (and not while paused),
// without a clock as fast as downstream takes them.
class CLiveSourceStream : public CSourceStream {
public:
    CLiveSourceStream(const char* objectName, HRESULT* result, CSource* filter, const char* name);

    HRESULT Active() override;  // takes the filter's clock for the coming run
    // Records the connected type as the pin's current format (what IAMStreamConfig::GetFormat
    // reports and the next connection starts from).
    HRESULT CompleteConnect(IPin* receivePin) override;

protected:
    // Streaming thread: waits until `streamTime` is due. False when the pin is stopping.
    bool WaitUntilDue(REFERENCE_TIME streamTime);
    // Streaming thread: the stream time now, when a clock is set and the filter runs.
    bool StreamTimeNow(REFERENCE_TIME* now);

    std::mutex formatLock_;
    CMediaType format_;  // guarded by formatLock_: the current format

private:
    std::mutex clockLock_;
    ComPtr<IReferenceClock> clock_;  // guarded by clockLock_; set in Active
};
