/*
 * Maps errno values of either sign to the few HRESULTs that callers tell apart.
 */
#include "DeviceErrors.h"

#include <cerrno>
#include <cstdlib>

HRESULT hresultFromErrno(int error) {
    // ALSA returns -EBUSY where a kernel call leaves EBUSY in errno; dropping the sign lets both
    // reach the same case.
    switch (std::abs(error)) {
        case 0:
            return S_OK;
        case EBUSY:
            return HRESULT_DEVICE_BUSY;
        case ENODEV:
        case ENXIO:
        case ESHUTDOWN:
        case EBADFD:
            return HRESULT_DEVICE_NOT_CONNECTED;
        case ENOENT:
            return HRESULT_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return E_ACCESSDENIED;
        case EINVAL:
        case ERANGE:
            return E_INVALIDARG;
        case ENOTTY:
            return E_NOTIMPL;
        case ENOMEM:
            return E_OUTOFMEMORY;
        default:
            return E_FAIL;
    }
}
