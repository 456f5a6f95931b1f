// Every code of the Windows-Media layer reads as a Polish sentence in the event log, not as the
// generic "Nieznany błąd".
#include <gtest/gtest.h>

#include "platform/com/HResult.h"
#include "platform/wm/WMInterfaces.h"

TEST(WmErrorText, EveryCodeOfTheLayerHasItsOwnText) {
    const HRESULT codes[] = {
        NS_E_INVALID_PROFILE,     NS_E_NO_SUCH_STREAM,      NS_E_INVALID_ASF_FILE, NS_E_ASF_FILE_TRUNCATED,
        NS_E_ATTRIBUTE_READ_ONLY, NS_E_ATTRIBUTE_NOT_FOUND, NS_E_SINK_NOT_OPEN,    NS_E_CODEC_NOT_AVAILABLE,
        NS_E_PORT_IN_USE,         NS_E_EDITOR_NOT_OPEN,     hr(0x80070070)};
    for (HRESULT code : codes) EXPECT_NE(hresultText(code), "Nieznany błąd") << std::hex << uint32_t(code);
}
