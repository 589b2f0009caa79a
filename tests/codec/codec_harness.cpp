/*
 * Runs the LZW codec against real temporary files and supplies the streams and sample data for it.
 * Decoding and encoding both point the thread's stream fields at a file and a buffer before
 * starting the codec, and a guard puts the old fields back afterwards. Beside them stand a plain
 * dictionary coder, a packer and a parser that work without the codec. The packer and the parser
 * share one width tracker, so they agree on where the code width changes.
 */
#include "codec_harness.h"

#include <cstring>
#include <map>

#include "codec/lzw/lzw_decoder.h"
#include "codec/lzw/lzw_encoder.h"
#include "frame/kernel_guard.h"
#include "frame/thread_state.h"
#include "support/test_support.h"
#include "tiff/tiff_codes.h"

namespace codectest {



// Takes a raw byte copy of the whole thread state, which the destructor copies back. A thread
// without a state is left alone at both ends.
ThreadStreamGuard::ThreadStreamGuard() {
    ThreadState* state = currentThreadState();
    if (state) std::memcpy(saved_, state, sizeof(ThreadState));
}

ThreadStreamGuard::~ThreadStreamGuard() {
    ThreadState* state = currentThreadState();
    if (state) std::memcpy(state, saved_, sizeof(ThreadState));
}

// The last request is cut to what remains: 10 bytes in rows of 4 ask for 4, 4 and 2. rowBytes must
// be above zero or the loop never ends.
std::vector<int32_t> rowRequests(size_t total, int32_t rowBytes) {
    std::vector<int32_t> requests;
    for (size_t done = 0; done < total; done += size_t(rowBytes))
        requests.push_back(int32_t(std::min<size_t>(size_t(rowBytes), total - done)));
    return requests;
}

DecodeRun decodeLzw(const std::vector<uint8_t>& stream, const std::vector<int32_t>& requests,
                    const DecodeSetup& setup) {
    DecodeRun run;
    // Declared before the buffer and the files, so the thread's fields are restored last, after
    // the objects they pointed to are gone.
    ThreadStreamGuard guard;
    vxtest::TempDir dir;
    KernelBlock<uint8_t> buffer(uint32_t(setup.bufferSize));
    LzwDecoder* decoder = nullptr;
    // One strip: its file, the window primed with its first part as the
    // strip loader does, the decoder (re)started on it.
    auto startStrip = [&](const std::vector<uint8_t>& file, const std::string& name, uint32_t streamBytes,
                          KernelFile& handle, LzwWindow& directory) -> int32_t {
        const std::string path = dir.file(name);
        vxtest::writeFile(path, file);
        handle.reset(kernelOpen(path.c_str(), kOpenReadMode, kOpenReadPermission));
        if (!handle.isOpen()) {
            ADD_FAILURE() << "cannot open " << path;
            return -999;
        }
        // The stream fields must name this strip's file and buffer before the decoder is started
        // on them.
        ThreadState* state = currentThreadState();
        state->file = handle.get();
        state->buffer = buffer.get();
        state->bufferSize = setup.bufferSize;
        state->bufferCount = setup.bufferSize;
        state->streaming = 1;
        // Reading here also moves the file position past the primed bytes, so a later refill goes
        // on from where the window ends.
        const int32_t primed =
            kernelRead(handle.get(), buffer.get(), uint32_t(std::min<size_t>(size_t(setup.bufferSize), streamBytes)));
        directory = LzwWindow{buffer.get(), primed, primed, kFillMsbFirst};
        const int32_t started = lzwDecoderStart(&directory, &decoder);
        // The limit counts the stream alone, without the trailer that may follow it in the file.
        if (started == 1 && setup.limitToStream) lzwDecoderLimitInput(&directory, decoder, streamBytes);
        if (started == 1 && setup.stripBytes) lzwDecoderSizeHistory(decoder, setup.stripBytes);
        return started;
    };

    KernelFile earlierHandle;
    LzwWindow earlierWindow{};
    if (!setup.earlierStrip.empty()) {
        run.result = startStrip(setup.earlierStrip, "earlier.lzw", uint32_t(setup.earlierStrip.size()), earlierHandle,
                                earlierWindow);
        // The spare byte keeps the vector non-empty when earlierBytes is 0.
        std::vector<uint8_t> bytes(setup.earlierBytes + 1);
        if (run.result == 1)
            run.result = lzwDecodeRow(&earlierWindow, bytes.data(), int32_t(setup.earlierBytes), decoder);
    }
    std::vector<uint8_t> file = stream;
    file.insert(file.end(), setup.trailer.begin(), setup.trailer.end());
    KernelFile handle;
    LzwWindow directory{};
    // A failure in the earlier strip becomes the run's result and this strip is not started.
    // Otherwise the same decoder pointer is passed in again, so state left by the earlier strip is
    // part of what is exercised.
    if (run.result == 1) run.result = startStrip(file, "strip.lzw", uint32_t(stream.size()), handle, directory);
    if (run.result == 1) {
        for (int32_t count : requests) {
            // One guard byte follows the requested bytes; if it changes, the decoder wrote more
            // than it was asked for.
            std::vector<uint8_t> part(size_t(count) + 1, 0xA5);
            const int32_t r = lzwDecodeRow(&directory, part.data(), count, decoder);
            if (part[size_t(count)] != 0xA5) ADD_FAILURE() << "decoder wrote past the request";
            if (r != 1) {
                run.result = r;
                break;
            }
            run.bytes.insert(run.bytes.end(), part.begin(), part.begin() + count);
        }
    }
    lzwDecoderFree(decoder);
    return run;
}

EncodeRun encodeLzw(const std::vector<std::vector<uint8_t>>& rows, int32_t bufferSize,
                    int64_t failWritesAfter) {
    EncodeRun run;
    ThreadStreamGuard guard;
    vxtest::TempDir dir;
    const std::string path = dir.file("strip.lzw");
    {
        // The handle lives in an inner scope so that the file is closed before it is read back
        // below.
        KernelFile handle(path.c_str(), kCreateMode, kCreatePermission);
        if (!handle.isOpen()) {
            ADD_FAILURE() << "cannot create " << path;
            run.result = -999;
            return run;
        }
        KernelBlock<uint8_t> buffer{uint32_t(bufferSize)};
        ThreadState* state = currentThreadState();
        state->file = handle.get();
        state->buffer = buffer.get();
        state->bufferSize = bufferSize;
        state->bufferCount = 0;

        LzwWindow context{buffer.get(), bufferSize, 0, kFillMsbFirst};

        LzwCompressor* compressor = nullptr;
        int32_t r = lzwCompressStart(&context, &compressor);
        // Set only after the compressor has started, so the count covers writes made by the rows
        // and the finish.
        if (failWritesAfter >= 0) kernelTestFailWritesAfter(failWritesAfter);
        for (size_t i = 0; r == 1 && i < rows.size(); ++i)
            r = lzwCompressRow(&context, rows[i].data(), int32_t(rows[i].size()), compressor);
        if (r == 1) r = lzwCompressFinish(&context, compressor);
        // Turns the write failure off again whatever the result, so that it cannot reach later
        // tests.
        kernelTestFailWritesAfter(-1);
        run.result = r;
        run.reportedBytes = lzwCompressedBytes(compressor);
        lzwCompressorFree(compressor);
    }
    run.stream = vxtest::readFile(path);
    return run;
}

std::vector<std::vector<uint8_t>> splitRows(const std::vector<uint8_t>& data, size_t rowBytes) {
    std::vector<std::vector<uint8_t>> rows;
    for (size_t at = 0; at < data.size(); at += rowBytes)
        rows.emplace_back(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + rowBytes)));
    return rows;
}

