// HRESULT: the result code of every COM-style call. Negative = failure.
#pragma once

#include <cstdint>
#include <string>

using HRESULT = int32_t;
using ULONG = uint32_t;

// Failure codes have the top bit set and do not fit a positive int32_t, so the cast keeps the bits
// and lets the value turn negative: 0x80004005 becomes -2147467259. Being constexpr, it lets the
// constants below be used in case labels and other constant expressions.
constexpr HRESULT hr(uint32_t code) { return static_cast<HRESULT>(code); }
// Tests the sign only, so S_FALSE and the VFW_S_ codes count as success too. Code that needs the
// plain result must compare with S_OK, as modifyHive in Registry.cpp does before it writes.
constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
// The exact opposite of SUCCEEDED: for any code one of the two holds, and zero is not a failure.
constexpr bool FAILED(HRESULT h) { return h < 0; }

inline constexpr HRESULT S_OK = 0;
// A success with a reservation. The registry's change callbacks return it when nothing changed,
// deleteKey passes it on for a key that was not there, and createKey turns it into S_OK.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_ABORT = hr(0x80004004);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
// Codes that begin with 0x8007 carry a Win32 error number in their low 16 bits: here 5, access
// denied.
inline constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
inline constexpr HRESULT E_HANDLE = hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);
inline constexpr HRESULT HRESULT_FILE_NOT_FOUND = hr(0x80070002);
inline constexpr HRESULT HRESULT_PATH_NOT_FOUND = hr(0x80070003);
// The module loader also returns this for a path that is not a regular file, and for one that
// cannot be resolved for another reason than being absent.
inline constexpr HRESULT HRESULT_BAD_EXE_FORMAT = hr(0x800700C1);
// The module itself was loaded and stays loaded; only the requested export was not found in it.
inline constexpr HRESULT HRESULT_PROC_NOT_FOUND = hr(0x8007007F);
// A device in use by another program (ERROR_BUSY) / a device that was unplugged (ERROR_DEVICE_NOT_CONNECTED).
inline constexpr HRESULT HRESULT_DEVICE_BUSY = hr(0x800700AA);
// The low 16 bits are 0x48F, which is Win32 error 1167.
inline constexpr HRESULT HRESULT_DEVICE_NOT_CONNECTED = hr(0x8007048F);
// Not only for an absent module file: the loader also uses it when the file exists but a library
// it depends on is missing.
inline constexpr HRESULT HRESULT_MOD_NOT_FOUND = hr(0x8007007E);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150);
// Covers each way a registry change can fail to be stored: the folder cannot be made, the lock
// file cannot be locked, or the new file cannot be put in place.
inline constexpr HRESULT REGDB_E_WRITEREGDB = hr(0x80040151);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hr(0x800401F0);
// Has the same value as VFW_E_INVALIDSUBTYPE, so the two cannot be told apart at run time and
// cannot both be case labels of one switch.
inline constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201);
inline constexpr HRESULT MK_E_NOOBJECT = hr(0x800401E5);
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = hr(0x80070490);
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = hr(0x80070492);

