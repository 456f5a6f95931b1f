/*
 * Translates between AnalogVideo_* bits and V4L2 standard bits through one table, and answers the
 * decoder calls with ioctls on the node. Setting goes from analog to V4L2 and is then narrowed to
 * what the node lists; reading goes back through a wider set of bits. Device errors are returned
 * as HRESULTs.
 */
#include "V4l2Standards.h"

#include <linux/videodev2.h>

#include <iterator>

#include "DeviceErrors.h"

namespace {

struct StandardPair {
    long analog;
    uint64_t v4l2;   // what is set for the analog value
    // A superset of `v4l2`: a device that reports NTSC_M_KR reads as AnalogVideo_NTSC_M, while
    // setting that value asks for V4L2_STD_NTSC_M alone.
    uint64_t alike;  // V4L2 bits read back as the analog value
};

const StandardPair kStandards[] = {
    {AnalogVideo_NTSC_M, V4L2_STD_NTSC_M, V4L2_STD_NTSC_M | V4L2_STD_NTSC_M_KR},
    {AnalogVideo_NTSC_M_J, V4L2_STD_NTSC_M_JP, V4L2_STD_NTSC_M_JP},
    {AnalogVideo_NTSC_433, V4L2_STD_NTSC_443, V4L2_STD_NTSC_443},
    {AnalogVideo_PAL_B, V4L2_STD_PAL_B, V4L2_STD_PAL_B | V4L2_STD_PAL_B1},
    {AnalogVideo_PAL_D, V4L2_STD_PAL_D, V4L2_STD_PAL_D | V4L2_STD_PAL_D1},
    {AnalogVideo_PAL_G, V4L2_STD_PAL_G, V4L2_STD_PAL_G},
    {AnalogVideo_PAL_H, V4L2_STD_PAL_H, V4L2_STD_PAL_H},
    {AnalogVideo_PAL_I, V4L2_STD_PAL_I, V4L2_STD_PAL_I},
    {AnalogVideo_PAL_M, V4L2_STD_PAL_M, V4L2_STD_PAL_M},
    {AnalogVideo_PAL_N, V4L2_STD_PAL_N, V4L2_STD_PAL_N},
    {AnalogVideo_PAL_60, V4L2_STD_PAL_60, V4L2_STD_PAL_60},
    {AnalogVideo_SECAM_B, V4L2_STD_SECAM_B, V4L2_STD_SECAM_B},
    {AnalogVideo_SECAM_D, V4L2_STD_SECAM_D, V4L2_STD_SECAM_D},
    {AnalogVideo_SECAM_G, V4L2_STD_SECAM_G, V4L2_STD_SECAM_G},
    {AnalogVideo_SECAM_H, V4L2_STD_SECAM_H, V4L2_STD_SECAM_H},
    {AnalogVideo_SECAM_K, V4L2_STD_SECAM_K, V4L2_STD_SECAM_K},
    {AnalogVideo_SECAM_K1, V4L2_STD_SECAM_K1, V4L2_STD_SECAM_K1},
    {AnalogVideo_SECAM_L, V4L2_STD_SECAM_L, V4L2_STD_SECAM_L},
    {AnalogVideo_SECAM_L1, V4L2_STD_SECAM_LC, V4L2_STD_SECAM_LC},
    {AnalogVideo_PAL_N_COMBO, V4L2_STD_PAL_Nc, V4L2_STD_PAL_Nc},
};

}  // namespace

uint64_t v4l2StandardOf(long standards) {
    if (standards <= 0) return 0;
    uint64_t out = 0;
    long known = 0;
    for (const auto& s : kStandards)
        if (standards & s.analog) {
            out |= s.v4l2;
            known |= s.analog;
        }
    // All or nothing: one bit without a table row leaves `known` short of `standards`, and the
    // valid bits beside it are dropped too.
    return known == standards ? out : 0;
}

long analogStandardOf(uint64_t v4l2Standard) {
    long out = 0;
    for (const auto& s : kStandards)
        if (v4l2Standard & s.alike) out |= s.analog;
    return out;
}

uint64_t V4l2Standards::available() {
    uint64_t all = 0;
    // The driver numbers its standards from 0 and fails past the last one, which ends the loop. A
    // node without standards fails at index 0, so the result is 0.
    for (uint32_t i = 0;; ++i) {
        v4l2_standard s{};
        s.index = i;
        if (device_.ioctl(VIDIOC_ENUMSTD, &s) != 0) break;
        all |= s.id;
    }
    return all;
}

bool V4l2Standards::supported() { return available() != 0; }

HRESULT V4l2Standards::get_AvailableTVFormats(long* standards) {
    if (!standards) return E_POINTER;
    *standards = analogStandardOf(available());
    return S_OK;
}

HRESULT V4l2Standards::put_TVFormat(long standard) {
    const uint64_t wanted = v4l2StandardOf(standard);
    if (wanted == 0) return E_INVALIDARG;
    // A combination needs just one standard in common with the node: PAL_B with NTSC_M on a node
    // that lists only PAL_B sets PAL_B and succeeds.
    const uint64_t usable = wanted & available();
    if (usable == 0) return E_INVALIDARG;
    v4l2_std_id id = usable;
    if (const int r = device_.ioctl(VIDIOC_S_STD, &id); r != 0) return hresultFromErrno(r);
    return S_OK;
}

HRESULT V4l2Standards::get_TVFormat(long* standard) {
    if (!standard) return E_POINTER;
    *standard = 0;
    v4l2_std_id id = 0;
    if (const int r = device_.ioctl(VIDIOC_G_STD, &id); r != 0) return hresultFromErrno(r);
    *standard = analogStandardOf(id);
    return S_OK;
}

HRESULT V4l2Standards::get_HorizontalLocked(long* locked) {
    if (!locked) return E_POINTER;
    int index = 0;
    // Lock status is reported per input, so the current input's index has to be read before its
    // description. A missing signal counts as unlocked as well.
    if (const int r = device_.ioctl(VIDIOC_G_INPUT, &index); r != 0) return hresultFromErrno(r);
    v4l2_input in{};
    in.index = uint32_t(index);
    if (const int r = device_.ioctl(VIDIOC_ENUMINPUT, &in); r != 0) return hresultFromErrno(r);
    *locked = (in.status & (V4L2_IN_ST_NO_H_LOCK | V4L2_IN_ST_NO_SIGNAL)) ? 0 : 1;
    return S_OK;
}

HRESULT V4l2Standards::get_NumberOfLines(long* lines) {
    if (!lines) return E_POINTER;
    // The line count follows the standard's bits and not its colour system: PAL_M and PAL_60 give
    // 525 like NTSC. A set with no 525-line bit gives 625.
    v4l2_std_id id = 0;
    if (const int r = device_.ioctl(VIDIOC_G_STD, &id); r != 0) return hresultFromErrno(r);
    *lines = (id & V4L2_STD_525_60) ? 525 : 625;
    return S_OK;
}
