/*
 * Exercises the library facade lumvex::dll through the settings fixture. The tests create footage
 * from project elements and from files on disc. They write footage into a project element and read
 * it back through footage_ptr_capsule with the stream's || operator. They also cache still images
 * and take the disc cache folder from the settings store. Pictures are written as PNG files into
 * the fixture's folder by write_picture and compared with picture from the shared cache test
 * support, so a frame read back can be checked pixel by pixel. The last test reads the built
 * library's exported names and holds them to a whitelist.
 */
#include "lumvex/dll.h"

#include "lumvex/exception.h"
#include "lumvex/files/gdiplus_reader.h"
#include "lumvex/footage/deinterlaced_footage.h"
#include "lumvex/tests/exported_symbols.h"
#include "lumvex/tests/footage_element.h"
#include "lumvex/tests/settings_store_support.h"
#include "platform/tests/avi_samples.h"
#include "xmldoc/sarnel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>

using namespace cache_test;
namespace fs = std::filesystem;

namespace {

// Writes a 6 by 4 PNG whose pixels depend on seed, so frames written with different seeds can be
// told apart after reading.
void write_picture(const std::string& path, unsigned seed = 1)
{
    img::gdiplus_writer().write(path, "png", picture(6, 4, seed), false);
}

using dll_test = settings_fixture;

TEST_F(dll_test, BadFootageElementsGiveNoFootage)
{
    lumvex::dll library;
    // Parses the XML text, wraps its root in a reading stream and asks the library for footage,
    // with the fixture's folder as the base for relative paths; an empty pointer means the element
    // was refused.
    auto made = [&](const std::string& xml_text) -> boost::shared_ptr<lumvex::footage> {
        xml::sarnel document;
        document.parse(xml_text);
        xml::stream element(document.root(), true);
        return library.create_footage(element, folder.root());
    };
    // Each of these gives no footage rather than an error: an element with no type, an empty type,
    // an unknown type, a deinterlacing element without a supplier, and one whose supplier is of
    // unknown type.
    EXPECT_FALSE(made("<Footage/>"));
    EXPECT_FALSE(made("<Footage type=''/>"));
    EXPECT_FALSE(made("<Footage type='mp4' path='clip.mp4'/>"));
    EXPECT_FALSE(made("<Footage type='dil' field='upper_first' method='duplicate'/>"));
    EXPECT_FALSE(
        made("<Footage type='dil' field='upper_first' method='duplicate'><supplier type='x'/></Footage>"));
    // Deinterlacing wrapped in deinterlacing is refused by a lumvex exception with this exact
    // message, not by returning empty.
    try {
        made("<Footage type='dil' field='upper_first' method='duplicate'>"
             "<supplier type='dil' field='upper_first' method='duplicate'><supplier type='still' "
             "path='a.png'/>"
             "</supplier></Footage>");
        ADD_FAILURE() << "nested deinterlacing accepted";
    } catch (const lumvex::exception& error) {
        EXPECT_EQ(std::string(error.what()), "nested deinterlacing is not allowed");
    }
    // A footage whose file is missing fails as its kind fails.
    EXPECT_THROW(made("<Footage type='still' path='missing.png'/>"), std::runtime_error);
}

TEST_F(dll_test, FootageRoundTripsThroughTheProjectElement)
{
    fs::create_directories(folder.file("project/plates"));
    write_picture(folder.file("project/plates/plate.png"));
    // Paths in the project element are resolved against this base, which ends in a separator.
    const std::string base = folder.file("project") + "/";
    lumvex::dll library;

    boost::shared_ptr<lumvex::footage> still
        = library.create_still_footage(folder.file("project/plates/plate.png"));
    boost::shared_ptr<lumvex::footage> written = lumvex::deinterlaced_footage::wrap(
        still, lumvex::deinterlace_fields::lower_first, lumvex::deinterlace_method::interpolate);

    footage_element saved;
    xml::stream out(saved.element, false);
    // With a writing stream the capsule stores the footage into the element; the same operator
    // with a reading stream below fills the pointer instead.
    out || lumvex::footage_ptr_capsule { &library, &written, base };
    const std::string path = folder.file("project/saved.tvp");
    saved.document.write(path);

    xml::sarnel loaded;
    loaded.read(path);
    xml::stream in(loaded.root(), true);
    xml::stream element = in.child("Footage");
    boost::shared_ptr<lumvex::footage> read;
    element || lumvex::footage_ptr_capsule { &library, &read, base };
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fields(), lumvex::deinterlace_fields::lower_first);
    EXPECT_EQ(read->method(), lumvex::deinterlace_method::interpolate);
    EXPECT_EQ(read->path(), written->path());
    // Deinterlacing doubles the frame count: the single still frame becomes two, as three AVI
    // frames become six in a later test.
    EXPECT_EQ(read->frame_count(), 2);
    EXPECT_EQ(read->frame_size(), (types::extent<unsigned> { 6, 4 }));
    // Footage read back draws its images from the library's coordinator cache.
    EXPECT_EQ(read->image_cache(), &library.coordinator());
    // Reading a frame shows that the supplier's file was found again from the stored relative
    // path.
    const auto frame = read->frame(1, 0, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.height, 4u);