// Media framework codes (same values as the platform they stand in for).
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = hr(0x00040103);
// Not negative, so SUCCEEDED accepts it although the state change is still under way; a caller
// that needs the final state has to compare with this code.
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = hr(0x00040237);
// Also a success by its sign: the filter is active but has no data to deliver.
inline constexpr HRESULT VFW_S_CANT_CUE = hr(0x00040268);
// Codes that begin with 0x8004 belong to the interface that returns them, so one number may mean
// different things from different interfaces.
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = hr(0x80040200);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE = hr(0x80040201);
inline constexpr HRESULT VFW_E_NEED_OWNER = hr(0x80040202);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = hr(0x80040203);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = hr(0x80040204);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE = hr(0x80040205);
inline constexpr HRESULT VFW_E_NO_TYPES = hr(0x80040206);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = hr(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = hr(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = hr(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = hr(0x8004020A);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = hr(0x8004020B);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = hr(0x8004020C);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = hr(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN = hr(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = hr(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = hr(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = hr(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = hr(0x80040212);
inline constexpr HRESULT VFW_E_NO_CLOCK = hr(0x80040213);
inline constexpr HRESULT VFW_E_NO_SINK = hr(0x80040214);
inline constexpr HRESULT VFW_E_NO_INTERFACE = hr(0x80040215);
inline constexpr HRESULT VFW_E_NOT_FOUND = hr(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = hr(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = hr(0x80040218);
inline constexpr HRESULT VFW_E_CHANGING_FORMAT = hr(0x80040219);
inline constexpr HRESULT VFW_E_NO_COLOR_KEY_SET = hr(0x8004021A);
inline constexpr HRESULT VFW_E_NOT_OVERLAY_CONNECTION = hr(0x8004021B);
inline constexpr HRESULT VFW_E_NOT_SAMPLE_CONNECTION = hr(0x8004021C);
inline constexpr HRESULT VFW_E_PALETTE_SET = hr(0x8004021D);
inline constexpr HRESULT VFW_E_COLOR_KEY_SET = hr(0x8004021E);
inline constexpr HRESULT VFW_E_NO_COLOR_KEY_FOUND = hr(0x8004021F);
inline constexpr HRESULT VFW_E_NO_PALETTE_AVAILABLE = hr(0x80040220);
inline constexpr HRESULT VFW_E_NO_DISPLAY_PALETTE = hr(0x80040221);
inline constexpr HRESULT VFW_E_TOO_MANY_COLORS = hr(0x80040222);
inline constexpr HRESULT VFW_E_STATE_CHANGED = hr(0x80040223);
inline constexpr HRESULT VFW_E_NOT_STOPPED = hr(0x80040224);
inline constexpr HRESULT VFW_E_NOT_PAUSED = hr(0x80040225);
inline constexpr HRESULT VFW_E_NOT_RUNNING = hr(0x80040226);
inline constexpr HRESULT VFW_E_WRONG_STATE = hr(0x80040227);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = hr(0x80040228);
inline constexpr HRESULT VFW_E_INVALID_RECT = hr(0x80040229);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = hr(0x8004022A);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = hr(0x8004022B);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = hr(0x8004022C);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = hr(0x8004022D);
inline constexpr HRESULT VFW_E_TIMEOUT = hr(0x8004022E);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = hr(0x8004022F);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = hr(0x80040230);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH = hr(0x80040231);
inline constexpr HRESULT VFW_E_NOT_ALLOWED_TO_SAVE = hr(0x80040232);
inline constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = hr(0x80040233);
inline constexpr HRESULT VFW_E_ALREADY_CANCELLED = hr(0x80040234);
inline constexpr HRESULT VFW_E_CORRUPT_GRAPH_FILE = hr(0x80040235);
inline constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = hr(0x80040236);
// The step from 0x236 to 0x238 leaves out 0x237, whose low digits the success code
// VFW_S_STATE_INTERMEDIATE uses.
inline constexpr HRESULT VFW_E_NO_MODEX_AVAILABLE = hr(0x80040238);
inline constexpr HRESULT VFW_E_NO_ADVISE_SET = hr(0x80040239);
inline constexpr HRESULT VFW_E_NO_FULLSCREEN = hr(0x8004023A);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = hr(0x80040240);
inline constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = hr(0x80040241);
inline constexpr HRESULT VFW_E_FILE_TOO_SHORT = hr(0x80040243);
inline constexpr HRESULT VFW_E_INVALID_FILE_VERSION = hr(0x80040244);
inline constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = hr(0x80040264);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = hr(0x80040265);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = hr(0x80040272);
// From here the values no longer rise in order, so check a new code against the whole list.
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = hr(0x8004025F);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = hr(0x80040262);
inline constexpr HRESULT VFW_E_BAD_VIDEOCX = hr(0x8004027E);
inline constexpr HRESULT VFW_E_CODECAPI_NO_DEVICE = hr(0x800402A6);

// Windows Media writer code for a video device that was reset (restarts the recording).
inline constexpr HRESULT NS_E_VIDEO_DEVICE_RESET = hr(0xC00D002E);

// The system's text for a code, as an error message shows it (Polish, ending in a full stop).
// Unknown codes get a generic text that still names the code.
std::string hresultText(HRESULT code);

// hresultText(code) followed by " ($%x)." as the capture engine's error messages end.
std::string hresultMessage(HRESULT code);
