// Our own reader and writer of the ASF header object (the first object of every ASF file): the
// child objects are kept as they are, except File Properties (times, size, flags), Content
// Description (title, author, copyright, description, rating) and Extended Content Description
// (named, typed attributes), which are decoded and written back.
//
// Layout (all little-endian): header object = GUID, QWORD size, DWORD child count, BYTE 1,
// BYTE 2, then the children, each GUID + QWORD size (including these 24 bytes) + body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WMInterfaces.h"

KAVRO_DS_GUID(ASF_Header_Object, 0x75B22630, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
KAVRO_DS_GUID(ASF_Data_Object, 0x75B22636, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
KAVRO_DS_GUID(ASF_File_Properties_Object, 0x8CABDCA1, 0xA947, 0x11CF, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
KAVRO_DS_GUID(ASF_Stream_Properties_Object, 0xB7DC0791, 0xA9B7, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
KAVRO_DS_GUID(ASF_Content_Description_Object, 0x75B22633, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE,
              0x6C);
KAVRO_DS_GUID(ASF_Extended_Content_Description_Object, 0xD2D0A440, 0xE307, 0x11D2, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E,
              0xA8, 0x50);
KAVRO_DS_GUID(ASF_Padding_Object, 0x1806D474, 0xCADF, 0x4509, 0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8);
KAVRO_DS_GUID(ASF_Audio_Media, 0xF8699E40, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
KAVRO_DS_GUID(ASF_Video_Media, 0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);

inline constexpr size_t kAsfHeaderPrefix = 30;              // header object: GUID, size, count, 2 reserved
inline constexpr uint64_t kAsfMaxHeaderSize = 64ull << 20;  // larger headers are refused as broken
inline constexpr size_t kAsfObjectPrefix = 24;              // every object: GUID, QWORD size

// A string attribute that the file sink puts into every new recording only to keep room in the
// header: the metadata editor drops it and fills the room with a padding object, so that stamping
// a finished file rewrites its header in place. It is never shown as an attribute.
inline constexpr const char* kAsfHeaderReserveName = "Kavro/HeaderReserve";
inline constexpr size_t kAsfHeaderReserveChars = 160;

struct AsfObject {
    GUID id;
    std::vector<uint8_t> body;  // without the 24-byte object prefix
};

// An attribute as our interfaces carry it: strings in UTF-8 without a terminating zero, numbers
// little-endian (BOOL and DWORD 4 bytes, QWORD 8, WORD 2).
struct AsfAttribute {
    std::string name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    std::vector<uint8_t> value;
};

struct AsfHeader {
    uint64_t headerSize = 0;         // bytes of the header object as read
    std::vector<AsfObject> objects;  // every child, in file order (decoded ones included)

    // File Properties (present in every valid file).
    uint64_t fileSize = 0;      // bytes; 0 in a file cut short while being written
    uint64_t creationDate = 0;  // FILETIME, UTC
    uint64_t dataPackets = 0;
    uint64_t playDuration = 0;  // 100-ns units, includes the preroll
    uint64_t sendDuration = 0;
    uint64_t prerollMs = 0;
    uint32_t flags = 0;  // 1 broadcast, 2 seekable
    uint32_t minPacketSize = 0, maxPacketSize = 0;  // equal: the data packets' fixed size
    uint32_t maxBitrate = 0;
    bool hasAudio = false, hasVideo = false;

    // Content Description ("Title", "Author", "Copyright", "Description", "Rating").
    std::string contentFields[5];
    // Extended Content Description, in file order.
    std::vector<AsfAttribute> extended;

    // Play duration without the preroll, 100-ns units (what players show as the length).
    uint64_t duration() const {
        const uint64_t preroll = prerollMs * 10000;
        return playDuration > preroll ? playDuration - preroll : 0;
    }
};

// Names of the five Content Description fields, in their order in the object.
extern const char* const kAsfContentFieldNames[5];

// Decodes a header object given as bytes (starting with its GUID). NS_E_INVALID_ASF_FILE for
// anything that is not a well-formed header, NS_E_ASF_FILE_TRUNCATED when `size` ends before it does.
HRESULT parseAsfHeader(const uint8_t* data, size_t size, AsfHeader* header);

// Reads only the header object of a file. HRESULT_FILE_NOT_FOUND, E_ACCESSDENIED, plus the codes
// of parseAsfHeader.
HRESULT readAsfHeaderFile(const std::string& path, AsfHeader* header);

// Encodes the header object: the decoded objects are written from the fields (Content and
// Extended Content Description are added after File Properties when absent, dropped when empty),
// the others as they were. `fileSize` goes into File Properties.
std::vector<uint8_t> serializeAsfHeader(const AsfHeader& header, uint64_t fileSize);
