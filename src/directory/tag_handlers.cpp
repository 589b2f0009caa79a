// The tags the IFD parser understands and what each one sets.
#include "directory/parse_context.h"

namespace {

// The largest bit count a sample may claim; BitsPerSample is a SHORT field.
constexpr uint32_t kMaxSampleBits = 0xFFFF;
constexpr int32_t kMaxSamples = 5;

int32_t handleImageWidth(ParseContext& c, const DirectoryEntry& e) {
    c.directory->width = int32_t(e.value);
    c.directory->imageWidth = int32_t(e.value);
    c.directory->rowWidth = int32_t(e.value);
    return 1;
}

int32_t handleImageLength(ParseContext& c, const DirectoryEntry& e) {
    c.directory->height = int32_t(e.value);
    c.directory->imageLength = int32_t(e.value);
    return 1;
}

bool appendSampleBits(TiffDirectory* d, uint32_t bits) {
    if (bits == 0) bits = 8;
    if (bits > kMaxSampleBits || d->bitsPerSampleCount >= kMaxSamples) return false;
    d->bitsPerSample[d->bitsPerSampleCount++] = int32_t(bits);
    d->totalBits += int32_t(bits);
    return true;
}

int32_t handleBitsPerSample(ParseContext& c, const DirectoryEntry& e) {
    TiffDirectory* d = c.directory;
    if (e.count <= 1) {
        if (e.value > kMaxSampleBits) return 0;
        d->bitsPerSampleCount = int32_t(e.count);
        d->totalBits = int32_t(e.value);
        d->bitsPerSample[0] = int32_t(e.value);
        return 1;
    }
    // The record holds five samples, as many as SamplesPerPixel may announce.
    if (e.count > uint32_t(kMaxSamples)) return 0;
    d->totalBits = 0;
    d->bitsPerSampleCount = 0;
    if (e.type == TYPE_SHORT && e.count == 2) {
        return appendSampleBits(d, decode16(e.field, c.byteOrder)) &&
               appendSampleBits(d, decode16(e.field + 2, c.byteOrder));
    }
    if (e.type == TYPE_BYTE && e.count <= 4) {
        for (uint32_t i = 0; i < e.count; ++i)
            if (!appendSampleBits(d, e.field[i])) return 0;
        return 1;
    }
    const uint32_t size = e.type == TYPE_SHORT ? 2 : 4;
    uint8_t values[kMaxSamples * 4];
    if (!readEntryValues(c, e, values, e.count * size)) return 0;
    for (uint32_t i = 0; i < e.count; ++i) {
        const uint8_t* p = values + i * size;
        if (!appendSampleBits(d, size == 2 ? decode16(p, c.byteOrder) : decode32(p, c.byteOrder)))
            return 0;
    }
    if (d->totalBits == 15) d->totalBits = 16;  // 5-5-5 pixels fill 16 bits
    return 1;
}

int32_t handleCompression(ParseContext& c, const DirectoryEntry& e) {
    TiffDirectory* d = c.directory;
    d->compression = int32_t(e.value);
    if (e.value >= 2 && e.value <= 4) {  // fax pages are bilevel
        d->totalBits = 1;
        d->bitsPerSampleCount = 1;
        d->bitsPerSample[0] = 1;
    }
    return 1;
}

int32_t handlePhotometric(ParseContext& c, const DirectoryEntry& e) {
    c.directory->photometric = int32_t(e.value);
    return 1;
}

struct OrientationRule {
    int32_t keptView;     // viewPerspective when the caller keeps the orientation
    bool turns;           // a quarter turn: width and height exchange when applied
    int32_t appliedView;  // viewPerspective when the module applies it
    bool reorient;
};
// Index: Orientation 1 to 8.
constexpr OrientationRule kOrientationRules[9] = {
    {0, false, 0, false},                        // (unused)
    {0, false, 0, false}, {0, false, 0, true},   // 1, 2
    {2, false, 2, true},  {2, false, 2, false},  // 3, 4
    {4, true, 0, true},   {4, true, 0, true},    // 5, 6
    {8, true, 0, true},   {8, true, 0, true},    // 7, 8
};

int32_t handleOrientation(ParseContext& c, const DirectoryEntry& e) {
    TiffDirectory* d = c.directory;
    const uint32_t orientation = e.value >= 2 && e.value <= 8 ? e.value : 1;
    const OrientationRule& rule = kOrientationRules[orientation];
    const bool keep = d->options && (d->options->flags & LOAD_KEEP_ORIENTATION);
    d->orientation = int32_t(orientation);
    d->viewPerspective = keep ? rule.keptView : rule.appliedView;
    c.swapDimensions = rule.turns && !keep;
    if (rule.reorient) d->flags |= DIR_REORIENT;
    return 1;
}

int32_t handleSamplesPerPixel(ParseContext& c, const DirectoryEntry& e) {
    TiffDirectory* d = c.directory;
    if (e.value > uint32_t(kMaxSamples)) return 0;
    const int32_t samples = int32_t(e.value);
    d->samplesPerPixel = samples;
    if (d->bitsPerSampleCount >= samples) return 1;
    if (d->bitsPerSampleCount == 0) {
        // No bits entries yet: the first sample has the bits totalBits already
        // counts (1, the TIFF default, when no BitsPerSample was given).
        d->bitsPerSample[0] = d->totalBits;
        d->bitsPerSampleCount = 1;
    }
    if (d->bitsPerSample[0] > 8) return 1;
    while (d->bitsPerSampleCount < samples) {
        d->bitsPerSample[d->bitsPerSampleCount++] = d->bitsPerSample[0];
        d->totalBits += d->bitsPerSample[0];
    }
    return 1;
}

// XResolution, YResolution: a rational at the offset; a zero denominator
// leaves the current value.
bool readResolution(ParseContext& c, const DirectoryEntry& e, uint32_t current, uint32_t* out) {
    uint8_t rational[8];
    if (!readEntryValues(c, e, rational, 8)) return false;
    const uint32_t numerator = decode32(rational, c.byteOrder);
    const uint32_t denominator = decode32(rational + 4, c.byteOrder);
    *out = denominator != 0 ? numerator / denominator : current;
    return true;
}

int32_t handleXResolution(ParseContext& c, const DirectoryEntry& e) {
    uint32_t value;
    if (!readResolution(c, e, c.directory->xResolution, &value)) return 0;
    c.directory->xResolution = value;
    return 1;
}

int32_t handleYResolution(ParseContext& c, const DirectoryEntry& e) {
    uint32_t value;
    if (!readResolution(c, e, c.directory->yResolution, &value)) return 0;
    c.directory->yResolution = value;
    return 1;
}

int32_t handleT4Options(ParseContext& c, const DirectoryEntry& e) {
    c.directory->t4Options = int32_t(e.value);
    return 1;
}

int32_t handleT6Options(ParseContext& c, const DirectoryEntry& e) {
    c.directory->t6Options = int32_t(e.value);
    return 1;
}

int32_t handleResolutionUnit(ParseContext& c, const DirectoryEntry& e) {
    c.resolutionUnit = int32_t(e.value);
    return 1;
}

// A palette holds 256 entries at most; a larger ColorMap keeps its first 256
// red, green and blue values so that the table and its count agree.
constexpr uint32_t kMaxPaletteEntries = 256;

int32_t handleColorMap(ParseContext& c, const DirectoryEntry& e) {
    TiffDirectory* d = c.directory;
    uint32_t offset = e.value, count = e.count;
    const uint32_t declared = count;
    if (e.type == TYPE_SHORT) {
        offset &= 0x7FFFFFFFu;
        count &= 0xFFFFu;
    }
    // A BigTIFF field may hold a palette of one colour; the palette reader
    // reads from an offset, so such a map counts as none.
    const bool inField = isBigTiff(c.cursor) && valuesInField(e.type, e.count, c.cursor);
    uint32_t entries = inField ? 0 : count / 3;
    if (entries > kMaxPaletteEntries) {
        entries = kMaxPaletteEntries;
        count = 3 * kMaxPaletteEntries;
    }
    d->colorMapOffset = int32_t(offset);
    d->colorMapCount = int32_t(count);
    d->colorMapEntries = int32_t(entries);
    // The whole map, for 16-bit indices, whose count the masks above would cut.
    d->colorMapValues = inField || declared / 3 == 0 || declared > 0x7FFFFFFFu ? 0 : int32_t(declared);
    if (entries == 0)
        d->colorMapCount = 0;
    else
        d->flags &= ~uint32_t(DIR_NO_COLORMAP);
    return 1;
}

int32_t handleExtraSamples(ParseContext& c, const DirectoryEntry& e) {
    TiffDirectory* d = c.directory;
    const int32_t available = d->bitsPerSampleCount;
    const int32_t n = e.count < uint32_t(available) ? int32_t(e.count) : available;
    d->extraBits = 0;
    for (int32_t i = available - n; i < available; ++i) d->extraBits += d->bitsPerSample[i];
    return 1;
}

int32_t handleExifDirectory(ParseContext& c, const DirectoryEntry&) {
    c.directory->flags |= DIR_EXIF;
    return 1;
}

int32_t handleFillOrder(ParseContext& c, const DirectoryEntry& e) {
    c.directory->fillOrder = int32_t(e.value);
    return 1;
}

int32_t handleRowsPerStrip(ParseContext& c, const DirectoryEntry& e) {
    c.directory->rowsPerStrip = int32_t(e.value);
    return 1;
}

int32_t handlePlanarConfig(ParseContext& c, const DirectoryEntry& e) {
    c.directory->planarConfig = int32_t(e.value);
    return 1;
}

int32_t handlePredictor(ParseContext& c, const DirectoryEntry& e) {
    c.directory->predictor = int32_t(e.value);
    return 1;
}

int32_t handleTileWidth(ParseContext& c, const DirectoryEntry& e) {
    c.directory->rowWidth = int32_t(e.value);
    return 1;
}

// SampleFormat: the first sample's; a page's samples share one format.
int32_t handleSampleFormat(ParseContext& c, const DirectoryEntry& e) {
    if (e.type != TYPE_SHORT || e.count == 0) return 1;
    uint8_t first[2];
    if (e.count <= 2) {
        first[0] = e.field[0];
        first[1] = e.field[1];
    } else if (!readValuesAt(c, e.value, first, 2)) {
        return 1;  // a table outside the file: the default stands
    }
    c.directory->sampleFormat = decode16(first, c.byteOrder);
    return 1;
}

// Old-style JPEG: where a whole JPEG stream of the page may lie. Entries of
// other types or counts leave the page without one.
bool isOneNumber(const DirectoryEntry& e) {
    return e.count == 1 && (e.type == TYPE_SHORT || e.type == TYPE_LONG || e.type == TYPE_LONG8);
}

int32_t handleJpegStreamOffset(ParseContext& c, const DirectoryEntry& e) {
    if (isOneNumber(e)) c.directory->jpegStreamOffset = e.value;
    return 1;
}

int32_t handleJpegStreamBytes(ParseContext& c, const DirectoryEntry& e) {
    if (isOneNumber(e)) c.directory->jpegStreamBytes = e.value;
    return 1;
}

struct TagRule {
    uint16_t tag;
    bool fullOnly;
    TagHandler handle;
};

constexpr TagRule kTagRules[] = {
    {TAG_IMAGE_WIDTH, false, handleImageWidth},
    {TAG_IMAGE_LENGTH, false, handleImageLength},
    {TAG_BITS_PER_SAMPLE, false, handleBitsPerSample},
    {TAG_COMPRESSION, false, handleCompression},
    {TAG_PHOTOMETRIC, false, handlePhotometric},
    {TAG_FILL_ORDER, true, handleFillOrder},
    {TAG_STRIP_OFFSETS, true, handleStripOffsets},
    {TAG_ORIENTATION, false, handleOrientation},
    {TAG_SAMPLES_PER_PIXEL, false, handleSamplesPerPixel},
    {TAG_ROWS_PER_STRIP, true, handleRowsPerStrip},
    {TAG_STRIP_BYTE_COUNTS, true, handleStripByteCounts},
    {TAG_X_RESOLUTION, false, handleXResolution},
    {TAG_Y_RESOLUTION, false, handleYResolution},
    {TAG_PLANAR_CONFIG, true, handlePlanarConfig},
    {TAG_T4_OPTIONS, false, handleT4Options},
    {TAG_T6_OPTIONS, false, handleT6Options},
    {TAG_RESOLUTION_UNIT, false, handleResolutionUnit},
    {TAG_PREDICTOR, true, handlePredictor},
    {TAG_COLOR_MAP, false, handleColorMap},
    {TAG_TILE_WIDTH, true, handleTileWidth},
    {TAG_TILE_LENGTH, true, handleRowsPerStrip},
    {TAG_TILE_OFFSETS, true, handleStripOffsets},
    {TAG_TILE_BYTE_COUNTS, true, handleStripByteCounts},
    {TAG_EXTRA_SAMPLES, false, handleExtraSamples},
    {TAG_SAMPLE_FORMAT, false, handleSampleFormat},
    {TAG_JPEG_INTERCHANGE_FORMAT, false, handleJpegStreamOffset},
    {TAG_JPEG_INTERCHANGE_FORMAT_LENGTH, false, handleJpegStreamBytes},
    {TAG_YCBCR_COEFFICIENTS, true, handleYcbcrCoefficients},
    {TAG_YCBCR_SUBSAMPLING, false, handleYcbcrSubsampling},
    {TAG_REFERENCE_BLACK_WHITE, true, handleReferenceBlackWhite},
    {TAG_EXIF_IFD, false, handleExifDirectory},
};

}  // namespace

TagHandler findTagHandler(uint16_t tag, int32_t full) {
    for (const TagRule& rule : kTagRules)
        if (rule.tag == tag) return rule.fullOnly && !full ? nullptr : rule.handle;
    return nullptr;
}
