#include "platform/video/picture_headers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::detail {

std::uint32_t bit_reader::read(int n)
{
    const std::uint32_t value = peek(n);
    m_at += static_cast<std::size_t>(n);
    return value;
}

std::uint32_t bit_reader::peek(int n) const
{
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = m_at + static_cast<std::size_t>(i);
        const unsigned bit = at < m_bits ? (m_data[at >> 3] >> (7 - (at & 7))) & 1u : 0u;
        value = value << 1 | bit;
    }
    return static_cast<std::uint32_t>(value);
}

std::size_t next_start_code(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    // A start code's 1 follows two zeros: look for the 1s only.
    for (std::size_t at = from + 2; at < size;) {
        const void* one = std::memchr(data + at, 1, size - at);
        if (one == nullptr)
            return size;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - data);
        if (data[at - 1] == 0 && data[at - 2] == 0)
            return at - 2;
        ++at;
    }
    return size;
}

namespace {

constexpr std::uint8_t vop_start = 0xB6;
constexpr std::uint8_t user_data_start = 0xB2;

bool layer_start(std::uint8_t code)
{
    return code >= 0x20 && code <= 0x2F;
}

int bits_for(std::uint32_t resolution)
{
    int bits = 1;
    while (bits < 16 && (resolution - 1) >> bits != 0)
        ++bits;
    return bits;
}

// The video object layer header after its start code: only as far as
// whether it is interlaced, by way of the time increment resolution, which
// sets how picture headers are read.
void read_layer(bit_reader& bits, mpeg4_stream& stream)
{
    bits.read(1); // random accessible
    const std::uint32_t object_type = bits.read(8);
    // Studio profile layers are laid out otherwise; their pictures are
    // read without the time fields.
    if (object_type == 14 || object_type == 15)
        return;
    int version = 1;
    if (bits.read_bit()) {
        version = static_cast<int>(bits.read(4));
        bits.read(3);
    }
    if (bits.read(4) == 15)
        bits.read(16); // pixel aspect ratio
    if (bits.read_bit()) {
        bits.read(2); // chroma format
        bits.read(1); // low delay
        if (bits.read_bit())
            bits.read(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
    const std::uint32_t shape = bits.read(2);
    if (shape == 3 && version != 1)
        bits.read(4);
    bits.read(1); // marker
    const std::uint32_t resolution = bits.read(16);
    if (bits.overrun() || resolution == 0)
        return;
    stream.time_increment_bits = bits_for(resolution);
    bits.read(1); // marker
    if (bits.read_bit())
        bits.read(stream.time_increment_bits); // fixed picture duration
    if (shape == 2) // binary shape only: no pictures to interlace
        return;
    if (shape == 0)
        bits.read(1 + 13 + 1 + 13 + 1); // width and height between markers
    const bool interlaced = bits.read_bit();
    if (bits.overrun())
        return;
    stream.layer = true;
    stream.interlaced = interlaced;
}

// "DivX503b1393p": a version, a build and a trailing "p" when packed.
void read_user_data(const std::uint8_t* data, std::size_t size, mpeg4_stream& stream)
{
    char text[256];
    std::size_t n = 0;
    while (n < sizeof text - 1 && n < size && !(data[n] == 0 && n + 1 < size && data[n + 1] == 0))
        text[n] = static_cast<char>(data[n]), ++n;
    text[n] = '\0';
    int version = 0;
    int build = 0;
    char last = 0;
    int fields = std::sscanf(text, "DivX%dBuild%d%c", &version, &build, &last);
    if (fields < 2)
        fields = std::sscanf(text, "DivX%db%d%c", &version, &build, &last);
    if (fields >= 2)
        stream.packed = fields == 3 && last == 'p';
}

// Finds the time increment's width from the bits that follow it, as the
// codec library does when no layer header came first or its value does
// not fit; -1 where the bits end before it is found.
int guess_time_increment_bits(const bit_reader& bits, int type)
{
    for (int n = 1; n < 16; ++n) {
        const bool predicted = type == 1 || type == 3;
        if (bits.runs_out(predicted ? n + 6 : n + 5))
            return -1;
        if (predicted ? (bits.peek(n + 6) & 0x37) == 0x30 : (bits.peek(n + 5) & 0x1F) == 0x18)
            return n;
    }
    return 0;
}

mpeg4_picture read_picture(
    const std::uint8_t* data, std::size_t size, std::size_t offset, mpeg4_stream& stream)
{
    mpeg4_picture picture;
    picture.offset = offset;
    bit_reader bits(data + offset + 4, size - offset - 4);
    picture.type = static_cast<int>(bits.read(2));
    while (bits.read_bit() && !bits.overrun()) { }
    bits.read(1); // marker
    int width = stream.time_increment_bits;
    if (width == 0 || !(bits.peek(width + 1) & 1)) {
        const int guessed = guess_time_increment_bits(bits, picture.type);
        picture.whole = guessed >= 0;
        if (guessed <= 0)
            return picture;
        width = stream.time_increment_bits = guessed;
    }
    bits.read(width);
    bits.read(1); // marker
    const bool coded = bits.read_bit();
    if (bits.overrun())
        picture.whole = false;
    else
        picture.coded = coded;
    return picture;
}

} // namespace

void read_mpeg4_headers(
    const std::uint8_t* data, std::size_t size, mpeg4_stream& stream, std::vector<mpeg4_picture>& pictures)
{
    for (std::size_t at = next_start_code(data, size, 0); at + 4 <= size;
         at = next_start_code(data, size, at + 3)) {
        const std::uint8_t code = data[at + 3];
        if (layer_start(code)) {
            bit_reader bits(data + at + 4, size - at - 4);
            read_layer(bits, stream);
        } else if (code == user_data_start) {
            read_user_data(data + at + 4, size - at - 4, stream);
        } else if (code == vop_start) {
            pictures.push_back(read_picture(data, size, at, stream));
        }
    }
}

nal_kind classify_nal(nal_codec codec, const std::uint8_t* header)
{
    nal_kind kind;
    if ((header[0] & 0x80) != 0)
        return kind;
    if (codec == nal_codec::h264) {
        const int type = header[0] & 0x1F;
        if (type == 0 || type > 23)
            return kind;
        kind.valid = true;
        kind.slice = type == 1 || type == 5;
        kind.refresh = type == 5;
        kind.parameter_set = type == 7 || type == 8;
        kind.supplemental = type == 6;
        kind.reference = (header[0] & 0x60) != 0;
        return kind;
    }
    const int type = (header[0] >> 1) & 0x3F;
    const int layer = (header[0] & 1) << 5 | header[1] >> 3;
    if ((header[1] & 7) == 0 || type > 40)
        return kind;
    kind.valid = true;
    // Units of other layers than the base one are passed over, as the
    // codec library's decoder passes them over.
    if (layer != 0)
        return kind;
    kind.slice = type <= 9 || (type >= 16 && type <= 21);
    // Instantaneous decoding refreshes and broken links.
    kind.refresh = type >= 16 && type <= 20;
    kind.parameter_set = type >= 32 && type <= 34;
    return kind;
}

int nal_length_size(nal_codec codec, const std::uint8_t* extra, std::size_t size)
{
    if (extra == nullptr || extra[0] != 1)
        return 0;
    if (codec == nal_codec::h264)
        return size >= 7 ? (extra[4] & 3) + 1 : 0;
    return size >= 23 ? (extra[21] & 3) + 1 : 0;
}

std::uint32_t bit_reader::read_exp_golomb()
{
    int zeros = 0;
    while (zeros < 32 && !read_bit() && !overrun())
        ++zeros;
    if (zeros >= 32 || overrun()) {
        m_at = m_bits + 1;
        return 0;
    }
    const std::uint64_t value = (std::uint64_t(1) << zeros) - 1 + read(zeros);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

std::int32_t bit_reader::read_signed_exp_golomb()
{
    const std::uint32_t code = read_exp_golomb();
    const auto magnitude = static_cast<std::int32_t>((code + 1) / 2 & 0x7FFFFFFF);
    return code % 2 == 1 ? magnitude : -magnitude;
}

void remove_escapes(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve(size);
    for (std::size_t i = 0, zeros = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
}

int h264_recovery_frames(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> payload;
    remove_escapes(data, size, payload);
    std::size_t at = 0;
    // Each message: its type and size as runs of 255 and a last byte.
    auto read_number = [&](std::size_t& value) {
        value = 0;
        while (at < payload.size()) {
            const std::uint8_t b = payload[at++];
            value += b;
            if (b != 255)
                return true;
        }
        return false;
    };
    while (at < payload.size() && payload[at] != 0x80) {
        std::size_t type = 0;
        std::size_t length = 0;
        if (!read_number(type) || !read_number(length) || length > payload.size() - at)
            return -1;
        if (type == 6) {
            bit_reader bits(payload.data() + at, length);
            const std::uint32_t count = bits.read_exp_golomb();
            return bits.overrun() || count > 65535 ? -1 : static_cast<int>(count);
        }
        at += length;
    }
    return -1;
}

} // namespace platform::detail
