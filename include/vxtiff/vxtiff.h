/* vxtiff: the TIFF file-format module of the imaging toolkit.
 *
 * The host calls six exports, each with one pointer to a request record that
 * the host owns. Records are packed (no alignment gaps). Words that carry a host
 * reference (userData, callbackParam, firstParam, secondParam, userParam1,
 * userParam2) are pointer-sized, so that a 64-bit host can pass pointers; on a
 * 32-bit build every record is laid out word for word as the toolkit expects.
 */
#ifndef VXTIFF_VXTIFF_H
#define VXTIFF_VXTIFF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One calling convention for the exports and for every host callback, the
 * same on both platforms: the C convention (cdecl on 32-bit Windows). */
#if defined(_WIN32)
#define VXAPI __cdecl
#else
#define VXAPI
#endif

#if defined(_WIN32)
#if defined(VXTIFF_BUILDING)
#define VXTIFF_EXPORT __declspec(dllexport)
#elif defined(VXTIFF_NO_DLLIMPORT)
/* Plain declarations: the calls link against the import library's stubs and
 * against a static copy of the module alike. */
#define VXTIFF_EXPORT
#else
#define VXTIFF_EXPORT __declspec(dllimport)
#endif
#else
#define VXTIFF_EXPORT __attribute__((visibility("default")))
#endif

/* A host reference passed through unchanged (a 32-bit word on 32-bit builds). */
typedef uintptr_t VxHostParam;
/* A palette made by kernelCreatePalette. */
typedef void* VxPalette;

/* ---- Format identifiers ------------------------------------------------ *
 * Pages of compressions that have no identifier of their own (JPEG, 7;
 * Deflate, 8 and 32946; old-style JPEG, 6, only where JPEGInterchangeFormat
 * holds a whole JPEG stream, "Old-style JPEG") are described with the
 * identifier of the uncompressed family:
 * FMT_TIF, FMT_TIF_CMYK or FMT_TIF_YCC, and FMT_TIF_EXIF or FMT_TIF_EXIF_YCC
 * with an ExifIFD entry; FileInfoRecord.compressionName names the real
 * compression. They are loaded, never written.
 * Pages of samples of 9 to 32 bits, or of floating-point samples, keep the
 * identifier of their compression and photometric; they are delivered at 8
 * bits a sample, and FileInfoRecord.bitsPerPixel is that depth (8, 24, 32).
 * Palette pages of 16-bit indices keep their identifier too and are
 * delivered as 24-bit RGB through their whole ColorMap (bitsPerPixel 24). */
enum {
    FMT_TIF = 3,
    FMT_TIF_LZW = 17,
    FMT_CCITT = 25,
    FMT_CCITT_G3_1D = 27,
    FMT_CCITT_G3_2D = 28,
    FMT_CCITT_G4 = 29,
    FMT_TIF_CMYK = 85,
    FMT_TIF_LZW_CMYK = 86,
    FMT_TIF_PACKBITS = 87,
    FMT_TIF_PACKBITS_CMYK = 88,
    FMT_TIF_YCC = 93,
    FMT_TIF_LZW_YCC = 94,
    FMT_TIF_PACKBITS_YCC = 95,
    FMT_TIF_EXIF = 96,
    FMT_TIF_EXIF_YCC = 97
};

/* ---- Result codes ------------------------------------------------------ */
enum {
    VX_SUCCESS = 1,
    VX_NO = 0,                     /* not a supported TIFF, not present */
    VX_ERR_NO_MEMORY = -1,
    VX_ERR_SEEK = -4,
    VX_ERR_WRITE = -5,
    VX_ERR_READ = -7,
    VX_ERR_NO_FILE_NAME = -8,
    VX_ERR_NOT_TIFF = -9,
    VX_ERR_OPEN = -10,
    /* YCbCrSubSampling: a horizontal factor other than 1, 2 or 4, or 2 with a
     * vertical one other than 1, 2 or 4 */
    VX_ERR_SUBSAMPLING = -11,
    /* A layout not loaded: among others YCbCr blocks of 1 x 4 or 2 x 4.
     * YCbCr blocks of 1 x 1, 1 x 2, 2 x 2, 4 x 1, 4 x 2 and 4 x 4 load,
     * chunky and planar, beyond the 2 x 1 chunky blocks of the toolkit's own
     * pages. */
    VX_ERR_LAYOUT = -12,
    VX_ERR_PARAMETER = -13,
    VX_ERR_CREATE = -14,
    VX_ERR_COMPRESSION = -15,
    VX_ERR_BITS = -27,
    VX_ERR_NO_STAMP = -65,
    VX_ERR_LZW_STRING = -77,
    VX_ERR_FIELD_TYPE = -140
};

