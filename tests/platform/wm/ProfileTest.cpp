// Profiles: the three qualities that kavro-setup stores, stream removal, the video media type
// round trip of ReconfigStream, and broken profile texts.
#include <gtest/gtest.h>

#include "platform/wm/WMProfile.h"
#include "tools/kavro-setup/RecordingProfiles.h"

namespace {

// Leaves the verdict to the caller: a failed load gives a null pointer and its code through
// `result`, which lets the broken-text cases use this helper too. The profile outlives the
// manager, which is released on return.
ComPtr<IWMProfile> loadProfile(const std::string& xml, HRESULT* result = nullptr) {
    ComPtr<IWMProfileManager> manager;
    EXPECT_EQ(WMCreateProfileManager(manager.put()), S_OK);
    ComPtr<IWMProfile> profile;
    HRESULT h = manager->LoadProfileByData(xml.c_str(), profile.put());
    if (result) *result = h;
    return profile;
}

// Takes a fresh copy of one stream's data on each call, so calls before and after a change can be
// compared. `number` is the stream number, which starts at 1 here, not the index that GetStream
// takes.
WMStreamData streamOf(IWMProfile* profile, WORD number) {
    ComPtr<IWMStreamConfig> config;
    EXPECT_EQ(profile->GetStreamByNumber(number, config.put()), S_OK);
    ComPtr<IWMProfileContent> content = config.as<IWMProfileContent>();
    WMProfileData one;
    EXPECT_EQ(content->GetContent(&one), S_OK);
    // The content of a single stream config holds that stream alone; at() throws if it is empty.
    return one.streams.at(0);
}

struct Expected {
    // 0 x 0 marks a profile that leaves the picture size to be filled in later.
    int width, height;
    // In units of 100 ns: 1000000 is 10 frames a second, 666666 about 15 and 400000 is 25.
    int64_t frameInterval;
    DWORD videoBps;
    // Also in 100 ns units, so 50000000 allows at most 5 s between key frames.
    int64_t keySpacing;
    // Bits per second, easily confused with the sample rate, as both are 16000 in the first row.
    DWORD audioBps;
    uint32_t sampleRate;
    uint16_t channels;
};

}  // namespace

TEST(WMProfile, StoredQualitiesParseWithTheirValues) {
    // Rows are matched to the installed profiles by position, so a change in their order or number
    // has to be made here too.
    const Expected expected[] = {
        {320, 240, 1000000, 112000, 100000000, 16000, 16000, 1},
        {0, 0, 666666, 480000, 80000000, 32000, 22050, 1},
        {0, 0, 400000, 1436000, 50000000, 64000, 44100, 2},
    };
    auto profiles = installedRecordingProfiles();
    ASSERT_EQ(profiles.size(), 3u);
    for (size_t i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(profiles[i].name.toStdString());
        // Starts as a failure, so a load that reports nothing cannot pass.
        HRESULT h = E_FAIL;
        ComPtr<IWMProfile> p = loadProfile(profiles[i].xml.toStdString(), &h);
        ASSERT_EQ(h, S_OK);
        std::string name;
        p->GetName(&name);
        EXPECT_EQ(name, profiles[i].name.toStdString());
        DWORD count = 0;
        p->GetStreamCount(&count);
        ASSERT_EQ(count, 2u);

        WMStreamData audio = streamOf(p.get(), 1);
        EXPECT_TRUE(audio.isAudio());
        EXPECT_EQ(audio.bitrate, expected[i].audioBps);
        EXPECT_EQ(audio.bufferWindowMs, 5000u);
        const WAVEFORMATEX* wf = audio.mediaType.waveFormat();
        ASSERT_NE(wf, nullptr);
        EXPECT_EQ(wf->wFormatTag, 0x161);
        EXPECT_EQ(wf->nSamplesPerSec, expected[i].sampleRate);
        EXPECT_EQ(wf->nChannels, expected[i].channels);
        // Counts the codec bytes that follow the structure, which sizeof(WAVEFORMATEX) does not
        // include.
        EXPECT_EQ(wf->cbSize, 10);

        WMStreamData video = streamOf(p.get(), 2);
        EXPECT_TRUE(video.isVideo());
        EXPECT_EQ(video.bitrate, expected[i].videoBps);
        EXPECT_EQ(video.maxKeyFrameSpacing, expected[i].keySpacing);
        EXPECT_EQ(video.mediaType.subtype, WMMEDIASUBTYPE_WMV2);
        const VIDEOINFOHEADER* vih = video.mediaType.videoInfo();
        ASSERT_NE(vih, nullptr);
        EXPECT_EQ(vih->bmiHeader.biWidth, expected[i].width);
        EXPECT_EQ(vih->bmiHeader.biHeight, expected[i].height);
        EXPECT_EQ(vih->AvgTimePerFrame, expected[i].frameInterval);
        // The format is named twice, by the subtype GUID above and by this four-character code,
        // and the two have to agree.
        EXPECT_EQ(vih->bmiHeader.biCompression, makeFourCC('W', 'M', 'V', '2'));
    }
}

