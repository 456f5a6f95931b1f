#include "TKavroCCTVNSFDownloader.h"

#include <algorithm>
#include <chrono>

#include "CameraPaths.h"
#include "CameraUrl.h"
#include "DetectCamera.h"
#include "EIPCam.h"

TKavroCCTVNSFDownloader::TKavroCCTVNSFDownloader(StatusCallback status) : status_(std::move(status)) {
    auto forward = [this](const std::string& text) { report(text); };
    snapshotClient_.setStatusCallback(forward);
    streamClient_.setStatusCallback(forward);
    snapshotClient_.setReceiveBufferSize(kReceiveChunkBytes);
    streamClient_.setReceiveBufferSize(kReceiveChunkBytes);
    snapshotClient_.setReadTimeoutMs(readTimeoutMs_);
    streamClient_.setReadTimeoutMs(readTimeoutMs_);
}

TKavroCCTVNSFDownloader::~TKavroCCTVNSFDownloader() {
    Cancel();
    std::lock_guard configure(configureLock_);
    // The lock is not held while stopping: the stream thread takes it for every read.
    running_ = false;
    streamClient_.abort();
    if (streamThread_.joinable()) streamThread_.join();
}

int64_t TKavroCCTVNSFDownloader::tickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TKavroCCTVNSFDownloader::report(const std::string& text) {
    if (status_) status_(text);
}

void TKavroCCTVNSFDownloader::cameraFailed(TCameraFault fault, long httpStatus, const std::string& text) {
    {
        std::lock_guard guard(faultLock_);
        faultText_ = text;
    }
    if (backoff_.failed(fault, tickMs()) && health_) health_(true, fault, httpStatus);
}

void TKavroCCTVNSFDownloader::cameraAnswered() {
    if (backoff_.succeeded() && health_) health_(false, TCameraFault::None, 0);
}

bool TKavroCCTVNSFDownloader::probeEndsWait(THttpClient& client, const std::string& url) {
    if (!backoff_.probeDue(tickMs())) return false;
    try {
        client.disconnect();
        client.connect(url);  // a bare connection: no request, no credentials
        backoff_.probeSucceeded();
        return true;
    } catch (const std::exception&) {
        std::lock_guard guard(faultLock_);
        report(faultText_);  // the band keeps the reason, not the probe's own texts
        return false;
    }
}

void TKavroCCTVNSFDownloader::setTimeouts(const Timeouts& t) {
    readTimeoutMs_ = t.readTimeoutMs;
    stopWaitMs_ = t.stopWaitMs;
    detectConnectMs_ = t.detectConnectMs;
    detectReadMs_ = t.detectReadMs;
}

void TKavroCCTVNSFDownloader::setPictureHook(std::function<void(const TBitmap24&)> hook) {
    std::lock_guard guard(lock_);
    pictureHook_ = std::move(hook);
}

void TKavroCCTVNSFDownloader::setPictureSink(std::function<void(TBitmap24&)> sink) {
    std::lock_guard guard(lock_);
    pictureSink_ = std::move(sink);
}

uint64_t TKavroCCTVNSFDownloader::WaitForPicture(uint64_t seen, long timeoutMs) {
    std::unique_lock guard(arrivalLock_);
    arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                      [&] { return decoded_.load() > seen || cancelled_.load(); });
    return decoded_.load();
}

void TKavroCCTVNSFDownloader::Cancel() {
    cancelled_ = true;
    {
        std::lock_guard guard(arrivalLock_);
        arrived_.notify_all();
    }
    snapshotClient_.abort();
    streamClient_.abort();
    rtsp_.interrupt();
    std::lock_guard guard(cancelLock_);
    if (detecting_) detecting_->cancel();
}

bool TKavroCCTVNSFDownloader::Stop() {
    running_ = false;
    streamClient_.abort();
    rtsp_.interrupt();
    {
        std::lock_guard done(doneLock_);
        doneChanged_.notify_all();
    }
    if (!streamThread_.joinable()) return true;
    std::unique_lock done(doneLock_);
    if (!doneChanged_.wait_for(done, std::chrono::milliseconds(stopWaitMs_.load()), [this] { return streamDone_; }))
        return false;
    done.unlock();
    streamThread_.join();
    return true;
}

