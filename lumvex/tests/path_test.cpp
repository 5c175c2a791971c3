/*
 * Tests the paths helpers that split and build file names, convert between backslash and native
 * slash form, compare extensions and wildcard patterns, and make paths relative to a base folder
 * and back. They also cover querying, creating, removing and searching files. The stored form uses
 * backslashes: normalize turns slashes into backslashes and native turns them back, while
 * relative_path writes backslashes and absolute_path rebuilds from them. File tests run in a
 * scratch_folder made by mkdtemp and removed with its contents on destruction. touch makes
 * one-byte files, and throw_text turns a thrown runtime_error into its message so error texts can
 * be compared.
 */
#include "lumvex/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class scratch_folder {
public:
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder,
    // so the string must be writable and end with those six characters.
    scratch_folder()
    {
        std::string name = (fs::temp_directory_path() / "path_test_XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch folder");
        m_path = name;
    }
    ~scratch_folder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

void touch(const std::string& path)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file exists
    // with one byte before the next line runs.
    std::ofstream(path) << "x";
}

// Returns a runtime_error's message, or a fixed text when nothing is thrown; other exception types
// pass through to the test.
std::string throw_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(paths, SplitTakesDriveFolderNameAndExtension)
{
    std::string drive, folder, name, extension;
    // The drive keeps its colon, the folder keeps both separators, and only the last dot starts
    // the extension, so Take.One stays whole.
    paths::split("C:\\Clips\\Take.One.AVI", &drive, &folder, &name, &extension);
    EXPECT_EQ(drive, "C:");
    EXPECT_EQ(folder, "\\Clips\\");
    EXPECT_EQ(name, "Take.One");
    EXPECT_EQ(extension, ".AVI");

    // A dot in a folder name is not an extension, so clip has none.
    paths::split("/home/u/a.b/clip", &drive, &folder, &name, &extension);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(folder, "/home/u/a.b/");
    EXPECT_EQ(name, "clip");
    EXPECT_EQ(extension, "");

    EXPECT_EQ(paths::file_name("/x/Clip.avi"), "Clip");
    EXPECT_EQ(paths::file_name_with_extension("d:\\x/Clip.avi"), "Clip.avi");
}

TEST(paths, MakePathComposesAndChecksLengths)
{
    // A drive letter gains a colon and an extension without a dot gains one; null parts are left
    // out.
    EXPECT_EQ(paths::make_path("c", "\\out", "frame", "bmp"), "c:\\out\\frame.bmp");
    EXPECT_EQ(paths::make_path(nullptr, "/out", "frame", ".bmp"), "/out/frame.bmp");
    EXPECT_EQ(paths::make_path(nullptr, nullptr, "frame", nullptr), "frame");

    // A drive part such as c:\x is refused as too long, while the single letter c above is
    // accepted.
    EXPECT_EQ(throw_text([] { paths::make_path("c:\\x", nullptr, nullptr, nullptr); }), "drive too long");
    // The folder limit is paths::max_folder; one character more is refused.
    const std::string long_folder(paths::max_folder + 1, 'f');
    EXPECT_EQ(throw_text([&] { paths::make_path(nullptr, long_folder.c_str(), nullptr, nullptr); }),
        "path too long");
    // A 257-character name or extension is refused, while a 256-character name passes.
    const std::string name(257, 'n');
    EXPECT_EQ(
        throw_text([&] { paths::make_path(nullptr, nullptr, name.c_str(), nullptr); }), "file name too long");
    EXPECT_EQ(
        throw_text([&] { paths::make_path(nullptr, nullptr, nullptr, name.c_str()); }), "extension too long");
    EXPECT_NO_THROW(paths::make_path(nullptr, nullptr, name.substr(1).c_str(), nullptr));
}

TEST(paths, ReplaceExtensionAcceptsUpTo255Characters)
{
    std::string path = "/Out/Clip.avi";
    // The new extension may come with or without its dot; either way the old one is replaced.
    paths::replace_extension(path, ".PNG");
    EXPECT_EQ(path, "/Out/Clip.PNG");
    paths::replace_extension(path, "txt");
    EXPECT_EQ(path, "/Out/Clip.txt");

    EXPECT_NO_THROW(paths::replace_extension(path, std::string(255, 'e')));
    EXPECT_EQ(
        throw_text([&] { paths::replace_extension(path, std::string(256, 'e')); }), "too long extension");
}

