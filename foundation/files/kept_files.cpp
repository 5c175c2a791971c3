/*
 * Tells whether a path names one of a set of files that must not be written over. Each path is
 * described once as a record: its normalised folder and name, plus device and inode when the file
 * exists. Two records match by identity when both files exist, else by folder and name. holds
 * compares a described path against the records `add` filled. holds_one_of answers one question
 * over raw paths, reading status before normalising anything. holds_any checks the names a
 * numbered pattern can produce, and first_untaken_path asks a caller's test for a free output
 * name.
 */
#include "foundation/files/kept_files.h"

#include "foundation/files/numbered_file_name.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The absolute form of a path with "." and ".." and the links of its
// existing part resolved; the path as given when even that fails.
std::string normalised(const std::string& path)
{
    // Without an absolute form the path is returned as given, so the comparison falls back to its
    // plain text.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    // weakly_canonical resolves links only on the part that exists; when it fails, lexical
    // normalising still folds "/a/sub/../x" into "/a/x".
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

// Splits a path after its last '/'.
void split(const std::string& path, std::string& folder, std::string& name)
{
    // The folder keeps its trailing '/': "/v/clip.avi" gives "/v/" and "clip.avi"; with no slash
    // the folder is empty and the name is the whole path.
    const std::size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool all_digits(const std::string& text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // An empty text is no counter, so a name with nothing between prefix and suffix never matches.
    return !text.empty();
}

} // namespace

kept_files::kept_files(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        add(path);
}

kept_files::file kept_files::describe(const std::string& path)
{
    file f;
    // The folder and name come from the normalised path, but stat reads the path as given and
    // follows a symbolic link, so a link records its target's identity.
    split(normalised(path), f.folder, f.name);
    struct stat st { };
    // When stat fails, `exists` stays false and device and inode stay zero; such a record can
    // match only by folder and name.
    if (::stat(path.c_str(), &st) == 0) {
        f.exists = true;
        f.device = st.st_dev;
        f.inode = st.st_ino;
    }
    return f;
}

void kept_files::add(const std::string& path)
{
    // Empty paths are dropped here, so they never match anything.
    if (!path.empty())
        m_files.push_back(describe(path));
}

bool kept_files::holds(const std::string& path) const
{
    // Answers without any status read when there is nothing to compare.
    if (m_files.empty() || path.empty())
        return false;
    const file wanted = describe(path);
    for (const file& f : m_files) {
        // Identity counts only when both files exist; otherwise two zero identities would make any
        // two missing files equal.
        if (wanted.exists && f.exists && wanted.device == f.device && wanted.inode == f.inode)
            return true;
        if (wanted.folder == f.folder && wanted.name == f.name)
            return true;
    }
    return false;
}

bool kept_files::holds_one_of(const std::vector<std::string>& paths, const std::string& path)
{
    if (path.empty())
        return false;
    const file wanted = describe(path);
    for (const std::string& kept : paths) {
        if (kept.empty())
            continue;
        // One status read per kept path; describe, with its normalising, runs below only when both
        // files are missing.
        struct stat st { };
        const bool exists = ::stat(kept.c_str(), &st) == 0;
        // Spellings of one path read the same status, so an existing file
        // and a missing one are never one; two existing files are one
        // exactly when their identities are.
        if (exists != wanted.exists)
            continue;
        if (exists) {
            if (st.st_dev == wanted.device && st.st_ino == wanted.inode)
                return true;
            continue;
        }
        const file f = describe(kept);
        if (f.folder == wanted.folder && f.name == wanted.name)
            return true;
    }
    return false;
}

bool kept_files::holds_any(const NumberedFileName& pattern) const
{
    if (m_files.empty())
        return false;
    std::string folder, prefix;
    // For example, prefix "/r/sub/../f" gives folder "/r/sub/../", normalised to "/r" and then
    // "/r/", with prefix "f".
    split(pattern.prefix(), folder, prefix);
    // The folder as the names' files see it ("" is the current folder).
    folder = normalised(folder.empty() ? std::string(".") : folder);
    // The normalised folder has no trailing '/' but the stored folders have one from split, so it
    // is appended before comparing.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string& suffix = pattern.suffix();
    // A digit count of zero or less is taken as one.
    const std::size_t digits = pattern.digits() > 0 ? std::size_t(pattern.digits()) : 1;
    for (const file& f : m_files) {
        // At least one character must sit between prefix and suffix.
        if (f.folder != folder || f.name.size() < prefix.size() + suffix.size() + 1)
            continue;
        if (f.name.compare(0, prefix.size(), prefix) != 0
            || f.name.compare(f.name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string number
            = f.name.substr(prefix.size(), f.name.size() - prefix.size() - suffix.size());
        // Zero-filled to the digits; wider counters are written whole.
        if (all_digits(number) && (number.size() == digits || (number.size() > digits && number[0] != '0')))
            return true;
    }
    return false;
}

std::string first_untaken_path(
    const std::string& path, const std::string& tag, const std::function<bool(const std::string&)>& taken)
{
    if (!taken(path))
        return path;
    std::string folder, name;
    split(path, folder, name);
    // The dot is searched in the name alone, so "/v.x/clip" has no extension and the tag goes at
    // its end.
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // n 1 adds the tag alone and n 2 onward adds the tag and n; at 1000 the candidate is returned
    // even when taken, which bounds the loop.
    for (int n = 1;; ++n) {
        const std::string candidate
            = folder + stem + tag + (n > 1 ? std::to_string(n) : std::string()) + extension;
        if (!taken(candidate) || n == 1000)
            return candidate;
    }
}
