// Formats, frame rate, analog standard, settings pages and camera-control keys of the video source.
#include <QStringList>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/media/DeviceInterfaces.h"
#include "platform/media/MediaType.h"
#include "uKvAsfCap.h"
#include "uKvExceptions.h"
#include "uKvTagName.h"
#include "uKvVideoGeometry.h"

namespace {

// The capture card driver's own standard switch, known only by its identifier and its first method.
KAVRO_DS_GUID(IID_IKvCardVideoStandard, 0xEC67FA27, 0x4176, 0x4659, 0xAD, 0xCF, 0x94, 0x4D, 0x09, 0x41, 0x66, 0x7F);
// Methods are called by their position in the interface table, so SetStandard has to stay the
// first one after those of IUnknown. Adding or reordering virtual methods here would call the
// wrong driver function.
struct IKvCardVideoStandard : IUnknown {
    virtual HRESULT SetStandard(long ntsc, long reserved) = 0;

protected:
    // Protected, so nobody can delete the object through this interface, as its lifetime belongs
    // to Release. It is not virtual because a virtual destructor would take up a slot in the
    // interface table.
    ~IKvCardVideoStandard() = default;
};

QString fourCCName(uint32_t compression) {
    switch (compression) {
    case 0: return "RGB";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "BITFIELDS";
    default: {
        // The code holds its characters lowest byte first: 0x32595559 gives 59 55 59 32, which
        // reads "YUY2". The fifth byte ends the string.
        char text[5] = {char(compression & 0xFF), char((compression >> 8) & 0xFF), char((compression >> 16) & 0xFF),
                        char((compression >> 24) & 0xFF), 0};
        return QString::fromLatin1(text);
    }
    }
}

// SetVideoFormat searches the detailed text built here, for example "640x480 YUY2 16 bit", so a
// change of layout also changes which format texts it accepts.
QString formatName(long w, long h, const BITMAPINFOHEADER& bih, bool detailed) {
    if (!detailed) return QString("%1x%2").arg(w).arg(h);
    return QString("%1x%2 %3 %4 bit").arg(w).arg(h).arg(fourCCName(bih.biCompression)).arg(bih.biBitCount);
}

// Holds its own reference to the pin's interface, so it outlives the local filter and pin pointers
// of streamConfig. The size is in bytes for one capability record, and callers compare it with
// their structure before reading any.
struct StreamConfig {
    ComPtr<IAMStreamConfig> config;
    int count = 0, size = 0;
};

StreamConfig streamConfig(TKvAsfCap& cap, const GUID& category) {
    ComPtr<IBaseFilter> source;
    dsCheck(cap.FindTaggedFilter(CLSID_VideoInputDeviceCategory, source));
    ComPtr<IPin> pin = TKvAsfCap::FindPin(source.get(), PINDIR_OUTPUT, category);
    StreamConfig sc;
    dsCheck(pin.as(sc.config));
    dsCheck(sc.config->GetNumberOfCapabilities(&sc.count, &sc.size));
    return sc;
}

// Current format of the source pin; the caller owns the result.
std::unique_ptr<CMediaType> currentFormat(IAMStreamConfig* config) {
    // GetFormat allocates the type and the caller must free it. It is copied first and then
    // released, so the result no longer depends on the driver's memory.
    AM_MEDIA_TYPE* type = nullptr;
    dsCheck(config->GetFormat(&type));
    auto copy = std::make_unique<CMediaType>(*type);
    deleteMediaType(type);
    // Callers dereference videoInfo() without a test of their own and rely on this check.
    if (!copy->videoInfo()) throw EDirectShowException(VFW_E_INVALIDMEDIATYPE);
    return copy;
}

// The 4:3 walk over a capability's sizes: from the minimum size, widths stepping by `stepX`,
// heights caught up until the picture is exactly 4:3 again.
template <class Visit>
void walkSizes(const VIDEO_STREAM_CONFIG_CAPS& caps, long stepX, long stepY, bool stopBelowOne, Visit visit) {
    long w = caps.MinOutputSize.cx, h = caps.MinOutputSize.cy;
    while (w <= caps.MaxOutputSize.cx && h <= caps.MaxOutputSize.cy) {
        // The minimum size is offered first, even when it is not 4:3. A visitor that returns true
        // ends the walk.
        if (visit(w, h)) return;
        // Without a usable step the capability stands for its minimum size alone. Going on with a
        // zero step would never leave the loops below.
        if (stopBelowOne ? (caps.OutputGranularityX < 1 || caps.OutputGranularityY < 1) : (stepX <= 0 || stepY <= 0))
            return;
        // From 160x120 with steps of 8, width 168 lifts the height to 128, 176 to 136 and 184 to
        // 144, none of them exactly 4:3. Width 192 with height 144 is, so 192x144 is visited next.
        // Passing either maximum ends this loop and then the outer one.
        do {
            w += stepX;
            while (static_cast<double>(h) / w < 0.75) h += stepY;
        } while (!(static_cast<double>(h) / w == 0.75 || w > caps.MaxOutputSize.cx || h > caps.MaxOutputSize.cy));
    }
}

}  // namespace

