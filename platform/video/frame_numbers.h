#pragma once

// Used by platform/video's own sources only: H.264's numbering of
// reference pictures (frame_num), read from the slice headers as the
// stream's parameter sets tell how they code it. Recovery points count in
// it: a picture that no later one refers to does not advance it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::detail {

class h264_frame_numbers {
public:
    h264_frame_numbers();

    // Takes the parameter sets of the stream's set-up data: "avcC" data, or
    // units after start codes.
    void read_set_up_data(const std::uint8_t* data, std::size_t size);
    // Takes a unit (its header byte first, as stored): a sequence or
    // picture parameter set sets how later slices are read; other units
    // are passed over.
    void read_unit(const std::uint8_t* unit, std::size_t size);

    struct number {
        // -1 where the slice's parameter sets were not seen or its header
        // cannot be read.
        std::int32_t value = -1;
        // What the numbers count modulo.
        std::int32_t modulus = 0;
    };
    // Of a slice unit (its header byte first, as stored; its first bytes
    // suffice).
    number frame_num(const std::uint8_t* unit, std::size_t size);

private:
    struct sequence {
        bool seen = false;
        int log2_modulus = 4;
        bool separate_colour_planes = false;
    };
    void read_sequence(const std::vector<std::uint8_t>& bytes);

    std::array<sequence, 32> m_sequences {};
    // The sequence parameter set of each picture parameter set; -1 where
    // none was seen.
    std::array<std::int8_t, 256> m_sequence_of_picture {};
    std::vector<std::uint8_t> m_bytes;
};

} // namespace platform::detail