    // An empty footage writes nothing and reads back empty.
    boost::shared_ptr<lumvex::footage> none;
    footage_element empty;
    xml::stream empty_out(empty.element, false);
    empty_out || lumvex::footage_ptr_capsule { &library, &none, base };
    xml::stream empty_in(empty.element, true);
    // The pointer is set beforehand, so the read must clear it and cannot pass by leaving it as it
    // was.
    read = written;
    empty_in || lumvex::footage_ptr_capsule { &library, &read, base };
    EXPECT_FALSE(read);
}

TEST_F(dll_test, AFileAloneOpensAsStillFootageAndWithItsNeighboursAsASequence)
{
    write_picture(folder.file("frame0001.png"));
    lumvex::dll library;
    // With no numbered neighbour on disc, the file opens as a single still image.
    auto footage = library.create_footage(folder.file("frame0001.png"));
    ASSERT_TRUE(footage);
    EXPECT_EQ(footage->description(), "image '" + folder.file("frame0001.png") + "'");
    EXPECT_EQ(footage->frame_count(), 1);

    write_picture(folder.file("frame0002.png"), 2);
    // Once frame0002.png exists, the same path opens as a sequence starting at frame 1, described
    // by a pattern with one ? per digit.
    footage = library.create_footage(folder.file("frame0001.png"));
    ASSERT_TRUE(footage);
    EXPECT_EQ(footage->frame_count(), 2);
    EXPECT_EQ(footage->first_frame_number(), 1);
    EXPECT_EQ(footage->description(), "image sequence '" + folder.file("frame????.png") + "'");
    EXPECT_EQ(footage->image_cache(), &library.coordinator());
    // Index 1 reads frame0002.png, written with seed 2, so frame indices count from the sequence's
    // first file as zero.
    EXPECT_TRUE(same_pixels(footage->frame(1, 0, true)->image, picture(6, 4, 2)));

    // A missing file throws rather than giving empty footage.
    EXPECT_THROW(library.create_footage(folder.file("missing0001.png")), std::exception);
}

TEST_F(dll_test, AviFilesOpenByTheirExtensionInAnyCase)
{
    namespace t = platform::testing;
    t::avi_layout layout;
    // Writes an uncompressed three-frame AVI 16 pixels wide; the upper-case extension still
    // selects the AVI reader.
    const auto samples = t::uncompressed_samples(16, 8, 3, 24, false, layout);
    t::write_avi(folder.file("clip.AVI"), layout, samples);
    lumvex::dll library;
    const auto footage = library.create_footage(folder.file("clip.AVI"));
    ASSERT_TRUE(footage);
    EXPECT_EQ(footage->description(), "AVI file '" + folder.file("clip.AVI") + "'");
    EXPECT_EQ(footage->frame_count(), 3);
    EXPECT_EQ(footage->frame_rate().numerator, 25);

    // Through the project element, deinterlaced.
    const std::string base = folder.root();
    boost::shared_ptr<lumvex::footage> written = lumvex::deinterlaced_footage::wrap(
        footage, lumvex::deinterlace_fields::upper_first, lumvex::deinterlace_method::duplicate);
    footage_element saved;
    xml::stream out(saved.element, false);
    out || lumvex::footage_ptr_capsule { &library, &written, base };
    xml::stream in(saved.element, true);
    boost::shared_ptr<lumvex::footage> read;
    in || lumvex::footage_ptr_capsule { &library, &read, base };
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frame_count(), 6);
    // Deinterlacing doubles both the frame count and the rate numerator, from 3 and 25 to 6 and
    // 50.
    EXPECT_EQ(read->frame_rate().numerator, 50);
    EXPECT_EQ(read->path(), folder.file("clip.AVI"));
    // The last of the six frames still reads at the source's full width.
    const auto frame = read->frame(5, 0, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.width, 16u);
}