std::string TKvAsfCap::ListVideoFormats(const GUID& category, bool detailed, const std::string& subtypeFilter) {
    CheckOwnerThread("ListVideoFormats");
    if (!formatListCache_.empty()) return formatListCache_;
    StreamConfig sc = streamConfig(*this, category);
    QStringList names;
    auto current = currentFormat(sc.config.get());
    const BITMAPINFOHEADER& cur = current->videoInfo()->bmiHeader;
    // The current format comes first in the list. Its height is made positive because a negative
    // one only marks a top-down picture.
    names.append(formatName(cur.biWidth, std::abs(cur.biHeight), cur, detailed));
    // With any other record size the capabilities cannot be read into this structure, so the list
    // holds just the current format.
    if (sc.size == int(sizeof(VIDEO_STREAM_CONFIG_CAPS))) {
        for (int i = 0; i < sc.count; ++i) {
            AM_MEDIA_TYPE* type = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps{};
            if (FAILED(sc.config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || !type) continue;
            CMediaType mt(*type);
            deleteMediaType(type);
            if (!mt.videoInfo()) continue;
            const BITMAPINFOHEADER bih = mt.videoInfo()->bmiHeader;
            // The filter matches part of the compression name and respects case: "YUY" accepts
            // "YUY2". An empty filter accepts all of them.
            if (!subtypeFilter.empty() && !fourCCName(bih.biCompression).contains(QString::fromStdString(subtypeFilter)))
                continue;
            walkSizes(caps, std::max(caps.OutputGranularityX, 8), std::max(caps.OutputGranularityY, 8), true,
                      [&](long w, long h) {
                          const QString name = formatName(w, h, bih, detailed);
                          // Several capabilities can give the same text. In the short form, sizes
                          // that differ only in compression or bit depth merge into one entry.
                          if (!names.contains(name)) names.append(name);
                          return false;
                      });
        }
    }
    formatListCache_ = commaText(names);
    return formatListCache_;
}

void TKvAsfCap::SetVideoFormat(const GUID& category, const std::string& formatText, const std::string& subtypeFilter) {
    CheckOwnerThread("SetVideoFormat");
    // The graph is cleared before the pin's format is touched. The source filter must still be
    // found by its tag afterwards, since streamConfig looks it up next.
    ClearGraph({});
    StreamConfig sc = streamConfig(*this, category);
    const QString wanted = QString::fromStdString(formatText);
    if (sc.size == int(sizeof(VIDEO_STREAM_CONFIG_CAPS))) {
        for (int i = 0; i < sc.count; ++i) {
            AM_MEDIA_TYPE* type = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps{};
            if (FAILED(sc.config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || !type) continue;
            CMediaType mt(*type);
            deleteMediaType(type);
            if (!mt.videoInfo()) continue;
            const BITMAPINFOHEADER bih = mt.videoInfo()->bmiHeader;
            if (!subtypeFilter.empty() && !fourCCName(bih.biCompression).contains(QString::fromStdString(subtypeFilter)))
                continue;
            bool done = false;
            // Uses the capability's own steps, not the minimum of 8 used for the list, so it can
            // reach sizes the list leaves out: a granularity of 2 from 160x120 visits 168x126.
            walkSizes(caps, caps.OutputGranularityX, caps.OutputGranularityY, false, [&](long w, long h) {
                // The detailed text is searched for the wanted one, so both "640x480" and "640x480
                // YUY2 16 bit" work. With the short form, the first capability that matches
                // decides the compression.
                if (!formatName(w, h, bih, true).contains(wanted)) return false;
                BITMAPINFOHEADER& header = mt.videoInfo()->bmiHeader;
                header.biWidth = int32_t(w);
                // Keeps the sign the capability came with, so the row order of the picture does
                // not change.
                header.biHeight = header.biHeight < 0 ? -int32_t(h) : int32_t(h);
                // Rows are padded to a multiple of 4 bytes: 322 pixels of 24 bits are 7728 bits,
                // or 966 bytes, which become 968.
                const uint32_t stride = ((uint32_t(w) * header.biBitCount + 31) / 32) * 4;
                header.biSizeImage = stride * uint32_t(h);
                mt.lSampleSize = header.biSizeImage;
                dsCheck(sc.config->SetFormat(&mt));
                done = true;
                return true;
            });
            if (done) {
                // The cached list starts with the format that was current before, so it has to be
                // built again.
                formatListCache_.clear();
                return;
            }
        }
    }
    throw EKvASFInvalidParameter("Nie można ustawić wybranego formatu wideo");
}

BITMAPINFOHEADER TKvAsfCap::GetVideoInfo() {
    CheckOwnerThread("GetVideoInfo");
    StreamConfig sc = streamConfig(*this, PIN_CATEGORY_CAPTURE);
    // The header is returned by value, copied before the temporary format is destroyed.
    return currentFormat(sc.config.get())->videoInfo()->bmiHeader;
}

double TKvAsfCap::GetFrameRate() {
    CheckOwnerThread("GetFrameRate");
    StreamConfig sc = streamConfig(*this, PIN_CATEGORY_CAPTURE);
    const REFERENCE_TIME interval = currentFormat(sc.config.get())->videoInfo()->AvgTimePerFrame;
    // The interval is in units of 100 ns, so 400000 gives 25 frames per second. Zero or less has
    // no rate and would spoil the division.
    if (interval <= 0) throw EDirectShowException(VFW_E_INVALIDMEDIATYPE);
    return 10000000.0 / static_cast<double>(interval);
}

void TKvAsfCap::SetFrameRate(double fps) {
    CheckOwnerThread("SetFrameRate");
    if (fps <= 0) throw EDirectShowException(VFW_E_INVALIDMEDIATYPE);
    ClearGraph({});
    StreamConfig sc = streamConfig(*this, PIN_CATEGORY_CAPTURE);
    auto format = currentFormat(sc.config.get());
    format->videoInfo()->AvgTimePerFrame = static_cast<REFERENCE_TIME>(std::nearbyint(10000000.0 / fps));
    dsCheck(sc.config->SetFormat(format.get()));
    // A driver may accept the call yet keep another interval, so the rate is read back. Asking for
    // 25 and getting 24.6 passes, while 15 throws.
    if (std::fabs(GetFrameRate() - fps) > 0.5) throw EDirectShowException(VFW_E_INVALIDMEDIATYPE);
}

void TKvAsfCap::SetVideoStandard(long standard) {
    CheckOwnerThread("SetVideoStandard");
    // Zero means no standard was chosen and leaves the device as it is.
    if (standard == 0) return;
    ComPtr<IBaseFilter> source;
    dsCheck(FindTaggedFilter(CLSID_VideoInputDeviceCategory, source));
    ComPtr<IKvCardVideoStandard> card;
    // The card's own switch goes first. If it is absent or refuses, the standard decoder interface
    // below is used. The flag is 1 when only the three lowest bits, the NTSC standards, are set: 1
    // gives 1, while 0x10 (PAL B) gives 0.
    if (SUCCEEDED(source->QueryInterface(IID_IKvCardVideoStandard, card.putVoid())) && card &&
        SUCCEEDED(card->SetStandard((standard & 7) == standard ? 1 : 0, 0)))
        return;
    ComPtr<IAMAnalogVideoDecoder> decoder;
    dsCheck(source.as(decoder));
    dsCheck(decoder->put_TVFormat(standard));
}

bool TKvAsfCap::ShowFilterSettings(const GUID& id, OAHWND parentWnd) {
    CheckOwnerThread("ShowFilterSettings");
    ComPtr<IBaseFilter> filter;
    dsCheck(FindTaggedFilter(id, filter));
    // The pages a filter names are shown by the main window's property frame (it needs the GUI
    // thread); what is left here is the bridge source's own dialog.
    if (auto bridge = filter.as<IKavroCCTVBSoF>()) return SUCCEEDED(bridge->ShowSettings(parentWnd));
    return false;
}

TCameraControl* TKvAsfCap::GetCameraControl() {
    CheckOwnerThread("GetCameraControl");
    // Throws instead of returning null, which lets SetCameraProperty use the result directly. The
    // object keeps ownership, so the pointer is good only until the controls are replaced.
    if (!cameraControl_) throw EDirectShowException(E_NOTIMPL);
    return cameraControl_.get();
}

HRESULT TKvAsfCap::SetCameraProperty(int prop, int32_t value, bool automatic) {
    CheckOwnerThread("SetCameraProperty");
    return GetCameraControl()->SetCameraProperty(prop, value, automatic);
}

void TKvAsfCap::PtzKey(int key) {
    CheckOwnerThread("PtzKey");
    // Starts as a failure so that, when the camera is not to be moved or has no controls, the key
    // goes straight to the digital zoom.
    HRESULT result = E_FAIL;
    bool handled = true;
    if (cameraPTZ_ && cameraControl_) {
        TCameraControl& cc = *cameraControl_;
        auto move = [&](int prop, int sign) {
            const TCameraProp p = cc.GetCameraProperty(prop);
            // Moves one device step from the current value: 10 with step 5 and sign -1 asks for 5.
            // The range is not checked here, and a refused value shows up in the result.
            return cc.SetCameraProperty(prop, p.Value + sign * p.Step, false);
        };
        switch (key) {
        case VK_LEFT:
        case VK_NUMPAD4: result = move(CameraControl_Pan, +1); break;
        case VK_RIGHT:
        case VK_NUMPAD6: result = move(CameraControl_Pan, -1); break;
        case VK_UP:
        case VK_NUMPAD8: result = move(CameraControl_Tilt, +1); break;
        case VK_DOWN:
        case VK_NUMPAD2: result = move(CameraControl_Tilt, -1); break;
        case VK_ADD: result = move(CameraControl_Zoom, +1); break;
        case VK_SUBTRACT: result = move(CameraControl_Zoom, -1); break;
        case VK_CLEAR:
        case VK_HOME:
            for (int prop : {int(CameraControl_Zoom), int(CameraControl_Pan), int(CameraControl_Tilt)})
                cc.SetCameraProperty(prop, cc.GetCameraProperty(prop).Default, false);
            result = E_FAIL;  // the digital zoom is reset as well
            break;
        default: handled = false; break;
        }
    }
    // Keys unknown to the camera branch end here and do not reach the digital zoom.
    if (!handled) return;
    // Anything but S_OK counts as not moved, including other success codes.
    if (result != S_OK && digitalZoomFallback_) DigitalZoom(key);
}
