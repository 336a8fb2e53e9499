#pragma once
// The platform's base error class, small string and path helpers, and the
// deleter for memory from C libraries. Standard C++ only.
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

// Every error the program raises on purpose is an Exception; its Message is what
// the user is shown.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// What the user is told when memory runs out, wherever that happens.
inline constexpr const char* OutOfMemoryMessage = "Miaulet ran out of memory";

// UTF-8 <-> wide text (UTF-16 where wchar_t is 16 bits, UTF-32 elsewhere).
// Invalid input becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::wstring_view s);

// Argument 0: the full path of the running executable (UTF-8). Other arguments
// are never used by the program and give "".
std::string ParamStr(int index);
// Replaces the extension from the last dot of the file name on (a leading dot
// included), or appends ext when the name has no dot.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);

// Releases memory that a C library allocated for its caller to free():
// std::unique_ptr<T, FreeDeleter> holds such a pointer of any object type.
struct FreeDeleter {
    void operator()(const void* p) const noexcept { std::free(const_cast<void*>(p)); }
};
