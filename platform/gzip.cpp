/*
 * Runs zlib over whole in-memory buffers: gzip feeds its input in slices into one growing string,
 * while gunzip inflates through a fixed stack buffer and appends piece by piece. Each call has its
 * own z_stream, released before the outcome is judged, so calls share no state.
 */
#include "platform/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace platform {

Result<std::string> gzip(std::string_view in, int level) {
    z_stream z{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Status::fail("compression gzip impossible");
    std::string out;
    out.resize(deflateBound(&z, uLong(in.size())) + 32);
    const char* src = in.data();
    size_t left = in.size();
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(std::min<size_t>(out.size(), UINT_MAX));
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0 && left > 0) {
            // avail_in is a 32-bit count, so large input goes in slices of at most 1 GiB: 2.5 GiB
            // is fed as 1, 1 and 0.5.
            size_t n = std::min<size_t>(left, 1u << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src));
            z.avail_in = uInt(n);
            src += n;
            left -= n;
        }
        if (z.avail_out == 0) {
            // resize may move the buffer, so next_out is rebuilt from the count of bytes already
            // produced.
            size_t used = z.total_out;
            out.resize(out.size() * 2);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = uInt(std::min<size_t>(out.size() - used, UINT_MAX));
        }
        // Z_FINISH is passed once the last slice is handed over, at once for empty input; Z_OK
        // then means more output room is needed.
        rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    size_t total = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return Status::fail("compression gzip impossible");
    out.resize(total);
    return out;
}

Result<std::string> gunzip(std::string_view in, size_t max) {
    std::string out;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return Status::fail("décompression gzip impossible");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(std::min<size_t>(in.size(), UINT_MAX));
    char buf[65536];
    int rc = Z_OK;
    bool tooBig = false;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        size_t got = sizeof buf - z.avail_out;
        // Checked before appending, so out never exceeds max; exactly max bytes still pass.
        if (out.size() + got > max) {
            rc = Z_BUF_ERROR;
            tooBig = true;
            break;
        }
        out.append(buf, got);
        if (rc == Z_OK && got == 0 && z.avail_in == 0) {
            rc = Z_DATA_ERROR;  // cut short
            break;
        }
    }
    inflateEnd(&z);
    if (tooBig) return Status::fail("données gzip de plus de " + std::to_string(max) + " octets une fois décompressées");
    // Bytes left after the first gzip trailer fail too, so concatenated members are refused.
    if (rc != Z_STREAM_END || z.avail_in != 0) return Status::fail("données gzip invalides");
    return out;
}

}  // namespace platform
