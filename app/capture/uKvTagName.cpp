/*
 * Turns a filter class or device category into its graph name by a linear search of a fixed table,
 * joining the common prefix to the label found.
 */
#include "uKvTagName.h"

#include <utility>

#include "common/KavroCCTVConsts.h"
#include "platform/media/MediaTypes.h"

std::string TagName(const GUID& id) {
    // Labels containing the removal mark decide what ClearGraph drops, so changing that part of a
    // label changes behaviour.
    static const std::pair<GUID, const char*> kTags[] = {
        {CLSID_VideoCompressorCategory, "VC"},
        {CLSID_AudioCompressorCategory, "AC"},
        {CLSID_FileWriter, "FW"},
        {CLSID_Colour, "COLOUR"},
        {CLSID_OverlayMixer, "OVERLAY"},
        {CLSID_VideoInputDeviceCategory, "VS"},
        {CLSID_AudioInputDeviceCategory, "AS"},
        {CLSID_AVIDec, "AVI_DECOMPR"},
        {CLSID_VideoRenderer, "RENDERER"},
        {CLSID_WMAsfWriter, "WMVWriter"},
        {CLSID_MjpegDec, "MJPEGDec"},
        {CLSID_SmartTee, "SmartTee(REMOVE)"},
        {CLSID_InfTee, "InfTee(REMOVE)"},
        {CLSID_KavroCCTVVF, "KvCCTTVVF"},
        {CLSID_KavroCCTVAF, "KvCCTTVAF"},
    };
    for (const auto& [guid, tag] : kTags)
        if (guid == id) return std::string(kTagPrefix) + tag;
    // The identifier is part of the name, which keeps unlisted classes distinguishable.
    return std::string(kTagPrefix) + "UNK" + guidToString(id);
}
