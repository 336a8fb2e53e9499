/*
 * Gives a test its own scratch directory under the system's temp path, for as long as a TestDir
 * object lives, and reads and writes files as raw bytes. The constructor makes the directory and
 * the destructor deletes it with its contents, so paths taken from it are dead afterwards.
 */
#pragma once
// A fresh directory per test, removed afterwards, and whole-file helpers.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

class TestDir {
public:
    TestDir()
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("miaulet-settings-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // A killed run may have left a directory under the same process id.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestDir()
    {
        // The error code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Every name in the directory, to see that nothing was left behind.
    std::set<std::string> names() const
    {
        std::set<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) result.insert(entry.path().filename());
        return result;
    }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that can't be opened reads as an empty string.
inline std::string ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
