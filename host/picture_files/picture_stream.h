// A TIFF page loaded straight into a picture file: the load's row callback
// converts each row as the module delivers it and writes it to the file, so
// that no copy of the whole picture is made. A page the viewer must turn or
// flip (view perspective other than 0) is stored whole first, as before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel_bitmap.h"
#include "output_lock.h"
#include "picture_file.h"
#include "picture_rows.h"
#include "png_io.h"
#include "row_store.h"
#include "safe_output.h"
#include "output_buffer.h"
#include "vxtiff/vxtiff.h"

namespace vxhost {

// The row callback's state; callbackParam points at it.
struct PictureStream {
    std::string path;                  // the picture file to write
    PictureFormat format = PictureFormat::Unknown;
    BitmapDescriptor* bitmap = nullptr;  // the request's bitmap
    // The output, under a lock and a temporary name, opened at the first row.
    OutputLock lock;
    TemporaryOutput output;
    std::FILE* file = nullptr;
    PngRowWriter* png = nullptr;
    bool started = false;
    // A page to be turned goes into the bitmap instead.
    bool storing = false;
    RowStore store;
    RowConverter converter;
    std::vector<uint8_t> fileRow;      // one converted row (PNG)
    // PNM rows are converted straight into the writer's buffer.
    OutputBuffer writer;
    std::vector<uint8_t> blankRow;     // a row never delivered reads as 0
    OwnedBitmap codedRow;              // one row to expand fax-coded rows into
    int32_t nextRow = 0;
    int32_t rowsDelivered = 0;
    std::string error;                 // why the output failed
    PictureStream() = default;
    ~PictureStream();
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;
};

// The load row callback: the first delivery decides between writing rows as
// they come (view perspective 0) and storing them (storeRows of
// row_store.h); rows must come in order (a gap reads as 0 rows). Answers
// VX_ERR_CREATE or VX_ERR_WRITE with the reason in the stream's error when
// the output fails, 0 for rows that cannot be placed.
int32_t VXAPI streamRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t rowFlags,
                         int32_t firstRow, int32_t rowCount, VxHostParam userData);

// Loads page (1-based) of the TIFF file in through fltLoad and writes it to
// out (format by its name) as a viewer shows it: what loadPage, viewBitmap
// and writePictureFile do, with the same bytes. Returns fltLoad's result (0
// when no row came); when the output failed, VX_ERR_CREATE or VX_ERR_WRITE
// with the reason in error. out is replaced only when complete.
int32_t loadPageToPictureFile(const std::string& in, int32_t page, int32_t bits, uint32_t optionFlags,
                              const std::string& out, std::string& error);

}  // namespace vxhost
