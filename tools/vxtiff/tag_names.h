// Well-known TIFF tags, for `vxtiff tags` and for naming tags on the command line.
#pragma once

#include <cstdint>

namespace vxtool {

// One row of the table below. A plain aggregate, so that the table can be a compile-time constant.
struct TagName {
    uint16_t tag;
    // Points at a string literal, which lives as long as the program, so a caller may keep the
    // pointer and must not free it.
    const char* name;
};

// Rows are in ascending tag order and no tag appears twice. The lookup scans from the front and
// does not depend on the order, but a second row for a tag would never be reached by number.
constexpr TagName kTagNames[] = {
    {254, "NewSubfileType"}, {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"},
    {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"},
    {263, "Threshholding"}, {264, "CellWidth"}, {265, "CellLength"}, {266, "FillOrder"},
    {269, "DocumentName"}, {270, "ImageDescription"}, {271, "Make"}, {272, "Model"},
    {273, "StripOffsets"}, {274, "Orientation"}, {277, "SamplesPerPixel"}, {278, "RowsPerStrip"},
    {279, "StripByteCounts"}, {280, "MinSampleValue"}, {281, "MaxSampleValue"}, {282, "XResolution"},
    {283, "YResolution"}, {284, "PlanarConfiguration"}, {285, "PageName"}, {286, "XPosition"},
    {287, "YPosition"}, {288, "FreeOffsets"}, {289, "FreeByteCounts"}, {290, "GrayResponseUnit"},
    {291, "GrayResponseCurve"}, {292, "T4Options"}, {293, "T6Options"}, {296, "ResolutionUnit"},
    {297, "PageNumber"}, {301, "TransferFunction"}, {305, "Software"}, {306, "DateTime"},
    {315, "Artist"}, {316, "HostComputer"}, {317, "Predictor"}, {318, "WhitePoint"},
    {319, "PrimaryChromaticities"}, {320, "ColorMap"}, {321, "HalftoneHints"}, {322, "TileWidth"},
    {323, "TileLength"}, {324, "TileOffsets"}, {325, "TileByteCounts"}, {330, "SubIFDs"},
    {332, "InkSet"}, {333, "InkNames"}, {334, "NumberOfInks"}, {336, "DotRange"},
    {337, "TargetPrinter"}, {338, "ExtraSamples"}, {339, "SampleFormat"}, {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"}, {342, "TransferRange"}, {347, "JPEGTables"}, {512, "JPEGProc"},
    {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"}, {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"}, {532, "ReferenceBlackWhite"},
    {700, "XMLPacket"}, {33432, "Copyright"}, {33723, "IPTC"}, {34377, "Photoshop"},
    {34665, "ExifIFD"}, {34675, "ICCProfile"}, {34853, "GPSIFD"},
};

// Finds the name by a linear scan: 256 gives "ImageWidth" from the third row.
inline const char* tagName(uint16_t tag) {
    for (const TagName& t : kTagNames)
        if (t.tag == tag) return t.name;
    // A tag without a row, such as 260, gives null, so callers must test the result before
    // printing it.
    return nullptr;
}

}  // namespace vxtool