// Three bytes of 97 give 256, 97, 258, 257: the first pair is unknown, so 97 goes out and the pair
// becomes 258, which then matches the rest. Empty data gives just 256 and 257.
std::vector<int32_t> referenceCodes(const std::vector<uint8_t>& data, int32_t clearAt, int32_t tableLimit) {
    std::vector<int32_t> codes{256};
    if (data.empty()) {
        codes.push_back(257);
        return codes;
    }
    std::map<uint32_t, int32_t> table;
    int32_t next = 258;
    int32_t current = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
        // A table entry is a known code plus one more byte, packed into one number with the byte
        // in the low 8 bits.
        const uint32_t key = uint32_t(current) << 8 | data[i];
        auto found = table.find(key);
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        codes.push_back(current);
        if (next < tableLimit) table[key] = next++;
        current = data[i];
        // The pending byte in current survives the clear and starts the first string coded with
        // the empty table.
        if (clearAt && next == clearAt) {
            codes.push_back(256);
            table.clear();
            next = 258;
        }
    }
    codes.push_back(current);
    codes.push_back(257);
    return codes;
}

namespace {

// The width a decoder reads the next code at, following its table growth.
struct WidthTracker {
    bool oldVariant;
    int32_t nextFree = 258, width = 9;
    bool havePrevious = false;
    void after(int32_t code) {
        if (code == 256) {
            nextFree = 258;
            width = 9;
            havePrevious = false;
            return;
        }
        if (code == 257) return;
        // The first code after a clear has no predecessor to extend, so it adds no table entry.
        if (!havePrevious) {
            havePrevious = true;
            return;
        }
        if (nextFree < 4096) ++nextFree;
        // The two kinds widen one entry apart: from 9 bits, the old variant moves to 10 when
        // nextFree reaches 512, the other at 511. Width stops at 12.
        const int32_t threshold = (1 << width) - (oldVariant ? 1 : 2);
        if (nextFree > threshold && width < 12) ++width;
    }
};

}  // namespace

