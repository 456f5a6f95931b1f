// The stock clip: long enough for a 60 s filler segment, readable by ffprobe and by our header
// reader, dark with light lettering in the middle.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "WmTestSupport.h"
#include "platform/wm/MetadataEditor.h"
#include "platform/wm/NoRecordingClip.h"
#include "tests/support/TestFolders.h"

TEST(NoRecordingClip, LastsOverAMinuteAndShowsLightTextOnDark) {
    TestFolders folders;
    const std::string clip = folders.root() + "/Norecordbg.wmv";
    ASSERT_EQ(writeNoRecordingClip(clip), S_OK);

    QJsonObject probe = probeFile(clip);
    QJsonObject v = probeStream(probe, "video");
    EXPECT_EQ(v.value("codec_name").toString(), "wmv2");
    EXPECT_EQ(v.value("width").toInt(), 320);
    EXPECT_GE(probe.value("format").toObject().value("duration").toString().toDouble(), 60.0);

    ComPtr<IWMMetadataEditor> editor;
    WMCreateEditor(editor.put());
    ASSERT_EQ(editor->Open(clip.c_str()), S_OK);
    uint64_t duration = 0;
    WORD stream = 0, length = 8;
    WMT_ATTR_DATATYPE type{};
    ASSERT_EQ(editor.as<IWMHeaderInfo>()->GetAttributeByName(&stream, "Duration", &type,
                                                             reinterpret_cast<BYTE*>(&duration), &length),
              S_OK);
    EXPECT_GE(duration, 600000000u);

    // One decoded frame in grey levels: the rows through the middle carry light text, the corners are dark.
    std::string gray = runCommand("timeout 20 ffmpeg -v error -ss 30 -i " + shellQuote(clip) +
                                  " -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
    ASSERT_EQ(gray.size(), 320u * 240u);
    int light = 0;
    for (int y = 110; y < 130; ++y)
        for (int x = 0; x < 320; ++x) light += uint8_t(gray[size_t(y) * 320 + size_t(x)]) > 150;
    EXPECT_GT(light, 300);
    EXPECT_LT(uint8_t(gray[0]), 70);
    EXPECT_LT(uint8_t(gray[239 * 320 + 319]), 70);
}

TEST(NoRecordingClip, UnwritableFolderIsAnError) {
    EXPECT_EQ(writeNoRecordingClip("/nonexistent-kavro-folder/Norecordbg.wmv"), HRESULT_PATH_NOT_FOUND);
    EXPECT_EQ(writeNoRecordingClip("/tmp/x.wmv", 0), E_INVALIDARG);
}