void TKavroCCTVNSFDownloader::Configure(const std::string& url, const std::string& user, const std::string& password,
                                        int32_t& width, int32_t& height, bool skipDetection) {
    std::lock_guard configure(configureLock_);
    const TCameraUrl parsed = parseCameraUrl(url);
    kind_ = kStreamUnknown;
    {
        std::lock_guard guard(lock_);
        url_ = urlWithoutCredentials(url);
        user_ = user.empty() ? parsed.user : user;
        password_ = password.empty() ? parsed.password : password;
        lastFrameMs_ = 0;
        buffer_.clear();
        scanner_.reset();
    }
    if (!Stop()) throw EIPCam(kTextCannotStop);
    if (parsed.valid && parsed.scheme == "rtsp") {
        if (!skipDetection) detectRtsp(width, height);
        kind_ = kStreamRtsp;
        startStreamThread();
        return;
    }
    if (skipDetection) return;

    std::string detectUrl, detectUser, detectPassword;
    {
        std::lock_guard guard(lock_);
        detectUrl = url_;
        detectUser = user_;
        detectPassword = password_;
    }
    auto cancel = std::make_shared<TDetectCancel>();
    {
        std::lock_guard guard(cancelLock_);
        detecting_ = cancel;
        if (cancelled_) cancel->cancel();
    }
    uint8_t kind = kStreamUnknown;
    DetectOptions options;
    options.connectTimeoutMs = detectConnectMs_;
    options.readTimeoutMs = detectReadMs_;
    options.cancel = cancel.get();
    try {
        DetectCamera(detectUrl, detectUser, detectPassword, width, height, kind, nullptr, options);
    } catch (...) {
        std::lock_guard guard(cancelLock_);
        detecting_.reset();
        throw;
    }
    {
        std::lock_guard guard(cancelLock_);
        detecting_.reset();
    }
    // The URL and credentials detection used are not kept: the caller's URL is the camera's.
    kind_ = kind;
    if (kind == kStreamMjpeg) startStreamThread();
}

void TKavroCCTVNSFDownloader::StartStream() {
    std::lock_guard configure(configureLock_);
    if (!Stop()) throw EIPCam(kTextCannotStop);
    kind_ = kStreamMjpeg;
    startStreamThread();
}

void TKavroCCTVNSFDownloader::startStreamThread() {
    snapshotClient_.disconnect();
    streamClient_.setReadTimeoutMs(readTimeoutMs_);
    {
        std::lock_guard done(doneLock_);
        streamDone_ = false;
    }
    running_ = true;
    rtsp_.resume();  // the thread below is the session's only user from here on
    if (kind_ == kStreamRtsp)
        streamThread_ = std::thread([this] { rtspLoop(); });
    else
        streamThread_ = std::thread([this] { streamLoop(); });
}

void TKavroCCTVNSFDownloader::detectRtsp(int32_t& width, int32_t& height) {
    std::string url;
    {
        std::lock_guard guard(lock_);
        url = urlWithCredentials(url_, user_, password_);
    }
    TRtspSession session;
    TRtspSession::Picture picture;
    const int timeoutMs = int(detectConnectMs_.load());
    if (!session.open(url, timeoutMs) || !session.read(&picture, int(detectReadMs_.load())))
        throw EIPCam(TRtspSession::failureText(session.failure(), session.codecName()).toStdString());
    width = picture.bitmap.width;
    height = picture.bitmap.height;
}

void TKavroCCTVNSFDownloader::streamPictureTaken() {
    lastFrameMs_ = tickMs();
    pictureTaken_ = false;
    ++decoded_;
    if (pictureHook_) pictureHook_(picture_);
    if (pictureSink_) {
        pictureSink_(picture_);
        pictureTaken_ = true;
    }
}

void TKavroCCTVNSFDownloader::announcePicture() {
    std::lock_guard guard(arrivalLock_);
    arrived_.notify_all();
}