std::vector<uint8_t> packCodes(const std::vector<int32_t>& codes, bool oldVariant) {
    std::vector<uint8_t> out;
    uint64_t bits = 0;
    int32_t count = 0;
    WidthTracker tracker{oldVariant};
    for (int32_t code : codes) {
        const int32_t w = tracker.width;
        if (oldVariant) {
            // The old variant fills bytes from the low bit up, so a new code goes above the bits
            // still waiting.
            bits |= uint64_t(code) << count;
            count += w;
            while (count >= 8) {
                out.push_back(uint8_t(bits));
                bits >>= 8;
                count -= 8;
            }
        } else {
            // Here codes fill bytes from the high bit down. Bits already written stay in the upper
            // part and are dropped by the cast to a byte.
            bits = (bits << w) | uint64_t(code);
            count += w;
            while (count >= 8) {
                out.push_back(uint8_t(bits >> (count - 8)));
                count -= 8;
            }
        }
        tracker.after(code);
    }
    // Zero bits pad the last byte. In the high-bit-first order, 256 and 257 take 18 bits and pack
    // to 80 40 40 in hex.
    if (count > 0) out.push_back(oldVariant ? uint8_t(bits) : uint8_t(bits << (8 - count)));
    return out;
}

std::vector<ParsedCode> parseCodes(const std::vector<uint8_t>& stream) {
    std::vector<ParsedCode> codes;
    WidthTracker tracker{false};
    uint64_t position = 0;
    const uint64_t total = uint64_t(stream.size()) * 8;
    // Stops when fewer bits remain than a whole code needs, so padding or a cut-off code is not
    // reported.
    while (position + uint64_t(tracker.width) <= total) {
        int32_t code = 0;
        for (int32_t i = 0; i < tracker.width; ++i, ++position)
            code = code << 1 | ((stream[position / 8] >> (7 - position % 8)) & 1);
        codes.push_back({code, tracker.width});
        if (code == 257) break;
        tracker.after(code);
    }
    return codes;
}

std::vector<uint8_t> textLike(size_t count, uint32_t seed) {
    static const char* const words[] = {"the ", "strip ", "of ", "an ", "image ", "codes ",
                                        "well ", "when ", "words ", "repeat ", "\n", "data, "};
    if (count == 0) return {};
    // The noise picks the words, so the same count and seed give the same text; the last word is
    // cut at count.
    std::vector<uint8_t> random = noise(count, seed);
    std::vector<uint8_t> out;
    for (size_t i = 0; out.size() < count; ++i) {
        const char* w = words[random[i % count] % 12];
        for (; *w && out.size() < count; ++w) out.push_back(uint8_t(*w));
    }
    return out;
}

std::vector<uint8_t> noise(size_t count, uint32_t seed) { return vxtest::randomBytes(count, seed); }

std::vector<uint8_t> constantBytes(size_t count, uint8_t value) {
    return std::vector<uint8_t>(count, value);
}

}  // namespace codectest
