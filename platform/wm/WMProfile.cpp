/*
 * Holds Windows Media profiles in memory and hands them out through COM interfaces, with the
 * manager turning XML into a profile and back. A profile owns its list of streams, and each stream
 * request wraps a copy of one entry in a new config object. Edits to a config therefore stay in
 * that config until it is passed to ReconfigStream, which copies its data back over the entry with
 * the same stream number. Configs and profiles both expose their data through IWMProfileContent,
 * which is how ReconfigStream and SaveProfile read objects they know only by interface.
 */
#include "WMProfile.h"

#include <algorithm>

namespace {

// Shared body of the simple getters: a null output gives E_POINTER, otherwise the value is copied
// out. T is deduced from both arguments, so the output's pointee type and the value's type must
// match exactly.
template <class T>
HRESULT put(T* out, const T& v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
}

}  // namespace

// --- CWMStreamConfig ------------------------------------------------------------------------------

CWMStreamConfig::CWMStreamConfig(WMStreamData data) : CUnknown(nullptr), data_(std::move(data)) {}

HRESULT CWMStreamConfig::Create(const WMStreamData& data, IWMStreamConfig** out) {
    if (!out) return E_POINTER;
    auto* obj = new CWMStreamConfig(data);
    // The cast is valid only while the IID names the same interface as the type of out, so change
    // the two together.
    return obj->nonDelegatingQueryInterface(IID_IWMStreamConfig, reinterpret_cast<void**>(out));
}

HRESULT CWMStreamConfig::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWMStreamConfig) return getInterface(static_cast<IWMStreamConfig*>(this), ppv);
    if (riid == IID_IWMMediaProps) return getInterface(static_cast<IWMMediaProps*>(this), ppv);
    // Only video streams answer for the video interface; for an audio stream the request falls
    // through to the base class. Callers can use this query to tell whether key frame and quality
    // settings apply.
    if (riid == IID_IWMVideoMediaProps && data_.isVideo())
        return getInterface(static_cast<IWMVideoMediaProps*>(this), ppv);
    if (riid == IID_IWMProfileContent) return getInterface(static_cast<IWMProfileContent*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CWMStreamConfig::GetStreamType(GUID* type) { return put(type, data_.majortype); }
HRESULT CWMStreamConfig::GetStreamNumber(WORD* number) { return put(number, data_.number); }
HRESULT CWMStreamConfig::SetStreamNumber(WORD number) {
    // The range is checked here, but not whether another stream has the number, since a config has
    // no link to a profile. The number also selects the target of ReconfigStream: a config fetched
    // as stream 1 and renumbered to 2 will overwrite stream 2, or get NS_E_NO_SUCH_STREAM if there
    // is none.
    if (number < 1 || number > 63) return E_INVALIDARG;
    data_.number = number;
    return S_OK;
}
HRESULT CWMStreamConfig::GetStreamName(std::string* name) { return put(name, data_.name); }
HRESULT CWMStreamConfig::SetStreamName(const char* name) {
    // Assigning a null pointer to a std::string is undefined, so null is refused first. An empty
    // string is accepted and clears the name.
    if (!name) return E_POINTER;
    data_.name = name;
    return S_OK;
}
HRESULT CWMStreamConfig::GetConnectionName(std::string* name) { return put(name, data_.connectionName); }
HRESULT CWMStreamConfig::SetConnectionName(const char* name) {
    if (!name) return E_POINTER;
    data_.connectionName = name;
    return S_OK;
}
HRESULT CWMStreamConfig::GetBitrate(DWORD* bps) { return put(bps, data_.bitrate); }
HRESULT CWMStreamConfig::SetBitrate(DWORD bps) {
    data_.bitrate = bps;
    return S_OK;
}
HRESULT CWMStreamConfig::GetBufferWindow(DWORD* ms) { return put(ms, data_.bufferWindowMs); }
HRESULT CWMStreamConfig::SetBufferWindow(DWORD ms) {
    data_.bufferWindowMs = ms;
    return S_OK;
}
HRESULT CWMStreamConfig::GetType(GUID* type) { return put(type, data_.majortype); }

HRESULT CWMStreamConfig::GetMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    // AM_MEDIA_TYPE points to a separate format block, so a plain assignment through put would
    // leave the caller sharing that pointer with data_.
    return copyMediaType(type, &data_.mediaType);
}