TEST(paths, ParentDirectoryDropsOneTrailingSeparator)
{
    EXPECT_EQ(paths::parent_directory("c:\\a\\b\\"), "c:\\a\\");
    EXPECT_EQ(paths::parent_directory("/home/u/clip.avi"), "/home/u/");
    // A name with no folder, and the empty path, both give an empty parent.
    EXPECT_EQ(paths::parent_directory("file.bmp"), "");
    EXPECT_EQ(paths::parent_directory(""), "");
}

TEST(paths, AbsoluteMeansALeadingSeparatorOrADriveWithItsSeparator)
{
    EXPECT_TRUE(paths::is_absolute("/home"));
    EXPECT_TRUE(paths::is_absolute("\\home"));
    EXPECT_TRUE(paths::is_absolute("d:\\clips"));
    EXPECT_TRUE(paths::is_absolute("D:/clips"));
    EXPECT_FALSE(paths::is_absolute("clips\\a.avi"));
    EXPECT_FALSE(paths::is_absolute(""));
    // Anywhere else a colon second is part of a name.
    EXPECT_FALSE(paths::is_absolute("1:1\\plate.png"));
    EXPECT_FALSE(paths::is_absolute("4:3 crop\\a.png"));
    // A drive letter with no separator after it, as in d:clip or d:, is not absolute either.
    EXPECT_FALSE(paths::is_absolute("d:clip"));
    EXPECT_FALSE(paths::is_absolute("d:"));
}

TEST(paths, NormalizeKeepsCase)
{
    std::string path = "/Home/User/Clip.AVI";
    paths::normalize(path);
    // Separators become backslashes but letters keep their case; native turns the backslashes back
    // into slashes.
    EXPECT_EQ(path, "\\Home\\User\\Clip.AVI");
    EXPECT_EQ(paths::native("\\Home\\Clip.AVI"), "/Home/Clip.AVI");
}

TEST(paths, ExtensionComparisonIgnoresCase)
{
    // Case and an optional leading dot in the wanted extension are ignored, but the whole
    // extension must match, so av and avi. fail.
    EXPECT_TRUE(paths::extension_is("clip.AVI", "avi"));
    EXPECT_TRUE(paths::extension_is("clip.avi", ".AVI"));
    EXPECT_FALSE(paths::extension_is("clip.avi", "av"));
    EXPECT_FALSE(paths::extension_is("clip.avi", "avi."));
    EXPECT_FALSE(paths::extension_is("clip", "avi"));
    // An empty wanted extension matches only a name that has no extension.
    EXPECT_TRUE(paths::extension_is("clip", ""));
    EXPECT_FALSE(paths::extension_is("clip.avi", ""));
}

TEST(paths, PatternsMatchInCaseUnlessAskedToIgnoreIt)
{
    // Each ? takes exactly one character, so a three-digit number fails a four-? pattern.
    EXPECT_TRUE(paths::matches_pattern("shot_0012.png", "shot_????.png"));
    EXPECT_FALSE(paths::matches_pattern("shot_012.png", "shot_????.png"));
    EXPECT_FALSE(paths::matches_pattern("SHOT_0012.PNG", "shot_????.png"));
    EXPECT_TRUE(paths::matches_pattern("SHOT_0012.PNG", "shot_????.png", true));
    EXPECT_TRUE(paths::matches_pattern("a.b.c", "*.*"));
    // Here the star takes bc, then b and ? match the final b and d; a*c fails because the name
    // does not end in c.
    EXPECT_TRUE(paths::matches_pattern("abcbd", "a*b?"));
    EXPECT_FALSE(paths::matches_pattern("abcbd", "a*c"));
    // A pattern of many stars against a long name ends at once.
    EXPECT_FALSE(paths::matches_pattern(std::string(5000, 'a'), std::string(50, '*') + "b"));
}

TEST(paths, RelativePathClimbsByWholeFolders)
{
    // A path inside the base loses the base. A base without a trailing separator still counts as a
    // folder, so climbing out of D:\Proj\Sub takes one .. step.
    EXPECT_EQ(paths::relative_path("D:\\Proj\\Clips\\a.avi", "D:\\Proj\\"), "Clips\\a.avi");
    EXPECT_EQ(paths::relative_path("D:\\Proj\\Clips\\a.avi", "D:\\Proj\\Sub"), "..\\Clips\\a.avi");
    // A path on another drive cannot be reached relatively, so it is kept whole.
    EXPECT_EQ(paths::relative_path("D:\\Proj\\Clips\\a.avi", "E:\\Other"), "D:\\Proj\\Clips\\a.avi");
    // Input with forward slashes comes back with backslashes.
    EXPECT_EQ(paths::relative_path("/home/u/proj/clips/a.avi", "/home/u/proj"), "clips\\a.avi");
    // A folder that merely starts like a base folder is not inside it.
    EXPECT_EQ(paths::relative_path("/home/u/project2/a.avi", "/home/u/proj/"), "..\\project2\\a.avi");
    // An empty path stays empty.
    EXPECT_EQ(paths::relative_path("", "/home"), "");
}

