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
// An I420 video type of w x h (even): biBitCount 12, the I420 FOURCC, biSizeImage w*h*3/2.
CMediaType i420(int32_t width, int32_t height);
// An I420 frame of the type with a pattern of its own for each `seed`: smooth colours, as a
// camera's picture (libyuv from an RGB picture), with a square of another colour at (x, y).
std::vector<BYTE> i420Pattern(const CMediaType& type, int seed, int x = 0, int y = 0);
// The I420 frame of `type` as a bottom-up 24-bit bitmap (libyuv, rows padded to 4 bytes with 0).
std::vector<BYTE> i420ToRgb24(const CMediaType& type, const std::vector<BYTE>& frame);
// The bottom-up 24-bit bitmap of the picture of `type` as an I420 frame (libyuv).
std::vector<BYTE> rgb24ToI420(const CMediaType& type, const std::vector<BYTE>& bitmap);
// The RGB24 video type of the picture of an I420 type.
CMediaType rgb24Of(const CMediaType& i420Type);
// Media time in 100-ns units of `ms` milliseconds.
constexpr REFERENCE_TIME ms(int64_t milliseconds) { return milliseconds * 10000; }

}  // namespace testframes
