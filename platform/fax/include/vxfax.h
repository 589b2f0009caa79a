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

/* Widest row either coder accepts (coded and delivered widths alike). */
enum { FAX_MAX_WIDTH = 1000000 };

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

/* Decodes a whole page, reading its strips through file.
 *
 * Rows: always pixel rows (never ROW_COMPRESSED), one per sink call, in file
 * order (top row of the file first; the perspective bits of faxFlags only
 * describe the rows, they are not reordered here), in the target's 1-bit
 * format: target->bytesPerLine bytes, most significant bit first, holding the
 * pixels as the file stores them: coded black runs are 1 bits, coded white
 * runs 0 bits, with or without FAX_BLACK_IS_ZERO. (A BlackIsZero page shows
 * its coded colours reversed, as TIFF prescribes and as the page's grey
 * palette does.) FAX_BLACK_IS_ZERO ("white is stored as 1 bits") decides the
 * bits of the white the data does not code: the bits past the coded row
 * width or past page->width, and rows the strips do not hold are 0 bits
 * without the flag and 1 bits with it, so they show white either way.
 * The sink is called as
 * sink(callbackParam, target, row, flags, index, 1, sinkData) with flags
 * ROW_ALWAYS, plus ROW_FIRST for row 0 and ROW_LAST for row page->height - 1.
 * Exactly page->height rows are delivered unless the sink stops the page.
 *
 * Geometry: coded rows are strips->rowWidth pixels wide, delivered rows
 * page->width: wider coded rows are clipped, narrower ones padded with white.
 * Strips hold strips->rowsPerStrip rows (below 1 or above the height: the
 * whole page), the last may be short; each is coded on its own (the
 * reference row of a two-dimensional code is all white at each strip start).
 * The strip tables end at their first zero offset. A byte count reaching past
 * the end of the file is cut to what the file holds; FAX_LSB_FIRST reads each
 * byte least significant bit first (FillOrder 2).
 *
 * Codings: FAX_G3_1D: Modified Huffman rows, with EOLs (fill bits before them
 * or not, any number of EOLs in a row, RTC) or without EOLs, rows following
 * bit after bit or each starting on a byte boundary (found out per strip by
 * decoding both ways where they differ). FAX_G3_2D: every EOL is followed by
 * the tag bit (1: one-dimensional row, 0: two-dimensional), any K; a row
 * without EOL is read as one-dimensional. FAX_G4: two-dimensional rows without
 * EOLs; an EOFB ends the strip.
 *
 * Damage: an invalid code, an early EOL, runs beyond the row width, or data
 * that ends inside a row: the row is delivered white from where its codes
 * stop (a run that passes the width is dropped whole; the make-up codes of a
 * run cut short still count), except that an EOL or an extension code inside
 * a two-dimensional row carries the colour in progress to the row's end. A
 * row that breaks before its first code counts as not held. Group 3 then looks for the next EOL; Group 4 (which has none) ends
 * the strip. Rows a strip does not hold (missing, empty or unreadable strips,
 * data used up, after RTC or EOFB) are delivered as white filler.
 *
 * Results: 1 when every row was delivered; the first sink result other than
 * 1; VX_ERR_PARAMETER (-13) for a null page, strips, target or sink;
 * VX_ERR_COMPRESSION (-15) for an unknown coding; VX_ERR_LAYOUT (-12) for a
 * row width or page width outside 1..FAX_MAX_WIDTH, a height below 1, a
 * target that is not 1 bit deep or whose bytesPerLine is too short (or above
 * 16 MiB), or null strip tables (all checked before anything is allocated);
 * VX_ERR_NO_MEMORY (-1); VX_ERR_SEEK (-4) or VX_ERR_READ (-7) when the file
 * fails. request and one are not read. */
VXFAX_API int32_t VXAPI faxDecode(LoadRequest* request, int32_t file, FaxPageRecord* page,
                                  FaxStripLayout* strips, VxHostParam callbackParam,
                                  BitmapDescriptor* target, RowCallback sink, int32_t one,
                                  VxHostParam sinkData);

/* Codes the page of bitmap and writes it at the file's current position.
 *
 * Rows come from the host as the save driver fetches them:
 * request->prepareCallback(bitmap, &converted, 1, &request->flags,
 * &rowBuffer, 1, userParam1, userParam2, &paletteBlock) (a result of 0 or less
 * is returned), then request->rowCallback(bitmap, converted, rowBuffer, r, 1,
 * flags, userParam1, userParam2, paletteBlock) for r = 0 .. height - 1, or
 * height - 1 down to 0 when bitmap->viewPerspective is 2 (a result other than
 * 1 stops and is returned), and request->releaseCallback(bitmap, &converted,
 * &request->flags, &rowBuffer, &paletteBlock) exactly once whenever prepare
 * was called. Geometry is the bitmap's width and height (a converted bitmap
 * of another size is refused with VX_ERR_LAYOUT).
 *
 * Rows are 1-bit palette indices; when the red byte of palette entry 0
 * (paletteBlock byte 10) is 0, index 0 is black and the rows are inverted, so
 * that the coded page reads white = 0 (PhotometricInterpretation 0).
 *
 * mode FAX_G3_1D: an EOL before every row, no fill bits, RTC (six EOLs) at
 * the end. FAX_G3_2D: EOL and tag bit before every row, K = 4 (rows 0, 4, 8,
 * ... one-dimensional), RTC of six EOL + 1 at the end. FAX_G4: two-dimensional
 * rows, EOFB at the end. The last byte is padded with zero bits; lsbFirst = 1
 * writes each byte least significant bit first (FillOrder 2).
 *
 * Results: 1, with the number of bytes written in *byteCount; VX_ERR_PARAMETER
 * (-13) for null arguments or callbacks, an unknown mode, or a null row
 * buffer from prepare; VX_ERR_LAYOUT (-12) for a width outside
 * 1..FAX_MAX_WIDTH or a negative height; VX_ERR_NO_MEMORY (-1); VX_ERR_WRITE
 * (-5) when a write comes back short; or a callback result as above.
 * one, zero1 and zero2 are not read. */
VXFAX_API int32_t VXAPI faxEncode(SaveRequest* request, int32_t file, BitmapDescriptor* bitmap,
                                  int32_t one, int32_t mode, uint32_t flags,
                                  VxHostParam userParam1, VxHostParam userParam2,
                                  uint32_t* byteCount, int32_t lsbFirst, int32_t zero1,
                                  int32_t zero2);

#ifdef __cplusplus
}
#endif

#endif
