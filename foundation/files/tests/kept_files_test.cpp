/*
 * Runs kept_files and first_untaken_path against real files in a temporary folder. The fixture
 * tests cover an existing file reached by other spellings ("..", ".", relative to the current
 * folder, symbolic and hard links) and a missing file matched by its path alone. They check that
 * holds_one_of answers each question as a filled set does, and which kept names a numbered pattern
 * can produce. The last test needs no files: its lambdas decide which paths are taken.
 */
#include "foundation/files/kept_files.h"

#include "foundation/files/numbered_file_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class KeptFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep runs and tests apart; remove_all first clears what an
        // interrupted earlier run left behind.
        m_root = fs::temp_directory_path()
            / ("tavelo_kept_" + std::to_string(::getpid()) + "_"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "sub");
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string make(const std::string& name)
    {
        // Writing the name as contents makes the file exist, so stat gives it a device and inode.
        std::ofstream(m_root / name) << name;
        return (m_root / name).string();
    }
    fs::path m_root;
};

TEST_F(KeptFiles, AFileIsHeldUnderEverySpellingThatNamesIt)
{
    const std::string clip = make("clip.avi");
    kept_files kept({ clip });
    EXPECT_TRUE(kept.holds(clip));
    // Matches by folder and name once "sub/.." and "." are folded away.
    EXPECT_TRUE(kept.holds((m_root / "sub" / ".." / "./clip.avi").string()));
    // stat follows the link, so the link reports the clip's own device and inode.
    fs::create_symlink(clip, m_root / "link.avi");
    EXPECT_TRUE(kept.holds((m_root / "link.avi").string()));
    // A hard link has another name but the same identity, which only the device and inode
    // comparison finds.
    fs::create_hard_link(clip, m_root / "hard.avi");
    EXPECT_TRUE(kept.holds((m_root / "hard.avi").string()));
    // Relative to the current folder.
    const fs::path before = fs::current_path();
    // The relative path is made absolute against the current folder; EXPECT does not stop the
    // test, so the folder is restored even when the check fails.
    fs::current_path(m_root / "sub");
    EXPECT_TRUE(kept.holds("../clip.avi"));
    fs::current_path(before);

    // The tagged name that first_untaken_path would produce is not the clip.
    EXPECT_FALSE(kept.holds((m_root / "clip_render.avi").string()));
    EXPECT_FALSE(kept.holds((m_root / "CLIP.avi").string()));
    EXPECT_FALSE(kept.holds(""));
    EXPECT_FALSE(kept_files().holds(clip));
}

TEST_F(KeptFiles, AFileThatIsMissingIsHeldByItsPath)
{
    const std::string missing = (m_root / "gone.avi").string();
    kept_files kept({ missing });
    // The missing file is found once "sub/.." folds back to the root folder; "sub/gone.avi" lies
    // in another folder.
    EXPECT_TRUE(kept.holds((m_root / "sub" / ".." / "gone.avi").string()));
    EXPECT_FALSE(kept.holds((m_root / "sub" / "gone.avi").string()));
}

// The single question skips the normalising of existing files; what it
// answers must not change.
TEST_F(KeptFiles, OneQuestionIsAnsweredAsTheFilledSetAnswersIt)
{
    const std::string clip = make("clip.avi");
    const std::string other = make("other.avi");
    fs::create_symlink(clip, m_root / "link.avi");
    fs::create_hard_link(clip, m_root / "hard.avi");
    const std::string missing = (m_root / "gone.avi").string();
    // The empty path is skipped by both forms; the missing one takes the folder-and-name branch.
    const std::vector<std::string> paths { "", clip, missing };
    const kept_files kept(paths);
    // Together these reach every branch: identity matches, a missing file found by path, an
    // existing file set against a missing one, other names and the empty path.
    for (const fs::path& asked : { fs::path(clip), m_root / "sub" / ".." / "./clip.avi", m_root / "link.avi",
             m_root / "hard.avi", m_root / "sub" / ".." / "gone.avi", fs::path(other),
             m_root / "sub" / "gone.avi", m_root / "CLIP.avi", fs::path() }) {
        EXPECT_EQ(kept_files::holds_one_of(paths, asked.string()), kept.holds(asked.string())) << asked;
    }
    EXPECT_TRUE(kept_files::holds_one_of(paths, (m_root / "hard.avi").string()));
    EXPECT_TRUE(kept_files::holds_one_of(paths, (m_root / "sub" / ".." / "gone.avi").string()));
    EXPECT_FALSE(kept_files::holds_one_of(paths, other));
    EXPECT_FALSE(kept_files::holds_one_of({}, clip));
}

TEST_F(KeptFiles, APatternHoldsAKeptFileWhenOneOfItsNamesIsThatFile)
{
    kept_files kept;
    for (const char* name : { "f00.png", "f01.png", "f12.png", "shot_0100.bmp" })
        kept.add(make(name));
    const std::string root = m_root.string() + "/";
    EXPECT_TRUE(kept.holds_any(NumberedFileName(root + "f[##].png")));
    EXPECT_TRUE(kept.holds_any(NumberedFileName(root + "f##.png")));
    // The pattern's folder is normalised just as the kept files' folders are.
    EXPECT_TRUE(kept.holds_any(NumberedFileName(root + "sub/../f##.png")));
    // Zero-filled to three digits, f00.png is never written; a counter
    // wider than its digits is written whole (f12.png), never with zeros
    // before it (shot_0100.bmp).
    EXPECT_FALSE(kept.holds_any(NumberedFileName(root + "f[###].png")));
    EXPECT_TRUE(kept.holds_any(NumberedFileName(root + "f#.png")));
    EXPECT_TRUE(kept.holds_any(NumberedFileName(root + "shot_[####].bmp")));
    // "0100" is wider than two digits but starts with '0', and five digits would make it "00100".
    EXPECT_FALSE(kept.holds_any(NumberedFileName(root + "shot_[##].bmp")));
    EXPECT_FALSE(kept.holds_any(NumberedFileName(root + "shot_[#####].bmp")));
    // Another name, suffix or folder.
    EXPECT_FALSE(kept.holds_any(NumberedFileName(root + "f_[##].png")));
    EXPECT_FALSE(kept.holds_any(NumberedFileName(root + "f[##].bmp")));
    EXPECT_FALSE(kept.holds_any(NumberedFileName(root + "sub/f[##].png")));
    // Without "#": three digits before the extension.
    EXPECT_FALSE(kept.holds_any(NumberedFileName(root + "f.png")));
    kept.add(make("out007.tga"));
    EXPECT_TRUE(kept.holds_any(NumberedFileName(root + "out.tga")));
}

TEST(FirstUntakenPath, TheTagGoesBeforeTheExtensionUntilAPathIsFree)
{
    auto none = [](const std::string&) { return false; };
    EXPECT_EQ(first_untaken_path("/v/clip.avi", "_render", none), "/v/clip.avi");
    auto clip = [](const std::string& p) { return p == "/v/clip.avi"; };
    // The clip is taken, so the tag alone comes before ".avi".
    EXPECT_EQ(first_untaken_path("/v/clip.avi", "_render", clip), "/v/clip_render.avi");
    auto two = [](const std::string& p) { return p == "/v.x/clip" || p == "/v.x/clip_render"; };
    // The dot in "/v.x" is no extension; with "clip" and "clip_render" taken, the counter starts
    // at 2.
    EXPECT_EQ(first_untaken_path("/v.x/clip", "_render", two), "/v.x/clip_render2");
}

} // namespace