HRESULT CWMStreamConfig::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (type->majortype != data_.majortype) return E_INVALIDARG;
    // The checks run on a local copy, and data_ is assigned only after they pass, so a rejected
    // type leaves the old one in place.
    CMediaType mt(*type);
    if (data_.isVideo() && !mt.videoInfo()) return E_INVALIDARG;
    if (data_.isAudio() && !mt.waveFormat()) return E_INVALIDARG;
    data_.mediaType = mt;
    return S_OK;
}

HRESULT CWMStreamConfig::GetMaxKeyFrameSpacing(int64_t* spacing) { return put(spacing, data_.maxKeyFrameSpacing); }
HRESULT CWMStreamConfig::SetMaxKeyFrameSpacing(int64_t spacing) {
    // Zero is accepted; only negative spacings are refused.
    if (spacing < 0) return E_INVALIDARG;
    data_.maxKeyFrameSpacing = spacing;
    return S_OK;
}
HRESULT CWMStreamConfig::GetQuality(DWORD* quality) { return put(quality, data_.quality); }
HRESULT CWMStreamConfig::SetQuality(DWORD quality) {
    // Both 0 and 100 are valid.
    if (quality > 100) return E_INVALIDARG;
    data_.quality = quality;
    return S_OK;
}

HRESULT CWMStreamConfig::GetContent(WMProfileData* content) {
    if (!content) return E_POINTER;
    *content = WMProfileData{};
    // The output was reset just before, so it holds exactly one stream whatever the caller passed
    // in. ReconfigStream depends on that count.
    content->streams.push_back(data_);
    return S_OK;
}

// --- CWMProfile -----------------------------------------------------------------------------------

CWMProfile::CWMProfile(WMProfileData data) : CUnknown(nullptr), data_(std::move(data)) {}

HRESULT CWMProfile::Create(const WMProfileData& data, IWMProfile** out) {
    if (!out) return E_POINTER;
    auto* obj = new CWMProfile(data);
    return obj->nonDelegatingQueryInterface(IID_IWMProfile, reinterpret_cast<void**>(out));
}

