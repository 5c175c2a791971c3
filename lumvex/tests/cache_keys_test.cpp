/*
 * Checks the cache keys for still images and AVI frames: how each key compares with other keys,
 * what text key it gives, and how the text written by describe reads back through the matching
 * deserializer. Two helpers wrap the stream plumbing. description_of captures describe's output as
 * a string, and deserialized feeds a string to a deserializer. With them a test can round-trip a
 * key or hand-craft texts that the deserializer must accept or refuse. frame_request derives from
 * the frame key so the tests can show that equality and hashing do not depend on that subclass.
 */
#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/footage/still_image_id.h"

#include <gtest/gtest.h>

#include <sstream>

using lumvex::avi_frame_id;
using lumvex::still_image_id;

namespace {

// A frame request as a footage reader makes it: derived from the frame key.
class frame_request : public avi_frame_id {
public:
    using avi_frame_id::avi_frame_id;
    // Only threaded is overridden and the key's identity fields are left as they are, so the tests
    // below can check that a derived key of the same frame still matches the plain one.
    bool threaded() const override { return true; }
};

// Runs describe into a string stream so a test can compare the exact text, line breaks included,
// and pass it back to a deserializer.
std::string description_of(const lumvex::item_id& key)
{
    std::ostringstream out;
    key.describe(out);
    return out.str();
}

// Returns whatever the deserializer yields for the text; the tests treat an empty pointer as a
// refused description.
boost::shared_ptr<lumvex::item_id> deserialized(
    const lumvex::item_id_deserializer& kind, const std::string& text)
{
    std::istringstream in(text);
    return kind.deserialize(in);
}

} // namespace

TEST(still_image_id, EqualsAKeyOfExactlyTheSamePath)
{
    const still_image_id a("C:\\A\\Photo.PNG");
    EXPECT_TRUE(a.equals(still_image_id("C:\\A\\Photo.PNG")));
    // Paths are compared exactly, so a change of case alone gives a different key.
    EXPECT_FALSE(a.equals(still_image_id("c:\\a\\photo.png")));
    EXPECT_FALSE(a.equals(still_image_id("c:\\a\\photo2.png")));
    // A frame key over the same path is another kind of key and does not equal an image key.
    EXPECT_FALSE(a.equals(avi_frame_id(0, "C:\\A\\Photo.PNG", 1, true)));
    // The text key is the file name without folder or extension: C:\A\Photo.PNG gives Photo.
    EXPECT_EQ(a.key(), "Photo");
    EXPECT_FALSE(a.disc_cacheable());
    EXPECT_TRUE(a.can_produce());
}

TEST(still_image_id, DescriptionRebuildsTheKey)
{
    const still_image_id key("/clips/plate.png");
    EXPECT_EQ(description_of(key), "copy of image:\n/clips/plate.png");
    // Round trip: the description read back by the still image deserializer must equal the key it
    // came from.
    const auto rebuilt = deserialized(lumvex::still_image_id_deserializer(), description_of(key));
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(key.equals(*rebuilt));
    // A first line with a trailing blank is another text.
    EXPECT_FALSE(deserialized(lumvex::still_image_id_deserializer(), "copy of image: \n/clips/plate.png"));
    // A header with no path line after it gives no key.
    EXPECT_FALSE(deserialized(lumvex::still_image_id_deserializer(), "copy of image:"));
}

TEST(avi_frame_id, KeysDifferingOnlyInDurationAreDifferent)
{
    const avi_frame_id a(7, "/clips/walk.avi", 100, true);
    // Only the fourth argument differs here and the keys are still equal, so that argument takes
    // no part in equality, unlike the duration, the frame number and the path's case.
    EXPECT_TRUE(a.equals(avi_frame_id(7, "/clips/walk.avi", 100, false)));
    EXPECT_FALSE(a.equals(avi_frame_id(7, "/clips/walk.avi", 101, true)));
    EXPECT_FALSE(a.equals(avi_frame_id(8, "/clips/walk.avi", 100, true)));
    EXPECT_FALSE(a.equals(avi_frame_id(7, "/clips/Walk.avi", 100, true)));
    EXPECT_FALSE(a.equals(still_image_id("/clips/walk.avi")));
}

TEST(avi_frame_id, AFrameRequestAndThePlainKeyOfTheSameFrameAreEqual)
{
    const avi_frame_id plain(7, "/clips/walk.avi", 100, true);
    const frame_request request(7, "/clips/walk.avi", 100, true);
    EXPECT_TRUE(plain.equals(request));
    EXPECT_TRUE(request.equals(plain));
    // Equal keys must hash alike, or a hashed cache would look in another bucket and miss the
    // match.
    EXPECT_EQ(plain.hash(), request.hash());
    EXPECT_FALSE(plain.equals(frame_request(6, "/clips/walk.avi", 100, true)));
}

TEST(avi_frame_id, KeyTextIsTheFileNameAndTheZeroFilledFrame)
{
    // The folder is dropped and the frame number is zero-filled to six digits: 42 gives
    // walk.000042, while 1234567, already seven digits long, is written in full.
    EXPECT_EQ(avi_frame_id(42, "D:\\clips\\walk.avi", 100, true).key(), "walk.000042");
    EXPECT_EQ(avi_frame_id(1234567, "/clips/walk.avi", 2000000, true).key(), "walk.1234567");
}

