/* vxfax: the toolkit's fax codec library (our stand-in): ITU-T T.4 and T.6
 * decoding and encoding of whole Group 3 and Group 4 pages. */
#ifndef VXFAX_H
#define VXFAX_H

#include <stdint.h>

#include "vxtiff/vxtiff.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(VXFAX_BUILDING)
#define VXFAX_API __declspec(dllexport)
#else
#define VXFAX_API __declspec(dllimport)
#endif
#else
#define VXFAX_API __attribute__((visibility("default")))
#endif

/* Coding modes. */
enum { FAX_G3_1D = 66, FAX_G3_2D = 67, FAX_G4 = 68 };

/* FaxPageRecord.faxFlags */
enum {
    FAX_TOP_DOWN = 0x1,        /* view perspective 0 */
    FAX_BLACK_IS_ZERO = 0x4,   /* store white as 1 bits */
    FAX_LSB_FIRST = 0x8,       /* FillOrder 2 */
    FAX_PERSPECTIVE_4 = 0x10,
    FAX_PERSPECTIVE_8 = 0x20
};

#pragma pack(push, 1)
typedef struct FaxPageRecord {
    int32_t coding;      /* FAX_G3_1D, FAX_G3_2D or FAX_G4 */
    int32_t width;
    int32_t height;
    int32_t one;         /* always 1 */
    int32_t xResolution;
    int32_t yResolution;
    int32_t zero;        /* always 0 */
    int32_t faxFlags;
} FaxPageRecord;

typedef struct FaxStripLayout {
    int32_t rowWidth;
    int32_t rowsPerStrip;
    uint32_t* stripOffsets;     /* stripCount + 1 entries, last 0 */
    uint32_t* stripByteCounts;  /* likewise */
} FaxStripLayout;
#pragma pack(pop)

/* Decodes a whole page, reading its strips through file; rows reach sink one
 * at a time, top row first, in the target bitmap's 1-bit format (or coded, with
 * ROW_COMPRESSED). Stops at the first sink result other than 1 and returns it;
 * 1 when every row was delivered. */
VXFAX_API int32_t VXAPI faxDecode(LoadRequest* request, int32_t file, FaxPageRecord* page,
                                  FaxStripLayout* strips, VxHostParam callbackParam,
                                  BitmapDescriptor* target, RowCallback sink, int32_t one,
                                  VxHostParam sinkData);

/* Codes the page of request->bitmap (rows obtained through the request's
 * prepare, row and release callbacks at 1 bit per pixel), writes the coded data
 * at the file's current position and stores its size in *byteCount. */
VXFAX_API int32_t VXAPI faxEncode(SaveRequest* request, int32_t file, BitmapDescriptor* bitmap,
                                  int32_t one, int32_t mode, uint32_t flags,
                                  VxHostParam userParam1, VxHostParam userParam2,
                                  uint32_t* byteCount, int32_t lsbFirst, int32_t zero1,
                                  int32_t zero2);

#ifdef __cplusplus
}
#endif

#endif