bool TKavroCCTVNSFDownloader::waitBeforeReconnect() {
    std::unique_lock done(doneLock_);
    while (running_) {
        const long wait = backoff_.waitMs(tickMs());
        if (wait <= 0) return true;
        doneChanged_.wait_for(done, std::chrono::milliseconds(std::min<long>(wait, 100)),
                              [this] { return !running_.load(); });
    }
    return false;
}

void TKavroCCTVNSFDownloader::rtspLoop() {
    TRtspSession::Picture picture;
    while (running_) {
        std::string url;
        {
            std::lock_guard guard(lock_);
            url = urlWithCredentials(url_, user_, password_);
        }
        bool answered = false;
        if (rtsp_.open(url, kRtspOpenTimeoutMs)) {
            const int readTimeoutMs = int(std::min<long>(readTimeoutMs_.load(), kRtspOpenTimeoutMs));
            while (running_ && rtsp_.read(&picture, readTimeoutMs, layout_.load())) {
                if (!answered) cameraAnswered();
                answered = true;
                {
                    std::lock_guard guard(lock_);
                    std::swap(picture_, picture.bitmap);
                    streamPictureTaken();
                }
                announcePicture();
            }
        }
        const TRtspSession::Failure failure = rtsp_.failure();
        const std::string text = TRtspSession::failureText(failure, rtsp_.codecName()).toStdString();
        rtsp_.close();
        if (!running_) break;
        report(text);
        TCameraFault fault = TCameraFault::NoAnswer;
        if (failure == TRtspSession::Failure::Refused) fault = TCameraFault::Credentials;
        if (failure == TRtspSession::Failure::NotFound) fault = TCameraFault::NotFound;
        if (failure == TRtspSession::Failure::Broken || failure == TRtspSession::Failure::Unsupported)
            fault = TCameraFault::BadData;
        cameraFailed(fault, 0, text);
        if (!waitBeforeReconnect()) break;
    }
    std::lock_guard done(doneLock_);
    streamDone_ = true;
    doneChanged_.notify_all();
}

void TKavroCCTVNSFDownloader::GetSettings(std::string& url, std::string& user, std::string& password) {
    std::lock_guard guard(lock_);
    url = url_;
    user = user_;
    password = password_;
}

bool TKavroCCTVNSFDownloader::GetPicture(TBitmap24& bitmap) { return fetchPicture(bitmap, false) == TTake::New; }

TKavroCCTVNSFDownloader::TTake TKavroCCTVNSFDownloader::TakePicture(TBitmap24& bitmap) {
    return fetchPicture(bitmap, true);
}

TKavroCCTVNSFDownloader::TTake TKavroCCTVNSFDownloader::fetchPicture(TBitmap24& bitmap, bool exchange) {
    const uint8_t kind = kind_.load();
    // The stream thread keeps its own time between connections; snapshots and detections wait
    // here (the last picture with the reason stays on screen).
    if (!isStreamKind(kind) && !backoff_.mayRequest(tickMs())) {
        std::string url;
        {
            std::lock_guard guard(lock_);
            url = url_;
        }
        if (!probeEndsWait(snapshotClient_, url)) return TTake::None;
    }
    try {
        switch (kind) {
            case kStreamJpeg: {
                {
                    std::lock_guard guard(lock_);
                    buffer_.clear();
                    snapshotClient_.setReadTimeoutMs(readTimeoutMs_);
                    snapshotClient_.setCredentials(user_, password_);
                    const size_t limit = maxReceiveBytes_;
                    snapshotClient_.get(url_, [this, limit](const uint8_t* data, size_t size) {
                        if (buffer_.size() + size > limit) throw EHttpSocket(kTextBufferFull);
                        buffer_.insert(buffer_.end(), data, data + size);
                        return true;
                    });
                    try {
                        snapshotDecoder_.decode(buffer_.data(), buffer_.size(), picture_, layout_.load());
                    } catch (...) {
                        buffer_.clear();
                        throw;
                    }
                    buffer_.clear();
                    if (exchange)
                        std::swap(bitmap, picture_);
                    else
                        bitmap = picture_;
                }
                cameraAnswered();
                return TTake::New;
            }
            case kStreamMjpeg:
            case kStreamRtsp: {
                std::lock_guard guard(lock_);
                if (lastFrameMs_ == 0 || lastFrameMs_ < tickMs() - readTimeoutMs_) throw EIPCam(kTextNoConnection);
                if (pictureTaken_) return TTake::Unchanged;
                if (exchange) {
                    std::swap(bitmap, picture_);
                    pictureTaken_ = true;
                } else {
                    bitmap = picture_;
                }
                return TTake::New;
            }
            default: {
                std::string url, user, password;
                GetSettings(url, user, password);
                int32_t w = 0, h = 0;
                Configure(url, user, password, w, h, false);
                cameraAnswered();  // detection read a picture
                return TTake::None;
            }
        }
    } catch (const std::exception& e) {
        report(e.what());
        if (!isStreamKind(kind)) {
            long status = 0;
            const TCameraFault fault = classifyCameraFault(e, &status);
            cameraFailed(fault, status, e.what());
        }
        return TTake::None;
    }
}