TEST(WMProfile, RemoveStreamByNumberLeavesTheOther) {
    ComPtr<IWMProfile> p = loadProfile(installedRecordingProfiles()[1].xml.toStdString());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->RemoveStreamByNumber(1), S_OK);
    // Removal does not renumber: the video stream keeps number 2, so number 1 stays vacant.
    EXPECT_EQ(p->RemoveStreamByNumber(1), NS_E_NO_SUCH_STREAM);
    DWORD count = 0;
    p->GetStreamCount(&count);
    ASSERT_EQ(count, 1u);
    ComPtr<IWMStreamConfig> s;
    // Indexes do close up, which puts the video stream at 0 and makes index 1 invalid below.
    ASSERT_EQ(p->GetStream(0, s.put()), S_OK);
    GUID type{};
    s->GetStreamType(&type);
    EXPECT_EQ(type, MEDIATYPE_Video);
    EXPECT_EQ(p->GetStream(1, s.put()), NS_E_NO_SUCH_STREAM);
}

// The capture object's step for a 0 x 0 profile: take the video stream's media type, put the
// capture size in, store it back and reconfigure the stream.
TEST(WMProfile, ReconfigStreamTakesTheChangedVideoSize) {
    ComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(manager.put());
    ComPtr<IWMProfile> p = loadProfile(installedRecordingProfiles()[2].xml.toStdString());
    ASSERT_TRUE(p);
    ComPtr<IWMStreamConfig> config;
    // Index 1 is the stream with number 2, the one streamOf reads below.
    ASSERT_EQ(p->GetStream(1, config.put()), S_OK);
    // Another interface of the same object as `config`, so a type set here is what ReconfigStream
    // receives.
    ComPtr<IWMVideoMediaProps> props = config.as<IWMVideoMediaProps>();
    ASSERT_TRUE(props);
    CMediaType mt;
    ASSERT_EQ(props->GetMediaType(&mt), S_OK);
    VIDEOINFOHEADER* vih = mt.videoInfo();
    ASSERT_NE(vih, nullptr);
    // The rectangles carry the size as well as the bitmap header, so all three change together;
    // with left and top at 0, right and bottom equal the width and height.
    vih->rcSource = vih->rcTarget = RECT{0, 0, 640, 480};
    vih->bmiHeader.biWidth = 640;
    vih->bmiHeader.biHeight = 480;
    ASSERT_EQ(props->SetMediaType(&mt), S_OK);

    // Before ReconfigStream the profile is unchanged (the config is a copy).
    EXPECT_EQ(streamOf(p.get(), 2).mediaType.videoInfo()->bmiHeader.biWidth, 0);
    ASSERT_EQ(p->ReconfigStream(config.get()), S_OK);
    EXPECT_EQ(streamOf(p.get(), 2).mediaType.videoInfo()->bmiHeader.biWidth, 640);

    // And it survives a save and a reload.
    std::string xml;
    // Saved after ReconfigStream, so the text must hold 640 x 480, not the 0 x 0 it was loaded
    // with.
    ASSERT_EQ(manager->SaveProfile(p.get(), &xml), S_OK);
    ComPtr<IWMProfile> again = loadProfile(xml);
    ASSERT_TRUE(again);
    WMStreamData v = streamOf(again.get(), 2);
    EXPECT_EQ(v.mediaType.videoInfo()->bmiHeader.biHeight, 480);
    EXPECT_EQ(v.mediaType.videoInfo()->rcTarget.right, 640);
    // The audio stream must come through the video change and the reload untouched.
    EXPECT_EQ(streamOf(again.get(), 1).mediaType, streamOf(p.get(), 1).mediaType);

    // An audio type is refused for the video stream.
    CMediaType audio = makePcmAudioType(44100, 1, 16);
    EXPECT_EQ(props->SetMediaType(&audio), E_INVALIDARG);
}

TEST(WMProfile, BrokenTextsAreRefusedWithAReason) {
    const std::string good = installedRecordingProfiles()[0].xml.toStdString();
    std::string cutVideoHeader = good;
    // Cuts from the opening tag through the closing one, whose length is the 18 added. All three
    // searches run before erase alters the text.
    cutVideoHeader.erase(cutVideoHeader.find("<videoinfoheader"),
                         cutVideoHeader.find("</videoinfoheader>") + 18 - cutVideoHeader.find("<videoinfoheader"));
    std::string duplicate = good;
    // Both texts are 16 characters long; the video stream now claims the audio stream's number.
    duplicate.replace(duplicate.find("streamnumber=\"2\""), 16, "streamnumber=\"1\"");
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"empty", ""},
        {"not XML", "Brak określonego profilu."},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"other root", "<notaprofile/>"},
        {"stream without number",
         "<profile><streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\"/></profile>"},
        {"unknown major type",
         "<profile><streamconfig majortype=\"{00000000-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\"/></profile>"},
        {"video without header", cutVideoHeader},
        {"stream number twice", duplicate},
        {"letters in a number",
         "<profile><streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"x\"/></profile>"},
    };
    // Each text takes both routes: the parser itself, which also has to give a reason, and the
    // manager, which passes on only the code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WMProfileData data;
        std::string reason;
        EXPECT_EQ(parseProfileXml(c.xml, &data, &reason), NS_E_INVALID_PROFILE);
        EXPECT_FALSE(reason.empty());
        // Starts as success, so the manager must really report the error.
        HRESULT h = S_OK;
        EXPECT_FALSE(loadProfile(c.xml, &h));
        EXPECT_EQ(h, NS_E_INVALID_PROFILE);
    }
}
