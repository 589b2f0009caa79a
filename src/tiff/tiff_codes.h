// The TIFF codes the module reads, compares and writes, under one name each:
// tags, compressions, photometric interpretations, sample formats, planar
// configurations, fill orders and predictors.
#pragma once

#include <cstdint>

// Tags.
enum : uint16_t {
    TAG_SUBFILE_TYPE = 255,
    TAG_IMAGE_WIDTH = 256,
    TAG_IMAGE_LENGTH = 257,
    TAG_BITS_PER_SAMPLE = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_FILL_ORDER = 266,
    TAG_DOCUMENT_NAME = 269,
    TAG_IMAGE_DESCRIPTION = 270,
    TAG_MAKE = 271,
    TAG_MODEL = 272,
    TAG_STRIP_OFFSETS = 273,
    TAG_ORIENTATION = 274,
    TAG_SAMPLES_PER_PIXEL = 277,
    TAG_ROWS_PER_STRIP = 278,
    TAG_STRIP_BYTE_COUNTS = 279,
    TAG_X_RESOLUTION = 282,
    TAG_Y_RESOLUTION = 283,
    TAG_PLANAR_CONFIG = 284,
    TAG_PAGE_NAME = 285,
    TAG_T4_OPTIONS = 292,
    TAG_T6_OPTIONS = 293,
    TAG_RESOLUTION_UNIT = 296,
    TAG_SOFTWARE = 305,
    TAG_DATE_TIME = 306,
    TAG_ARTIST = 315,
    TAG_HOST_COMPUTER = 316,
    TAG_PREDICTOR = 317,
    TAG_COLOR_MAP = 320,
    TAG_TILE_WIDTH = 322,
    TAG_TILE_LENGTH = 323,
    TAG_TILE_OFFSETS = 324,
    TAG_TILE_BYTE_COUNTS = 325,
    TAG_EXTRA_SAMPLES = 338,
    TAG_SAMPLE_FORMAT = 339,
    TAG_JPEG_TABLES = 347,
    TAG_JPEG_INTERCHANGE_FORMAT = 513,
    TAG_JPEG_INTERCHANGE_FORMAT_LENGTH = 514,
    TAG_YCBCR_COEFFICIENTS = 529,
    TAG_YCBCR_SUBSAMPLING = 530,
    TAG_YCBCR_POSITIONING = 531,
    TAG_REFERENCE_BLACK_WHITE = 532,
    TAG_COPYRIGHT = 33432,
    TAG_EXIF_IFD = 34665,
    TAG_GPS_IFD = 34853
};

// Compression.
constexpr int32_t kCompressionNone = 1;
constexpr int32_t kCompressionModifiedHuffman = 2;
constexpr int32_t kCompressionGroup3 = 3;
constexpr int32_t kCompressionGroup4 = 4;
constexpr int32_t kCompressionLzw = 5;
constexpr int32_t kCompressionOldJpeg = 6;  // read only where the page holds a whole JPEG stream
constexpr int32_t kCompressionJpeg = 7;
constexpr int32_t kCompressionDeflate = 8;
constexpr int32_t kCompressionPackBits = 32773;
constexpr int32_t kCompressionOldDeflate = 32946;  // the older code of the same Deflate data

// Modified Huffman, Group 3 and Group 4: one bit per pixel, decoded line by line.
constexpr bool isFaxCoding(int32_t compression) {
    return compression == kCompressionModifiedHuffman || compression == kCompressionGroup3 ||
           compression == kCompressionGroup4;
}

// Group 3 and Group 4: coded by the fax library, with T4Options or T6Options.
constexpr bool isFaxLibraryCoding(int32_t compression) {
    return compression == kCompressionGroup3 || compression == kCompressionGroup4;
}

// PhotometricInterpretation.
constexpr int32_t kPhotometricWhiteIsZero = 0;
constexpr int32_t kPhotometricBlackIsZero = 1;
constexpr int32_t kPhotometricRgb = 2;
constexpr int32_t kPhotometricPalette = 3;
constexpr int32_t kPhotometricMask = 4;
constexpr int32_t kPhotometricSeparated = 5;  // CMYK inks
constexpr int32_t kPhotometricYCbCr = 6;
constexpr int32_t kPhotometricCieLab = 8;

// SampleFormat.
constexpr int32_t kSampleFormatUnsigned = 1;
constexpr int32_t kSampleFormatFloat = 3;

// PlanarConfiguration.
constexpr int32_t kPlanarChunky = 1;
constexpr int32_t kPlanarSeparate = 2;

// FillOrder.
constexpr int32_t kFillMsbFirst = 1;
constexpr int32_t kFillLsbFirst = 2;

// Predictor.
constexpr int32_t kPredictorNone = 1;
constexpr int32_t kPredictorHorizontal = 2;
constexpr int32_t kPredictorFloatingPoint = 3;

// T4Options bit: the Group 3 data has two-dimensional lines.
constexpr uint32_t kT4TwoDimensional = 0x1;