/* ---- Bounds on what a file can make the module do ----------------------
 * Whatever a file declares, every call ends, and what it allocates stays
 * near what the file holds:
 * - Directory chains: at most 65535 directories are followed; a chain that
 *   loops ends at the last directory before the loop; a walk that parses
 *   every directory stops after 2^22 entries in all.
 * - BigTIFF files (version 43) are read by fltInfo, fltLoad, fltGetTag,
 *   fltComment and fltGetStamp under the same bounds; their 8-byte offsets
 *   and counts at or beyond 2^31 lie outside the file, an 8-byte entry count
 *   above 32767 is no directory, and appending a page to one is refused
 *   (-12) before anything is written.
 * - A directory holds at most 32767 entries (a negative count is none), and
 *   its entries, strip and tile tables and values are read only when the
 *   file holds them: a table of a billion entries in a small file is not
 *   there (load: -9; tag and comment queries: -7). The ColorMap of a page
 *   of 16-bit indices (up to 65536 entries, 3 bytes each once read) is read
 *   only when the file holds it whole; a missing or cut map: -9.
 * - Row, band and buffer sizes are computed in 64 bits; above 0x7FFFFFF0
 *   bytes, or a bitmap the module sets up of 2^32 bytes or more: -1. A tile
 *   width of 0, or more than 65536 pixels beyond the page: -12.
 * - Buffers that grow with the page (a turned copy of the page, the planes
 *   of a planar page, a band of tiles, a strip of coded rows, one row) are
 *   made above 16 MiB only when the strip data inside the file could fill
 *   half their pixels (a turned copy: its padding too): strip bytes times 1
 *   (uncompressed), 64 (PackBits) or 4362 (LZW) bytes of stored pixels, or 8
 *   rows per byte (fax codings, at most 1,000,000 pixels wide).
 *   Otherwise -1, before the buffer is asked for.
 * - Rows that the file's data does not provide are delivered blank, and
 *   every decoder stops at the end of its strip's data, so that codes that
 *   never complete a row, empty strips and tiles cost no more than the rows
 *   delivered; the host may end such a page by returning other than 1.
 * - LZW: codes are at most 12 bits wide and the table stops at 4096
 *   entries (a table that fills without a clear is used as it stands); a
 *   decoded string longer than 4907 bytes ends the page with -77.
 * - Save: a page of more than 2^31 - 1 bytes: -13.
 */

/* ---- Option bits ------------------------------------------------------- */
enum {
    LOAD_KEEP_ORIENTATION = 0x400,   /* FileOptions.flags, on load and query */
    SAVE_FILL_ORDER_2 = 0x1,         /* FileOptions.flags, on save */
    SAVE_NO_SUBFILE_TYPE = 0x2,
    SAVE_GREY_WITHOUT_PALETTE = 0x40,
    SAVE_EXIF_SECOND_YCC = 0x200
};

/* SaveRequest.flags bits the module reads or sets. */
enum {
    SAVE_FLAG_APPEND = 0x4,
    SAVE_FLAG_24_TO_24 = 0x400,      /* set: bitmap of 24 bits saved at 24 */
    SAVE_FLAG_CONVERTING = 0x1000,   /* set: 16 bits, CMYK or YCbCr */
    SAVE_FLAG_2000 = 0x2000          /* cleared for the second EXIF page */
};

/* Row callback flags. */
enum {
    ROW_ALWAYS = 0x3,
    ROW_FIRST = 0x4,
    ROW_LAST = 0x8,
    ROW_COMPRESSED = 0x10
};

/* BitmapDescriptor.flags */
enum { BMP_INITIALIZED = 0x1 };

/* FileInfoRecord.flags */
enum { INFO_FAX = 0x40, INFO_GREYSCALE = 0x80, INFO_REORIENT = 0x100 };

#pragma pack(push, 1)

/* The options record embedded in the requests (five 32-bit words). */
typedef struct FileOptions {
    uint32_t hostWords[2];
    uint32_t flags;
    uint32_t hostWord;
    int32_t pageNumber;
} FileOptions;

/* The caller's bitmap. Words marked kernel belong to the kernel library. */
typedef struct BitmapDescriptor {
    uint32_t structSize;       /* kernel: sizeof the record, set by kernelInitBitmap */
    uint8_t* pixels;           /* kernel: pixel memory (kernelAllocBitmap) */
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint32_t bytesPerLine;
    uint32_t accessCount;      /* kernel: kernelAccessBitmap nesting */
    uint32_t flags;            /* BMP_INITIALIZED */
    int32_t colorCount;
    VxPalette paletteHandle;
    int32_t viewPerspective;
    int32_t colorOrder;
    uint32_t pixelBytes;       /* kernel: size of the pixel memory */
    uint32_t xResolution;
    uint32_t yResolution;
} BitmapDescriptor;