void TKavroCCTVNSFDownloader::feedStream(const uint8_t* data, size_t size) {
    std::string failure;
    bool decoded = false;
    {
        std::lock_guard guard(lock_);
        if (buffer_.size() + size > maxReceiveBytes_) {
            buffer_.clear();
            scanner_.reset();
            throw EHttpSocket(kTextBufferFull);
        }
        buffer_.insert(buffer_.end(), data, data + size);
        // One read may complete several pictures; each is decoded once, in order.
        while (const auto frame = scanner_.scan(buffer_.data(), buffer_.size())) {
            try {
                streamDecoder_.decode(buffer_.data() + frame->begin, frame->end - frame->begin, picture_,
                                      layout_.load());
                streamPictureTaken();
                decoded = true;
            } catch (const EJpegError& e) {
                failure = e.what();
            }
            // The bytes from the following picture's marker on are the start of that picture.
            buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(frame->end));
            scanner_.reset();
        }
    }
    if (decoded) announcePicture();
    if (!failure.empty()) report(failure);
    if (decoded) cameraAnswered();
}

void TKavroCCTVNSFDownloader::streamLoop() {
    while (running_) {
        streamClient_.disconnect();
        if (!running_) break;
        std::string url, user, password;
        {
            std::lock_guard guard(lock_);
            url = url_;
            user = user_;
            password = password_;
            buffer_.clear();
            scanner_.reset();
        }
        streamClient_.setCredentials(user, password);
        bool gotData = false;
        const uint64_t decodedBefore = decoded_.load();
        TCameraFault fault = TCameraFault::NoAnswer;
        long status = 0;
        std::string text = THttpClient::kTextAborted;
        try {
            streamClient_.get(url, [this, &gotData](const uint8_t* data, size_t size) {
                gotData = true;
                feedStream(data, size);
                return true;
            });
        } catch (const std::exception& e) {
            if (running_) report(e.what());
            fault = classifyCameraFault(e, &status);
            text = e.what();
        }
        if (!running_) break;
        // Data that never made a picture is bad data, whatever ended the connection.
        if (gotData && decoded_.load() == decodedBefore && fault == TCameraFault::NoAnswer)
            fault = TCameraFault::BadData;
        cameraFailed(fault, status, text);
        // The delay runs out, or a bare connection shows that a silent camera is back.
        std::unique_lock done(doneLock_);
        while (running_) {
            const long wait = backoff_.waitMs(tickMs());
            if (wait <= 0) break;
            doneChanged_.wait_for(done, std::chrono::milliseconds(std::min<long>(wait, 100)),
                                  [this] { return !running_.load(); });
            if (!running_) break;
            done.unlock();
            const bool back = probeEndsWait(streamClient_, url);
            done.lock();
            if (back) break;
        }
    }
    std::lock_guard done(doneLock_);
    streamDone_ = true;
    doneChanged_.notify_all();
}
