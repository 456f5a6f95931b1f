/*
 * Turns failed HRESULTs into exceptions that keep the code beside its message text.
 */
#include "uKvExceptions.h"

EDirectShowException::EDirectShowException(HRESULT code) : std::runtime_error(hresultMessage(code)), ErrorCode(code) {}

HRESULT dsCheck(HRESULT code) {
    if (FAILED(code)) throw EDirectShowException(code);
    return code;
}