HRESULT CWMProfile::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWMProfile) return getInterface(static_cast<IWMProfile*>(this), ppv);
    if (riid == IID_IWMProfileContent) return getInterface(static_cast<IWMProfileContent*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CWMProfile::GetVersion(DWORD* version) { return put(version, data_.version); }
HRESULT CWMProfile::GetName(std::string* name) { return put(name, data_.name); }
HRESULT CWMProfile::SetName(const char* name) {
    if (!name) return E_POINTER;
    data_.name = name;
    return S_OK;
}
HRESULT CWMProfile::GetDescription(std::string* d) { return put(d, data_.description); }
HRESULT CWMProfile::SetDescription(const char* d) {
    if (!d) return E_POINTER;
    data_.description = d;
    return S_OK;
}
// The cast makes the value's type agree with the DWORD output, as put requires.
HRESULT CWMProfile::GetStreamCount(DWORD* count) { return put(count, DWORD(data_.streams.size())); }

HRESULT CWMProfile::GetStream(DWORD index, IWMStreamConfig** config) {
    if (!config) return E_POINTER;
    *config = nullptr;
    // The index is a zero-based position, not a stream number. With streams numbered 2 and 5,
    // index 1 yields stream 5, while GetStreamByNumber(1) fails. Removing a stream shifts the
    // later ones down by one index.
    if (index >= data_.streams.size()) return NS_E_NO_SUCH_STREAM;
    return CWMStreamConfig::Create(data_.streams[index], config);
}

HRESULT CWMProfile::GetStreamByNumber(WORD number, IWMStreamConfig** config) {
    if (!config) return E_POINTER;
    *config = nullptr;
    const WMStreamData* s = data_.findStream(number);
    if (!s) return NS_E_NO_SUCH_STREAM;
    return CWMStreamConfig::Create(*s, config);
}

HRESULT CWMProfile::RemoveStream(IWMStreamConfig* config) {
    if (!config) return E_POINTER;
    WORD n = 0;
    HRESULT h = config->GetStreamNumber(&n);
    // Only the number is taken from the config, so it need not have come from this profile, and
    // its other settings are not compared.
    return FAILED(h) ? h : RemoveStreamByNumber(n);
}

HRESULT CWMProfile::RemoveStreamByNumber(WORD number) {
    auto it = std::find_if(data_.streams.begin(), data_.streams.end(),
                           [number](const WMStreamData& s) { return s.number == number; });
    if (it == data_.streams.end()) return NS_E_NO_SUCH_STREAM;
    data_.streams.erase(it);
    return S_OK;
}

// Replaces the whole stored entry, including names, bitrate, buffer window and media type, with
// the config's data. Nothing in the profile changes unless every check passes.
HRESULT CWMProfile::ReconfigStream(IWMStreamConfig* config) {
    if (!config) return E_POINTER;
    ComPtr<IWMProfileContent> content;
    HRESULT h = config->QueryInterface(IID_IWMProfileContent, content.putVoid());
    if (FAILED(h)) return E_INVALIDARG;
    WMProfileData one;
    h = content->GetContent(&one);
    // The count must be checked before streams[0] is read below, because the content may come from
    // another implementation of the interface.
    if (FAILED(h) || one.streams.size() != 1) return E_INVALIDARG;
    WMStreamData* target = data_.findStream(one.streams[0].number);
    if (!target) return NS_E_NO_SUCH_STREAM;
    // A matching number is not enough: an audio config renumbered to a video stream's number is
    // refused here, so a stream keeps its major type.
    if (target->majortype != one.streams[0].majortype) return E_INVALIDARG;
    *target = std::move(one.streams[0]);
    return S_OK;
}

HRESULT CWMProfile::GetContent(WMProfileData* content) { return put(content, data_); }

// --- CWMProfileManager ----------------------------------------------------------------------------

HRESULT CWMProfileManager::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWMProfileManager) return getInterface(static_cast<IWMProfileManager*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CWMProfileManager::LoadProfileByData(const char* xml, IWMProfile** profile) {
    if (!xml || !profile) return E_POINTER;
    *profile = nullptr;
    WMProfileData data;
    // The caller's pointer is already null at this point, so a parse failure returns the parser's
    // error with no profile.
    HRESULT h = parseProfileXml(xml, &data);
    if (FAILED(h)) return h;
    return CWMProfile::Create(data, profile);
}

HRESULT CWMProfileManager::SaveProfile(IWMProfile* profile, std::string* xml) {
    if (!profile || !xml) return E_POINTER;
    ComPtr<IWMProfileContent> content;
    // The profile is read through IWMProfileContent, so one that does not offer that interface
    // cannot be saved. The caller's string is written only after the content has been fetched, and
    // keeps its old text on these failures.
    if (FAILED(profile->QueryInterface(IID_IWMProfileContent, content.putVoid()))) return E_INVALIDARG;
    WMProfileData data;
    HRESULT h = content->GetContent(&data);
    if (FAILED(h)) return h;
    *xml = profileToXml(data);
    return S_OK;
}

// Entry point for callers that have no object yet; profiles are then loaded through the manager it
// returns. The manager keeps no data of its own between calls.
HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
    if (!manager) return E_POINTER;
    auto* obj = new CWMProfileManager();
    return obj->nonDelegatingQueryInterface(IID_IWMProfileManager, reinterpret_cast<void**>(manager));
}