TEST(avi_frame_id, KeysOfAnotherContentOfTheFileAreDifferent)
{
    // Changing any one of the four stamp fields, or using a default stamp, must give a different
    // key, so a frame cached from one content of the file is not served for another.
    const lumvex::file_stamp stamp { 1000, 5, 6, 77 };
    const avi_frame_id a(7, "/clips/walk.avi", 100, true, stamp);
    EXPECT_TRUE(a.equals(avi_frame_id(7, "/clips/walk.avi", 100, true, stamp)));
    for (const lumvex::file_stamp other : { lumvex::file_stamp { 1001, 5, 6, 77 },
             lumvex::file_stamp { 1000, 9, 6, 77 }, lumvex::file_stamp { 1000, 5, 9, 77 },
             lumvex::file_stamp { 1000, 5, 6, 78 }, lumvex::file_stamp {} })
        EXPECT_FALSE(a.equals(avi_frame_id(7, "/clips/walk.avi", 100, true, other)));
}

TEST(avi_frame_id, DescriptionRebuildsADiscCacheableKey)
{
    // The rebuilt key reports disc cacheable although this one was built with false as its fourth
    // argument, which equality ignores.
    const avi_frame_id key(
        42, "/clips/walk.avi", 100, false, { 1000, 1700000000123456789, 1700000000987654321, 77 });
    // The description holds a header line, then the path, the duration and the frame number on
    // lines of their own, then the four stamp fields on one line separated by blanks, and a
    // closing line saying how frames are decoded.
    EXPECT_EQ(description_of(key),
        "AVI frame: (fullpath to avi, its duration, frame number)\n/clips/walk.avi\n100\n42\n"
        "1000 1700000000123456789 1700000000987654321 77\n"
        "frames in sample order, a damaged one showing the picture before, decoding from pictures that "
        "decode alone, colours and palette changes as the stream states\n");
    const auto rebuilt = deserialized(lumvex::avi_frame_id_deserializer(), description_of(key));
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(key.equals(*rebuilt));
    EXPECT_TRUE(rebuilt->disc_cacheable());
}

// An older build counted the frames of some files otherwise, took every
// stream's colours as BT.601 or drew palettised frames with the header's
// colours alone: what it stored is never served again.
TEST(avi_frame_id, ADescriptionAnOlderBuildWroteNamesNoOpenedFile)
{
    const lumvex::file_stamp stamp { 1000, 17, 23, 77 };
    // This text matches the current format up to the stamp line; only the closing line is missing
    // or different.
    const std::string older
        = "AVI frame: (fullpath to avi, its duration, frame number)\n/clips/walk.avi\n100\n42\n"
          "1000 17 23 77\n";
    for (const std::string& tail : { std::string(), std::string("frames counted in display order\n"),
             std::string("frames counted in sample order, colours as the stream states\n") }) {
        // Each such text still deserializes, but the key it gives equals no key built now,
        // whatever the sixth constructor argument.
        const auto rebuilt = deserialized(lumvex::avi_frame_id_deserializer(), older + tail);
        ASSERT_TRUE(rebuilt);
        EXPECT_FALSE(rebuilt->equals(avi_frame_id(42, "/clips/walk.avi", 100, true, stamp, false)));
        EXPECT_FALSE(rebuilt->equals(avi_frame_id(42, "/clips/walk.avi", 100, true, stamp, true)));
    }
    // A key built with the sixth argument set still reads back equal to itself through its own
    // description.
    const avi_frame_id reordered(42, "/clips/walk.avi", 100, true, stamp, true);
    const auto rebuilt = deserialized(lumvex::avi_frame_id_deserializer(), description_of(reordered));
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(reordered.equals(*rebuilt));
}

TEST(avi_frame_id, ADescriptionWithoutAReadableStampNamesNoOpenedFile)
{
    const lumvex::avi_frame_id_deserializer kind;
    // The text ends after the frame number; the loop appends no stamp, half a stamp or an
    // unreadable line.
    const std::string text
        = "AVI frame: (fullpath to avi, its duration, frame number)\n/clips/walk.avi\n100\n42\n";
    for (const std::string& tail : { std::string(), std::string("1000 17"), std::string("garbage\n") }) {
        const auto rebuilt = deserialized(kind, text + tail);
        ASSERT_TRUE(rebuilt);
        // Each case gives a key equal to one built without a stamp, and different from one whose
        // stamp begins 1000 17 with the rest zero.
        EXPECT_TRUE(rebuilt->equals(avi_frame_id(42, "/clips/walk.avi", 100, true)));
        EXPECT_FALSE(rebuilt->equals(avi_frame_id(42, "/clips/walk.avi", 100, true, { 1000, 17, 0, 0 })));
    }
}

TEST(avi_frame_id, DescriptionsOfOtherKindsOrWithoutNumbersYieldNoKey)
{
    const lumvex::avi_frame_id_deserializer kind;
    const std::string header = "AVI frame: (fullpath to avi, its duration, frame number)\n";
    // A duration that is not a number yields nothing.
    EXPECT_FALSE(deserialized(kind, header + "/clips/walk.avi\nlong\n42\n"));
    // A missing frame number yields nothing.
    EXPECT_FALSE(deserialized(kind, header + "/clips/walk.avi\n100\n"));
    // Another kind's header, and empty input, also yield nothing.
    EXPECT_FALSE(deserialized(kind, "copy of image:\n/clips/walk.png"));
    EXPECT_FALSE(deserialized(kind, ""));
}