TEST_F(dll_test, StillImagesAreReadOnceWhileCached)
{
    write_picture(folder.file("matte.png"), 3);
    lumvex::dll library;
    const auto first = library.get_still_image(folder.file("matte.png"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(same_pixels(first->image, picture(6, 4, 3)));
    // A second request returns the same cached object, not a fresh read.
    EXPECT_EQ(library.get_still_image(folder.file("matte.png")).get(), first.get());
    // A file replaced by another is another picture.
    write_picture(folder.file("matte.new.png"), 4);
    // Renaming a new file over the old path changes the file, so the cache must not hand back the
    // first picture.
    fs::rename(folder.file("matte.new.png"), folder.file("matte.png"));
    const auto replaced = library.get_still_image(folder.file("matte.png"));
    EXPECT_NE(replaced.get(), first.get());
    EXPECT_TRUE(same_pixels(replaced->image, picture(6, 4, 4)));
}

TEST_F(dll_test, SettingsComeFromTheUsersStore)
{
    // The store's text gives the disc cache root path as the value of its setting, so the cache
    // folder lands under the fixture's folder.
    write_values("Tavelo settings 1\ndisc_cache_root_path\tsz\t" + folder.file("discs") + "/\n");
    {
        lumvex::dll library;
        production record;
        // The entry's key is disc cacheable; once the library's scope closes, a PNG named by the
        // key text number5 is expected under the configured folder.
        library.coordinator().put(entry_of(key_of(5, &record, true), 4, 4), lumvex::placement::back);
    }
    // The disc cache lives where the settings say.
    EXPECT_TRUE(fs::exists(folder.file("discs/number5.png")));
}

// What liblumvex exports: the facade, the interface types its callers use,
// the errors that reach them, the image-file codecs the render library builds
// on, and the path helpers the program uses (project file paths among them).
TEST(lumvex_library, ExportsOnlyItsInterface)
{
    // Reads the demangled names the built library exports; the whitelist accepts names, optionally
    // prefixed by typeinfo or vtable, that begin with one of the listed classes, namespaces or
    // functions.
    const std::set<std::string> names = library_test::exported_names(LUMVEX_LIBRARY_FILE);
    // Each class name must be followed by :: or end the name, so a class whose name merely starts
    // like an allowed one is refused. The path helpers must be followed by [ or (, as their
    // demangled signatures are.
    const std::regex allowed(
        "(typeinfo for |typeinfo name for |vtable for )?("
        "lumvex::dll::|lumvex::operator\\|\\||"
        "lumvex::(item_id|cached_image|cache|footage|exception|item_id_deserializer)(::|$)|"
        "img::(ext_provider|reader|writer|reader_list|gdiplus_reader|gdiplus_writer|"
        "bmp_tga_reader|io_error|unsupported|corrupt|too_large|unread_variant|avi::exception)(::|$)|"
        "img::default_readers\\(|"
        "paths::(file_name|full_path|parent_directory|replace_extension|native|relative_path|absolute_path|"
        "matches_pattern)["
        "\\[(]).*");
    const std::set<std::string> unexpected = library_test::names_outside(names, allowed);
    // On failure, prints the first unexpected name and how many more there are.
    EXPECT_TRUE(unexpected.empty()) << *unexpected.begin() << " and " << unexpected.size() - 1 << " more";
    // Some names must be present in their exact demangled spelling, including the
    // replace_extension signature as libstdc++ spells std::string with its __cxx11 namespace.
    for (const char* needed :
        { "lumvex::dll::dll()", "lumvex::dll::coordinator()", "typeinfo for lumvex::footage",
            "paths::replace_extension(std::__cxx11::basic_string<char, std::char_traits<char>, "
            "std::allocator<char> >&, std::__cxx11::basic_string<char, std::char_traits<char>, "
            "std::allocator<char> > const&)" })
        EXPECT_TRUE(names.count(needed) == 1) << needed;
    // The capsule operator's full signature is long, so only its prefix with an xml::stream& first
    // parameter is checked.
    bool capsule_operator = false;
    for (const std::string& name : names)
        capsule_operator = capsule_operator || name.rfind("lumvex::operator||(xml::stream&", 0) == 0;
    EXPECT_TRUE(capsule_operator);
}

} // namespace
