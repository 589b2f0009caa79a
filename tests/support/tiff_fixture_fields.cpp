/*
 * Turns the fixture's field lists into libtiff calls, for EXIF and GPS sub-directories and for
 * private tags. Each sub-directory goes through a create, set, write and free cycle, and its file
 * offset goes back to the caller. A fresh main directory is then made current, so tags of the page
 * itself, private ones included, have to be set after that step. Failures come back as false,
 * often with a test failure added.
 */
#include "support/tiff_fixture_fields.h"

// Named here as well: the build leaves files that include libtiff out of the
// Windows test programs.
#include <tiffio.h>

#include "support/tiff_fixture.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vxtest {

namespace {

// Sets one EXIF or GPS field the way libtiff's definition of it asks.
bool setKnownField(TIFF* tif, const FixtureField& f) {
    // The lookup works on the field definitions of the current directory, so the EXIF or GPS
    // directory has to be created before this runs.
    const TIFFField* fip = TIFFFieldWithTag(tif, f.tag);
    if (!fip) {
        ADD_FAILURE() << "libtiff does not know tag " << f.tag;
        return false;
    }
    const TIFFDataType type = TIFFFieldDataType(fip);
    // TIFFSetField is variadic, so nothing converts a wrong argument: whether a count is passed,
    // and whether as int or uint32_t, has to follow the field's definition.
    const bool passCount = TIFFFieldPassCount(fip) != 0;
    const bool count32 = TIFFFieldReadCount(fip) == TIFF_VARIABLE2;
    int ok = 0;
    if (type == TIFF_ASCII) {
        ok = TIFFSetField(tif, f.tag, f.text.c_str());
    } else if (type == TIFF_BYTE || type == TIFF_UNDEFINED || type == TIFF_SBYTE) {
        // Without a count, a single byte goes by value, and at(0) throws if the fixture left the
        // vector empty; a fixed-size array goes by pointer.
        if (passCount)
            ok = count32 ? TIFFSetField(tif, f.tag, uint32_t(f.bytes.size()), f.bytes.data())
                         : TIFFSetField(tif, f.tag, int(f.bytes.size()), f.bytes.data());
        else if (TIFFFieldReadCount(fip) == 1)
            ok = TIFFSetField(tif, f.tag, int(f.bytes.at(0)));
        else
            ok = TIFFSetField(tif, f.tag, f.bytes.data());
    } else if (type == TIFF_SHORT) {
        ok = passCount ? TIFFSetField(tif, f.tag, int(f.shorts.size()), f.shorts.data())
                       : TIFFSetField(tif, f.tag, int(f.shorts.at(0)));
    } else if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL) {
        if (TIFFFieldReadCount(fip) == 1)
            ok = TIFFSetField(tif, f.tag, f.reals.at(0));
        else
            ok = TIFFSetField(tif, f.tag, f.reals.data());
    } else {
        ADD_FAILURE() << "fixture cannot set tag " << f.tag << " of type " << int(type);
        return false;
    }
    if (!ok) ADD_FAILURE() << "libtiff refused tag " << f.tag;
    return ok != 0;
}

bool writeCustom(TIFF* tif, const std::vector<FixtureField>& fields, bool exif, uint64_t* offset) {
    if (fields.empty()) return true;
    // The create calls return 0 on success, unlike the set and write calls, which return nonzero.
    if ((exif ? TIFFCreateEXIFDirectory(tif) : TIFFCreateGPSDirectory(tif)) != 0) return false;
    for (const FixtureField& f : fields)
        if (!setKnownField(tif, f)) return false;
    const bool written = TIFFWriteCustomDirectory(tif, offset) != 0;
    TIFFFreeDirectory(tif);  // libtiff does not free a custom directory's values itself
    return written;
}

}  // namespace

bool writeSubDirectories(TIFF* tif, const TiffPage& page, uint64_t* exifOffset,
                         uint64_t* gpsOffset) {
    *exifOffset = *gpsOffset = 0;
    if (page.exif.empty() && page.gps.empty()) return true;
    if (!writeCustom(tif, page.exif, true, exifOffset)) return false;
    if (!writeCustom(tif, page.gps, false, gpsOffset)) return false;
    // The custom directories took the place of the current one, so a new main directory is needed
    // before page tags are set.
    return TIFFCreateDirectory(tif) == 0;
}

bool setPrivateTags(TIFF* tif, const TiffPage& page) {
    // A deque's push_back leaves the existing strings where they are; a growing vector could move
    // them and leave libtiff with dangling names.
    static std::deque<std::string> names;  // libtiff keeps the name pointers
    for (const FixtureField& f : page.privateTags) {
        names.push_back("Private" + std::to_string(f.tag));
        TIFFFieldInfo info{};
        info.field_tag = f.tag;
        const bool ascii = f.type == TIFF_ASCII;
        // TIFF_VARIABLE2 with a passed count makes libtiff read a uint32_t, hence the casts in the
        // switch below; ASCII passes just the string.
        info.field_readcount = ascii ? TIFF_VARIABLE : TIFF_VARIABLE2;
        info.field_writecount = ascii ? TIFF_VARIABLE : TIFF_VARIABLE2;
        info.field_type = TIFFDataType(f.type);
        info.field_bit = FIELD_CUSTOM;
        info.field_oktochange = 1;
        info.field_passcount = ascii ? 0 : 1;
        info.field_name = const_cast<char*>(names.back().c_str());
        // Registration comes before the set call, because libtiff refuses a tag it has no
        // definition for.
        if (TIFFMergeFieldInfo(tif, &info, 1) != 0) {
            ADD_FAILURE() << "libtiff cannot register tag " << f.tag;
            return false;
        }
        // libtiff reads a FLOAT array as float, so the doubles are narrowed into a buffer that
        // outlives the call.
        std::vector<float> floats(f.reals.begin(), f.reals.end());
        int ok = 0;
        switch (f.type) {
            case TIFF_ASCII: ok = TIFFSetField(tif, f.tag, f.text.c_str()); break;
            case TIFF_BYTE:
            case TIFF_UNDEFINED: ok = TIFFSetField(tif, f.tag, uint32_t(f.bytes.size()), f.bytes.data()); break;
            case TIFF_SHORT: ok = TIFFSetField(tif, f.tag, uint32_t(f.shorts.size()), f.shorts.data()); break;
            case TIFF_LONG: ok = TIFFSetField(tif, f.tag, uint32_t(f.longs.size()), f.longs.data()); break;
            case TIFF_LONG8: ok = TIFFSetField(tif, f.tag, uint32_t(f.long8s.size()), f.long8s.data()); break;
            case TIFF_FLOAT: ok = TIFFSetField(tif, f.tag, uint32_t(floats.size()), floats.data()); break;
            case TIFF_DOUBLE: ok = TIFFSetField(tif, f.tag, uint32_t(f.reals.size()), f.reals.data()); break;
            default: ADD_FAILURE() << "fixture cannot write private type " << f.type; return false;
        }
        if (!ok) {
            ADD_FAILURE() << "libtiff refused private tag " << f.tag;
            return false;
        }
    }
    return true;
}

}  // namespace vxtest
