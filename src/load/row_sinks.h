// The module's own row sinks, put between a decoder and the host.
#pragma once

#include <cstdint>

#include "vxtiff/vxtiff.h"

// Stores delivered rows (pixel or fax-coded) into the temporary bitmap the
// rows are delivered for. 1 when stored, else 0.
int32_t VXAPI storeRowsSink(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                            uint32_t rowFlags, int32_t firstRow, int32_t rowCount,
                            VxHostParam sinkData);

#pragma pack(push, 1)
struct OrientationSinkRecord {
    int32_t mode;              // 0x2: mirror each row; otherwise reverse the row order
    RowCallback rowCallback;   // the host's
    VxHostParam userData;      // the host's
    uint8_t* workBuffer;       // grown on demand, freed by the driver
    int32_t workSize;
};
#pragma pack(pop)

// Mirrors rows or reverses their order, then passes them on to the host's
// callback; sinkData is the address of an OrientationSinkRecord.
int32_t VXAPI orientationSink(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                              uint32_t rowFlags, int32_t firstRow, int32_t rowCount,
                              VxHostParam sinkData);
