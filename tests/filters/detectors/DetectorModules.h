// Test support for the detector modules: a fixture that registers the two built module files in
// a temporary machine hive (as the installer does with kavro-regsvr) so that the filters are
// created by class id through the module loader, and small helpers around the filters.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/KavroCCTVConsts.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/MediaType.h"
#include "tests/support/TestFolders.h"

class DetectorModules : public ::testing::Test {
public:
    // A new filter of the class, created through the registered module.
    static ComPtr<IBaseFilter> createFilter(REFCLSID clsid);
    static ComPtr<IPin> pin(IBaseFilter* filter, const char* name);

protected:
    void SetUp() override;

    TestFolders folders_;
};

// Frames and buffers made by the tests.
namespace testframes {

// A frame of the video type's image size (biSizeImage), every byte `value`.
std::vector<BYTE> uniform(const CMediaType& type, BYTE value);
// Media time in 100-ns units of `ms` milliseconds.
constexpr REFERENCE_TIME ms(int64_t milliseconds) { return milliseconds * 10000; }

}  // namespace testframes