TEST(paths, RelativePathComparesCaseExactly)
{
    // Different case is a different folder on a case-sensitive file system.
    EXPECT_EQ(paths::relative_path("/home/U/clip.avi", "/home/u/"), "..\\U\\clip.avi");
}

TEST(paths, AbsolutePathResolvesAgainstBase)
{
    EXPECT_EQ(paths::absolute_path("..\\Clips\\a.avi", "d:\\Proj\\Sub\\"), "d:\\Proj\\Clips\\a.avi");
    EXPECT_EQ(paths::absolute_path(".\\a.avi", "d:\\proj"), "d:\\proj\\a.avi");
    // An empty relative path resolves to the base itself.
    EXPECT_EQ(paths::absolute_path("", "d:\\proj"), "d:\\proj");
    // An absolute input ignores the base and is returned unchanged, slashes included; a relative
    // one resolved against a slash base comes back in backslash form.
    EXPECT_EQ(paths::absolute_path("/media/a.avi", "/home/u"), "/media/a.avi");
    EXPECT_EQ(paths::absolute_path("../Clips/a.avi", "/home/u/proj"), "\\home\\u\\Clips\\a.avi");
}

TEST(paths, AbsolutePathClampsAtRoot)
{
    EXPECT_EQ(paths::absolute_path("..\\..\\..\\a.avi", "d:\\proj\\"), "d:\\a.avi");
    EXPECT_EQ(paths::absolute_path("..\\..\\..\\..\\a.avi", "/home/u"), "\\a.avi");
}

TEST(paths, RelativeAndAbsoluteRoundTrip)
{
    const std::string base = "/home/u/Proj";
    // The set includes folders with a colon as their second character and a folder named like a
    // drive, all of which must survive the round trip.
    for (const std::string path : { "/home/u/Proj/Clips/A.avi", "/home/u/Other/b.avi", "/media/usb/c.avi",
             "/home/u/Proj/d.avi", "/home/u/Proj/1:1/plate.png", "/home/u/Proj/4:3 crop/e.avi",
             "/home/u/Proj/c:/f.avi", "/home/u/Proj/x:y" }) {
        const std::string stored = paths::relative_path(path, base);
        // Stored relative paths never hold forward slashes.
        EXPECT_EQ(stored.find('/'), std::string::npos) << stored;
        // absolute_path gives backslash form, so native converts it back before the comparison
        // with the input.
        EXPECT_EQ(paths::native(paths::absolute_path(stored, base)), path);
    }
    EXPECT_EQ(paths::relative_path("/home/u/Proj/1:1/plate.png", base), "1:1\\plate.png");
    // A folder named like a drive is marked as relative.
    EXPECT_EQ(paths::relative_path("/home/u/Proj/c:/f.avi", base), ".\\c:\\f.avi");
}

TEST(paths, MakeDirectoriesCreatesParents)
{
    scratch_folder scratch;
    // Mixed separators and a trailing separator are accepted in the requested path.
    const std::string deep = scratch.file("a\\b/c\\");
    EXPECT_TRUE(paths::make_directories(deep));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "a" / "b" / "c"));
    // Creating folders that already exist succeeds, and so does an empty path.
    EXPECT_TRUE(paths::make_directories(deep));
    EXPECT_TRUE(paths::make_directories(""));
}

TEST(paths, MakeDirectoriesFailsBelowAFile)
{
    scratch_folder scratch;
    touch(scratch.file("plain"));
    // A regular file in the way makes creation return false rather than throw.
    EXPECT_FALSE(paths::make_directories(scratch.file("plain/sub")));
    // A drive cannot be created; this must end rather than recurse.
    EXPECT_FALSE(paths::make_directories("q:\\nothing\\here"));
}