/* fltInfo */
typedef struct FileInfoRecord {
    int32_t format;
    uint32_t hostWords1[4];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint32_t hostWord2;
    int32_t imageSize;
    char compressionName[20];
    int32_t viewPerspective;
    int32_t colorOrder;
    int32_t pageNumber;
    uint32_t xResolution;
    uint32_t yResolution;
    uint32_t flags;
} FileInfoRecord;

typedef struct InfoRequest {
    uint32_t hostWord;
    int32_t fileHandle;
    FileInfoRecord* info;
    FileOptions options;
} InfoRequest;

/* fltGetTag */
typedef struct TagRequest {
    const char* fileName;
    uint16_t tag;
    uint16_t* typeOut;
    uint32_t* countOut;
    void* data;
    FileOptions options;
    uint32_t hostWords[2];
    int32_t format;
} TagRequest;

/* fltGetStamp */
typedef int32_t(VXAPI* StampInfoCallback)(VxHostParam firstParam, FileInfoRecord* info);
typedef int32_t(VXAPI* StampLoadCallback)(VxHostParam firstParam, VxHostParam secondParam,
                                          int32_t zero, int32_t one);
typedef struct StampRequest {
    VxHostParam firstParam;
    VxHostParam secondParam;
    uint32_t hostWords[2];
    StampInfoCallback infoCallback;
    uint32_t hostWord;
    FileOptions* options;
    StampLoadCallback loadCallback;
} StampRequest;

/* fltLoad */
typedef int32_t(VXAPI* RowCallback)(VxHostParam callbackParam, BitmapDescriptor* bitmap,
                                    uint8_t* rows, uint32_t rowFlags, int32_t firstRow,
                                    int32_t rowCount, VxHostParam userData);
typedef struct LoadRequest {
    const char* fileName;
    BitmapDescriptor* bitmap;
    RowCallback rowCallback;
    VxHostParam userData;
    FileOptions options;
    uint32_t hostWords[2];
    VxHostParam callbackParam;
} LoadRequest;

/* Comments: 68 indices (0-9 texts, 21-40 EXIF, 41-67 GPS). */
enum { COMMENT_COUNT = 68 };
typedef struct CommentTable {
    const void* values[COMMENT_COUNT];
    int32_t lengths[COMMENT_COUNT];
} CommentTable;

typedef struct CommentRequest {
    const char* fileName;
    uint32_t commentIndex;
    void* buffer;
    uint32_t bufferSize;
    int32_t pageNumber;
    int32_t format;
} CommentRequest;

/* fltSave */
typedef struct ExtraTag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    const void* data;
} ExtraTag;

typedef int32_t(VXAPI* SavePrepareCallback)(BitmapDescriptor* bitmap,
                                            BitmapDescriptor** convertedBitmap,
                                            int32_t bitsPerPixel, uint32_t* flags,
                                            uint8_t** rowBuffer, int32_t one,
                                            VxHostParam userParam1, VxHostParam userParam2,
                                            uint8_t** paletteBlock);
typedef void(VXAPI* SaveReleaseCallback)(BitmapDescriptor* bitmap,
                                         BitmapDescriptor** convertedBitmap, uint32_t* flags,
                                         uint8_t** rowBuffer, uint8_t** paletteBlock);
typedef int32_t(VXAPI* SaveRowCallback)(BitmapDescriptor* bitmap,
                                        BitmapDescriptor* convertedBitmap, uint8_t* destination,
                                        int32_t row, int32_t one, uint32_t flags,
                                        VxHostParam userParam1, VxHostParam userParam2,
                                        uint8_t* paletteBlock);

typedef struct SaveRequest {
    const char* fileName;
    BitmapDescriptor* bitmap;
    int32_t bitsPerPixel;
    int32_t format;
    uint32_t flags;
    VxHostParam userParam1;
    VxHostParam userParam2;
    FileOptions options;
    SavePrepareCallback prepareCallback;
    SaveReleaseCallback releaseCallback;
    SaveRowCallback rowCallback;
    CommentTable* comments;
    BitmapDescriptor* secondBitmap;
    ExtraTag* extraTag;
} SaveRequest;

#pragma pack(pop)

/* ---- Exports ----------------------------------------------------------- */
VXTIFF_EXPORT int32_t VXAPI fltInfo(InfoRequest* request);
VXTIFF_EXPORT int32_t VXAPI fltLoad(LoadRequest* request);
VXTIFF_EXPORT int32_t VXAPI fltSave(SaveRequest* request);
VXTIFF_EXPORT int32_t VXAPI fltComment(CommentRequest* request);
VXTIFF_EXPORT int32_t VXAPI fltGetTag(TagRequest* request);
VXTIFF_EXPORT int32_t VXAPI fltGetStamp(StampRequest* request);

#ifdef __cplusplus
}
#endif

#endif
