#include "DetectorModules.h"

void DetectorModules::SetUp() {
    ASSERT_EQ(registerModule(KAVRO_VF_MODULE_PATH), S_OK) << lastModuleError();
    ASSERT_EQ(registerModule(KAVRO_AF_MODULE_PATH), S_OK) << lastModuleError();
}

ComPtr<IBaseFilter> DetectorModules::createFilter(REFCLSID clsid) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(createInstance(clsid, filter), S_OK);
    return filter;
}

ComPtr<IPin> DetectorModules::pin(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> p;
    EXPECT_EQ(filter->FindPin(name, p.put()), S_OK) << name;
    return p;
}

namespace testframes {

std::vector<BYTE> uniform(const CMediaType& type, BYTE value) {
    return std::vector<BYTE>(type.videoInfo()->bmiHeader.biSizeImage, value);
}

}  // namespace testframes
