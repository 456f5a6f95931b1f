// The profile objects: CWMProfile (IWMProfile), CWMStreamConfig (IWMStreamConfig, IWMMediaProps,
// IWMVideoMediaProps) and CWMProfileManager (IWMProfileManager). Profiles are used by one thread
// at a time (the one that configures the writer), so they take no locks.
#pragma once

#include "WMProfileData.h"
#include "platform/com/ComPtr.h"

// Our own: the profile's content, for the writer that is configured with it.
KAVRO_WM_IID(IID_IWMProfileContent, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x07, 0x02);
struct IWMProfileContent : IUnknown {
    KAVRO_IID(IID_IWMProfileContent);
    virtual HRESULT GetContent(WMProfileData* content) = 0;  // a copy

protected:
    ~IWMProfileContent() = default;
};

class CWMStreamConfig : public CUnknown, public IWMStreamConfig, public IWMVideoMediaProps, public IWMProfileContent {
public:
    explicit CWMStreamConfig(WMStreamData data);
    static HRESULT Create(const WMStreamData& data, IWMStreamConfig** out);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetStreamType(GUID* type) override;
    HRESULT GetStreamNumber(WORD* number) override;
    HRESULT SetStreamNumber(WORD number) override;  // 1..63
    HRESULT GetStreamName(std::string* name) override;
    HRESULT SetStreamName(const char* name) override;
    HRESULT GetConnectionName(std::string* name) override;
    HRESULT SetConnectionName(const char* name) override;
    HRESULT GetBitrate(DWORD* bitsPerSecond) override;
    HRESULT SetBitrate(DWORD bitsPerSecond) override;
    HRESULT GetBufferWindow(DWORD* ms) override;
    HRESULT SetBufferWindow(DWORD ms) override;

    HRESULT GetType(GUID* type) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE* type) override;
    // The major type must stay; a video type needs a VIDEOINFOHEADER, an audio type a WAVEFORMATEX.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMaxKeyFrameSpacing(int64_t* spacing) override;
    HRESULT SetMaxKeyFrameSpacing(int64_t spacing) override;
    HRESULT GetQuality(DWORD* quality) override;
    HRESULT SetQuality(DWORD quality) override;

    // IWMProfileContent: a profile with this one stream.
    HRESULT GetContent(WMProfileData* content) override;

    const WMStreamData& data() const { return data_; }

private:
    WMStreamData data_;
};

class CWMProfile : public CUnknown, public IWMProfile, public IWMProfileContent {
public:
    explicit CWMProfile(WMProfileData data);
    static HRESULT Create(const WMProfileData& data, IWMProfile** out);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetVersion(DWORD* version) override;
    HRESULT GetName(std::string* name) override;
    HRESULT SetName(const char* name) override;
    HRESULT GetDescription(std::string* description) override;
    HRESULT SetDescription(const char* description) override;
    HRESULT GetStreamCount(DWORD* count) override;
    HRESULT GetStream(DWORD index, IWMStreamConfig** config) override;
    HRESULT GetStreamByNumber(WORD number, IWMStreamConfig** config) override;
    HRESULT RemoveStream(IWMStreamConfig* config) override;
    HRESULT RemoveStreamByNumber(WORD number) override;
    HRESULT ReconfigStream(IWMStreamConfig* config) override;

    HRESULT GetContent(WMProfileData* content) override;

private:
    WMProfileData data_;
};

class CWMProfileManager : public CUnknown, public IWMProfileManager {
public:
    CWMProfileManager() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT LoadProfileByData(const char* xml, IWMProfile** profile) override;
    HRESULT SaveProfile(IWMProfile* profile, std::string* xml) override;
};

// The runtime's creation functions.
HRESULT WMCreateProfileManager(IWMProfileManager** manager);
