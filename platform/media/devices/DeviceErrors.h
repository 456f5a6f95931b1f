// The HRESULT a failed kernel or sound-library call of a capture device stands for.
#pragma once

#include "platform/com/HResult.h"

// `error` is a positive errno value (or a negative one, as ALSA returns them).
//   EBUSY             -> HRESULT_DEVICE_BUSY (another program holds the device)
//   ENODEV, ENXIO,
//   ESHUTDOWN, EBADFD -> HRESULT_DEVICE_NOT_CONNECTED (unplugged while open)
//   ENOENT            -> HRESULT_FILE_NOT_FOUND
//   EACCES, EPERM     -> E_ACCESSDENIED
//   EINVAL, ERANGE    -> E_INVALIDARG
//   ENOTTY            -> E_NOTIMPL (the driver does not offer the call)
//   ENOMEM            -> E_OUTOFMEMORY
//   anything else     -> E_FAIL
HRESULT hresultFromErrno(int error);