TEST(paths, FileQueriesTakeEitherSeparator)
{
    scratch_folder scratch;
    const std::string file = scratch.file("Clip.avi");
    touch(file);
    std::string stored = file;
    // The queries accept the backslash form that normalize produces.
    paths::normalize(stored);
    EXPECT_TRUE(paths::file_exists(stored));
    // Names are matched with exact case, so clip.avi is a different file.
    EXPECT_FALSE(paths::file_exists(scratch.file("clip.avi")));
    EXPECT_TRUE(paths::remove_file(stored));
    // Removing a file that is already gone returns false.
    EXPECT_FALSE(paths::remove_file(stored));
    EXPECT_FALSE(paths::file_exists(file));
}

TEST(paths, FullPathFoldsDotsAgainstWorkingFolder)
{
    // Dot folders are folded in the text, a .. at the root stays at the root, and a trailing
    // separator is kept; the result uses forward slashes.
    EXPECT_EQ(paths::full_path("/a/./b/../c"), "/a/c");
    EXPECT_EQ(paths::full_path("\\a\\..\\..\\c\\"), "/c/");
    // A null path gives the working folder itself.
    EXPECT_EQ(paths::full_path(nullptr), paths::current_directory());
    const std::string here = paths::current_directory();
    // A relative name is joined to the working folder. When that folder is the root, the prefix is
    // empty so the result is /x.avi, not //x.avi.
    EXPECT_EQ(paths::full_path("x.avi"), (here == "/" ? "" : here) + "/x.avi");
}

TEST(paths, FileSearchYieldsFilesOnlyInNameOrder)
{
    scratch_folder scratch;
    touch(scratch.file("b.png"));
    touch(scratch.file("a.png"));
    touch(scratch.file("c.PNG"));
    touch(scratch.file("[1].png"));
    fs::create_directory(scratch.path() / "folder.png");

    // Case is matched exactly, so c.PNG is left out, and the folder named folder.png is skipped
    // because the search yields files only.
    std::string pattern = scratch.file("*.png");
    paths::normalize(pattern);
    paths::file_search search;
    std::vector<std::string> found;
    // start reports whether a first match exists and next moves to the following one; after the
    // last match the search closes itself.
    for (bool more = search.start(pattern); more; more = search.next()) {
        EXPECT_FALSE(search.is_directory());
        found.push_back(search.name());
    }
    // Results come sorted by name, and [ is no wildcard, so [1].png matches like any name and
    // sorts before a.png.
    EXPECT_EQ(found, (std::vector<std::string> { "[1].png", "a.png", "b.png" }));
    EXPECT_FALSE(search.is_open());

    // A new start replaces the previous search. ?.* matches only names with one character before
    // the dot, so a.png comes first and [1].png is skipped.
    EXPECT_TRUE(search.start(scratch.file("?.*")));
    EXPECT_EQ(search.name(), "a.png");
    // With *.*, [1].png is first in name order.
    EXPECT_TRUE(search.start(scratch.file("*.*")));
    EXPECT_EQ(search.name(), "[1].png");
}

// A "*" or "?" of a file name is a character like any other to the
// wildcards, wherever it stands.
TEST(paths, WildcardsMatchNamesHoldingStarsAndQuestionMarks)
{
    // Each of these names contains a star or a question mark and must still match * and *.png.
    for (const char* name : { "*_000.png", "a*b.png", "**.png", "?*.png" }) {
        EXPECT_TRUE(paths::matches_pattern(name, "*")) << name;
        EXPECT_TRUE(paths::matches_pattern(name, "*.png")) << name;
    }
    EXPECT_TRUE(paths::matches_pattern("*_000.png", "*_???.png"));
    scratch_folder scratch;
    for (const char* name : { "*_000.png", "*_001.png", "a_000.png" })
        touch(scratch.file(name));
    paths::file_search search;
    std::vector<std::string> found;
    // Searching with * returns the files whose names hold stars too, in name order, where * sorts
    // before a.
    for (bool more = search.start(scratch.file("*")); more; more = search.next())
        found.push_back(search.name());
    EXPECT_EQ(found, (std::vector<std::string> { "*_000.png", "*_001.png", "a_000.png" }));
}

TEST(paths, FileSearchOverFoldersOnlyYieldsNothing)
{
    scratch_folder scratch;
    fs::create_directory(scratch.path() / "one");
    fs::create_directory(scratch.path() / "two");
    paths::file_search search;
    // A search that finds only folders fails at start and leaves nothing open; a missing folder
    // fails the same way.
    EXPECT_FALSE(search.start(scratch.file("*")));
    EXPECT_FALSE(search.is_open());
    EXPECT_FALSE(search.start(scratch.file("missing/*")));
}
